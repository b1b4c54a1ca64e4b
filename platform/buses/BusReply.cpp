/*
 * Wraps an sd-bus message, or a failure with no message behind it, as a value that can be copied.
 * Copies share one message and so its read position, which is why the typed readers go through
 * rewound() and can be called in any order and repeatedly. An error is told by its name alone, and
 * a reader that finds another type returns nothing.
 */
#include "BusReply.h"

#include <systemd/sd-bus.h>

namespace {

// The first argument, read from the start whatever was read before.
bool rewound(sd_bus_message* message, char type)
{
    if (!message || sd_bus_message_rewind(message, 1) < 0)
        return false;
    char found = 0;
    // The peek gives 0 at the end of the message, so a reply without arguments matches no type.
    return sd_bus_message_peek_type(message, &found, nullptr) > 0 && found == type;
}

bool enterVariant(sd_bus_message* message, const char* contents)
{
    // Leaves the read position inside the variant, on the value itself, ready for the caller's
    // read.
    return rewound(message, SD_BUS_TYPE_VARIANT) && sd_bus_message_enter_container(message, 'v', contents) > 0;
}

}

BusReply BusReply::of(sd_bus_message* message)
{
    BusReply reply;
    reply.m_message.reset(sd_bus_message_ref(message), sd_bus_message_unref);
    if (const sd_bus_error* error = sd_bus_message_get_error(message)) {
        reply.m_errorName = QString::fromUtf8(error->name);
        // An error may come without a message, and then its name stands in. simplified() turns
        // line breaks into spaces, which keeps the text on one line.
        reply.m_errorText = QString::fromUtf8(error->message ? error->message : error->name).simplified();
    }
    return reply;
}

BusReply BusReply::failure(const QString& name, const QString& text)
{
    // m_message stays null, and the readers take that as no argument.
    BusReply reply;
    reply.m_errorName = name;
    reply.m_errorText = text;
    return reply;
}

bool BusReply::serviceUnknown() const
{
    return m_errorName == QLatin1String(SD_BUS_ERROR_SERVICE_UNKNOWN)
        || m_errorName == QLatin1String(SD_BUS_ERROR_NAME_HAS_NO_OWNER);
}

QString BusReply::signature() const
{
    const char* signature = m_message ? sd_bus_message_get_signature(m_message.get(), 1) : nullptr;
    return signature ? QString::fromLatin1(signature) : QString();
}

std::optional<std::uint32_t> BusReply::uint32() const
{
    std::uint32_t value = 0;
    if (!rewound(message(), SD_BUS_TYPE_UINT32) || sd_bus_message_read_basic(message(), 'u', &value) < 0)
        return std::nullopt;
    return value;
}

std::optional<bool> BusReply::boolean() const
{
    // sd-bus writes a boolean as an int, so a bool here would be too small for it.
    int value = 0;
    const bool plain = rewound(message(), SD_BUS_TYPE_BOOLEAN);
    if ((!plain && !enterVariant(message(), "b")) || sd_bus_message_read_basic(message(), 'b', &value) < 0)
        return std::nullopt;
    return value != 0;
}

std::optional<QString> BusReply::string() const
{
    const char* value = nullptr;
    // Also right for a variant: once it is entered, the value to read is a plain string.
    char type = SD_BUS_TYPE_STRING;
    if (rewound(message(), SD_BUS_TYPE_OBJECT_PATH))
        type = SD_BUS_TYPE_OBJECT_PATH;
    else if (!rewound(message(), SD_BUS_TYPE_STRING) && !enterVariant(message(), "s"))
        return std::nullopt;
    if (sd_bus_message_read_basic(message(), type, &value) < 0 || !value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

std::optional<int> BusReply::descriptor() const
{
    int value = -1;
    if (!rewound(message(), SD_BUS_TYPE_UNIX_FD) || sd_bus_message_read_basic(message(), 'h', &value) < 0)
        return std::nullopt;
    return value;
}

QString BusReply::sender() const
{
    const char* sender = m_message ? sd_bus_message_get_sender(m_message.get()) : nullptr;
    return sender ? QString::fromUtf8(sender) : QString();
}
