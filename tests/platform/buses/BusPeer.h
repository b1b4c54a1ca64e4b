#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct sd_bus;
struct sd_bus_message;

// Another connection to a test's bus, on a thread of its own: it takes and
// gives up names, answers test.Peer.Echo after a delay, and sends
// test.Peer.Ping.
class BusPeer {
public:
    BusPeer(const QString& address, int answerDelayMs);
    ~BusPeer();
    BusPeer(const BusPeer&) = delete;
    BusPeer& operator=(const BusPeer&) = delete;

    static constexpr const char* path = "/test/Peer";
    static constexpr const char* interface = "test.Peer";

    bool started() const { return m_started; }
    // Each returns once the bus has taken it.
    void takeName(const QString& name);
    void releaseName(const QString& name);
    void ping();
    QString uniqueName();

private:
    struct Due {
        std::chrono::steady_clock::time_point at;
        sd_bus_message* call;
    };
    static int echo(sd_bus_message* call, void* userdata, void* error);
    void onThread(const std::function<void(sd_bus*)>& step);
    void answerDue();

    sd_bus* m_bus = nullptr;
    const int m_delayMs;
    bool m_started = false;
    std::atomic<bool> m_stop = false;
    std::mutex m_lock;
    std::vector<std::function<void()>> m_steps;
    std::vector<Due> m_due;
    std::thread m_thread;
};
