#pragma once
// A fake adb server for tests and benchmarks. It listens on 127.0.0.1 and speaks the adb server's host
// protocol (the one Debian's `adb` program, version 41, uses towards its server), with emulated devices
// behind it: a file tree per device in a folder of its own, a small device shell (pm, am, getprop, df,
// mkdir, rm, ls, cat, echo), the v1 `sync:` file protocol and TCP forwards.
//
// What it answers, briefly:
//   host:version            "0029" (41), so the adb program accepts it and never kills it
//   host:devices[-l]        "serial\tstate\n" lines, in the order the devices came; -l:
//                           "%-22s state [product:P] [model:M] [device:D] transport_id:N" where M is getprop's
//                           ro.product.model with every byte that is not a letter or digit replaced by '_', P and
//                           D are ro.product.name and ro.product.device (unset by default) with blanks replaced,
//                           as the real server does; the three only for devices in state "device"
//   host:features, host:host-features, host-serial:S:features
//                           an empty list, so clients use the v1 shell and sync protocols
//   host:transport:S, host:transport-any, host:transport-usb, host:transport-id:N
//                           OKAY, then the connection belongs to that device
//   host:tport:serial:S, host:tport:any, host:tport:usb
//                           OKAY followed by the 8-byte little-endian transport id
//   [host|host-serial:S|host-usb|host-transport-id:N]:forward:[norebind:]tcp:L;tcp:R
//                           "OKAYOKAY" (and the port as a length-prefixed text when L was 0); killforward:L,
//                           killforward-all, list-forward, get-state, get-serialno
//   host:kill               OKAY and nothing else: the fake keeps running
//   after a transport:      shell:CMD (v1: raw output, then the server closes), sync:, and host requests,
//                           which then apply to that device (the adb program sends host:forward so)
//   anything else           FAIL with a message
// Transport errors are the real server's texts: "no devices/emulators found", "more than one
// device/emulator", "device 'X' not found", "device offline", "device unauthorized.\n...".
// After answering a host request (other than a transport) the server closes the connection, as the real one
// does; so it does after a FAIL and at the end of a shell command's output.
//
// Device paths: "/sdcard/x" lives at Root(serial)/sdcard/x. Paths are normalised by their text ("." and ".."
// resolve inside the device, never above its root); a relative path counts from "/", the shell's and the
// sync service's working folder. "/sdcard" and "/data/local/tmp" exist from the start.
//
// The device shell splits its command line as a POSIX shell does into words (single quotes, double quotes,
// backslashes). Unquoted ';' and newlines separate commands; "< FILE" is understood (the adb program ends
// some commands with "</dev/null"; the emulated commands read no input). The fake runs no real shell: a
// command line that would need an expansion, an output redirection, a pipe or a glob (an unquoted '|', '&',
// '>', '(', ')', '`', '*', '?', '[' or a '$' that starts an expansion; a '`' or such a '$' inside double
// quotes) is logged as split up to that point and answered with "/system/bin/sh: unsupported syntax: X"
// without running any part of it. Single-quoted text is always literal. The v1 shell carries no exit code:
// clients see only output. Output lines end in "\n" (see SetCrLf).
//
// Emulated commands and their answers (the package manager talks as on Android 4.4):
//   pm install [-r] [-s|-f] [-d] [-t] [-g] [-l] PATH
//                           "\tpkg: PATH\nSuccess\n" or "\tpkg: PATH\nFailure [CODE]\n"; CODE is
//                           INSTALL_FAILED_INVALID_URI (no such file), INSTALL_FAILED_INVALID_APK (Debian's
//                           `aapt dump badging` cannot read it), INSTALL_FAILED_ALREADY_EXISTS (installed and
//                           no -r), INSTALL_FAILED_VERSION_DOWNGRADE (lower versionCode and no -d),
//                           INSTALL_FAILED_INVALID_INSTALL_LOCATION (-s and -f), INSTALL_FAILED_MEDIA_UNAVAILABLE
//                           (-s without a storage card). A success copies the apk to /data/app/PKG-1.apk.
//   pm uninstall [-k] PKG   "Success" or "Failure"
//   pm list packages [-f] [FILTER]   "package:NAME" lines, sorted (-f: "package:APKPATH=NAME")
//   pm path PKG             "package:/data/app/PKG-1.apk", nothing when not installed
//   am start [-W] -n PKG/ACT
//                           "Starting: Intent { cmp=PKG/ACT }" then, installed: "Status: ok", "Activity: ...",
//                           "ThisTime: 0", "TotalTime: 0", "Complete" (these five only with -W); not
//                           installed: "Error type 3" and "Error: Activity class {PKG/FULLCLASS} does not exist."
//   getprop [NAME [DEFAULT]]  the value (DEFAULT or "" when unset), all as "[name]: [value]" lines without NAME;
//                           ro.product.model is AddDevice's model, ro.build.version.sdk "19"
//   df [PATH]               toybox form: header "Filesystem 1K-blocks Used Available Use% Mounted on" (columns
//                           padded) and a line per file system, each with SetDf's figures: "/dev/fuse" on
//                           "/storage/emulated" for /sdcard paths, "/dev/block/dm-0" on "/data", "/dev/root" on
//                           "/"; a missing path (/sdcard without a storage card) gives
//                           "df: /sdcard: No such file or directory"
//   mkdir [-p] DIR..., rm [-f] [-r|-R] PATH... (never the device's "/"), ls [PATH...], cat FILE...,
//                           echo [-n] WORD...; errors in toybox's words ("rm: /x: No such file or directory")
//   anything else           "/system/bin/sh: NAME: not found"
//
// Thread safety: every method may be called from any thread while clients are connected. Unknown serials
// make the per-device methods throw std::out_of_range. The server holds at most a few hundred connections,
// each on a thread of its own; every socket wait of the fake has a bound (Options::ioTimeout).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fakeadb {

struct Options {
    // Port to listen on at 127.0.0.1; 0 picks a free one (see Port()).
    uint16_t port = 0;
    // Folder under which each device's folder is made. Empty: a new temporary folder, removed with the server.
    // A given folder is kept; only the device folders the server made in it are removed.
    std::filesystem::path baseDir;
    // Longest wait for a client's next bytes (and for a connect, a write, or a child process such as aapt).
    std::chrono::milliseconds ioTimeout{20000};
};

class FakeAdbServer {
public:
    // Starts listening at once; throws std::runtime_error when the port cannot be bound.
    FakeAdbServer();
    explicit FakeAdbServer(Options Options);
    // Stops accepting, closes every connection and forward, joins every thread, removes the device folders.
    ~FakeAdbServer();
    FakeAdbServer(const FakeAdbServer&) = delete;
    FakeAdbServer& operator=(const FakeAdbServer&) = delete;

    // The port clients use: put it in ANDROID_ADB_SERVER_PORT.
    uint16_t Port() const;

    // Attaches a device. state is "device", "offline" or "unauthorized" (others: std::invalid_argument, as is
    // a serial that is empty or holds blanks or control characters). Attaching a serial that was removed
    // brings the same device back (its files, packages and properties kept) under a new transport id;
    // attaching one that is attached changes its model and state.
    void AddDevice(const std::string& Serial, const std::string& Model, const std::string& State = "device");
    // Detaches a device as if unplugged: it leaves the lists, its open connections (shell, sync, forwarded
    // streams) are closed and its forwards removed. Its folder stays until the server ends.
    void RemoveDevice(const std::string& Serial);
    // Changes the state of an attached device ("device", "offline", "unauthorized").
    void SetState(const std::string& Serial, const std::string& State);

    // The host folder that stands for the device's "/".
    std::filesystem::path Root(const std::string& Serial) const;

    // Sets a property that getprop reports (ro.product.model follows AddDevice's model until set here).
    void SetProp(const std::string& Serial, const std::string& Name, const std::string& Value);
    // Inserts or takes out the storage card (present at first). Without one, "/sdcard" paths do not exist for
    // the shell and the sync service (the files are kept for when it returns), df reports it missing, and
    // pm install -s answers INSTALL_FAILED_MEDIA_UNAVAILABLE.
    void SetStorageCard(const std::string& Serial, bool Present);
    // Figures df reports for the storage card (default 8 GiB total, 4 GiB available).
    void SetDf(const std::string& Serial, uint64_t TotalKb, uint64_t AvailableKb);
    // Marks a package installed (version code 0, no apk file).
    void AddPackage(const std::string& Serial, const std::string& Pkg);
    // Installed package names.
    std::set<std::string> Packages(const std::string& Serial) const;

    // The next `Count` shell commands on that device whose split argument vector starts with ArgvPrefix get
    // `Output` (sent as given, no line-ending change) instead of the emulation, which then has no effect.
    // Scripts are matched in the order they were added; the command is still logged.
    void ScriptShell(const std::string& Serial, std::vector<std::string> ArgvPrefix, std::string Output,
                     int Count = 1);
    // A phone that answers slowly: shell commands on that device whose argument vector starts with ArgvPrefix
    // are logged and then wait until ReleaseShell or `Timeout`, before they run. HeldShell: how many wait now.
    void HoldShell(const std::string& Serial, std::vector<std::string> ArgvPrefix, std::chrono::milliseconds Timeout);
    void ReleaseShell(const std::string& Serial);
    int HeldShell(const std::string& Serial) const;
    // The next sync SEND or RECV on that device answers FAIL with `Message` (a SEND's data is read and
    // dropped first, as adbd does), and the device closes that sync connection.
    void FailNextSync(const std::string& Serial, std::string Message);
    // The next request whose text starts with RequestPrefix (a host request such as "host:version", or a
    // service after a transport such as "shell:" or "sync:") gets only the first BytesBeforeClose bytes of
    // everything the server would send on that connection from then on; then the server closes it.
    // For "sync:" that includes the 4-byte OKAY and every later sync answer.
    void CloseMidAnswer(std::string RequestPrefix, std::size_t BytesBeforeClose);
    // A forward to tcp:<DevicePort> on that device is carried to 127.0.0.1:<LoopbackPort> (a program standing
    // for one on the phone). Unmapped device ports accept the local connection and close it at once.
    void MapDevicePort(const std::string& Serial, int DevicePort, uint16_t LoopbackPort);
    // Shell output lines end in "\r\n" (as old devices' pty output does) instead of "\n".
    void SetCrLf(const std::string& Serial, bool Crlf);

    // Every shell command the device received, as it split it (one entry per ';'-separated command).
    std::vector<std::vector<std::string>> ShellLog(const std::string& Serial) const;
    // Every request text received, in order: host requests and the services asked for after a transport
    // ("shell:...", "sync:"). Sync requests are in SyncLog.
    std::vector<std::string> HostRequests() const;
    // Sync requests of that device: "STAT /p", "LIST /p", "SEND /p" (without the mode), "RECV /p".
    std::vector<std::string> SyncLog(const std::string& Serial) const;
    // Empties the three logs of the server and of every device.
    void ClearLogs();

private:
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
};

}  // namespace fakeadb
