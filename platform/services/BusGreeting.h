#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The first words with a bus, on a socket of our own: the authentication,
// Hello, and at least one more call, each waited for. A bus that answers
// them all will take a real connection; one that does not would hold
// libdbus, and every thread waiting on it, for as long as it keeps silent.
// A bus that answers Hello and then nothing is found out by the call after
// it. Used from an event loop or with a bounded wait.
class BusGreeting {
public:
    enum class State { Waiting, Answered, Failed };

    // A method call sent after Hello, never starting a service that is not
    // running; its arguments are strings.
    struct Call {
        QString destination;
        QString path;
        QString interface;
        QString member;
        QStringList arguments;
    };
    struct Answer {
        // The error's name and text; empty for a method return.
        QString error;
        // The return's first string, or a variant's string.
        QString text;
        // The return's first boolean, or a variant's boolean.
        bool flag = false;
    };
    // org.freedesktop.DBus.GetId, the call that every bus answers.
    static Call busId();

    // Connects to the address's first entry, a Unix socket, and greets it.
    // An address of another kind is not greeted: state() says Answered.
    explicit BusGreeting(const QString& address, const QList<Call>& calls = {busId()});
    ~BusGreeting();
    BusGreeting(const BusGreeting&) = delete;
    BusGreeting& operator=(const BusGreeting&) = delete;

    // The socket to wait on for reading; -1 once there is nothing to wait for.
    int descriptor() const { return m_state == State::Waiting ? m_fd : -1; }
    State state() const { return m_state; }
    // Whether the socket took the connection: a bus is there, answering or not.
    bool connected() const { return m_connected; }
    QString error() const { return m_error; }
    // One for each call, in order, once state() says Answered.
    const QList<Answer>& answers() const { return m_answers; }
    // The address with its guid taken out where the bus that answered is
    // not the one the guid names (one started anew at the same place);
    // otherwise the address itself.
    QString addressToConnect() const { return m_addressToConnect; }

    // Reads what the bus has said so far and answers it.
    void readable();
    // Waits, for timeoutMs at most, until the bus has answered or failed.
    State waitFor(int timeoutMs);

private:
    bool authenticate();
    bool readMessages();
    void failToSend();
    void fail(const QString& error);

    int m_fd = -1;
    State m_state = State::Waiting;
    bool m_connected = false;
    bool m_authenticated = false;
    QString m_addressToConnect;
    QByteArray m_calls;
    QByteArray m_received;
    // Whether each answer is still awaited: Hello's, then the calls'.
    QList<bool> m_awaited;
    QList<Answer> m_answers;
    QString m_error;
};
