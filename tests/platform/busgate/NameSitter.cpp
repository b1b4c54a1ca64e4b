/*
 * Takes a name with a blocking request and then leaves the connection open but unprocessed until
 * the destructor closes it.
 */
#include "NameSitter.h"

#include <systemd/sd-bus.h>

NameSitter::NameSitter(const QString& address, const char* name)
{
    const QByteArray where = address.toUtf8();
    m_owns = sd_bus_new(&m_bus) >= 0 && sd_bus_set_address(m_bus, where.constData()) >= 0
        && sd_bus_set_bus_client(m_bus, 1) >= 0 && sd_bus_start(m_bus) >= 0 && sd_bus_request_name(m_bus, name, 0) >= 0;
}

NameSitter::~NameSitter() { sd_bus_close_unref(m_bus); }
