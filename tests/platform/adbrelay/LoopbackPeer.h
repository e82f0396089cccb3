#pragma once
// A loopback TCP listener on a free port whose thread serves each accepted connection with a test's own
// function: a peer that answers garbage, stays silent, or breaks the adb protocol on purpose.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace adbtest {

class LoopbackPeer {
 public:
  // serve(fd) runs on the peer's thread for each connection; the peer closes fd afterwards.
  explicit LoopbackPeer(std::function<void(int Fd)> Serve) : m_Serve(std::move(Serve)) {
    m_Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_Listener < 0 || ::bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_Listener, 16) != 0 ||
        ::getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    m_Port = ntohs(address.sin_port);
    m_Thread = std::thread([this] { Run(); });
  }
  ~LoopbackPeer() {
    m_Stop = true;
    m_Thread.join();
    ::close(m_Listener);
  }
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  uint16_t Port() const { return m_Port; }
  int Accepted() const { return m_Accepted; }

  // Reads until `Size` bytes came, the peer closed, or 5 s of silence; returns what came.
  static std::string Read(int Fd, size_t Size) {
    std::string data;
    char buffer[4096];
    while (data.size() < Size) {
      pollfd p{Fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      ssize_t n = ::recv(Fd, buffer, std::min(sizeof(buffer), Size - data.size()), 0);
      if (n <= 0) break;
      data.append(buffer, static_cast<size_t>(n));
    }
    return data;
  }
  static void Write(int Fd, const std::string& Data) { (void)::send(Fd, Data.data(), Data.size(), MSG_NOSIGNAL); }
  // Waits (at most 5 s) for the client to close its end.
  static void AwaitClose(int Fd) {
    char c;
    pollfd p{Fd, POLLIN, 0};
    while (::poll(&p, 1, 5000) > 0 && ::recv(Fd, &c, 1, 0) > 0) {
    }
  }

 private:
  void Run() {
    while (!m_Stop) {
      pollfd p{m_Listener, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++m_Accepted;
      m_Serve(fd);
      ::close(fd);
    }
  }

  std::function<void(int)> m_Serve;
  int m_Listener = -1;
  uint16_t m_Port = 0;
  std::atomic<bool> m_Stop{false};
  std::atomic<int> m_Accepted{0};
  std::thread m_Thread;
};

// A port on which nothing listens (bound once to learn a free one, then released).
inline uint16_t FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace adbtest
