#pragma once
// The bare loopback reference the device benchmarks measure against: a listening socket on an
// ephemeral port and the timed send and receive of one answer over a connected pair.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

namespace benchloop {

// A socket listening on 127.0.0.1; port is set to the port it took.
inline int listenLoopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) std::abort();
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

inline void setNoDelay(int fd)
{
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Each iteration's time (manual time) to send `length` bytes over a connected loopback pair and
// receive them whole on the other side; the server side sends when serverSends.
inline void timeLoopbackPair(benchmark::State& state, const char* bytes, size_t length, bool serverSends)
{
    using Clock = std::chrono::steady_clock;
    int port = 0;
    const int lfd = listenLoopback(port);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    const int server = ::accept(lfd, nullptr, nullptr);
    setNoDelay(client);
    setNoDelay(server);
    const int from = serverSends ? server : client;
    const int to = serverSends ? client : server;
    char buf[64];
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (::send(from, bytes, length, 0) < 0) std::abort();
        size_t got = 0;
        while (got < length) {
            const ssize_t n = ::recv(to, buf, sizeof buf, 0);
            if (n <= 0) std::abort();
            got += static_cast<size_t>(n);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    ::close(client);
    ::close(server);
    ::close(lfd);
}

// One pass of std::string::find counting `mark` over text: the floor a parser is held against.
inline void timeFindPass(benchmark::State& state, const std::string& text, char mark)
{
    for (auto _ : state) {
        size_t n = 0;
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) ++n;
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

}  // namespace benchloop
