#include "SocketIo.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fakeadb {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Closes any descriptor already held; with no argument the object ends up empty.
void UniqueFd::Reset(int Fd) {
    if (m_Fd >= 0) ::close(m_Fd);
    m_Fd = Fd;
}

namespace {

sockaddr_in LoopbackAddress(uint16_t Port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(Port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// Returns 1 when ready, 0 when the deadline passed, and -1 on error. The remaining time is
// recomputed after EINTR, so interruptions do not extend the wait, and a past deadline polls once
// with 0.
int PollOne(int Fd, short Events, Clock::time_point Deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<milliseconds>(Deadline - Clock::now()).count();
        if (left < 0) left = 0;
        pollfd p{Fd, Events, 0};
        int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        return r == 0 ? 0 : 1;
    }
}

}  // namespace

int ListenLoopback(uint16_t Port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr = LoopbackAddress(Port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
        // close may overwrite errno, but callers rely on errno describing the bind or listen
        // failure.
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

uint16_t LocalPort(int Fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(Fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

int ConnectLoopback(uint16_t Port, milliseconds Timeout) {
    // Non-blocking so that the connect wait can be bounded by poll.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in addr = LoopbackAddress(Port);
    int r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (r != 0 && errno == EINPROGRESS) {
        if (PollOne(fd, POLLOUT, Clock::now() + Timeout) == 1) {
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            r = err == 0 ? 0 : -1;
        }
    }
    if (r != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool WaitReadable(int Fd, milliseconds Timeout) {
    return PollOne(Fd, POLLIN, Clock::now() + Timeout) == 1;
}

void SendAll(int Fd, const void* Data, std::size_t Size, milliseconds Timeout) {
    const char* p = static_cast<const char*>(Data);
    while (Size > 0) {
        // MSG_NOSIGNAL turns writing to a closed peer into an error instead of SIGPIPE. Timeout
        // bounds each stall, not the whole send.
        ssize_t n = ::send(Fd, p, Size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            Size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (PollOne(Fd, POLLOUT, Clock::now() + Timeout) != 1) throw ConnectionEnded{};
            continue;
        }
        // A zero return or any other error ends the connection.
        throw ConnectionEnded{};
    }
}

std::size_t ReceiveSome(int Fd, void* Data, std::size_t Size, milliseconds Timeout) {
    for (;;) {
        ssize_t n = ::recv(Fd, Data, Size, MSG_DONTWAIT);
        // 0 means the peer closed its side and is passed up as end of stream.
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) throw ConnectionEnded{};
        if (PollOne(Fd, POLLIN, Clock::now() + Timeout) != 1) throw ConnectionEnded{};
    }
}

void CloseGracefully(int Fd, milliseconds Linger) {
    ::shutdown(Fd, SHUT_WR);
    auto deadline = Clock::now() + Linger;
    char sink[4096];
    while (PollOne(Fd, POLLIN, deadline) == 1) {
        ssize_t n = ::recv(Fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
}

void SocketReader::ReadExactly(void* Data, std::size_t Size) {
    if (!ReadExactlyOrEnd(Data, Size) && Size > 0) throw ConnectionEnded{};
}

bool SocketReader::ReadExactlyOrEnd(void* Data, std::size_t Size) {
    char* out = static_cast<char*>(Data);
    std::size_t done = 0;
    while (done < Size) {
        // Bytes left in the buffer are served before any further system call.
        if (m_Begin < m_End) {
            std::size_t n = std::min(Size - done, m_End - m_Begin);
            std::memcpy(out + done, m_Buffer.data() + m_Begin, n);
            m_Begin += n;
            done += n;
            continue;
        }
        // Large payloads go straight to the caller's memory; small reads refill the buffer.
        std::size_t n = Size - done >= kCapacity ? ReceiveSome(m_Fd, out + done, Size - done, m_Timeout)
                                                 : ReceiveSome(m_Fd, m_Buffer.data(), kCapacity, m_Timeout);
        // The stream ending before the first byte is a clean end; ending partway through the bytes
        // is an error.
        if (n == 0) {
            if (done == 0) return false;
            throw ConnectionEnded{};
        }
        // Direct reads count towards done. Small reads refill the buffer and are copied on the
        // next pass: an 8-byte header refills up to 128 KiB, while a 200000-byte payload is
        // received straight into the caller's memory.
        if (Size - done >= kCapacity) {
            done += n;
        } else {
            m_Begin = 0;
            m_End = n;
        }
    }
    return true;
}

std::string SocketReader::ReadString(std::size_t Size) {
    std::string text(Size, '\0');
    ReadExactly(text.data(), Size);
    return text;
}

}  // namespace fakeadb
