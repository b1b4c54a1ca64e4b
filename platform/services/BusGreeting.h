#pragma once

#include <QByteArray>
#include <QString>

// The first words with a bus, on a socket of our own: the authentication,
// then Hello. A bus that answers Hello will take a real connection; one
// that does not would hold libdbus, and every thread waiting on it, for as
// long as it keeps silent. Used from an event loop or with a bounded wait.
class BusGreeting {
public:
    enum class State { Waiting, Answered, Failed };

    // Connects to the address's first entry, a Unix socket, and greets it.
    // An address of another kind is not greeted: state() says Answered.
    explicit BusGreeting(const QString& address);
    ~BusGreeting();
    BusGreeting(const BusGreeting&) = delete;
    BusGreeting& operator=(const BusGreeting&) = delete;

    // The socket to wait on for reading; -1 once there is nothing to wait for.
    int descriptor() const { return m_state == State::Waiting ? m_fd : -1; }
    State state() const { return m_state; }
    // Whether the socket took the connection: a bus is there, answering or not.
    bool connected() const { return m_connected; }
    QString error() const { return m_error; }

    // Reads what the bus has said so far and answers it.
    void readable();
    // Waits, for timeoutMs at most, until the bus has answered or failed.
    State waitFor(int timeoutMs);

private:
    void failToSend();
    void fail(const QString& error);

    int m_fd = -1;
    State m_state = State::Waiting;
    bool m_connected = false;
    bool m_authenticated = false;
    QByteArray m_received;
    QString m_error;
};
