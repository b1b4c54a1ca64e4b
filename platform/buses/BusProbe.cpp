/*
 * Runs a short-lived connection by hand, without an event loop. The constructor starts it, queues
 * the calls, and then processes and waits in turn until Hello and the calls are answered, the
 * connection ends or the deadline passes. Each call has an Awaited that its callback fills in, and
 * the loop ends well once none is empty.
 */
#include "BusProbe.h"

#include "BusConnection.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

namespace {

// sd-bus holds this object's address as the callback's userdata, so it must not move while the
// call is pending. Dropping the slot ends the callback's claim on it.
struct Awaited {
    sd_bus_slot* slot = nullptr;
    std::optional<BusReply> reply;
    ~Awaited() { sd_bus_slot_unref(slot); }
};

int answered(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    static_cast<Awaited*>(userdata)->reply = BusReply::of(message);
    return 1;
}

// Queued until the bus has answered Hello: sd-bus sends them after it.
int send(sd_bus* bus, const BusProbe::Call& call, Awaited& awaited)
{
    sd_bus_message* message = nullptr;
    int r = BusConnection::methodCall(bus, call.method, call.arguments, &message);
    // The deadline is the probe's own, counted from the connect.
    if (r >= 0)
        r = sd_bus_call_async(bus, &awaited.slot, message, answered, &awaited, UINT64_MAX);
    // A queued call holds its own reference, so ours goes on success and failure alike.
    sd_bus_message_unref(message);
    return r;
}

bool allAnswered(const std::vector<std::unique_ptr<Awaited>>& awaited)
{
    for (const auto& one : awaited)
        if (!one->reply)
            return false;
    return true;
}

}

BusProbe::BusProbe(const QString& address, const QList<Call>& calls, int timeoutMs)
{
    // In microseconds on the monotonic clock, which setting the wall clock does not move: 1000 ms
    // is 1,000,000 on top of now.
    const std::uint64_t deadline = BusConnection::monotonicUs() + std::uint64_t(timeoutMs) * 1000;
    sd_bus* made = nullptr;
    int r = BusConnection::start(address, &made);
    // A bus that hangs up before the login is sent is there all the same.
    if (r < 0 && BusConnection::hungUp(r)) {
        m_outcome = Outcome::Closed;
        m_failure = BusConnection::closedText();
        return;
    }
    if (r < 0) {
        m_failure = BusConnection::errnoText(r);
        return;
    }
    const std::unique_ptr<sd_bus, decltype(&sd_bus_close_unref)> bus(made, sd_bus_close_unref);
    // Declared after bus, so the slots are released before the connection is closed, on the early
    // returns too. The pointers keep each Awaited in place when the vector grows.
    std::vector<std::unique_ptr<Awaited>> awaited;
    for (const Call& call : calls) {
        awaited.push_back(std::make_unique<Awaited>());
        if ((r = send(made, call, *awaited.back())) < 0) {
            m_outcome = Outcome::Closed;
            m_failure = BusConnection::errnoText(r);
            return;
        }
    }
    for (;;) {
        r = sd_bus_process(made, nullptr);
        m_helloAnswered = m_helloAnswered || sd_bus_is_ready(made) > 0;
        if (r < 0 || sd_bus_is_open(made) <= 0) {
            m_outcome = Outcome::Closed;
            m_failure = BusConnection::endText(r);
            return;
        }
        // With no calls allAnswered() is true from the start, so Hello has to be asked for
        // separately.
        if (m_helloAnswered && allAnswered(awaited))
            break;
        // Something was processed and more may be at hand, so process again before sleeping.
        if (r > 0)
            continue;
        const std::uint64_t now = BusConnection::monotonicUs();
        if (now >= deadline) {
            m_outcome = Outcome::Silent;
            m_failure = QStringLiteral("no answer from the bus within %1 ms").arg(timeoutMs);
            return;
        }
        // now is below deadline here, so the subtraction cannot wrap. A signal that cuts the wait
        // short only leads to another round with the time that remains.
        r = sd_bus_wait(made, deadline - now);
        if (r < 0 && r != -EINTR) {
            m_outcome = Outcome::Closed;
            m_failure = BusConnection::errnoText(r);
            return;
        }
    }
    m_outcome = Outcome::Answered;
    for (const auto& one : awaited)
        m_answers << *one->reply;
}
