/*
 * Binds a Unix socket and listens without accepting, so the kernel's backlog completes a client's
 * connection and the client then waits for an answer in vain.
 */
#include "HungBus.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

HungBus::HungBus()
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    m_path = m_dir.filePath(QStringLiteral("bus")).toLocal8Bit();
    qstrncpy(address.sun_path, m_path.constData(), sizeof address.sun_path);
    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_listening = bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && listen(m_fd, 16) == 0;
}

HungBus::~HungBus() { close(m_fd); }
