// Checks that delay_relay delays as it says, with no root and no database:
// an echo server on loopback behind the relay, then
// - the first round trip of a new connection (the handshake's round trip and
//   the bytes' own) takes at least two round trips,
// - each later round trip at least one, and its median less than one and
//   a slack for a loaded machine,
// - 8 MiB sent through both ways at once come back whole and in order.
//   relay_check RELAY RTT_MS
// Prints the round trips measured; exits 1 when a check fails.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

int ListenOnLoopback(int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 8) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("echo server: listen");
    port = ntohs(address.sin_port);
    return fd;
}

// Every connection's bytes sent back until it ends, one connection at a time.
void Echo(int listener) {
    for (;;) {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0)
            return;
        char buffer[65536];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
            for (ssize_t sent = 0, w; sent < n; sent += w)
                if ((w = write(fd, buffer + sent, static_cast<std::size_t>(n - sent))) <= 0)
                    break;
        close(fd);
    }
}

// The relay started on `port`; its process id, the port it listens on.
std::pair<pid_t, int> StartRelay(const char* relay, const char* rtt, int port) {
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        const std::string target = std::to_string(port);
        execl(relay, relay, rtt, "127.0.0.1", target.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    char line[64] = {};
    const ssize_t n = read(out[0], line, sizeof line - 1);
    close(out[0]);
    int relayPort = 0;
    if (n <= 0 || std::sscanf(line, "port=%d", &relayPort) != 1)
        throw std::runtime_error("the relay did not start");
    return {pid, relayPort};
}

int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("connect to the relay");
    return fd;
}

// One byte there and back.
double RoundTrip(int fd) {
    const Clock::time_point start = Clock::now();
    char byte = 'x';
    if (write(fd, &byte, 1) != 1 || read(fd, &byte, 1) != 1)
        throw std::runtime_error("round trip");
    return Ms(Clock::now() - start);
}

// 8 MiB written while they are read back; true when they come back unchanged.
bool Stream(int fd) {
    std::vector<unsigned char> sent(8 * 1024 * 1024);
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
    std::thread writer([&] {
        for (std::size_t done = 0; done < sent.size();) {
            const std::size_t part = std::min<std::size_t>(100000, sent.size() - done);
            const ssize_t w = write(fd, sent.data() + done, part);
            if (w <= 0)
                return;
            done += static_cast<std::size_t>(w);
        }
        shutdown(fd, SHUT_WR);
    });
    std::vector<unsigned char> received;
    unsigned char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        received.insert(received.end(), buffer, buffer + n);
    writer.join();
    return received == sent;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s RELAY RTT_MS\n", argv[0]);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    const double rtt = std::stod(argv[2]);
    const double slack = 100; // ms: a loaded machine's scheduling, generously
    pid_t relay = -1;
    int failures = 0;
    try {
        int echoPort = 0;
        const int listener = ListenOnLoopback(echoPort);
        std::thread(Echo, listener).detach();
        int relayPort = 0;
        std::tie(relay, relayPort) = StartRelay(argv[1], argv[2], echoPort);

        const int fd = Connect(relayPort);
        const double first = RoundTrip(fd);
        std::vector<double> later;
        for (int i = 0; i < 9; ++i)
            later.push_back(RoundTrip(fd));
        std::sort(later.begin(), later.end());
        const double median = later[later.size() / 2];
        std::printf("first round trip %.2f ms (at least %.0f), then min %.2f median %.2f ms "
                    "(at least %.0f)\n",
                    first, 2 * rtt, later.front(), median, rtt);
        if (first < 2 * rtt || later.front() < rtt || median >= rtt + slack) {
            std::printf("FAIL: the relay does not add a round trip of %.0f ms\n", rtt);
            ++failures;
        }
        const bool whole = Stream(fd);
        std::printf("8 MiB through both ways: %s\n",
                    whole ? "whole and in order" : "FAIL: changed");
        failures += !whole;
        close(fd);
    } catch (const std::exception& e) {
        std::printf("FAIL: %s\n", e.what());
        ++failures;
    }
    if (relay > 0) {
        kill(relay, SIGTERM);
        waitpid(relay, nullptr, 0);
    }
    return failures ? 1 : 0;
}
