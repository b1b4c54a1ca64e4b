#include "BusGreeting.h"

#include <QElapsedTimer>
#include <QtEndian>
#include <QStringList>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The Unix socket that an address's first entry names; an abstract name
// starts with a zero byte. Empty for any other kind.
QByteArray unixSocketOf(const QString& address)
{
    const QString entry = address.section(QLatin1Char(';'), 0, 0);
    if (!entry.startsWith(QStringLiteral("unix:")))
        return {};
    for (const QString& pair : entry.mid(5).split(QLatin1Char(','))) {
        const QString key = pair.section(QLatin1Char('='), 0, 0);
        const QByteArray value = QByteArray::fromPercentEncoding(pair.section(QLatin1Char('='), 1).toLatin1());
        if (key == QStringLiteral("path"))
            return value;
        if (key == QStringLiteral("abstract"))
            return QByteArray(1, '\0') + value;
    }
    return {};
}

void pad(QByteArray& message, int alignment)
{
    while (message.size() % alignment)
        message.append('\0');
}

// org.freedesktop.DBus.Hello as a little-endian method call, serial 1.
QByteArray helloMessage()
{
    QByteArray message("l\1\0\1", 4);
    message.append(QByteArray(8, '\0'));   // no body; the serial below
    message[8] = 1;
    message.append(QByteArray(4, '\0'));   // the header fields' length, below
    const struct {
        char code;
        char type;
        const char* value;
    } fields[] = {{1, 'o', "/org/freedesktop/DBus"},
                  {6, 's', "org.freedesktop.DBus"},
                  {2, 's', "org.freedesktop.DBus"},
                  {3, 's', "Hello"}};
    for (const auto& field : fields) {
        pad(message, 8);
        message.append(field.code).append('\1').append(field.type).append('\0');
        const quint32 length = qToLittleEndian(quint32(std::strlen(field.value)));
        message.append(reinterpret_cast<const char*>(&length), 4);
        message.append(field.value).append('\0');
    }
    qToLittleEndian(quint32(message.size() - 16), message.data() + 12);
    pad(message, 8);
    return message;
}

}

BusGreeting::BusGreeting(const QString& address)
{
    const QByteArray socketName = unixSocketOf(address);
    if (socketName.isEmpty()) {
        m_state = State::Answered;
        return;
    }
    sockaddr_un peer = {};
    peer.sun_family = AF_UNIX;
    if (socketName.size() >= qsizetype(sizeof peer.sun_path)) {
        fail(address + QStringLiteral(": socket name too long"));
        return;
    }
    std::memcpy(peer.sun_path, socketName.constData(), size_t(socketName.size()));
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(socketName.size()));
    const QByteArray greeting = QByteArray("\0AUTH EXTERNAL ", 15) + QByteArray::number(getuid()).toHex() + "\r\n";

    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<const sockaddr*>(&peer), length) != 0) {
        fail(address + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    m_connected = true;
    if (send(m_fd, greeting.constData(), size_t(greeting.size()), MSG_NOSIGNAL) != greeting.size())
        failToSend();
}

BusGreeting::~BusGreeting()
{
    if (m_fd >= 0)
        close(m_fd);
}

void BusGreeting::readable()
{
    if (m_state != State::Waiting)
        return;
    char bytes[256];
    const ssize_t got = recv(m_fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // A bus that hangs up before reading what it was sent resets the connection.
    if (got == 0 || (got < 0 && errno == ECONNRESET))
        return fail(QStringLiteral("the bus closed the connection"));
    if (got < 0)
        return fail(QString::fromLocal8Bit(strerror(errno)));
    m_received.append(bytes, got);

    if (!m_authenticated) {
        const qsizetype end = m_received.indexOf("\r\n");
        if (end < 0)
            return;
        const QByteArray line = m_received.left(end);
        if (!line.startsWith("OK "))
            return fail(QStringLiteral("the bus refused the authentication (%1)").arg(QString::fromLatin1(line)));
        m_authenticated = true;
        m_received.remove(0, end + 2);
        const QByteArray begin = QByteArray("BEGIN\r\n") + helloMessage();
        if (send(m_fd, begin.constData(), size_t(begin.size()), MSG_NOSIGNAL) != begin.size())
            return failToSend();
    }
    // The second byte of the bus's first message says what it is: an error
    // is read whole, for the text it starts with.
    if (m_received.size() < 2)
        return;
    if (m_received.at(1) != 3) {
        m_state = State::Answered;
        return;
    }
    if (m_received.size() < 16)
        return;
    const quint32 bodyLength = qFromLittleEndian<quint32>(m_received.constData() + 4);
    const quint32 fieldsLength = qFromLittleEndian<quint32>(m_received.constData() + 12);
    const qint64 body = (16 + qint64(fieldsLength) + 7) / 8 * 8;
    if (m_received.at(0) != 'l' || bodyLength < 4 || body + bodyLength > 65536)
        return fail(QStringLiteral("the bus refused the connection"));
    if (m_received.size() < body + bodyLength)
        return;
    const quint32 textLength = qFromLittleEndian<quint32>(m_received.constData() + body);
    const QByteArray text = m_received.mid(body + 4, qMin<qint64>(textLength, bodyLength - 4));
    fail(QStringLiteral("the bus refused the connection: ") + QString::fromUtf8(text));
}

BusGreeting::State BusGreeting::waitFor(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (m_state == State::Waiting) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) {
            fail(QStringLiteral("no answer from the bus within %1 ms").arg(timeoutMs));
            break;
        }
        pollfd watched = {m_fd, POLLIN, 0};
        if (poll(&watched, 1, int(left)) > 0)
            readable();
    }
    return m_state;
}

// A bus that has hung up already refuses what it is sent.
void BusGreeting::failToSend()
{
    if (errno == EPIPE || errno == ECONNRESET)
        fail(QStringLiteral("the bus closed the connection"));
    else
        fail(QString::fromLocal8Bit(strerror(errno)));
}

void BusGreeting::fail(const QString& error)
{
    m_state = State::Failed;
    m_error = error;
}
