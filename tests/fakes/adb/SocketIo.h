#pragma once
// Blocking socket helpers with a bound on every wait. Failures (peer gone, timeout, a socket shut down
// by the server's owner) throw ConnectionEnded, which ends the one connection that hit it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fakeadb {

struct ConnectionEnded {};

// Owns a file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int Fd) : m_Fd(Fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& Other) noexcept : m_Fd(Other.Release()) {}
    UniqueFd& operator=(UniqueFd&& Other) noexcept {
        if (this != &Other) Reset(Other.Release());
        return *this;
    }
    int Get() const { return m_Fd; }
    int Release() {
        int fd = m_Fd;
        m_Fd = -1;
        return fd;
    }
    void Reset(int Fd = -1);
    explicit operator bool() const { return m_Fd >= 0; }

private:
    int m_Fd = -1;
};

// A listening TCP socket on 127.0.0.1 (port 0: a free one). Returns -1 with errno set on failure.
int ListenLoopback(uint16_t Port);
uint16_t LocalPort(int Fd);
// Connects to 127.0.0.1:port within timeout; -1 on failure.
int ConnectLoopback(uint16_t Port, std::chrono::milliseconds Timeout);

// Waits until fd is readable (or hung up); false when timeout passed first.
bool WaitReadable(int Fd, std::chrono::milliseconds Timeout);
// Sends every byte; throws ConnectionEnded when the peer stops taking them for longer than timeout.
void SendAll(int Fd, const void* Data, std::size_t Size, std::chrono::milliseconds Timeout);
// Reads up to size bytes as soon as any are there; 0 at the end of the stream; throws on timeout or error.
std::size_t ReceiveSome(int Fd, void* Data, std::size_t Size, std::chrono::milliseconds Timeout);

// Ends a connection the way the real server does after an answer: no more bytes from us, then the
// client's remaining bytes are read (for at most `Linger`) so that closing does not reset the stream and
// cost the client the end of the answer.
void CloseGracefully(int Fd, std::chrono::milliseconds Linger);

// Buffered reading of a socket, so that the small headers of the protocols cost no system call each.
class SocketReader {
public:
    SocketReader(int Fd, std::chrono::milliseconds Timeout) : m_Fd(Fd), m_Timeout(Timeout) {}
    // Exactly size bytes; throws ConnectionEnded when the stream ends or stalls first.
    void ReadExactly(void* Data, std::size_t Size);
    // Exactly size bytes, or false when the stream ends cleanly before the first of them.
    bool ReadExactlyOrEnd(void* Data, std::size_t Size);
    std::string ReadString(std::size_t Size);

private:
    static constexpr std::size_t kCapacity = 128 * 1024;
    int m_Fd;
    std::chrono::milliseconds m_Timeout;
    std::string m_Buffer = std::string(kCapacity, '\0');
    std::size_t m_Begin = 0;
    std::size_t m_End = 0;
};

}  // namespace fakeadb
