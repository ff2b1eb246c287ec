// The slow line's proxy: SOCKS5 without authentication, CONNECT only.
#include "tests/fakes/slow_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace {

// Loops on recv until exactly `size` bytes have arrived; a closed peer (0) or an error fails the
// whole read. A size of 0 succeeds at once, so a greeting offering no methods still passes.
bool read_exactly(int socket, unsigned char* into, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t got = ::recv(socket, into + done, size - done, 0);
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// MSG_NOSIGNAL makes a send to a peer that has gone away return an error instead of raising
// SIGPIPE and ending the test process.
bool write_all(int socket, const unsigned char* from, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t sent = ::send(socket, from + done, size - done, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// Returns the connected descriptor or -1; on a failed connect the socket is closed here so no
// descriptor leaks.
int connect_loopback(int port) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return server;
    if (server >= 0) ::close(server);
    return -1;
}

}  // namespace

// The zeroed address binds port 0, so the kernel picks a free port, which getsockname reads back.
// The thread starts only after port_ is set.
SlowProxy::SlowProxy(std::chrono::milliseconds delay, std::size_t slow_one) : delay_(delay), slow_one_(slow_one) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the slow proxy cannot listen");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

// The order matters. Shutting down the listener makes the blocked accept return, so serve sees
// stopping_ and ends. Joining it before locking carriers_ means no carrier is added while they are
// joined. Each carrier notices stopping_ within its 100 ms poll or 50 ms pause.
SlowProxy::~SlowProxy() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::thread& carrier : carriers_) carrier.join();
}

ScopedEnv::Values SlowProxy::env(const std::string& name, const FakeServer& server) const {
    return {{"ALL_PROXY", "socks5h://127.0.0.1:" + std::to_string(port_)},
            {"NO_PROXY", ""},
            {"TAVRIN_NAV_URL", "http://" + name + ":" + std::to_string(server.port())}};
}

// Each accepted connection gets the next number from 0, which set_up compares with slow_one_. A
// failed accept loops back to test stopping_.
void SlowProxy::serve() {
    while (!stopping_) {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) continue;
        const std::size_t number = connections_++;
        std::lock_guard<std::mutex> lock(mutex_);
        carriers_.emplace_back([this, client, number] { carry(client, number); });
    }
}

// Waits `length`, or less when the proxy stops; false then.
bool SlowProxy::pause(std::chrono::milliseconds length) const {
    // Sleeps in 50 ms steps so a stop is seen quickly; a 2000 ms delay is about 40 steps.
    const auto until = std::chrono::steady_clock::now() + length;
    while (!stopping_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !stopping_;
}

// The greeting and the CONNECT request; the reply waits out the delay of a slow connection.
bool SlowProxy::set_up(int client, int& server, std::size_t number) {
    // The greeting is version 5 and a method count. The 255-byte buffer fits any count, and the
    // offered methods are ignored.
    unsigned char greeting[2];
    unsigned char methods[255];
    if (!read_exactly(client, greeting, 2) || greeting[0] != 5 || !read_exactly(client, methods, greeting[1]))
        return false;
    const unsigned char no_authentication[] = {5, 0};
    unsigned char request[4];
    // The request is version, command, reserved, address type; only command 1 (CONNECT) is served.
    if (!write_all(client, no_authentication, 2) || !read_exactly(client, request, 4) || request[1] != 1) return false;
    unsigned char address[256];
    // Type 1 is 4 bytes, type 4 is 16, and type 3 is a name after its length byte. Any other type,
    // or an empty name, leaves 0 and fails.
    std::size_t address_size = request[3] == 1 ? 4 : request[3] == 4 ? 16 : 0;
    if (request[3] == 3 && read_exactly(client, address, 1)) address_size = address[0];
    unsigned char port[2];
    if (address_size == 0 || !read_exactly(client, address, address_size) || !read_exactly(client, port, 2))
        return false;
    if (number == slow_one_ && !pause(delay_)) return false;
    // The port arrives high byte first: 0x1F,0x90 gives 8080. The asked address is discarded.
    server = connect_loopback(port[0] << 8 | port[1]);
    // Status 5 (connection refused) is still sent when connecting fails, so the client gets an
    // answer before the connection closes.
    const unsigned char connected[] = {5, static_cast<unsigned char>(server < 0 ? 5 : 0), 0, 1, 127, 0, 0, 1, port[0], port[1]};
    return write_all(client, connected, sizeof connected) && server >= 0;
}

void SlowProxy::carry(int client, std::size_t number) {
    int server = -1;
    if (set_up(client, server, number)) {
        // Each readable side's bytes go to the other side. A close, an error or a failed write
        // ends both directions.
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        unsigned char buffer[16384];
        bool open = true;
        while (open && !stopping_) {
            if (::poll(ends, 2, 100) <= 0) continue;
            for (int side = 0; side < 2 && open; ++side) {
                if (!(ends[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t got = ::recv(ends[side].fd, buffer, sizeof buffer, 0);
                open = got > 0 && write_all(ends[1 - side].fd, buffer, static_cast<std::size_t>(got));
            }
        }
    }
    // server stays -1 when set_up failed before connecting.
    if (server >= 0) ::close(server);
    ::close(client);
}
