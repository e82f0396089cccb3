#pragma once
// The wire of the adb host protocol: a loopback TCP connection whose every wait is bounded, the request
// framing ("%04x" + service, answered OKAY or FAIL + "%04x" + message) and the sync sub-protocol
// (4-byte id + 32-bit little-endian length frames). Failures are thrown as TAdbError.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace adbrelay {

// Milliseconds. Each bound applies to one wait (no progress for that long), not to a whole transfer.
struct TAdbTimeouts {
  int ConnectMs = 5000;
  int AnswerMs = 30000;     // the server's OKAY/FAIL and short answers
  int ShellMs = 300000;     // silence of a device command (pm install of a large app prints nothing for long)
  int TransferMs = 60000;   // no byte moving during a push or pull
};

// Largest answers the layer accepts: a length-prefixed host answer carries at most 0xFFFF bytes by its
// framing; a shell command's output is cut off as an error beyond this.
inline constexpr size_t kMaxShellOutput = 1 << 20;
// The sync protocol's data frame limit and the longest remote path adbd accepts.
inline constexpr uint32_t kSyncDataMax = 64 * 1024;
inline constexpr size_t kSyncPathMax = 1024;

class TAdbSocket {
 public:
  // Connects to 127.0.0.1:port. Nothing listening: adbNoServer; no answer in time: adbTimeout.
  static TAdbSocket Connect(uint16_t Port, int TimeoutMs);

  TAdbSocket(TAdbSocket&& Other) noexcept;
  TAdbSocket& operator=(TAdbSocket&&) = delete;
  TAdbSocket(const TAdbSocket&) = delete;
  ~TAdbSocket();

  void SendAll(const void* Data, size_t Size, int TimeoutMs);
  void SendAll(std::string_view Data, int TimeoutMs) { SendAll(Data.data(), Data.size(), TimeoutMs); }
  // Exactly `Size` bytes; the peer closing first is adbConnectionLost.
  void RecvExact(void* Data, size_t Size, int TimeoutMs);
  // Up to `Capacity` bytes as soon as any arrive; 0 when the peer has closed.
  size_t RecvSome(void* Data, size_t Capacity, int TimeoutMs);
  // True when the peer has sent something (or closed) that is not read yet; never waits.
  bool HasPendingInput();

 private:
  explicit TAdbSocket(int Fd);
  void WaitFor(short Events, int TimeoutMs, const char* What);
  size_t ReadRaw(void* Data, size_t Capacity, int TimeoutMs);

  int m_Fd;
  std::vector<char> m_Buffer;  // bytes received ahead of the reader
  size_t m_BufferPos = 0;
  size_t m_BufferEnd = 0;
};

// Host protocol framing.
void SendRequest(TAdbSocket& Socket, std::string_view Service, int TimeoutMs);
// OKAY returns; FAIL throws its message classified (ClassifyFailMessage); anything else is adbConnectionLost.
void ExpectOkay(TAdbSocket& Socket, int TimeoutMs);
// "%04x" + that many bytes.
std::string ReadHexBlock(TAdbSocket& Socket, int TimeoutMs);
// Everything until the peer closes; more than `Limit` bytes is adbConnectionLost.
std::string ReadToEnd(TAdbSocket& Socket, size_t Limit, int TimeoutMs);

// One sync: session on a connection already switched to a device. Files move in 64 KiB frames, several
// frames per system call.
class TSyncSession {
 public:
  TSyncSession(TAdbSocket& Socket, const TAdbTimeouts& Timeouts) : m_Socket(Socket), m_Timeouts(Timeouts) {}

  // Sends the local regular file to RemotePath (absolute), with its mode and modification time.
  void SendFile(const std::string& LocalPath, const std::string& RemotePath);
  // Receives RemotePath into LocalPath; the file appears whole (written beside it, then renamed) or not at
  // all, an older file of that name staying as it was when the pull fails.
  void RecvFile(const std::string& RemotePath, const std::string& LocalPath);
  void Quit();

 private:
  [[noreturn]] void ThrowFail(uint32_t Length);

  TAdbSocket& m_Socket;
  TAdbTimeouts m_Timeouts;
};

}  // namespace adbrelay
