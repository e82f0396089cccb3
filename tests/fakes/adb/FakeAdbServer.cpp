/*
 * Implements a fake adb server for tests. Each request is four hex digits of length followed by
 * the request text, and the server answers host queries, transport selection, shell and sync
 * services and port forwards from Device records whose files live under a base folder. One
 * acceptor thread polls the listening socket, a wake pipe and each forward's socket, and hands
 * every accepted connection to its own worker thread, which runs Serve or Carry. Impl::mu guards
 * the device tables, logs, cuts, forwards and worker bookkeeping, and each Device's mu guards its
 * own state; where code takes both, Impl::mu comes first.
 */
#include "FakeAdbServer.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "DeviceShell.h"
#include "FakeDevice.h"
#include "SocketIo.h"

namespace fakeadb {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

// Cap on live worker threads; a connection accepted beyond it is closed at once, without an
// answer.
constexpr std::size_t kMaxWorkers = 256;
// Largest sync DATA payload accepted or sent; also the relay buffer size in Carry and the point at
// which SyncList flushes.
constexpr uint32_t kSyncDataMax = 64 * 1024;
// Longest path accepted in a sync request; a longer one ends the sync session with FAIL.
constexpr uint32_t kSyncPathMax = 1024;
// Passed to CloseGracefully after a normal answer (kLinger) and after a cut or broken connection
// (kAbortLinger).
constexpr milliseconds kLinger{2000};
constexpr milliseconds kAbortLinger{200};
// The real server's version 41, as four hex digits.
constexpr const char* kServerVersion = "0029";

// Little-endian, as every sync header field is: the bytes 01 00 00 00 read as 1.
uint32_t GetLe32(const char* P) {
    const auto* u = reinterpret_cast<const unsigned char*>(P);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

void PutLe32(std::string& Out, uint32_t V) {
    for (int i = 0; i < 4; ++i) Out += static_cast<char>((V >> (8 * i)) & 0xff);
}

// An 8-byte sync header, made of a four-letter id and then the value: ("DONE", 0) gives "DONE"
// followed by four zero bytes.
std::string SyncMessage(const char* Id, uint32_t Value) {
    std::string out(Id, 4);
    PutLe32(out, Value);
    return out;
}

// At least four lowercase hex digits, e.g. 300 gives "012c"; callers cut texts at 0xffff, so they
// always get exactly four.
std::string Hex4(std::size_t N) {
    char text[24];
    std::snprintf(text, sizeof text, "%04zx", N);
    return text;
}

bool ValidState(const std::string& State) {
    return State == "device" || State == "offline" || State == "unauthorized";
}

// Rejects the empty string, so "tcp:" has no valid port.
bool AllDigits(std::string_view Text) {
    return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; });
}

// Writes a connection's answers; honours a CloseMidAnswer cut.
class Answer {
public:
    Answer(int Fd, milliseconds Timeout) : m_Fd(Fd), m_Timeout(Timeout) {}

    // Without a cut, writes every byte. With a cut, it writes only what the budget allows and
    // throws ConnectionEnded when the budget reaches zero, so Serve closes mid-answer: a cut of 6
    // on "OKAY0004abcd" sends "OKAY00" and ends.
    void Send(std::string_view Bytes) {
        if (m_Budget) {
            std::size_t n = std::min(Bytes.size(), *m_Budget);
            SendAll(m_Fd, Bytes.data(), n, m_Timeout);
            *m_Budget -= n;
            if (*m_Budget == 0) throw ConnectionEnded{};
            return;
        }
        SendAll(m_Fd, Bytes.data(), Bytes.size(), m_Timeout);
    }
    void Okay() { Send("OKAY"); }
    // Length-prefixed texts hold at most 0xffff bytes; longer ones are cut.
    void Fail(std::string_view Message) {
        Message = Message.substr(0, 0xffff);
        Send("FAIL" + Hex4(Message.size()) + std::string(Message));
    }
    void OkayWith(std::string_view Text) {
        Text = Text.substr(0, 0xffff);
        Send("OKAY" + Hex4(Text.size()) + std::string(Text));
    }
    // Sync failures carry a 32-bit little-endian length instead of hex digits, and are not cut at
    // 0xffff.
    void SyncFail(std::string_view Message) {
        Send(SyncMessage("FAIL", static_cast<uint32_t>(Message.size())) + std::string(Message));
    }
    void Cut(std::size_t Bytes) {
        m_Budget = Bytes;
        // A cut of zero ends the connection before any byte of the answer.
        if (Bytes == 0) throw ConnectionEnded{};
    }

private:
    int m_Fd;
    milliseconds m_Timeout;
    // Bytes still allowed before the cut; empty means no cut.
    std::optional<std::size_t> m_Budget;
};

// A forward entry is held by shared_ptr, so a rebind can replace it while the acceptor's snapshot
// and a running Carry keep the old one alive.
struct Forward {
    std::string local;   // "tcp:6183", the resolved port when 0 was asked for
    std::string remote;  // as given, e.g. "tcp:26183"
    std::shared_ptr<Device> device;
    UniqueFd listenFd;
};

// How a request names its device: the single device (Any or Usb), an emulator (Local), a serial,
// or a transport id.
enum class Pick { Any, Usb, Local, Serial, Id };
struct Selector {
    Pick pick = Pick::Any;
    std::string serial;
    uint64_t id = 0;
};

// Makes a serial usable as a folder name. Characters other than letters, digits, '.', '-' and '_'
// become '_', so "host:5555" gives "host_5555". "." and ".." become "_", so the folder stays
// inside the base folder.
std::string FolderName(const std::string& Serial) {
    std::string name;
    for (unsigned char c : Serial)
        name += (std::isalnum(c) || c == '.' || c == '-' || c == '_') ? static_cast<char>(c) : '_';
    if (name == "." || name == "..") name = "_";
    return name;
}

}  // namespace

struct FakeAdbServer::Impl {
    Options options;
    fs::path baseDir;
    // Set when the base folder was made here with mkdtemp; the destructor then removes it whole,
    // and otherwise removes only the device folders.
    bool ownsBaseDir = false;
    UniqueFd listenFd;
    uint16_t port = 0;
    // A self-pipe: Wake writes one byte, and the acceptor's poll returns to pick up a changed
    // forward list or the stop flag.
    UniqueFd wakeRead, wakeWrite;
    std::atomic<bool> stopping{false};
    std::thread acceptor;

    mutable std::mutex mu;
    std::condition_variable acceptorSaw;
    std::map<std::string, std::shared_ptr<Device>> devices;  // every device ever added
    std::vector<std::shared_ptr<Device>> attached;            // in the order they arrived
    // Transport ids are never reused, so a device that leaves and returns gets a new one.
    uint64_t nextTransportId = 1;
    std::vector<std::string> hostLog;
    // Pending CloseMidAnswer cuts, as a request prefix and the bytes allowed; each one is used
    // once.
    std::vector<std::pair<std::string, std::size_t>> cuts;
    std::vector<std::shared_ptr<Forward>> forwards;
    // forwardGeneration counts changes to forwards. acceptorGeneration is the generation of the
    // acceptor's latest snapshot, which tells a waiter when removed sockets are no longer polled.
    uint64_t forwardGeneration = 0;
    uint64_t acceptorGeneration = 0;
    // Each live connection's socket and, once a transport binds it, its device, so RemoveDevice
    // and the destructor can shut those sockets down.
    struct Tracked {
        int fd;
        Device* device;
    };
    std::map<uint64_t, Tracked> tracked;
    uint64_t nextTrackId = 1;
    // Worker threads by id. A finished worker puts its id in finishedWorkers, and the acceptor
    // joins it.
    std::map<uint64_t, std::thread> workers;
    std::vector<uint64_t> finishedWorkers;
    uint64_t nextWorkerId = 1;

    explicit Impl(Options Opts);
    ~Impl();

    std::shared_ptr<Device> Find(const std::string& Serial) const;  // caller holds mu
    std::shared_ptr<Device> Get(const std::string& Serial) const {
        std::lock_guard lock(mu);
        return Find(Serial);
    }
    void Wake();
    void AcceptLoop();
    void StartWorker(int Fd, std::function<void(int Fd, uint64_t TrackId)> Body);
    void ReapWorkers();
    void RetireForwards(std::unique_lock<std::mutex>& Lock, const std::function<bool(const Forward&)>& Which);

    std::shared_ptr<Device> Acquire(const Selector& Sel, bool AnyState, std::string& Error) const;
    void Serve(int Fd, uint64_t TrackId);
    std::shared_ptr<Device> HandleHost(const std::string& Request, Answer& Answer, uint64_t TrackId,
                                       const std::shared_ptr<Device>& Bound);
    void HandleForward(const Selector& Sel, std::string_view Command, Answer& Answer);
    bool Bind(uint64_t TrackId, const std::shared_ptr<Device>& Device);  // caller holds mu
    void Sync(SocketReader& Reader, Answer& Answer, const std::shared_ptr<Device>& Device);
    bool SyncSend(SocketReader& Reader, Answer& Answer, Device& Device, const std::string& Spec);
    bool SyncRecv(Answer& Answer, Device& Device, const std::string& Path);
    void SyncStat(Answer& Answer, Device& Device, const std::string& Path);
    void SyncList(Answer& Answer, Device& Device, const std::string& Path);
    void Carry(int Fd, uint64_t TrackId, std::shared_ptr<Forward> Forward);
};

// Listens first, so Port() is known even when options.port is 0. It then makes the non-blocking
// wake pipe and the base folder, and starts the acceptor last, because the acceptor uses all
// three.
FakeAdbServer::Impl::Impl(Options Opts) : options(std::move(Opts)) {
    int fd = ListenLoopback(options.port);
    if (fd < 0) throw std::runtime_error("fake adb server: cannot listen on 127.0.0.1:" +
                                         std::to_string(options.port) + ": " + std::strerror(errno));
    listenFd.Reset(fd);
    port = LocalPort(fd);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("fake adb server: pipe failed");
    wakeRead.Reset(pipeFds[0]);
    wakeWrite.Reset(pipeFds[1]);
    if (options.baseDir.empty()) {
        std::string pattern = (fs::temp_directory_path() / "fakeadb-XXXXXX").string();
        // mkdtemp fills in the X's in place, hence the writable string.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("fake adb server: cannot make a temp folder");
        baseDir = pattern;
        ownsBaseDir = true;
    } else {
        baseDir = options.baseDir;
        fs::create_directories(baseDir);
    }
    acceptor = std::thread([this] { AcceptLoop(); });
}

// Stops the acceptor first, so no new workers start. It then shuts down every tracked socket so
// blocked workers return, and joins them outside the lock, because each worker takes mu as it
// ends. Forwards are dropped afterwards, which closes their listening sockets.
FakeAdbServer::Impl::~Impl() {
    stopping = true;
    Wake();
    if (acceptor.joinable()) acceptor.join();
    std::map<uint64_t, std::thread> all;
    {
        std::lock_guard lock(mu);
        for (const auto& [id, t] : tracked) ::shutdown(t.fd, SHUT_RDWR);
        all.swap(workers);
    }
    for (auto& [id, t] : all) t.join();
    forwards.clear();
    std::error_code ec;
    if (ownsBaseDir) {
        fs::remove_all(baseDir, ec);
    } else {
        // A base folder given by the test is kept; only the device folders made in it are removed.
        for (const auto& [serial, device] : devices) fs::remove_all(device->root, ec);
    }
}

std::shared_ptr<Device> FakeAdbServer::Impl::Find(const std::string& Serial) const {
    auto it = devices.find(Serial);
    // Throws out_of_range for a serial never added; removed devices stay in devices and are still
    // found.
    if (it == devices.end()) throw std::out_of_range("fake adb server: no device '" + Serial + "'");
    return it->second;
}

void FakeAdbServer::Impl::Wake() {
    char c = 1;
    // The pipe is non-blocking, so a full pipe drops the byte instead of blocking; a byte already
    // pending wakes the poll anyway.
    [[maybe_unused]] ssize_t n = ::write(wakeWrite.Get(), &c, 1);
}

// Each round copies forwards and records forwardGeneration under the lock, then tells
// RetireForwards waiters that sockets missing from this snapshot are no longer polled. The poll
// lists the wake pipe, the server socket and the forward sockets in that order, so fds[i + 2]
// belongs to snapshot[i]. The one-second timeout lets finished workers be reaped even when no
// events arrive.
void FakeAdbServer::Impl::AcceptLoop() {
    std::vector<std::shared_ptr<Forward>> snapshot;
    while (!stopping) {
        {
            std::lock_guard lock(mu);
            snapshot = forwards;
            acceptorGeneration = forwardGeneration;
        }
        acceptorSaw.notify_all();
        std::vector<pollfd> fds{{wakeRead.Get(), POLLIN, 0}, {listenFd.Get(), POLLIN, 0}};
        for (const auto& f : snapshot) fds.push_back({f->listenFd.Get(), POLLIN, 0});
        int r = ::poll(fds.data(), fds.size(), 1000);
        if (r < 0 && errno != EINTR) break;
        if (r > 0) {
            char sink[64];
            // Drains every wake byte; the loop ends because the pipe is non-blocking.
            while (::read(wakeRead.Get(), sink, sizeof sink) > 0) {
            }
            if (stopping) break;
            if (fds[1].revents & POLLIN) {
                int fd = ::accept4(listenFd.Get(), nullptr, nullptr, SOCK_CLOEXEC);
                // A failed accept is ignored, and the next poll tries again.
                if (fd >= 0) StartWorker(fd, [this](int Cfd, uint64_t Id) { Serve(Cfd, Id); });
            }
            for (std::size_t i = 0; i < snapshot.size(); ++i) {
                if (!(fds[i + 2].revents & POLLIN)) continue;
                int fd = ::accept4(snapshot[i]->listenFd.Get(), nullptr, nullptr, SOCK_CLOEXEC);
                auto forward = snapshot[i];
                if (fd >= 0) StartWorker(fd, [this, forward](int Cfd, uint64_t Id) { Carry(Cfd, Id, forward); });
            }
        }
        ReapWorkers();
    }
    std::lock_guard lock(mu);
    // Set to the maximum on exit, so any RetireForwards waiter stops at once instead of waiting
    // out its timeout.
    acceptorGeneration = ~uint64_t(0);
    acceptorSaw.notify_all();
}

// Registers the socket in tracked before the thread starts, so it can be shut down from the first
// byte. The thread owns Fd: it erases the tracking entry before closing Fd, so no shutdown reaches
// a reused descriptor number. It reports its id last, so the acceptor joins only threads that are
// ending.
void FakeAdbServer::Impl::StartWorker(int Fd, std::function<void(int, uint64_t)> Body) {
    std::lock_guard lock(mu);
    // When stopping or full, the connection is closed without a reply.
    if (stopping || workers.size() >= kMaxWorkers) {
        ::close(Fd);
        return;
    }
    uint64_t trackId = nextTrackId++;
    tracked[trackId] = Tracked{Fd, nullptr};
    uint64_t workerId = nextWorkerId++;
    workers.emplace(workerId, std::thread([this, Fd, trackId, workerId, body = std::move(Body)] {
                        try {
                            body(Fd, trackId);
                        } catch (...) {
                            // A connection's failure ends that connection only.
                        }
                        {
                            std::lock_guard lock(mu);
                            tracked.erase(trackId);
                        }
                        ::close(Fd);
                        std::lock_guard lock(mu);
                        finishedWorkers.push_back(workerId);
                    }));
}

// Joins after releasing mu, because a listed thread may still be inside its final lock_guard.
void FakeAdbServer::Impl::ReapWorkers() {
    std::vector<std::thread> done;
    {
        std::lock_guard lock(mu);
        for (uint64_t id : finishedWorkers) {
            auto it = workers.find(id);
            // A worker already taken by the destructor has no entry here.
            if (it == workers.end()) continue;
            done.push_back(std::move(it->second));
            workers.erase(it);
        }
        finishedWorkers.clear();
    }
    for (auto& t : done) t.join();
}

// Removes forwards and waits (bounded) until the acceptor no longer polls their sockets, so that their ports
// are free again when this returns.
void FakeAdbServer::Impl::RetireForwards(std::unique_lock<std::mutex>& Lock,
                                         const std::function<bool(const Forward&)>& Which) {
    auto removed = std::remove_if(forwards.begin(), forwards.end(),
                                  [&](const std::shared_ptr<Forward>& F) { return Which(*F); });
    // When nothing was removed, it returns without waking the acceptor or waiting.
    if (removed == forwards.end()) return;
    forwards.erase(removed, forwards.end());
    uint64_t generation = ++forwardGeneration;
    Wake();
    // wait_for releases mu so the acceptor can take a new snapshot. After that the acceptor holds
    // no reference to the removed forwards, though a running Carry still holds its own. The wait
    // is capped at ioTimeout.
    acceptorSaw.wait_for(Lock, options.ioTimeout, [&] { return acceptorGeneration >= generation; });
}

// The caller holds mu. Serial and Id take the last match among attached devices. Any and Usb need
// exactly one attached device, and Local always fails. Unless AnyState is set, a device that is
// offline or unauthorized is turned into that error; get-state and get-serialno pass AnyState, so
// they answer for a device in any state.
std::shared_ptr<Device> FakeAdbServer::Impl::Acquire(const Selector& Sel, bool AnyState, std::string& Error) const {
    std::shared_ptr<Device> found;
    switch (Sel.pick) {
        case Pick::Serial:
            for (const auto& d : attached)
                if (d->serial == Sel.serial) found = d;
            if (!found) Error = "device '" + Sel.serial + "' not found";
            break;
        case Pick::Id:
            for (const auto& d : attached)
                if (d->transportId == Sel.id) found = d;
            if (!found) Error = "no device with transport id '" + std::to_string(Sel.id) + "'";
            break;
        case Pick::Any:
        case Pick::Usb:
            if (attached.size() == 1) {
                found = attached.front();
            } else if (attached.empty()) {
                Error = Sel.pick == Pick::Any ? "no devices/emulators found" : "no devices found";
            } else {
                Error = Sel.pick == Pick::Any ? "more than one device/emulator" : "more than one device";
            }
            break;
        case Pick::Local:
            Error = "no emulators found";
            break;
    }
    if (!found || AnyState) return found;
    if (found->state == "offline") {
        Error = "device offline";
        return nullptr;
    }
    if (found->state == "unauthorized") {
        Error =
            "device unauthorized.\n"
            "This adb server's $ADB_VENDOR_KEYS is not set\n"
            "Try 'adb kill-server' if that seems wrong.\n"
            "Otherwise check for a confirmation dialog on your device.";
        return nullptr;
    }
    return found;
}

// The caller holds mu. Links a tracked connection to a device so RemoveDevice can cut it. It fails
// when the connection is no longer tracked or the device is detached.
bool FakeAdbServer::Impl::Bind(uint64_t TrackId, const std::shared_ptr<Device>& Device) {
    auto it = tracked.find(TrackId);
    if (it == tracked.end() || !Device->attached) return false;
    it->second.device = Device.get();
    return true;
}

// A host request that selects a transport returns its device, and the loop then reads the next
// request on the same connection; every other host request ends the connection after its answer. A
// device service, shell or sync, is served next and always ends the connection. A bad length, or
// an end before the next request, returns quietly.
void FakeAdbServer::Impl::Serve(int Fd, uint64_t TrackId) {
    SocketReader reader(Fd, options.ioTimeout);
    Answer answer(Fd, options.ioTimeout);
    std::shared_ptr<Device> device;
    try {
        for (;;) {
            char lengthText[5] = {};
            if (!reader.ReadExactlyOrEnd(lengthText, 4)) return;
            char* end = nullptr;
            unsigned long length = std::strtoul(lengthText, &end, 16);
            // strtoul must consume all four characters, so "00g1" is rejected, and a zero length
            // is rejected too.
            if (end != lengthText + 4 || length == 0) return;
            std::string request = reader.ReadString(length);
            {
                std::lock_guard lock(mu);
                hostLog.push_back(request);
                // Each request is logged before any cut. The first cut whose prefix matches is
                // used once and removed, and its budget then covers every later answer on this
                // connection.
                auto cut = std::find_if(cuts.begin(), cuts.end(),
                                        [&](const auto& C) { return request.starts_with(C.first); });
                if (cut != cuts.end()) {
                    std::size_t bytes = cut->second;
                    cuts.erase(cut);
                    answer.Cut(bytes);
                }
            }
            if (request.starts_with("host")) {
                // Host requests also come after a transport: the adb program selects the device first for
                // "host:forward:...", and the request then applies to that device.
                auto selected = HandleHost(request, answer, TrackId, device);
                if (selected) {
                    device = selected;
                    continue;
                }
                CloseGracefully(Fd, kLinger);
                return;
            }
            if (!device) {
                // A device service without a transport goes to the one device there is, as in the real server.
                std::string error;
                {
                    std::lock_guard lock(mu);
                    device = Acquire(Selector{}, false, error);
                    // Binding ties the connection to the device, so RemoveDevice can shut it down.
                    if (device && !Bind(TrackId, device)) device = nullptr;
                }
                if (!device) {
                    answer.Fail(error.empty() ? "device offline (no transport)" : error);
                    CloseGracefully(Fd, kLinger);
                    return;
                }
            }
            if (request.starts_with("shell:") || request.starts_with("shell,")) {
                // Everything after the first ':' is the command, so "shell,v2,raw:ls" runs "ls";
                // an empty command is answered OKAY with no output.
                std::string command = request.substr(request.find(':') + 1);
                answer.Okay();
                if (!command.empty()) answer.Send(DeviceShell(device, options.ioTimeout).Run(command));
            } else if (request == "sync:") {
                Sync(reader, answer, device);
            } else {
                // Any other device service is refused with "closed".
                answer.Fail("closed");
            }
            CloseGracefully(Fd, kLinger);
            return;
        }
    } catch (const ConnectionEnded&) {
        // A cut or a broken connection closes with the shorter linger.
        CloseGracefully(Fd, kAbortLinger);
    }
}

// Parses the host prefix into a selector and a command. The device is returned only when a
// transport command succeeds, so that Serve keeps the connection; every other outcome answers and
// returns nullptr.
std::shared_ptr<Device> FakeAdbServer::Impl::HandleHost(const std::string& Request, Answer& Answer,
                                                        uint64_t TrackId, const std::shared_ptr<Device>& Bound) {
    Selector sel;
    std::string command;
    if (Request.starts_with("host:")) {
        command = Request.substr(5);
    } else if (Request.starts_with("host-usb:")) {
        sel.pick = Pick::Usb;
        command = Request.substr(9);
    } else if (Request.starts_with("host-local:")) {
        sel.pick = Pick::Local;
        command = Request.substr(11);
    } else if (Request.starts_with("host-serial:")) {
        sel.pick = Pick::Serial;
        std::string rest = Request.substr(12);
        std::size_t colon = std::string::npos;
        {
            // Serials may hold ':' ("host:port"); a known serial is the surest way to find where it ends.
            std::lock_guard lock(mu);
            // Of all known serials followed by ':', the longest one wins: with serials "a" and
            // "a:1", "a:1:get-state" takes "a:1". Detached devices count too.
            for (const auto& [serial, d] : devices) {
                if (rest.starts_with(serial + ":") && (colon == std::string::npos || serial.size() > colon))
                    colon = serial.size();
            }
        }
        // For an unknown serial, a host:port form is assumed when only digits lie between the
        // first two colons: "host:5555:get-state" splits after 5555, while "emu:get-state" splits
        // at the first colon.
        if (colon == std::string::npos) {
            colon = rest.find(':');
            std::size_t next = colon == std::string::npos ? colon : rest.find(':', colon + 1);
            if (next != std::string::npos && AllDigits(std::string_view(rest).substr(colon + 1, next - colon - 1)))
                colon = next;
        }
        if (colon == std::string::npos) {
            Answer.Fail("unknown host service");
            return nullptr;
        }
        sel.serial = rest.substr(0, colon);
        command = rest.substr(colon + 1);
    } else if (Request.starts_with("host-transport-id:")) {
        std::string rest = Request.substr(18);
        std::size_t colon = rest.find(':');
        if (colon == std::string::npos || !AllDigits(std::string_view(rest).substr(0, colon))) {
            Answer.Fail("unknown host service");
            return nullptr;
        }
        sel.pick = Pick::Id;
        sel.id = std::stoull(rest.substr(0, colon));
        command = rest.substr(colon + 1);
    } else {
        Answer.Fail("unknown host service");
        return nullptr;
    }

    // After a transport on this connection, plain host: requests apply to the bound device, as if
    // they had been sent as host-serial with its serial.
    if (Bound && Request.starts_with("host:")) sel = Selector{Pick::Serial, Bound->serial, 0};

    if (command == "version") {
        Answer.OkayWith(kServerVersion);
        return nullptr;
    }
    if (command == "kill") {
        // The fake belongs to its test: it answers, as the real server does before it exits, and stays.
        Answer.Okay();
        return nullptr;
    }
    // Lists attached devices in arrival order. The long form pads the serial to 22 columns and
    // adds product, model and device properties only for devices in state "device". Spaces become
    // '_' in the product and device names, and every non-alphanumeric character does so in the
    // model, e.g. "Nexus 5" gives model:Nexus_5.
    if (command == "devices" || command == "devices-l") {
        bool longForm = command == "devices-l";
        std::string list;
        {
            std::lock_guard lock(mu);
            for (const auto& d : attached) {
                if (!longForm) {
                    list += d->serial + "\t" + d->state + "\n";
                    continue;
                }
                char head[256];
                std::snprintf(head, sizeof head, "%-22s %s", d->serial.c_str(), d->state.c_str());
                list += head;
                if (d->state == "device") {
                    std::lock_guard deviceLock(d->mu);
                    auto prop = [&](const char* Name) {
                        auto it = d->props.find(Name);
                        return it == d->props.end() ? std::string() : it->second;
                    };
                    std::string product = prop("ro.product.name"), model = prop("ro.product.model"),
                                name = prop("ro.product.device");
                    std::replace(product.begin(), product.end(), ' ', '_');
                    std::replace(name.begin(), name.end(), ' ', '_');
                    for (char& c : model)
                        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                    if (!product.empty()) list += " product:" + product;
                    if (!model.empty()) list += " model:" + model;
                    if (!name.empty()) list += " device:" + name;
                }
                list += " transport_id:" + std::to_string(d->transportId) + "\n";
            }
        }
        Answer.OkayWith(list);
        return nullptr;
    }
    if (command == "host-features") {
        Answer.OkayWith("");
        return nullptr;
    }
    // features answers an empty list, but like a device service it needs a device in state
    // "device"; get-state and get-serialno answer for any state.
    if (command == "features" || command == "get-state" || command == "get-serialno") {
        std::string error;
        std::shared_ptr<Device> d;
        std::string text;
        {
            std::lock_guard lock(mu);
            d = Acquire(sel, command != "features", error);
            if (d) text = command == "features" ? std::string() : command == "get-state" ? d->state : d->serial;
        }
        if (d)
            Answer.OkayWith(text);
        else
            Answer.Fail(error);
        return nullptr;
    }

    // transport:SERIAL and tport:serial:SERIAL pick by serial, and transport-id:N picks by id
    // (digits only). The any, usb and local forms follow Acquire's rules, and every transport form
    // replaces the prefix's selector. Anything else falls through to the forward commands.
    bool withId = false;
    Selector target = sel;
    bool isTransport = true;
    if (command.starts_with("transport:")) {
        target = Selector{Pick::Serial, command.substr(10), 0};
    } else if (command == "transport-any" || command == "tport:any") {
        target = Selector{Pick::Any, {}, 0};
    } else if (command == "transport-usb" || command == "tport:usb") {
        target = Selector{Pick::Usb, {}, 0};
    } else if (command == "transport-local" || command == "tport:local") {
        target = Selector{Pick::Local, {}, 0};
    } else if (command.starts_with("transport-id:") && AllDigits(std::string_view(command).substr(13))) {
        target = Selector{Pick::Id, {}, std::stoull(command.substr(13))};
    } else if (command.starts_with("tport:serial:")) {
        target = Selector{Pick::Serial, command.substr(13), 0};
    } else {
        isTransport = false;
    }
    if (isTransport) {
        // The tport: forms answer OKAY followed by the transport id as 8 little-endian bytes, low
        // word first.
        withId = command.starts_with("tport:");
        std::string error;
        std::shared_ptr<Device> d;
        uint64_t id = 0;
        {
            std::lock_guard lock(mu);
            d = Acquire(target, false, error);
            if (d && !Bind(TrackId, d)) {
                error = "device '" + d->serial + "' not found";
                d = nullptr;
            }
            if (d) id = d->transportId;
        }
        if (!d) {
            Answer.Fail(error);
            return nullptr;
        }
        if (withId) {
            std::string reply = "OKAY";
            PutLe32(reply, static_cast<uint32_t>(id));
            PutLe32(reply, static_cast<uint32_t>(id >> 32));
            Answer.Send(reply);
        } else {
            Answer.Okay();
        }
        return d;
    }

    if (command == "list-forward") {
        std::string list;
        {
            std::lock_guard lock(mu);
            // One line per forward: serial, local and remote.
            for (const auto& f : forwards) list += f->device->serial + " " + f->local + " " + f->remote + "\n";
        }
        Answer.OkayWith(list);
        return nullptr;
    }
    if (command == "killforward-all") {
        {
            std::unique_lock lock(mu);
            RetireForwards(lock, [](const Forward&) { return true; });
        }
        // Answers OKAY twice, as forward and killforward do.
        Answer.Send("OKAYOKAY");
        return nullptr;
    }
    if (command.starts_with("forward:") || command.starts_with("killforward:")) {
        HandleForward(sel, command, Answer);
        return nullptr;
    }
    Answer.Fail("unknown host service");
    return nullptr;
}

// Handles forward:[norebind:]LOCAL;REMOTE and killforward:LOCAL. A forward spec needs exactly one
// ';' with text on both sides, and a remote that does not start with '*'. The device is acquired
// before anything changes, so even a killforward fails when no device in state "device" is
// selected.
void FakeAdbServer::Impl::HandleForward(const Selector& Sel, std::string_view Command, Answer& Answer) {
    bool kill = Command.starts_with("killforward:");
    std::string_view spec = Command.substr(kill ? 12 : 8);
    bool noRebind = !kill && spec.starts_with("norebind:");
    if (noRebind) spec.remove_prefix(9);
    std::string local, remote;
    if (kill) {
        if (spec.empty() || spec.find(';') != std::string_view::npos) {
            Answer.Fail("bad killforward: " + std::string(spec));
            return;
        }
        local = spec;
    } else {
        std::size_t semi = spec.find(';');
        if (semi == std::string_view::npos || spec.find(';', semi + 1) != std::string_view::npos || semi == 0 ||
            semi + 1 == spec.size() || spec[semi + 1] == '*') {
            Answer.Fail("bad forward: " + std::string(spec));
            return;
        }
        local = spec.substr(0, semi);
        remote = spec.substr(semi + 1);
    }
    std::string error;
    std::shared_ptr<Device> device;
    {
        std::lock_guard lock(mu);
        device = Acquire(Sel, false, error);
    }
    if (!device) {
        Answer.Fail(error);
        return;
    }
    if (kill) {
        bool found;
        {
            std::unique_lock lock(mu);
            found = std::any_of(forwards.begin(), forwards.end(), [&](const auto& F) { return F->local == local; });
            // found is read under the same lock as the removal, so the answer matches what was
            // removed. Removal is by local address only, whatever device the forward belongs to.
            RetireForwards(lock, [&](const Forward& F) { return F.local == local; });
        }
        if (found)
            Answer.Send("OKAYOKAY");
        else
            Answer.Fail("listener '" + local + "' not found");
        return;
    }
    // Only tcp:PORT is served, with one to five digits and a value up to 65535; "tcp:0" asks for
    // any free port.
    if (!local.starts_with("tcp:") || !AllDigits(std::string_view(local).substr(4)) || local.size() > 9 ||
        std::stoul(local.substr(4)) > 65535) {
        Answer.Fail("cannot bind listener: unsupported socket address '" + local + "'");
        return;
    }
    uint16_t wanted = static_cast<uint16_t>(std::stoul(local.substr(4)));
    std::string resolved;
    {
        std::lock_guard lock(mu);
        auto same = std::find_if(forwards.begin(), forwards.end(), [&](const auto& F) { return F->local == local; });
        // A fixed port that is already forwarded is rebound unless norebind is given. Otherwise a
        // new loopback listener is opened, which fails when anything else holds the port.
        if (wanted != 0 && same != forwards.end()) {
            if (noRebind) {
                Answer.Fail("cannot rebind existing socket");
                return;
            }
            // Rebinding keeps the listening socket and points it at the new target.
            auto updated = std::make_shared<Forward>();
            updated->local = local;
            updated->remote = remote;
            updated->device = device;
            // The new entry gets a duplicate of the listening socket, so the port stays bound
            // while the old entry, still in the acceptor's snapshot, closes its own descriptor
            // when it is freed.
            updated->listenFd.Reset(::dup((*same)->listenFd.Get()));
            *same = updated;
            ++forwardGeneration;
            Wake();
        } else {
            int fd = ListenLoopback(wanted);
            if (fd < 0) {
                Answer.Fail(std::string("cannot bind listener: ") + std::strerror(errno));
                return;
            }
            auto added = std::make_shared<Forward>();
            added->listenFd.Reset(fd);
            // local records the actual port, so a forward asked for as tcp:0 is later listed and
            // killed by that number.
            added->local = "tcp:" + std::to_string(LocalPort(fd));
            added->remote = remote;
            added->device = device;
            if (wanted == 0) resolved = std::to_string(LocalPort(fd));
            forwards.push_back(added);
            ++forwardGeneration;
            Wake();
        }
    }
    // For tcp:0, the chosen port follows the two OKAYs as a hex-length text: port 40123 gives
    // "000540123".
    Answer.Send("OKAYOKAY" + (resolved.empty() ? std::string() : Hex4(resolved.size()) + resolved));
}

// Relays bytes both ways between a forwarded client and the loopback port the test mapped to the
// remote device port. The client connection is bound to the forward's device, and the upstream
// socket is tracked as well, so RemoveDevice shuts down both ends. Only tcp:N remotes with a
// mapping are carried, and anything else closes the client at once.
void FakeAdbServer::Impl::Carry(int Fd, uint64_t TrackId, std::shared_ptr<Forward> Forward) {
    std::optional<uint16_t> loopbackPort;
    {
        std::lock_guard lock(mu);
        if (!Bind(TrackId, Forward->device)) return;
        std::lock_guard deviceLock(Forward->device->mu);
        if (Forward->remote.starts_with("tcp:") && AllDigits(std::string_view(Forward->remote).substr(4)) &&
            Forward->remote.size() <= 9) {
            auto it = Forward->device->portMap.find(std::stoi(Forward->remote.substr(4)));
            if (it != Forward->device->portMap.end()) loopbackPort = it->second;
        }
    }
    // Nothing listens on that device port: the device refuses the stream and the server closes it.
    if (!loopbackPort) return;
    UniqueFd upstream(ConnectLoopback(*loopbackPort, options.ioTimeout));
    if (!upstream) return;
    uint64_t upstreamTrack;
    {
        std::lock_guard lock(mu);
        // Checked again under mu after connecting, because the device may have been removed or the
        // server stopped meanwhile.
        if (stopping || !Forward->device->attached) return;
        upstreamTrack = nextTrackId++;
        tracked[upstreamTrack] = Tracked{upstream.Get(), Forward->device.get()};
    }
    int ends[2] = {Fd, upstream.Get()};
    bool open[2] = {true, true};
    std::vector<char> buffer(kSyncDataMax);
    try {
        // Each direction closes on its own. End of input on one side shuts down writing on the
        // other while the reverse direction stays open; a receive error closes both. The
        // one-second poll timeout rechecks stopping.
        while ((open[0] || open[1]) && !stopping) {
            pollfd p[2] = {{ends[0], short(open[0] ? POLLIN : 0), 0}, {ends[1], short(open[1] ? POLLIN : 0), 0}};
            int r = ::poll(p, 2, 1000);
            if (r < 0 && errno != EINTR) break;
            for (int i = 0; i < 2 && r > 0; ++i) {
                if (!open[i] || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                // MSG_DONTWAIT keeps a spurious readiness from blocking the thread, and EAGAIN
                // just goes back to poll.
                ssize_t n = ::recv(ends[i], buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                if (n <= 0) {
                    open[i] = false;
                    ::shutdown(ends[1 - i], SHUT_WR);
                    if (n < 0) open[0] = open[1] = false;
                    continue;
                }
                SendAll(ends[1 - i], buffer.data(), static_cast<std::size_t>(n), options.ioTimeout);
            }
        }
    } catch (const ConnectionEnded&) {
    }
    // The entry is erased before upstream's descriptor is closed at return, so a shutdown never
    // reaches a reused number.
    std::lock_guard lock(mu);
    tracked.erase(upstreamTrack);
}

// After OKAY, each request is an 8-byte header, an id plus a little-endian length, followed by the
// path. STAT and LIST always continue the session, and RECV and SEND continue only on success;
// QUIT, end of input, an unknown id or an over-long path end it. Each request is logged on the
// device, with SEND's ",mode" suffix removed.
void FakeAdbServer::Impl::Sync(SocketReader& Reader, Answer& Answer, const std::shared_ptr<Device>& Device) {
    Answer.Okay();
    for (;;) {
        char header[8];
        if (!Reader.ReadExactlyOrEnd(header, 8)) return;
        std::string id(header, 4);
        uint32_t length = GetLe32(header + 4);
        if (id == "QUIT") return;
        if (id != "STAT" && id != "LIST" && id != "RECV" && id != "SEND") {
            char text[64];
            // The unknown id is shown as its four bytes read as a little-endian number in hex.
            std::snprintf(text, sizeof text, "unknown command %08x", GetLe32(header));
            Answer.SyncFail(text);
            return;
        }
        if (length > kSyncPathMax) {
            Answer.SyncFail("path too long");
            return;
        }
        std::string path = Reader.ReadString(length);
        {
            std::lock_guard lock(Device->mu);
            Device->syncLog.push_back(id + " " + (id == "SEND" ? path.substr(0, path.rfind(',')) : path));
        }
        if (id == "STAT") {
            SyncStat(Answer, *Device, path);
        } else if (id == "LIST") {
            SyncList(Answer, *Device, path);
        } else if (id == "RECV") {
            if (!SyncRecv(Answer, *Device, path)) return;
        } else if (!SyncSend(Reader, Answer, *Device, path)) {
            return;
        }
    }
}

void FakeAdbServer::Impl::SyncStat(Answer& Answer, Device& Device, const std::string& Path) {
    struct stat st {};
    auto host = HostPath(Device, Path);
    // A missing file or an unmappable path answers all zeros. lstat reports a symlink itself, and
    // size and mtime are cut to 32 bits.
    if (!host || ::lstat(host->c_str(), &st) != 0) st = {};
    std::string reply = "STAT";
    PutLe32(reply, st.st_mode);
    PutLe32(reply, static_cast<uint32_t>(st.st_size));
    PutLe32(reply, static_cast<uint32_t>(st.st_mtime));
    Answer.Send(reply);
}

// Each entry is a DENT record of mode, size, mtime and name length, then the name; readdir also
// returns . and .. and they are sent. Records are flushed once the buffer reaches kSyncDataMax,
// and the list ends with DONE and 16 zero bytes. An entry whose lstat fails is skipped, and an
// unreadable folder gives just DONE.
void FakeAdbServer::Impl::SyncList(Answer& Answer, Device& Device, const std::string& Path) {
    std::string reply;
    auto host = HostPath(Device, Path);
    if (DIR* dir = host ? ::opendir(host->c_str()) : nullptr) {
        while (dirent* entry = ::readdir(dir)) {
            struct stat st {};
            if (::lstat((*host / entry->d_name).c_str(), &st) != 0) continue;
            std::string name = entry->d_name;
            reply += "DENT";
            PutLe32(reply, st.st_mode);
            PutLe32(reply, static_cast<uint32_t>(st.st_size));
            PutLe32(reply, static_cast<uint32_t>(st.st_mtime));
            PutLe32(reply, static_cast<uint32_t>(name.size()));
            reply += name;
            if (reply.size() >= kSyncDataMax) {
                Answer.Send(reply);
                reply.clear();
            }
        }
        ::closedir(dir);
    }
    reply += "DONE" + std::string(16, '\0');
    Answer.Send(reply);
}

// A pending FailNextSync is consumed here, before the file is opened. Each DATA chunk is built in
// one buffer with its 8-byte header in front, so it goes out in one Send, and DONE with value 0
// ends the file. It returns false after any FAIL, which ends the session.
bool FakeAdbServer::Impl::SyncRecv(Answer& Answer, Device& Device, const std::string& Path) {
    {
        std::lock_guard lock(Device.mu);
        if (Device.failNextSync) {
            std::string message = std::move(*Device.failNextSync);
            Device.failNextSync.reset();
            Answer.SyncFail(message);
            return false;
        }
    }
    auto host = HostPath(Device, Path);
    UniqueFd file(host ? ::open(host->c_str(), O_RDONLY | O_CLOEXEC) : -1);
    if (!file) {
        // An unmappable path reports ENOENT, because errno then holds nothing from open.
        Answer.SyncFail(std::string("open failed: ") + std::strerror(host ? errno : ENOENT));
        return false;
    }
    std::string chunk(8 + kSyncDataMax, '\0');
    for (;;) {
        ssize_t n = ::read(file.Get(), chunk.data() + 8, kSyncDataMax);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Answer.SyncFail(std::string("read failed: ") + std::strerror(errno));
            return false;
        }
        if (n == 0) break;
        std::string head = SyncMessage("DATA", static_cast<uint32_t>(n));
        std::memcpy(chunk.data(), head.data(), 8);
        Answer.Send(std::string_view(chunk.data(), 8 + static_cast<std::size_t>(n)));
    }
    Answer.Send(SyncMessage("DONE", 0));
    return true;
}

// Spec is "path,mode". The last comma splits it, so a path may hold commas. The mode is parsed in
// base 0, so "33188" and "0100644" give the same value.
bool FakeAdbServer::Impl::SyncSend(SocketReader& Reader, Answer& Answer, Device& Device, const std::string& Spec) {
    std::vector<char> buffer(kSyncDataMax);
    // After a failure the client may still be sending its file; adbd reads it to the end so that the client
    // sees the FAIL instead of a broken connection.
    auto failAndDrain = [&](const std::string& Message) {
        Answer.SyncFail(Message);
        for (;;) {
            char header[8];
            if (!Reader.ReadExactlyOrEnd(header, 8)) return false;
            uint32_t length = GetLe32(header + 4);
            // Draining stops on DONE or any other header, on an oversize chunk, or at end of
            // input. The lambda always returns false, which ends the session.
            if (std::memcmp(header, "DATA", 4) != 0 || length > kSyncDataMax) return false;
            Reader.ReadExactly(buffer.data(), length);
        }
    };
    std::size_t comma = Spec.rfind(',');
    if (comma == std::string::npos) {
        Answer.SyncFail("missing , in ID_SEND");
        return false;
    }
    std::string path = Spec.substr(0, comma);
    std::string modeText = Spec.substr(comma + 1);
    errno = 0;
    char* end = nullptr;
    unsigned long mode = std::strtoul(modeText.c_str(), &end, 0);
    if (errno != 0 || end == modeText.c_str()) {
        Answer.SyncFail("bad mode");
        return false;
    }
    {
        std::lock_guard lock(Device.mu);
        if (Device.failNextSync) {
            std::string message = std::move(*Device.failNextSync);
            Device.failNextSync.reset();
            return failAndDrain(message);
        }
    }
    // A symlink mode is refused, and a folder at the target is never replaced.
    if (S_ISLNK(mode)) return failAndDrain("couldn't create symlink: Operation not permitted");
    auto host = HostPath(Device, path);
    if (!host) return failAndDrain("couldn't create file: No such file or directory");
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(*host, ec))) return failAndDrain("couldn't create file: Is a directory");
    ::unlink(host->c_str());
    // Group and others get the owner's permissions, as adbd gives them.
    mode_t perms = static_cast<mode_t>(mode & 0777);
    // Copies owner bits to group and then group bits to others: 0600 becomes 0660 and then 0666,
    // and 0755 becomes 0777.
    perms |= (perms >> 3) & 0070;
    perms |= (perms >> 3) & 0007;
    // The file is created exclusively with mode 0600 and gets its final mode only after all data
    // is written. A missing parent folder is created once and the open retried.
    int fd = ::open(host->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ENOENT) {
        fs::create_directories(host->parent_path(), ec);
        fd = ::open(host->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    if (fd < 0) return failAndDrain(std::string("couldn't create file: ") + std::strerror(errno));
    UniqueFd file(fd);
    bool complete = false;
    // Removes the partial file on every return before complete is set, including an exception
    // thrown by ReadExactly.
    struct Cleanup {
        const fs::path& path;
        bool& complete;
        ~Cleanup() {
            if (!complete) ::unlink(path.c_str());
        }
    } cleanup{*host, complete};

    uint32_t mtime = 0;
    for (;;) {
        char header[8];
        Reader.ReadExactly(header, 8);
        uint32_t length = GetLe32(header + 4);
        if (std::memcmp(header, "DONE", 4) == 0) {
            // DONE carries the file's mtime in its length field.
            mtime = length;
            break;
        }
        if (std::memcmp(header, "DATA", 4) != 0) {
            Answer.SyncFail("invalid data message");
            return false;
        }
        if (length > kSyncDataMax) {
            Answer.SyncFail("oversize data message");
            return false;
        }
        Reader.ReadExactly(buffer.data(), length);
        const char* p = buffer.data();
        std::size_t left = length;
        while (left > 0) {
            ssize_t n = ::write(file.Get(), p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return failAndDrain(std::string("write failed: ") + std::strerror(errno));
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    ::fchmod(file.Get(), perms);
    file.Reset();
    // Access and modification times are both set to the mtime from DONE.
    timeval times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
    ::utimes(host->c_str(), times);
    complete = true;
    // OKAY with a zero value answers the whole transfer.
    Answer.Send(SyncMessage("OKAY", 0));
    return true;
}

// ---- the test-facing API ----

FakeAdbServer::FakeAdbServer() : FakeAdbServer(Options{}) {}
FakeAdbServer::FakeAdbServer(Options Options) : m_Impl(std::make_unique<Impl>(std::move(Options))) {}
FakeAdbServer::~FakeAdbServer() = default;

uint16_t FakeAdbServer::Port() const {
    return m_Impl->port;
}

// The serial must be non-empty, with no spaces or control characters. A new serial gets a folder
// named by FolderName, with -2, -3 and so on appended when the name is taken: "a:1" and "a_1" both
// map to "a_1", so the second gets "a_1-2". A new device also gets sdcard and data/local/tmp
// folders and sdk 19. An existing serial keeps its folder, files and properties, and only its
// model and state change. A detached device is reattached at the end with a new transport id.
void FakeAdbServer::AddDevice(const std::string& Serial, const std::string& Model, const std::string& State) {
    if (!ValidState(State)) throw std::invalid_argument("fake adb server: unknown device state '" + State + "'");
    if (Serial.empty() || std::any_of(Serial.begin(), Serial.end(), [](unsigned char C) { return C <= ' ' || C == 127; }))
        throw std::invalid_argument("fake adb server: unusable serial '" + Serial + "'");
    Impl& s = *m_Impl;
    std::lock_guard lock(s.mu);
    auto it = s.devices.find(Serial);
    std::shared_ptr<Device> device;
    if (it == s.devices.end()) {
        fs::path root = s.baseDir / FolderName(Serial);
        for (int n = 2; fs::exists(root); ++n) root = s.baseDir / (FolderName(Serial) + "-" + std::to_string(n));
        fs::create_directories(root / "sdcard");
        fs::create_directories(root / "data/local/tmp");
        device = std::make_shared<Device>(Serial, root);
        {
            std::lock_guard deviceLock(device->mu);
            device->props["ro.build.version.sdk"] = "19";
        }
        s.devices.emplace(Serial, device);
    } else {
        device = it->second;
    }
    {
        std::lock_guard deviceLock(device->mu);
        device->props["ro.product.model"] = Model;
    }
    device->model = Model;
    device->state = State;
    if (!device->attached || std::find(s.attached.begin(), s.attached.end(), device) == s.attached.end()) {
        device->attached = true;
        device->transportId = s.nextTransportId++;
        s.attached.push_back(device);
    }
}

// Detaches the device but keeps it, so its folder, properties and packages remain for a later
// AddDevice. Every connection bound to it is shut down, and its forwards are retired before this
// returns.
void FakeAdbServer::RemoveDevice(const std::string& Serial) {
    Impl& s = *m_Impl;
    std::unique_lock lock(s.mu);
    auto device = s.Find(Serial);
    if (!device->attached) return;
    device->attached = false;
    s.attached.erase(std::remove(s.attached.begin(), s.attached.end(), device), s.attached.end());
    for (const auto& [id, t] : s.tracked)
        if (t.device == device.get()) ::shutdown(t.fd, SHUT_RDWR);
    s.RetireForwards(lock, [&](const Forward& F) { return F.device == device; });
}

// Changes the state without detaching. Connections already bound keep working, since only later
// Acquire calls check the state.
void FakeAdbServer::SetState(const std::string& Serial, const std::string& State) {
    if (!ValidState(State)) throw std::invalid_argument("fake adb server: unknown device state '" + State + "'");
    std::lock_guard lock(m_Impl->mu);
    m_Impl->Find(Serial)->state = State;
}

std::filesystem::path FakeAdbServer::Root(const std::string& Serial) const {
    std::lock_guard lock(m_Impl->mu);
    return m_Impl->Find(Serial)->root;
}

// Per-device setters look up the device under the server mutex and then lock only the device
// mutex; an unknown serial throws.
void FakeAdbServer::SetProp(const std::string& Serial, const std::string& Name, const std::string& Value) {
    auto device = m_Impl->Get(Serial);
    std::lock_guard deviceLock(device->mu);
    device->props[Name] = Value;
}

void FakeAdbServer::SetStorageCard(const std::string& Serial, bool Present) {
    auto device = m_Impl->Get(Serial);
    std::lock_guard deviceLock(device->mu);
    device->storageCard = Present;
}

void FakeAdbServer::SetDf(const std::string& Serial, uint64_t TotalKb, uint64_t AvailableKb) {
    auto device = m_Impl->Get(Serial);
    std::lock_guard deviceLock(device->mu);
    device->dfTotalKb = TotalKb;
    device->dfAvailableKb = AvailableKb;
}

void FakeAdbServer::AddPackage(const std::string& Serial, const std::string& Pkg) {
    auto device = m_Impl->Get(Serial);
    std::lock_guard deviceLock(device->mu);
    // Adds or replaces a package with version code 0 at its /data/app path; no apk file is
    // written.
    device->packages[Pkg] = InstalledPackage{0, "/data/app/" + Pkg + "-1.apk"};
}

std::set<std::string> FakeAdbServer::Packages(const std::string& Serial) const {
    auto device = m_Impl->Get(Serial);
    std::lock_guard deviceLock(device->mu);
    std::set<std::string> names;
    for (const auto& [name, pkg] : device->packages) names.insert(name);
    return names;
}

void FakeAdbServer::ScriptShell(const std::string& Serial, std::vector<std::string> ArgvPrefix, std::string Output,
                                int Count) {
    auto device = m_Impl->Get(Serial);
    std::lock_guard deviceLock(device->mu);
    // A Count below 1 adds nothing. Scripts are kept in order, and Run matches them first to last.
    if (Count > 0) device->scripts.push_back(ShellScript{std::move(ArgvPrefix), std::move(Output), Count});
}

void FakeAdbServer::HoldShell(const std::string& Serial, std::vector<std::string> ArgvPrefix,
                              std::chrono::milliseconds Timeout) {
    auto device = m_Impl->Get(Serial);
    std::lock_guard deviceLock(device->mu);
    // Matching commands wait in Run until ReleaseShell or the timeout; a new hold replaces the
    // previous prefix.
    device->holdPrefix = std::move(ArgvPrefix);
    device->holdTimeout = Timeout;
}

void FakeAdbServer::ReleaseShell(const std::string& Serial) {
    auto device = m_Impl->Get(Serial);
    std::lock_guard deviceLock(device->mu);
    // Wakes every waiting command; each one stops waiting because the prefix is gone.
    device->holdPrefix.reset();
    device->holdCv.notify_all();
}

int FakeAdbServer::HeldShell(const std::string& Serial) const {
    auto device = m_Impl->Get(Serial);
    std::lock_guard deviceLock(device->mu);
    return device->held;
}

void FakeAdbServer::FailNextSync(const std::string& Serial, std::string Message) {
    auto device = m_Impl->Get(Serial);
    std::lock_guard deviceLock(device->mu);
    // Used by the next RECV or SEND on this device, then cleared.
    device->failNextSync = std::move(Message);
}

void FakeAdbServer::CloseMidAnswer(std::string RequestPrefix, std::size_t BytesBeforeClose) {
    std::lock_guard lock(m_Impl->mu);
    // Applies to the next request, on any connection, that starts with RequestPrefix; a count of 0
    // closes the connection before any byte of its answer.
    m_Impl->cuts.emplace_back(std::move(RequestPrefix), BytesBeforeClose);
}

void FakeAdbServer::MapDevicePort(const std::string& Serial, int DevicePort, uint16_t LoopbackPort) {
    auto device = m_Impl->Get(Serial);
    std::lock_guard deviceLock(device->mu);
    // Forwarded streams to tcp:DevicePort on this device connect to LoopbackPort on the loopback
    // address.
    device->portMap[DevicePort] = LoopbackPort;
}

void FakeAdbServer::SetCrLf(const std::string& Serial, bool Crlf) {
    auto device = m_Impl->Get(Serial);
    std::lock_guard deviceLock(device->mu);
    device->crlf = Crlf;
}

std::vector<std::vector<std::string>> FakeAdbServer::ShellLog(const std::string& Serial) const {
    auto device = m_Impl->Get(Serial);
    std::lock_guard deviceLock(device->mu);
    return device->shellLog;
}

std::vector<std::string> FakeAdbServer::HostRequests() const {
    std::lock_guard lock(m_Impl->mu);
    return m_Impl->hostLog;
}

std::vector<std::string> FakeAdbServer::SyncLog(const std::string& Serial) const {
    auto device = m_Impl->Get(Serial);
    std::lock_guard deviceLock(device->mu);
    return device->syncLog;
}

// Clears the host log and every device's shell and sync logs, detached devices included.
void FakeAdbServer::ClearLogs() {
    std::lock_guard lock(m_Impl->mu);
    m_Impl->hostLog.clear();
    for (const auto& [serial, device] : m_Impl->devices) {
        std::lock_guard deviceLock(device->mu);
        device->shellLog.clear();
        device->syncLog.clear();
    }
}

}  // namespace fakeadb
