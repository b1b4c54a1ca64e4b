#include "BusProbe.h"

#include <QRegularExpression>

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Connection = std::unique_ptr<sd_bus, decltype(&sd_bus_close_unref)>;

struct Awaited {
    sd_bus_slot* slot = nullptr;
    std::optional<BusReply> reply;
    ~Awaited() { sd_bus_slot_unref(slot); }
};

std::uint64_t monotonicUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1000000 + std::uint64_t(now.tv_nsec) / 1000;
}

QString errnoText(int negative) { return QString::fromLocal8Bit(std::strerror(-negative)); }

const char* orNull(const QByteArray& text) { return text.isEmpty() ? nullptr : text.constData(); }

int answered(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    static_cast<Awaited*>(userdata)->reply = BusReply::of(message);
    return 1;
}

// Queued until the bus has answered Hello: sd-bus sends them after it.
int send(sd_bus* bus, const BusProbe::Call& call, Awaited& awaited)
{
    const QByteArray service = call.method.service.toUtf8();
    const QByteArray path = call.method.path.toUtf8();
    const QByteArray interface = call.method.interface.toUtf8();
    const QByteArray member = call.method.member.toUtf8();
    sd_bus_message* message = nullptr;
    int r = sd_bus_message_new_method_call(bus, &message, orNull(service), path.constData(), orNull(interface),
                                           member.constData());
    if (r >= 0 && call.arguments)
        r = call.arguments(message);
    // The deadline is the probe's own, counted from the connect.
    if (r >= 0)
        r = sd_bus_call_async(bus, &awaited.slot, message, answered, &awaited, UINT64_MAX);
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
    const std::uint64_t deadline = monotonicUs() + std::uint64_t(timeoutMs) * 1000;
    // Without the guid, as the program's own client connects.
    const QByteArray plain = QString(address).remove(QRegularExpression(QStringLiteral(",guid=[0-9a-f]*"))).toUtf8();
    sd_bus* made = nullptr;
    int r = sd_bus_new(&made);
    Connection bus(made, sd_bus_close_unref);
    if (r >= 0)
        r = sd_bus_set_address(made, plain.constData());
    if (r >= 0)
        r = sd_bus_set_bus_client(made, 1);
    if (r >= 0)
        r = sd_bus_start(made);
    if (r < 0) {
        m_failure = errnoText(r);
        return;
    }
    std::vector<std::unique_ptr<Awaited>> awaited;
    for (const Call& call : calls) {
        awaited.push_back(std::make_unique<Awaited>());
        if ((r = send(made, call, *awaited.back())) < 0) {
            m_outcome = Outcome::Closed;
            m_failure = errnoText(r);
            return;
        }
    }
    for (;;) {
        r = sd_bus_process(made, nullptr);
        m_helloAnswered = m_helloAnswered || sd_bus_is_ready(made) > 0;
        if (r < 0 || sd_bus_is_open(made) <= 0) {
            m_outcome = Outcome::Closed;
            m_failure = r < 0 ? errnoText(r) : QStringLiteral("the bus closed the connection");
            return;
        }
        if (m_helloAnswered && allAnswered(awaited))
            break;
        if (r > 0)
            continue;
        const std::uint64_t now = monotonicUs();
        if (now >= deadline) {
            m_outcome = Outcome::Silent;
            m_failure = QStringLiteral("no answer from the bus within %1 ms").arg(timeoutMs);
            return;
        }
        r = sd_bus_wait(made, deadline - now);
        if (r < 0 && r != -EINTR) {
            m_outcome = Outcome::Closed;
            m_failure = errnoText(r);
            return;
        }
    }
    m_outcome = Outcome::Answered;
    for (const auto& one : awaited)
        m_answers << *one->reply;
}
