// A socket that plays a misbehaving bus, one way for each connection in
// turn (the last way for all after it):
//   close     hangs up at once, without a word;
//   silent    takes the connection and never says a word;
//   no-hello  accepts the authentication and never answers Hello;
//   hangup    accepts the authentication and hangs up at BEGIN;
//   answer    answers Hello as a bus does, as far as a greeting goes, then
//             says nothing more.
// Prints "ready" once it listens. Ends with whoever started it.
//
// Usage: bad_bus SOCKET_PATH WAY[,WAY...]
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

struct Peer {
    std::string way;
    std::string received;
    bool authenticated = false;
};

void sendAll(int fd, const std::string& bytes) { [[maybe_unused]] auto sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

// Reads what the peer said; false once the connection is to be closed.
bool serve(int fd, Peer& peer)
{
    char bytes[512];
    const ssize_t got = recv(fd, bytes, sizeof bytes, 0);
    if (got <= 0)
        return false;
    if (peer.way == "silent")
        return true;
    peer.received.append(bytes, size_t(got));
    if (!peer.authenticated && peer.received.find("AUTH") != std::string::npos
        && peer.received.find("\r\n") != std::string::npos) {
        peer.authenticated = true;
        peer.received.clear();
        sendAll(fd, "OK 0123456789abcdef0123456789abcdef\r\n");
        return true;
    }
    if (peer.authenticated && peer.received.find("BEGIN\r\n") != std::string::npos) {
        if (peer.way == "hangup")
            return false;
        if (peer.way == "answer") {
            // A method return's fixed header, which is all a greeting reads.
            sendAll(fd, std::string("l\2\1\1\0\0\0\0\1\0\0\0\0\0\0\0", 16));
            peer.way = "silent";
        }
        peer.received.clear();
    }
    return true;
}

}

int main(int argc, char** argv)
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bad_bus SOCKET_PATH WAY[,WAY...]\n");
        return 2;
    }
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
    size_t accepted = 0;
    for (;;) {
        std::vector<pollfd> watched{{listener, POLLIN, 0}};
        for (const auto& [fd, peer] : peers)
            watched.push_back({fd, POLLIN, 0});
        if (poll(watched.data(), watched.size(), -1) < 0)
            continue;
        for (const pollfd& entry : watched) {
            if (!(entry.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (entry.fd == listener) {
                const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                const std::string way = ways[std::min(accepted++, ways.size() - 1)];
                if (fd >= 0 && way == "close")
                    close(fd);
                else if (fd >= 0)
                    peers[fd].way = way;
            } else if (!serve(entry.fd, peers[entry.fd])) {
                close(entry.fd);
                peers.erase(entry.fd);
            }
        }
    }
}
