#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

struct sd_bus_message;

// What came back for a call: the bus's own reply or error, or a failure of
// the client's (no answer in time, no connection). The readers look at the
// first argument only, and say nothing where it is not of their type.
class BusReply {
public:
    // Takes a reference of its own.
    static BusReply of(sd_bus_message* message);
    static BusReply failure(const QString& name, const QString& text);

    // The client's names for its own failures.
    static constexpr const char* timedOutName = "voltrun.Error.NoAnswer";
    static constexpr const char* noConnectionName = "voltrun.Error.NoConnection";

    bool isError() const { return !m_errorName.isEmpty(); }
    QString errorName() const { return m_errorName; }
    QString errorText() const { return m_errorText; }
    bool timedOut() const { return m_errorName == QLatin1String(timedOutName); }
    // Whether the service named is not on the bus.
    bool serviceUnknown() const;

    // The arguments' types, as D-Bus writes them; empty for none.
    QString signature() const;
    std::optional<std::uint32_t> uint32() const;
    // A boolean, or a variant that holds one.
    std::optional<bool> boolean() const;
    // A string or an object path, or a variant that holds a string.
    std::optional<QString> string() const;
    // The message's own copy of a descriptor, valid while the reply lives.
    std::optional<int> descriptor() const;
    // The unique name of the connection that sent it.
    QString sender() const;
    sd_bus_message* message() const { return m_message.get(); }

private:
    std::shared_ptr<sd_bus_message> m_message;
    QString m_errorName;
    QString m_errorText;
};
