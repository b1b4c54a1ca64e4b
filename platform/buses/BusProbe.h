#pragma once

#include "BusMethod.h"
#include "BusReply.h"

#include <QList>
#include <QString>

#include <functional>

struct sd_bus_message;

// One round trip to a bus where there is no event loop yet: a connection
// of its own, the login, Hello and the calls sent together, and a wait for
// all their answers that ends at a deadline. The constructor waits.
class BusProbe {
public:
    struct Call {
        BusMethod method;
        // Appends the arguments with sd_bus_message_append; none where empty.
        std::function<int(sd_bus_message*)> arguments;
    };
    enum class Outcome {
        // No connection could be made: the socket is not there, or refuses.
        Unreachable,
        // The bus answered Hello and each call, with a reply or an error.
        Answered,
        // Not all of it answered by the deadline.
        Silent,
        // The bus hung up or broke the connection.
        Closed,
    };

    BusProbe(const QString& address, const QList<Call>& calls, int timeoutMs);

    Outcome outcome() const { return m_outcome; }
    // Whether the bus itself answered Hello, whatever the calls got.
    bool helloAnswered() const { return m_helloAnswered; }
    // In words, where the outcome is not Answered.
    QString failure() const { return m_failure; }
    // One for each call, in their order, once Answered.
    QList<BusReply> answers() const { return m_answers; }

private:
    Outcome m_outcome = Outcome::Unreachable;
    bool m_helloAnswered = false;
    QString m_failure;
    QList<BusReply> m_answers;
};
