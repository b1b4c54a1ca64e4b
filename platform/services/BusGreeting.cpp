/*
 * Speaks just enough of the D-Bus protocol over a raw socket to learn whether a bus answers,
 * without libdbus and its waits. The constructor connects and sends the authentication; once the
 * bus accepts it, authenticate() sends Hello and the caller's calls together, and readMessages()
 * matches the replies by serial. The state goes from Waiting to Answered or Failed and stays
 * there. Data moves on only through readable(), which waitFor() calls after a blocking poll, and
 * which an event loop can call when the descriptor has something to read.
 */
#include "BusGreeting.h"

#include <QElapsedTimer>
#include <QtEndian>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char methodReturn = 2;
constexpr char errorReply = 3;
constexpr char noAutoStart = 2;
// Bounds one message, header and body together, at 1048576 bytes, so that a false length is
// refused instead of being waited for.
constexpr qint64 largestMessage = 1 << 20;

// The Unix socket that an address's first entry names; an abstract name
// starts with a zero byte. Empty for any other kind.
QByteArray unixSocketOf(const QString& address)
{
    const QString entry = address.section(QLatin1Char(';'), 0, 0);
    if (!entry.startsWith(QStringLiteral("unix:")))
        return {};
    // The first path or abstract key decides. Values are percent-encoded in an address, so they
    // are decoded before they name a socket.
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

QString guidOf(const QString& entry)
{
    for (const QString& pair : entry.section(QLatin1Char(':'), 1).split(QLatin1Char(',')))
        if (pair.startsWith(QStringLiteral("guid=")))
            return pair.mid(5);
    return {};
}

QString withoutGuid(const QString& entry)
{
    QStringList pairs = entry.section(QLatin1Char(':'), 1).split(QLatin1Char(','));
    pairs.removeIf([](const QString& pair) { return pair.startsWith(QStringLiteral("guid=")); });
    return entry.section(QLatin1Char(':'), 0, 0) + QLatin1Char(':') + pairs.join(QLatin1Char(','));
}

void pad(QByteArray& message, int alignment)
{
    // The padding counts from the start of the array. A body built apart from its header keeps its
    // alignment because it is later put at a multiple of 8.
    while (message.size() % alignment)
        message.append('\0');
}

void appendNumber(QByteArray& message, quint32 number)
{
    pad(message, 4);
    const quint32 little = qToLittleEndian(number);
    message.append(reinterpret_cast<const char*>(&little), 4);
}

void appendString(QByteArray& message, const QByteArray& text)
{
    // The length leaves out the closing zero byte: "GetId" takes 4 bytes for the number 5, then 5
    // letters and the zero.
    appendNumber(message, quint32(text.size()));
    message.append(text).append('\0');
}

// A little-endian method call, its arguments strings.
QByteArray methodCall(quint32 serial, const BusGreeting::Call& call)
{
    QByteArray body;
    for (const QString& argument : call.arguments)
        appendString(body, argument.toUtf8());
    QByteArray message("l\1", 2);
    message.append(noAutoStart).append('\1');
    appendNumber(message, quint32(body.size()));
    appendNumber(message, serial);
    appendNumber(message, 0); // the header fields' length, below
    const struct {
        char code;
        char type;
        QByteArray value;
    } fields[] = {{1, 'o', call.path.toUtf8()},
                  {6, 's', call.destination.toUtf8()},
                  {2, 's', call.interface.toUtf8()},
                  {3, 's', call.member.toUtf8()},
                  {8, 'g', QByteArray(call.arguments.size(), 's')}};
    for (const auto& field : fields) {
        // A call without arguments has an empty body and carries no signature field.
        if (field.type == 'g' && field.value.isEmpty())
            continue;
        pad(message, 8);
        // The field's value is a variant: its code is followed by a signature of length 1, the
        // type and a zero byte, and then by the value itself.
        message.append(field.code).append('\1').append(field.type).append('\0');
        if (field.type == 'g')
            message.append(char(field.value.size())).append(field.value).append('\0');
        else
            appendString(message, field.value);
    }
    // The 16 bytes before the fields are not part of their length, nor is the padding after them,
    // so this is written before the padding is added.
    qToLittleEndian(quint32(message.size() - 16), message.data() + 12);
    pad(message, 8);
    return message + body;
}

// Reads one message's parts, in either byte order; a value that runs past
// the end leaves the reader failed.
class Reader {
public:
    Reader(const QByteArray& bytes, bool bigEndian)
        : m_bytes(bytes)
        , m_big(bigEndian)
    {
    }

    bool ok() const { return m_ok; }
    qint64 at() const { return m_at; }
    void seek(qint64 at) { m_at = at; }
    // Rounds up to the next multiple: from 13, an alignment of 4 leads to 16, and 16 stays as it
    // is.
    void align(int alignment) { m_at = (m_at + alignment - 1) / alignment * alignment; }

    quint32 number()
    {
        align(4);
        if (!has(4))
            return 0;
        const char* data = m_bytes.constData() + m_at;
        m_at += 4;
        return m_big ? qFromBigEndian<quint32>(data) : qFromLittleEndian<quint32>(data);
    }

    QByteArray text(char type)
    {
        // A signature has a one-byte length, strings and paths an aligned four-byte one. The
        // closing zero is not counted in either, hence the 1 added to what must be there.
        const qint64 length = type == 'g' ? byte() : number();
        if (!has(length + 1))
            return {};
        const QByteArray value = m_bytes.mid(m_at, length);
        m_at += length + 1;
        return value;
    }

    // A value of one of the types a greeting reads: as text, or as a number.
    QByteArray value(char type, quint32* number)
    {
        if (type == 's' || type == 'o' || type == 'g')
            return text(type);
        if (type == 'u' || type == 'b') {
            *number = this->number();
            return {};
        }
        if (type == 'v') {
            const QByteArray signature = text('g');
            // A variant names its own type first. Just one complete single-letter type is read;
            // arrays, structures and other longer signatures fail the reader.
            return signature.size() == 1 ? value(signature.at(0), number) : fail();
        }
        return fail();
    }

private:
    bool has(qint64 count)
    {
        // A failure sticks: later reads give zero or nothing, so a caller can read several values
        // and ask ok() once at the end.
        m_ok = m_ok && count >= 0 && m_at + count <= m_bytes.size();
        return m_ok;
    }

    quint32 byte()
    {
        if (!has(1))
            return 0;
        return quint8(m_bytes.at(m_at++));
    }

    QByteArray fail()
    {
        m_ok = false;
        return {};
    }

    // Held by reference, so the bytes must outlive the reader and stay unchanged while it is in
    // use.
    const QByteArray& m_bytes;
    bool m_big;
    qint64 m_at = 0;
    bool m_ok = true;
};

struct Message {
    char type = 0;
    quint32 replySerial = 0;
    BusGreeting::Answer answer;
};

// The first whole message in bytes: its length, 0 while it is not all
// there, -1 for what no bus sends.
qint64 takeMessage(const QByteArray& bytes, Message& message)
{
    // The first 16 bytes hold the lengths of the body and of the header fields, without which the
    // message's size is not known.
    if (bytes.size() < 16)
        return 0;
    if (bytes.at(0) != 'l' && bytes.at(0) != 'B')
        return -1;
    Reader reader(bytes, bytes.at(0) == 'B');
    reader.seek(4);
    const qint64 bodyLength = reader.number();
    reader.number();
    const qint64 fieldsEnd = 16 + qint64(reader.number());
    // The body starts at the next multiple of 8: fields of 61 bytes end at 77, and the body begins
    // at 80. The sums are made in 64 bits, so two large 32-bit lengths cannot wrap around.
    const qint64 bodyStart = (fieldsEnd + 7) / 8 * 8;
    if (bodyStart + bodyLength > largestMessage)
        return -1;
    if (bytes.size() < bodyStart + bodyLength)
        return 0;
    message.type = bytes.at(1);
    QByteArray signature;
    reader.seek(16);
    while (reader.ok() && reader.at() < fieldsEnd) {
        reader.align(8);
        const char code = bytes.at(reader.at());
        reader.seek(reader.at() + 1);
        quint32 number = 0;
        const QByteArray value = reader.value('v', &number);
        // Just the error's name, the serial replied to and the body's signature are kept. The
        // other fields are still read, to get past them.
        if (code == 4)
            message.answer.error = QString::fromUtf8(value);
        else if (code == 5)
            message.replySerial = number;
        else if (code == 8)
            signature = value;
    }
    if (!reader.ok())
        return -1;
    // A value of a type that a greeting does not read is left unread.
    Reader body(bytes, bytes.at(0) == 'B');
    body.seek(bodyStart);
    if (!signature.isEmpty()) {
        quint32 number = 0;
        // The body's first value alone is read: a string goes to text, and a number or boolean to
        // flag.
        const QByteArray first = body.value(signature.at(0), &number);
        message.answer.text = body.ok() ? QString::fromUtf8(first) : QString();
        message.answer.flag = body.ok() && number != 0;
    }
    // An error reply's text joins its name as "name: text", a form that readMessages() relies on
    // to take the name off again.
    if (!message.answer.error.isEmpty() && !message.answer.text.isEmpty())
        message.answer.error += QStringLiteral(": ") + message.answer.text;
    return bodyStart + bodyLength;
}

}

BusGreeting::Call BusGreeting::busId()
{
    return {QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("GetId"),
            {}};
}

BusGreeting::BusGreeting(const QString& address, const QList<Call>& calls)
    : m_addressToConnect(address)
{
    const QByteArray socketName = unixSocketOf(address);
    // Other kinds of address cannot be tried here and count as answered, with the answers left
    // empty and no socket opened.
    if (socketName.isEmpty()) {
        m_state = State::Answered;
        return;
    }
    m_calls = QByteArray("BEGIN\r\n")
        + methodCall(1,
                     {QStringLiteral("org.freedesktop.DBus"),
                      QStringLiteral("/org/freedesktop/DBus"),
                      QStringLiteral("org.freedesktop.DBus"),
                      QStringLiteral("Hello"),
                      {}});
    quint32 serial = 2;
    for (const Call& call : calls)
        m_calls += methodCall(serial++, call);
    m_answers.resize(calls.size());
    // Place 0 stands for Hello and the caller's calls follow, so serial n has place n - 1 here and
    // n - 2 in m_answers.
    m_awaited = QList<bool>(1 + calls.size(), true);

    sockaddr_un peer = {};
    peer.sun_family = AF_UNIX;
    // A name that fills the whole field is refused too, which leaves room for the zero byte that
    // ends a path.
    if (socketName.size() >= qsizetype(sizeof peer.sun_path)) {
        fail(address + QStringLiteral(": socket name too long"));
        return;
    }
    std::memcpy(peer.sun_path, socketName.constData(), size_t(socketName.size()));
    // The exact length matters for an abstract name, where zero bytes after it would count as part
    // of the name.
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(socketName.size()));
    // The length 15 is given because the text starts with a zero byte, which would otherwise end
    // it. The user id goes as the hex of its decimal digits: 1000 becomes 31303030.
    const QByteArray greeting = QByteArray("\0AUTH EXTERNAL ", 15) + QByteArray::number(getuid()).toHex() + "\r\n";

    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<const sockaddr*>(&peer), length) != 0) {
        fail(address + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    // Set before anything is sent, so that a later failure can be told from a bus that is not
    // there.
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
    char bytes[4096];
    // Takes at most 4096 bytes a call. What is left keeps the descriptor readable, so the next
    // call gets it.
    const ssize_t got = recv(m_fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // A bus that hangs up before reading what it was sent resets the connection.
    if (got == 0 || (got < 0 && errno == ECONNRESET))
        return fail(QStringLiteral("the bus closed the connection"));
    if (got < 0)
        return fail(QString::fromLocal8Bit(strerror(errno)));
    m_received.append(bytes, got);
    // Bytes that follow the authentication's line stay in m_received and are read as messages in
    // this same call.
    if (!m_authenticated && !authenticate())
        return;
    if (m_authenticated && readMessages())
        m_state = State::Answered;
}

// The authentication's answer, then the calls; false while it has not come.
bool BusGreeting::authenticate()
{
    const qsizetype end = m_received.indexOf("\r\n");
    if (end < 0)
        return false;
    const QByteArray line = m_received.left(end);
    if (!line.startsWith("OK ")) {
        fail(QStringLiteral("the bus refused the authentication (%1)").arg(QString::fromLatin1(line)));
        return false;
    }
    m_authenticated = true;
    m_received.remove(0, end + 2);
    // The bus at the address is not the one the guid names: libdbus would
    // refuse it, and give no reason but a missing reply.
    const QString entry = m_addressToConnect.section(QLatin1Char(';'), 0, 0);
    const QString guid = guidOf(entry);
    // Keeps the first entry alone, since that is the one that was greeted:
    // "unix:path=/a,guid=1;unix:path=/b" becomes "unix:path=/a" when the bus names another guid.
    if (!guid.isEmpty() && guid != QString::fromLatin1(line.mid(3).trimmed()))
        m_addressToConnect = withoutGuid(entry);
    if (send(m_fd, m_calls.constData(), size_t(m_calls.size()), MSG_NOSIGNAL) != m_calls.size()) {
        failToSend();
        return false;
    }
    return true;
}

// The answers so far; true once all have come.
bool BusGreeting::readMessages()
{
    for (;;) {
        Message message;
        const qint64 length = takeMessage(m_received, message);
        if (length < 0) {
            fail(QStringLiteral("the bus sent what no bus sends"));
            return false;
        }
        // A message that has come in part stays in m_received until more bytes arrive.
        if (length == 0)
            return false;
        m_received.remove(0, length);
        if (message.type != methodReturn && message.type != errorReply)
            continue;
        // Without Hello the bus serves no other call, so its refusal ends the greeting. An error
        // reply to one of the caller's calls is an answer like the rest, with its error set.
        if (message.replySerial == 1 && message.type == errorReply) {
            fail(QStringLiteral("the bus refused the connection: ")
                 + message.answer.error.section(QStringLiteral(": "), 1, -1));
            return false;
        }
        const qsizetype index = qsizetype(message.replySerial) - 1;
        // Passes over replies to serials that were not sent and second replies to the same one, so
        // the first answer stands.
        if (index < 0 || index >= m_awaited.size() || !m_awaited.at(index))
            continue;
        m_awaited[index] = false;
        if (index > 0)
            m_answers[index - 1] = message.answer;
        if (!m_awaited.contains(true))
            return true;
    }
}

BusGreeting::State BusGreeting::waitFor(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (m_state == State::Waiting) {
        // The time left is worked out anew each round, so a bus that sends a little at a time
        // cannot stretch the limit. An interrupted poll merely goes round again.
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
    // Reads errno, so it has to be called right after the send, before another call can change it.
    if (errno == EPIPE || errno == ECONNRESET)
        fail(QStringLiteral("the bus closed the connection"));
    else
        fail(QString::fromLocal8Bit(strerror(errno)));
}

void BusGreeting::fail(const QString& error)
{
    // The socket stays open until the destructor; the state alone stops readable() and ends the
    // loop in waitFor().
    m_state = State::Failed;
    m_error = error;
}
