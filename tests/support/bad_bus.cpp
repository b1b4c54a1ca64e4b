// A socket that plays a misbehaving bus, one way for each connection in
// turn (the last way for all after it):
//   close       hangs up at once, without a word;
//   silent      takes the connection and never says a word;
//   no-hello    accepts the authentication and never answers Hello;
//   hangup      accepts the authentication and hangs up at BEGIN;
//   answer      answers Hello as dbus-daemon does, the whole reply and
//               NameAcquired, then says nothing more;
//   relay       passes the connection both ways to the real bus at
//               UPSTREAM_SOCKET;
//   relay-hello passes the login and the real bus's reply to Hello, then
//               passes nothing more, either way;
//   relay-late  leaves the connection unanswered in the socket's queue for
//               lateMs, then relays it as relay does: a bus that answers
//               late.
// Prints "ready" once it listens. Ends with whoever started it.
//
// Usage: bad_bus SOCKET_PATH WAY[,WAY...] [UPSTREAM_SOCKET]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::string g_upstream;
constexpr int lateMs = 7000;

struct Peer {
    std::string way;
    std::string received;
    bool authenticated = false;
    // The real bus's end of a relayed connection, and what it has said
    // since the client's BEGIN.
    int upstream = -1;
    bool begun = false;
    std::string fromBus;
};

void sendAll(int fd, const std::string& bytes)
{
    [[maybe_unused]] auto sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void appendNumber(std::string& message, uint32_t number)
{
    while (message.size() % 4)
        message.push_back('\0');
    message.append(reinterpret_cast<const char*>(&number), 4);
}

// A little-endian message from the bus: a method return to serial, or a
// signal, with one string argument.
std::string busMessage(char type, uint32_t serial, uint32_t replySerial, const std::string& member,
                       const std::string& argument)
{
    std::string body;
    appendNumber(body, uint32_t(argument.size()));
    body.append(argument).push_back('\0');
    std::string message("l\0\0\1", 4);
    message[1] = type;
    appendNumber(message, uint32_t(body.size()));
    appendNumber(message, serial);
    appendNumber(message, 0);
    auto field = [&message](char code, char kind, const std::string& value) {
        while (message.size() % 8)
            message.push_back('\0');
        message.push_back(code);
        message.append("\1").push_back(kind);
        message.push_back('\0');
        if (kind == 'u') {
            appendNumber(message, uint32_t(std::stoul(value)));
        } else if (kind == 'g') {
            message.push_back(char(value.size()));
            message.append(value).push_back('\0');
        } else {
            appendNumber(message, uint32_t(value.size()));
            message.append(value).push_back('\0');
        }
    };
    if (type == 4) {
        field(1, 'o', "/org/freedesktop/DBus");
        field(2, 's', "org.freedesktop.DBus");
        field(3, 's', member);
    } else {
        field(5, 'u', std::to_string(replySerial));
    }
    field(6, 's', ":1.1");
    field(7, 's', "org.freedesktop.DBus");
    field(8, 'g', "s");
    const uint32_t fieldsLength = uint32_t(message.size() - 16);
    std::memcpy(&message[12], &fieldsLength, 4);
    while (message.size() % 8)
        message.push_back('\0');
    return message + body;
}

// The length of the first whole message in bytes, or 0.
size_t messageLength(const std::string& bytes)
{
    if (bytes.size() < 16)
        return 0;
    uint32_t body = 0;
    uint32_t fields = 0;
    std::memcpy(&body, bytes.data() + 4, 4);
    std::memcpy(&fields, bytes.data() + 12, 4);
    const size_t length = (16 + size_t(fields) + 7) / 8 * 8 + body;
    return bytes.size() >= length ? length : 0;
}

int connectUpstream()
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, g_upstream.c_str(), sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// What the client said, passed on while the way lets it.
bool relayFromClient(Peer& peer, const char* bytes, size_t count)
{
    if (peer.way == "silent")
        return true;
    if (std::string(bytes, count).find("BEGIN\r\n") != std::string::npos)
        peer.begun = true;
    sendAll(peer.upstream, std::string(bytes, count));
    return true;
}

// What the bus said, passed on up to the end of its reply to Hello where
// the way says so.
bool relayFromBus(int client, Peer& peer)
{
    char bytes[4096];
    const ssize_t got = recv(peer.upstream, bytes, sizeof bytes, 0);
    if (got <= 0)
        return false;
    if (peer.way == "silent")
        return true;
    if (peer.way != "relay-hello" || !peer.begun) {
        sendAll(client, std::string(bytes, size_t(got)));
        return true;
    }
    peer.fromBus.append(bytes, size_t(got));
    // The bus's side of a login sent whole, before BEGIN was read: its
    // lines come after the client's BEGIN, and are passed on.
    for (const char* line : {"DATA\r\n", "OK ", "AGREE_UNIX_FD\r\n"}) {
        const size_t end = peer.fromBus.find("\r\n");
        if (peer.fromBus.rfind(line, 0) == 0 && end != std::string::npos) {
            sendAll(client, peer.fromBus.substr(0, end + 2));
            peer.fromBus.erase(0, end + 2);
        }
    }
    if (const size_t length = messageLength(peer.fromBus)) {
        sendAll(client, peer.fromBus.substr(0, length));
        peer.way = "silent";
    }
    return true;
}

// Reads what the peer said; false once the connection is to be closed.
bool serve(int fd, Peer& peer)
{
    char bytes[512];
    const ssize_t got = recv(fd, bytes, sizeof bytes, 0);
    if (got <= 0)
        return false;
    if (peer.upstream >= 0)
        return relayFromClient(peer, bytes, size_t(got));
    if (peer.way == "silent")
        return true;
    peer.received.append(bytes, size_t(got));
    if (!peer.authenticated && peer.received.find("AUTH") != std::string::npos
        && peer.received.find("\r\n") != std::string::npos) {
        peer.authenticated = true;
        // As dbus-daemon asks: sd-bus sends no identity with its AUTH, and
        // reads the daemon's DATA before its OK.
        if (peer.received.find("AUTH EXTERNAL\r\n") != std::string::npos)
            sendAll(fd, "DATA\r\n");
        // sd-bus sends the rest of its login in the same packet.
        const size_t rest = std::min(peer.received.find("NEGOTIATE_UNIX_FD"), peer.received.find("BEGIN"));
        peer.received.erase(0, rest == std::string::npos ? peer.received.size() : rest);
        sendAll(fd, "OK 0123456789abcdef0123456789abcdef\r\n");
    }
    // As dbus-daemon agrees: sd-bus asks before its BEGIN.
    const std::string negotiate = "NEGOTIATE_UNIX_FD\r\n";
    const size_t asked = peer.received.find(negotiate);
    if (peer.authenticated && asked != std::string::npos) {
        peer.received.erase(asked, negotiate.size());
        sendAll(fd, "AGREE_UNIX_FD\r\n");
    }
    const size_t begin = peer.received.find("BEGIN\r\n");
    if (peer.authenticated && begin != std::string::npos) {
        if (peer.way == "hangup")
            return false;
        const std::string hello = peer.received.substr(begin + 7);
        if (peer.way == "answer" && hello.size() >= 16) {
            uint32_t serial = 0;
            std::memcpy(&serial, hello.data() + 8, 4);
            sendAll(fd, busMessage(2, 1, serial, "", ":1.1") + busMessage(4, 2, 0, "NameAcquired", ":1.1"));
            peer.way = "silent";
        }
    }
    return true;
}

}

int main(int argc, char** argv)
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: bad_bus SOCKET_PATH WAY[,WAY...] [UPSTREAM_SOCKET]\n");
        return 2;
    }
    if (argc == 4)
        g_upstream = argv[3];
    std::vector<std::string> ways;
    for (std::string list = argv[2]; !list.empty();) {
        const size_t comma = list.find(',');
        ways.push_back(list.substr(0, comma));
        list = comma == std::string::npos ? std::string() : list.substr(comma + 1);
    }
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(listener, 64) != 0) {
        std::perror("bad_bus");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::map<int, Peer> peers;
    // The real bus's end of each relayed connection, and the client's.
    std::map<int, int> clientOf;
    size_t accepted = 0;
    // When the connection that is to be taken up late came, where it has.
    bool lateWaiting = false;
    auto lateSince = std::chrono::steady_clock::now();
    for (;;) {
        const bool late = ways[std::min(accepted, ways.size() - 1)] == "relay-late";
        int waitMs = -1;
        if (late && lateWaiting) {
            const auto waited = std::chrono::steady_clock::now() - lateSince;
            waitMs = std::max(0, lateMs - int(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
        }
        std::vector<pollfd> watched{{waitMs > 0 ? -1 : listener, POLLIN, 0}};
        for (const auto& [fd, peer] : peers) {
            watched.push_back({fd, POLLIN, 0});
            if (peer.upstream >= 0)
                watched.push_back({peer.upstream, POLLIN, 0});
        }
        if (poll(watched.data(), watched.size(), waitMs) < 0)
            continue;
        for (const pollfd& entry : watched) {
            if (!(entry.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (entry.fd == listener) {
                if (late && !lateWaiting) {
                    lateWaiting = true;
                    lateSince = std::chrono::steady_clock::now();
                    continue;
                }
                lateWaiting = false;
                const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                const std::string way = ways[std::min(accepted++, ways.size() - 1)];
                if (fd < 0)
                    continue;
                if (way == "close") {
                    close(fd);
                    continue;
                }
                Peer& peer = peers[fd];
                peer.way = way;
                if (way.rfind("relay", 0) == 0) {
                    peer.upstream = connectUpstream();
                    if (peer.upstream >= 0)
                        clientOf[peer.upstream] = fd;
                }
                continue;
            }
            const auto relayed = clientOf.find(entry.fd);
            const int client = relayed != clientOf.end() ? relayed->second : entry.fd;
            if (!peers.count(client))
                continue;
            Peer& peer = peers[client];
            const bool open = relayed != clientOf.end() ? relayFromBus(client, peer) : serve(client, peer);
            if (!open) {
                if (peer.upstream >= 0) {
                    clientOf.erase(peer.upstream);
                    close(peer.upstream);
                }
                close(client);
                peers.erase(client);
            }
        }
    }
}
