/*
 * Runs an sd-bus connection on a thread of its own and lets other threads work it. Once the
 * constructor has set the connection up, the thread drives it: each turn runs the queued steps,
 * answers the calls whose delay is over, dispatches what has come in and then waits for at most
 * turnUs. The public calls queue a step through onThread() and block until it has run. Echo calls
 * pass through m_due, which the thread alone uses while it runs, so the lock guards only m_steps.
 */
#include "BusPeer.h"

#include <systemd/sd-bus.h>

#include <future>

namespace {

// Short enough that a step waits for the next turn no longer than this.
constexpr std::uint64_t turnUs = 10000;

}

int BusPeer::echo(sd_bus_message* call, void* userdata, void*)
{
    auto& peer = *static_cast<BusPeer*>(userdata);
    // The call outlives this handler, so it is kept with a reference of its own, given back by
    // answerDue() or the destructor.
    peer.m_due.push_back(
        {std::chrono::steady_clock::now() + std::chrono::milliseconds(peer.m_delayMs), sd_bus_message_ref(call)});
    // A positive result tells sd-bus that the call is handled; the reply itself comes from
    // answerDue().
    return 1;
}

BusPeer::BusPeer(const QString& address, int answerDelayMs)
    : m_delayMs(answerDelayMs)
{
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD(
            "Echo", "s", "s",
            [](sd_bus_message* call, void* userdata, sd_bus_error* error) { return echo(call, userdata, error); }, 0),
        SD_BUS_SIGNAL("Ping", "", 0),
        SD_BUS_VTABLE_END,
    };
    const QByteArray where = address.toUtf8();
    // The first step that fails ends the setup, with m_started still false and no thread to join.
    if (sd_bus_new(&m_bus) < 0 || sd_bus_set_address(m_bus, where.constData()) < 0
        || sd_bus_set_bus_client(m_bus, 1) < 0 || sd_bus_start(m_bus) < 0
        || sd_bus_add_object_vtable(m_bus, nullptr, path, interface, vtable, this) < 0)
        return;
    m_started = true;
    m_thread = std::thread([this] {
        while (!m_stop) {
            {
                std::lock_guard guard(m_lock);
                for (auto& step : m_steps)
                    step();
                m_steps.clear();
            }
            answerDue();
            // Each call does one piece of work and returns above zero while there may be more, so
            // all of it is done before the wait.
            while (sd_bus_process(m_bus, nullptr) > 0) {}
            sd_bus_wait(m_bus, turnUs);
        }
    });
}

BusPeer::~BusPeer()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    // With the thread joined, m_due can be touched from here. Calls not yet due are dropped
    // unanswered.
    for (const Due& due : m_due)
        sd_bus_message_unref(due.call);
    sd_bus_flush_close_unref(m_bus);
}

void BusPeer::answerDue()
{
    const auto now = std::chrono::steady_clock::now();
    for (auto it = m_due.begin(); it != m_due.end();) {
        if (it->at > now) {
            ++it;
            continue;
        }
        const char* text = nullptr;
        sd_bus_message_read(it->call, "s", &text);
        sd_bus_reply_method_return(it->call, "s", text);
        sd_bus_message_unref(it->call);
        it = m_due.erase(it);
    }
}

void BusPeer::onThread(const std::function<void(sd_bus*)>& step)
{
    std::promise<void> done;
    {
        std::lock_guard guard(m_lock);
        // The captured references stay valid because the wait below holds this frame until the
        // step has run.
        m_steps.emplace_back([this, &step, &done] {
            step(m_bus);
            done.set_value();
        });
    }
    // Waits with the lock released, since the thread needs it to run the step.
    done.get_future().wait();
}

// Blocking calls, on the peer's own thread: the bus has taken the step
// once each returns.
void BusPeer::takeName(const QString& name)
{
    const QByteArray wanted = name.toUtf8();
    onThread([&wanted](sd_bus* bus) { sd_bus_request_name(bus, wanted.constData(), 0); });
}

void BusPeer::releaseName(const QString& name)
{
    const QByteArray given = name.toUtf8();
    onThread([&given](sd_bus* bus) { sd_bus_release_name(bus, given.constData()); });
}

void BusPeer::ping()
{
    onThread([](sd_bus* bus) {
        sd_bus_emit_signal(bus, path, interface, "Ping", nullptr);
        // Emitting may only queue the signal; the flush writes it out before ping() returns.
        sd_bus_flush(bus);
    });
}

QString BusPeer::uniqueName()
{
    const char* unique = nullptr;
    // The string belongs to the connection, so it is still there after the step.
    onThread([&unique](sd_bus* bus) { sd_bus_get_unique_name(bus, &unique); });
    return QString::fromUtf8(unique);
}
