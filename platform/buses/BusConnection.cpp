/*
 * Holds the sd-bus steps shared by the connections: starting one from an address, building a call,
 * and putting results into words. The steps that can fail return a negative errno and hand their
 * object out through made, which the caller then owns. endText() relies on hungUp() to tell a
 * hang-up from other errors.
 */
#include "BusConnection.h"

#include <cerrno>

#include <QRegularExpression>

#include <systemd/sd-bus.h>

#include <cstring>
#include <ctime>

namespace {

// sd-bus takes no string for a field it should leave out.
const char* orNull(const QByteArray& text) { return text.isEmpty() ? nullptr : text.constData(); }

}

int BusConnection::start(const QString& address, sd_bus** made)
{
    const QByteArray plain = QString(address).remove(QRegularExpression(QStringLiteral(",guid=[0-9a-f]*"))).toUtf8();
    *made = nullptr;
    int r = sd_bus_new(made);
    if (r >= 0)
        r = sd_bus_set_address(*made, plain.constData());
    if (r >= 0)
        r = sd_bus_set_bus_client(*made, 1);
    if (r >= 0)
        r = sd_bus_start(*made);
    // sd_bus_unref() returns null, so a failed start leaves the caller nothing to release.
    if (r < 0)
        *made = sd_bus_unref(*made);
    return r;
}

int BusConnection::methodCall(sd_bus* bus, const BusMethod& method,
                              const std::function<int(sd_bus_message*)>& arguments, sd_bus_message** made)
{
    const QByteArray service = method.service.toUtf8();
    const QByteArray path = method.path.toUtf8();
    const QByteArray interface = method.interface.toUtf8();
    const QByteArray member = method.member.toUtf8();
    int r = sd_bus_message_new_method_call(bus, made, orNull(service), path.constData(), orNull(interface),
                                           member.constData());
    // Where arguments fails, *made still holds the message, so the caller must drop its reference
    // whatever the result is.
    if (r >= 0 && arguments)
        r = arguments(*made);
    return r;
}

QString BusConnection::errnoText(int negative) { return QString::fromLocal8Bit(std::strerror(-negative)); }

std::uint64_t BusConnection::monotonicUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 2 s and 5,000,999 ns give 2,005,000: what is left below a microsecond is dropped.
    return std::uint64_t(now.tv_sec) * 1000000 + std::uint64_t(now.tv_nsec) / 1000;
}

bool BusConnection::hungUp(int negative)
{
    return negative == -EPIPE || negative == -ECONNRESET || negative == -ENOTCONN || negative == -ESHUTDOWN;
}

QString BusConnection::closedText() { return QStringLiteral("the bus closed the connection"); }

QString BusConnection::endText(int result) { return result < 0 && !hungUp(result) ? errnoText(result) : closedText(); }
