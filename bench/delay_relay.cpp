// A TCP relay that makes a link slow the way distance does: every chunk it
// reads waits half the round trip before it is written on, in each
// direction, in order. Bandwidth is not limited; a direction that holds more
// than 4 MiB stops reading until its reader catches up.
//   delay_relay RTT_MS HOST PORT [NETNS]
// Listens on 127.0.0.1 on a port of the system's choosing, prints "port=N"
// and relays every connection to HOST:PORT until SIGTERM or SIGINT. With
// NETNS (a network namespace's file, /run/netns/NAME) it connects to HOST
// inside that namespace, while it listens outside it (which needs root).
// A connection's first bytes also wait one round trip, the TCP handshake a
// real link costs before either side may send.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::size_t kQueueLimit = 4 * 1024 * 1024;

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

struct Chunk {
    Clock::time_point due;
    std::string bytes; // empty: the end of the stream
    std::size_t sent = 0;
};

struct Pair;

// One socket of a pair, as epoll knows it.
struct End {
    Pair* pair;
    int fd;
    bool reading = true;  // EPOLLIN wanted
    bool blocked = false; // EPOLLOUT wanted: the last write was partial
    bool watched = true;  // in the epoll set: out of it when it wants nothing,
                          // so that a hang-up it has already read does not spin
};

// The bytes from one end to the other.
struct Direction {
    Direction(End* from_, End* to_) : from(from_), to(to_) {}
    End* from;
    End* to;
    std::deque<Chunk> queue;
    std::size_t queued = 0;
    bool finished = false; // the end of the stream delivered
};

struct Pair {
    End client, server;
    Direction up{&client, &server}, down{&server, &client};
    Clock::time_point open; // when the handshake would be over
    bool dead = false;
};

class Relay {
public:
    Relay(Clock::duration oneWay, sockaddr_in target, int netns)
        : oneWay_(oneWay), target_(target) {
        listener_ = Listen();
        if (netns >= 0 && setns(netns, CLONE_NEWNET) != 0)
            Fail("setns");
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGTERM);
        sigaddset(&signals, SIGINT);
        sigprocmask(SIG_BLOCK, &signals, nullptr);
        signals_ = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
        if (epoll_ < 0 || timer_ < 0 || signals_ < 0)
            Fail("epoll, timerfd or signalfd");
        for (int fd : {listener_, timer_, signals_})
            Watch(fd, EPOLLIN, nullptr, EPOLL_CTL_ADD);
    }

    int Port() const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }

    void Run() {
        std::vector<epoll_event> events(64);
        for (;;) {
            Arm();
            const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), -1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                Fail("epoll_wait");
            for (int i = 0; i < n; ++i) {
                End* end = static_cast<End*>(events[i].data.ptr);
                if (end == &listenerEnd_)
                    Accept();
                else if (end == &signalEnd_)
                    return;
                else if (end == &timerEnd_)
                    DrainTimer();
                else
                    Serve(*end, events[i].events);
            }
            Deliver();
            Bury();
        }
    }

private:
    int Listen() {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd, 64) != 0)
            Fail("listen");
        return fd;
    }

    void Watch(int fd, uint32_t events, End* end, int op) {
        epoll_event event{};
        event.events = events;
        if (fd == listener_)
            end = &listenerEnd_;
        else if (fd == timer_)
            end = &timerEnd_;
        else if (fd == signals_)
            end = &signalEnd_;
        event.data.ptr = end;
        if (epoll_ctl(epoll_, op, fd, &event) != 0)
            Fail("epoll_ctl");
    }

    void Update(End& end) {
        const uint32_t events = (end.reading ? EPOLLIN : 0u) | (end.blocked ? EPOLLOUT : 0u);
        if (events == 0) {
            if (end.watched)
                epoll_ctl(epoll_, EPOLL_CTL_DEL, end.fd, nullptr);
            end.watched = false;
            return;
        }
        Watch(end.fd, events, &end, end.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD);
        end.watched = true;
    }

    void Accept() {
        for (;;) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client < 0)
                return;
            // A blocking connect: the target is near (the other end of a
            // namespace's link), and the bench opens one connection at a time.
            const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (server < 0 ||
                connect(server, reinterpret_cast<const sockaddr*>(&target_), sizeof target_) != 0) {
                std::perror("delay_relay: connect");
                close(client);
                if (server >= 0)
                    close(server);
                continue;
            }
            fcntl(server, F_SETFL, fcntl(server, F_GETFL) | O_NONBLOCK);
            const int one = 1;
            for (int fd : {client, server})
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto pair = std::make_unique<Pair>();
            pair->client = End{pair.get(), client};
            pair->server = End{pair.get(), server};
            pair->open = Clock::now() + 2 * oneWay_;
            Watch(client, EPOLLIN, &pair->client, EPOLL_CTL_ADD);
            Watch(server, EPOLLIN, &pair->server, EPOLL_CTL_ADD);
            pairs_.push_back(std::move(pair));
        }
    }

    void DrainTimer() {
        uint64_t expirations = 0;
        while (read(timer_, &expirations, sizeof expirations) > 0) {
        }
    }

    void Serve(End& end, uint32_t events) {
        Pair& pair = *end.pair;
        if (pair.dead)
            return;
        if (events & EPOLLERR) {
            pair.dead = true;
            return;
        }
        if (events & EPOLLOUT) {
            end.blocked = false;
            Update(end);
        }
        if ((events & (EPOLLIN | EPOLLHUP)) && end.reading)
            Read(end, &end == &pair.client ? pair.up : pair.down);
    }

    // What the end has to say, queued until it is due.
    void Read(End& end, Direction& direction) {
        Pair& pair = *end.pair;
        while (direction.queued < kQueueLimit) {
            std::string bytes(kChunkBytes, '\0');
            const ssize_t n = read(end.fd, bytes.data(), bytes.size());
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (n < 0) {
                pair.dead = true; // a reset: the pair goes at once
                return;
            }
            bytes.resize(static_cast<std::size_t>(n));
            const Clock::time_point due = std::max(
                Clock::now() + oneWay_, &end == &pair.client ? pair.open + oneWay_ : pair.open);
            direction.queued += bytes.size();
            const bool last = n == 0;
            direction.queue.push_back(Chunk{due, std::move(bytes)});
            if (last) {
                end.reading = false;
                Update(end);
                return;
            }
        }
        end.reading = false; // until the other side catches up
        Update(end);
    }

    // Every chunk that is due, written on in order.
    void Deliver() {
        const Clock::time_point now = Clock::now();
        for (auto& pair : pairs_)
            for (Direction* direction : {&pair->up, &pair->down})
                if (!pair->dead)
                    Deliver(*pair, *direction, now);
    }

    void Deliver(Pair& pair, Direction& direction, Clock::time_point now) {
        End& to = *direction.to;
        while (!to.blocked && !direction.queue.empty() && direction.queue.front().due <= now) {
            Chunk& chunk = direction.queue.front();
            if (chunk.bytes.empty()) {
                shutdown(to.fd, SHUT_WR);
                direction.finished = true;
                direction.queue.pop_front();
                continue;
            }
            const ssize_t n = send(to.fd, chunk.bytes.data() + chunk.sent,
                                   chunk.bytes.size() - chunk.sent, MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                to.blocked = true;
                Update(to);
                break;
            }
            if (n < 0) {
                pair.dead = true;
                return;
            }
            chunk.sent += static_cast<std::size_t>(n);
            if (chunk.sent < chunk.bytes.size())
                continue;
            direction.queued -= chunk.bytes.size();
            direction.queue.pop_front();
        }
        End& from = *direction.from;
        if (!from.reading && direction.queued < kQueueLimit && !EndQueued(direction)) {
            from.reading = true;
            Update(from);
        }
    }

    static bool EndQueued(const Direction& direction) {
        return direction.finished ||
               (!direction.queue.empty() && direction.queue.back().bytes.empty());
    }

    // Pairs whose both streams ended, or that broke, closed and forgotten.
    void Bury() {
        pairs_.remove_if([](const std::unique_ptr<Pair>& pair) {
            if (!pair->dead && !(pair->up.finished && pair->down.finished))
                return false;
            close(pair->client.fd);
            close(pair->server.fd);
            return true;
        });
    }

    // The timer set to the earliest chunk that waits for its time.
    void Arm() {
        Clock::time_point next = Clock::time_point::max();
        for (auto& pair : pairs_)
            for (Direction* direction : {&pair->up, &pair->down})
                if (!direction->to->blocked && !direction->queue.empty())
                    next = std::min(next, direction->queue.front().due);
        itimerspec deadline{};
        if (next != Clock::time_point::max()) {
            // steady_clock is CLOCK_MONOTONIC; 0 would disarm the timer.
            const auto ns = std::max<int64_t>(
                1, std::chrono::duration_cast<std::chrono::nanoseconds>(next.time_since_epoch())
                       .count());
            deadline.it_value.tv_sec = ns / 1000000000;
            deadline.it_value.tv_nsec = ns % 1000000000;
        }
        timerfd_settime(timer_, TFD_TIMER_ABSTIME, &deadline, nullptr);
    }

    Clock::duration oneWay_;
    sockaddr_in target_;
    int listener_ = -1, epoll_ = -1, timer_ = -1, signals_ = -1;
    End listenerEnd_{nullptr, -1}, timerEnd_{nullptr, -1}, signalEnd_{nullptr, -1};
    std::list<std::unique_ptr<Pair>> pairs_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s RTT_MS HOST PORT [NETNS]\n", argv[0]);
        return 2;
    }
    try {
        const double rttMs = std::stod(argv[1]);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<uint16_t>(std::stoi(argv[3])));
        if (rttMs < 0 || inet_pton(AF_INET, argv[2], &target.sin_addr) != 1)
            throw std::runtime_error("a round trip of 0 ms or more and an IPv4 address, please");
        int netns = -1;
        if (argc == 5 && (netns = open(argv[4], O_RDONLY | O_CLOEXEC)) < 0)
            Fail(argv[4]);
        const auto oneWay = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double, std::milli>(rttMs / 2));
        Relay relay(oneWay, target, netns);
        std::printf("port=%d\n", relay.Port());
        std::fflush(stdout);
        relay.Run();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "delay_relay: %s\n", e.what());
        return 1;
    }
}
