/*
 * Carries the adb host protocol, and then the sync protocol, over one loopback TCP connection to
 * the local server. TAdbSocket owns a non-blocking socket and a read-ahead buffer; each send or
 * receive that would block polls with a timeout that bounds that one wait, not the whole call.
 * SendRequest, ExpectOkay and ReadHexBlock frame host requests and answers with four hex length
 * digits and an OKAY or FAIL status, and ReadToEnd gathers a stream until the server closes it.
 * TSyncSession then speaks sync on the same socket: 8-byte headers of four letters and a
 * little-endian length, followed by SEND or RECV, data frames, DONE and QUIT. Failures leave as
 * TAdbError carrying a result code.
 */
#include "AdbWire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "AdbCodes.h"
#include "AdbText.h"

namespace adbrelay {

namespace {

// Receives smaller than this refill the buffer in one recv and are served from it; larger receives
// bypass it.
constexpr size_t kReadAhead = 256 * 1024;
// Frames gathered into one send: 16 x 64 KiB.
constexpr size_t kFramesPerSend = 16;

using Clock = std::chrono::steady_clock;

// Little-endian: 0x12345678 is stored as the bytes 78 56 34 12.
void PutLe32(char* At, uint32_t Value) {
  At[0] = static_cast<char>(Value & 0xFF);
  At[1] = static_cast<char>((Value >> 8) & 0xFF);
  At[2] = static_cast<char>((Value >> 16) & 0xFF);
  At[3] = static_cast<char>((Value >> 24) & 0xFF);
}

uint32_t GetLe32(const char* At) {
  // Each byte passes through unsigned char first, so a byte of 0x80 or more is not sign-extended
  // into the upper bits.
  auto b = [&](int I) { return static_cast<uint32_t>(static_cast<unsigned char>(At[I])); };
  return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

std::string SyncHeader(const char Id[4], uint32_t Length) {
  std::string header(8, '\0');
  std::memcpy(header.data(), Id, 4);
  PutLe32(header.data() + 4, Length);
  return header;
}

// Owns one descriptor and closes it when it goes out of scope. Release hands the descriptor on, so
// error paths before the handover still close it.
class TFd {
 public:
  explicit TFd(int Fd) : m_Fd(Fd) {}
  ~TFd() {
    if (m_Fd >= 0) ::close(m_Fd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return m_Fd; }
  int Release() {
    int fd = m_Fd;
    m_Fd = -1;
    return fd;
  }

 private:
  int m_Fd;
};

std::string Errno(const std::string& What) { return What + ": " + std::strerror(errno); }

// Reads until `Size` bytes or end of file; returns how many came.
size_t ReadFileFully(int Fd, char* Data, size_t Size, const std::string& Path) {
  // Short counts from read are joined, so a result below Size means end of file. SendFile relies
  // on this to find its last frame.
  size_t done = 0;
  while (done < Size) {
    ssize_t n = ::read(Fd, Data + done, Size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw TAdbError(adbLocalFileError, Errno("cannot read " + Path));
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void WriteFileFully(int Fd, const char* Data, size_t Size, const std::string& Path) {
  while (Size > 0) {
    ssize_t n = ::write(Fd, Data, Size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw TAdbError(adbLocalFileError, Errno("cannot write " + Path));
    }
    Data += n;
    Size -= static_cast<size_t>(n);
  }
}

}  // namespace

TAdbSocket::TAdbSocket(int Fd) : m_Fd(Fd) {}

TAdbSocket::TAdbSocket(TAdbSocket&& Other) noexcept
    : m_Fd(Other.m_Fd), m_Buffer(std::move(Other.m_Buffer)), m_BufferPos(Other.m_BufferPos), m_BufferEnd(Other.m_BufferEnd) {
  Other.m_Fd = -1;
}

TAdbSocket::~TAdbSocket() {
  if (m_Fd >= 0) ::close(m_Fd);
}

TAdbSocket TAdbSocket::Connect(uint16_t Port, int TimeoutMs) {
  // The socket is non-blocking from the start. So connect may return EINPROGRESS, and the
  // connection is then completed by polling for writability.
  TFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.Get() < 0) throw TAdbError(adbNoServer, Errno("socket"));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(Port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    if (errno != EINPROGRESS) throw TAdbError(adbNoServer, Errno("connect"));
    // pending owns the descriptor before the wait, so a timeout thrown by WaitFor still closes it.
    TAdbSocket pending(fd.Release());
    pending.WaitFor(POLLOUT, TimeoutMs, "connect");
    int error = 0;
    socklen_t length = sizeof(error);
    // Writability only says the attempt has finished; SO_ERROR gives its outcome. For example,
    // ECONNREFUSED when no server listens reaches the caller as adbNoServer.
    if (::getsockopt(pending.m_Fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
      errno = error;
      throw TAdbError(adbNoServer, Errno("connect"));
    }
    return pending;
  }
  return TAdbSocket(fd.Release());
}

void TAdbSocket::WaitFor(short Events, int TimeoutMs, const char* What) {
  // The deadline is fixed once, so retries after EINTR share the remaining time instead of
  // restarting it.
  const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) left = 0;
    pollfd p{m_Fd, Events, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r > 0) return;  // ready, or an error/hang-up that the next call reports
    if (r == 0) throw TAdbError(adbTimeout, std::string("timed out waiting for ") + What);
    if (errno != EINTR) throw TAdbError(adbConnectionLost, Errno("poll"));
  }
}

void TAdbSocket::SendAll(const void* Data, size_t Size, int TimeoutMs) {
  const char* p = static_cast<const char*>(Data);
  while (Size > 0) {
    // MSG_NOSIGNAL makes a closed peer fail with EPIPE instead of raising SIGPIPE, so the failure
    // surfaces as adbConnectionLost.
    ssize_t n = ::send(m_Fd, p, Size, MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      Size -= static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Each stall waits up to TimeoutMs afresh, so the limit applies to each wait and not to the
      // whole transfer.
      WaitFor(POLLOUT, TimeoutMs, "the server to take data");
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      throw TAdbError(adbConnectionLost, Errno("send"));
    }
  }
}

size_t TAdbSocket::ReadRaw(void* Data, size_t Capacity, int TimeoutMs) {
  for (;;) {
    ssize_t n = ::recv(m_Fd, Data, Capacity, 0);
    // 0 means the server closed its side, and callers treat it as the end of the stream; a reset
    // below is reported the same way.
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      WaitFor(POLLIN, TimeoutMs, "the server's answer");
    } else if (errno != EINTR) {
      if (errno == ECONNRESET) return 0;
      throw TAdbError(adbConnectionLost, Errno("recv"));
    }
  }
}

size_t TAdbSocket::RecvSome(void* Data, size_t Capacity, int TimeoutMs) {
  if (Capacity == 0) return 0;
  // Buffered bytes are served first and are never mixed with a socket read in the same call, so
  // the result may be shorter than Capacity. It is 0 only at end of stream.
  if (m_BufferPos < m_BufferEnd) {
    size_t n = std::min(Capacity, m_BufferEnd - m_BufferPos);
    std::memcpy(Data, m_Buffer.data() + m_BufferPos, n);
    m_BufferPos += n;
    return n;
  }
  return ReadRaw(Data, Capacity, TimeoutMs);
}

void TAdbSocket::RecvExact(void* Data, size_t Size, int TimeoutMs) {
  char* p = static_cast<char*>(Data);
  while (Size > 0) {
    if (m_BufferPos < m_BufferEnd) {
      size_t n = std::min(Size, m_BufferEnd - m_BufferPos);
      std::memcpy(p, m_Buffer.data() + m_BufferPos, n);
      m_BufferPos += n;
      p += n;
      Size -= n;
      continue;
    }
    size_t n;
    if (Size >= kReadAhead) {
      // Large reads go straight to the caller's memory.
      n = ReadRaw(p, Size, TimeoutMs);
      p += n;
      Size -= n;
    } else {
      // The buffer is allocated on first use, so a socket that only reads large blocks never holds
      // it.
      if (m_Buffer.empty()) m_Buffer.resize(kReadAhead);
      n = ReadRaw(m_Buffer.data(), m_Buffer.size(), TimeoutMs);
      m_BufferPos = 0;
      m_BufferEnd = n;
    }
    if (n == 0) throw TAdbError(adbConnectionLost, "the server closed the connection mid-answer");
  }
}

// True when buffered bytes remain or poll reports the socket ready. A hang-up or error also
// counts, because poll reports those without being asked.
bool TAdbSocket::HasPendingInput() {
  if (m_BufferPos < m_BufferEnd) return true;
  pollfd p{m_Fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

void SendRequest(TAdbSocket& Socket, std::string_view Service, int TimeoutMs) {
  if (Service.size() > 0xFFFF) throw TAdbError(adbBadArgument, "request too long for the adb protocol");
  char prefix[5];
  // snprintf needs five bytes for the terminating zero, but only four are sent. For example,
  // "host:devices-l" (14 bytes) goes out as "000ehost:devices-l".
  std::snprintf(prefix, sizeof(prefix), "%04x", static_cast<unsigned>(Service.size()));
  std::string request(prefix, 4);
  request.append(Service);
  Socket.SendAll(request, TimeoutMs);
}

// Every host request is answered by a four-byte status. After FAIL comes a hex-length message, and
// its text picks the result code through ClassifyFailMessage.
void ExpectOkay(TAdbSocket& Socket, int TimeoutMs) {
  char status[4];
  Socket.RecvExact(status, 4, TimeoutMs);
  if (std::memcmp(status, "OKAY", 4) == 0) return;
  if (std::memcmp(status, "FAIL", 4) == 0) {
    std::string message = ReadHexBlock(Socket, TimeoutMs);
    throw TAdbError(ClassifyFailMessage(message), "adb server: " + message);
  }
  throw TAdbError(adbConnectionLost, "the server's answer is not OKAY or FAIL");
}

std::string ReadHexBlock(TAdbSocket& Socket, int TimeoutMs) {
  char hex[4];
  Socket.RecvExact(hex, 4, TimeoutMs);
  auto length = ParseHex4(std::string_view(hex, 4));
  if (!length) throw TAdbError(adbConnectionLost, "bad length prefix in the server's answer");
  std::string block(*length, '\0');
  Socket.RecvExact(block.data(), block.size(), TimeoutMs);
  return block;
}

// Reads until the server closes. An answer larger than Limit throws instead of coming back cut
// short.
std::string ReadToEnd(TAdbSocket& Socket, size_t Limit, int TimeoutMs) {
  std::string out;
  char chunk[16 * 1024];
  for (;;) {
    size_t n = Socket.RecvSome(chunk, sizeof(chunk), TimeoutMs);
    if (n == 0) return out;
    if (out.size() + n > Limit) throw TAdbError(adbConnectionLost, "the device's answer is larger than accepted");
    out.append(chunk, n);
  }
}

void TSyncSession::ThrowFail(uint32_t Length) {
  // The length comes from the device, so it is capped before the message buffer is allocated.
  if (Length > kSyncDataMax) throw TAdbError(adbConnectionLost, "oversized sync FAIL message");
  std::string message(Length, '\0');
  m_Socket.RecvExact(message.data(), Length, m_Timeouts.AnswerMs);
  throw TAdbError(adbFailed, "device: " + message);
}

void TSyncSession::SendFile(const std::string& LocalPath, const std::string& RemotePath) {
  TFd file(::open(LocalPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) throw TAdbError(adbLocalFileError, Errno("cannot open " + LocalPath));
  struct stat st{};
  if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
    throw TAdbError(adbLocalFileError, LocalPath + " is not a regular file");

  // The device takes the mode in decimal after a comma: a regular file with mode 0644 sends
  // "<path>,33188".
  std::string pathAndMode = RemotePath + "," + std::to_string(st.st_mode);
  if (RemotePath.size() > kSyncPathMax) throw TAdbError(adbBadArgument, "phone path too long: " + RemotePath);
  std::string request = SyncHeader("SEND", static_cast<uint32_t>(pathAndMode.size())) + pathAndMode;
  m_Socket.SendAll(request, m_Timeouts.TransferMs);

  // Each frame: "DATA", length, then the file bytes read straight behind its header.
  constexpr size_t kFrame = 8 + kSyncDataMax;
  // One batch holds kFramesPerSend frames, each of 8 header bytes plus up to kSyncDataMax data
  // bytes, so a whole batch goes out in a single SendAll.
  std::vector<char> batch(kFrame * kFramesPerSend);
  bool atEnd = false;
  while (!atEnd) {
    size_t used = 0;
    for (size_t f = 0; f < kFramesPerSend && !atEnd; ++f) {
      char* frame = batch.data() + used;
      size_t n = ReadFileFully(file.Get(), frame + 8, kSyncDataMax, LocalPath);
      // A short read means end of file. A read of 0 ends the batch without a frame, so an empty
      // file sends no DATA at all, only DONE.
      if (n < kSyncDataMax) atEnd = true;
      if (n == 0) break;
      std::memcpy(frame, "DATA", 4);
      PutLe32(frame + 4, static_cast<uint32_t>(n));
      used += 8 + n;
    }
    // A device that refuses the file says so at once (FAIL) and may close; stop sending then.
    if (m_Socket.HasPendingInput()) break;
    try {
      if (used > 0) m_Socket.SendAll(batch.data(), used, m_Timeouts.TransferMs);
    } catch (const TAdbError&) {
      if (!m_Socket.HasPendingInput()) throw;
      break;
    }
  }
  // DONE is left out once the device has already sent something, because its answer is then
  // waiting to be read below.
  if (!m_Socket.HasPendingInput()) {
    // The length slot of DONE carries the file's modification time, cut to 32 bits.
    m_Socket.SendAll(SyncHeader("DONE", static_cast<uint32_t>(st.st_mtime)), m_Timeouts.TransferMs);
  }

  char reply[8];
  // Both OKAY and FAIL answers are 8 bytes long; for FAIL, the second half is the message length
  // that ThrowFail reads.
  m_Socket.RecvExact(reply, 8, m_Timeouts.TransferMs);
  if (std::memcmp(reply, "OKAY", 4) == 0) return;
  if (std::memcmp(reply, "FAIL", 4) == 0) ThrowFail(GetLe32(reply + 4));
  throw TAdbError(adbConnectionLost, "unexpected sync answer to SEND");
}

void TSyncSession::RecvFile(const std::string& RemotePath, const std::string& LocalPath) {
  if (RemotePath.size() > kSyncPathMax) throw TAdbError(adbBadArgument, "phone path too long: " + RemotePath);

  // The partial file lies beside the target, so the final rename stays on one file system.
  static std::atomic<unsigned> counter{0};
  // The process id and an atomic counter keep part-file names apart across processes and threads.
  // O_EXCL refuses to reuse any file that already has that name.
  std::string partPath = LocalPath + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  TFd file(::open(partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (file.Get() < 0) throw TAdbError(adbLocalFileError, Errno("cannot create " + partPath));

  // Removes the partial file on every exit until Keep is set after the rename. It holds partPath
  // by reference, which is declared earlier and so outlives it.
  struct TRemoveUnlessKept {
    const std::string& Path;
    bool Keep = false;
    ~TRemoveUnlessKept() {
      if (!Keep) ::unlink(Path.c_str());
    }
  } cleanup{partPath};

  m_Socket.SendAll(SyncHeader("RECV", static_cast<uint32_t>(RemotePath.size())) + RemotePath, m_Timeouts.TransferMs);

  // Data frames are gathered and written to the file in large blocks.
  constexpr size_t kStage = 1 << 20;
  std::vector<char> stage(kStage);
  size_t staged = 0;
  for (;;) {
    char header[8];
    m_Socket.RecvExact(header, 8, m_Timeouts.TransferMs);
    uint32_t length = GetLe32(header + 4);
    if (std::memcmp(header, "DATA", 4) == 0) {
      if (length > kSyncDataMax) throw TAdbError(adbConnectionLost, "oversized sync DATA frame");
      // The stage is flushed before any frame that would overflow it, so each frame is read
      // straight into contiguous stage memory.
      if (staged + length > kStage) {
        WriteFileFully(file.Get(), stage.data(), staged, LocalPath);
        staged = 0;
      }
      m_Socket.RecvExact(stage.data() + staged, length, m_Timeouts.TransferMs);
      staged += length;
    } else if (std::memcmp(header, "DONE", 4) == 0) {
      break;
    } else if (std::memcmp(header, "FAIL", 4) == 0) {
      ThrowFail(length);
    } else {
      throw TAdbError(adbConnectionLost, "unexpected sync answer to RECV");
    }
  }
  WriteFileFully(file.Get(), stage.data(), staged, LocalPath);
  // close can report a write that failed late, so its result is checked before the rename makes
  // the file visible under LocalPath.
  if (::close(file.Release()) != 0) throw TAdbError(adbLocalFileError, Errno("cannot write " + LocalPath));
  // rename replaces an existing LocalPath in one step, so the target is either the old file or the
  // complete new one.
  if (::rename(partPath.c_str(), LocalPath.c_str()) != 0)
    throw TAdbError(adbLocalFileError, Errno("cannot create " + LocalPath));
  cleanup.Keep = true;
}

void TSyncSession::Quit() {
  try {
    m_Socket.SendAll(SyncHeader("QUIT", 0), m_Timeouts.AnswerMs);
  } catch (const TAdbError&) {
    // The session's work is done; a peer that already closed changes nothing.
  }
}

}  // namespace adbrelay
