// Debian's adb program (version 41) pointed at the fake server: if it can list, push, pull, run shell
// commands, forward and install through the fake, the fake speaks the real protocol.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "ChildProcess.h"
#include "FakeAdbServer.h"
#include "SocketIo.h"
#include "TestFiles.h"

namespace fakeadb {
namespace {

namespace fs = std::filesystem;
// The limit for each wait in this file.
constexpr std::chrono::milliseconds kWait{10000};

// Servers the adb program started itself on our port, had it ever found the fake not answering as a
// version 41 server would. They must not outlive the test.
int KillAdbServersOnPort(uint16_t Port) {
    int killed = 0;
    std::string spec = "tcp:" + std::to_string(Port);
    // Scans the numeric /proc entries; a process counts only when both "fork-server" and
    // "tcp:PORT" are among its arguments as whole words.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end between the listing and the read; libstdc++ then throws from the read (ESRCH).
        std::string cmdline;
        try {
            std::ifstream in(entry.path() / "cmdline", std::ios::binary);
            // cmdline holds the arguments, each ended by a NUL byte, and the loop below splits
            // them on those bytes.
            cmdline.assign(std::istreambuf_iterator<char>(in), {});
        } catch (const std::exception&) {
            continue;
        }
        std::vector<std::string> args;
        for (std::size_t at = 0; at < cmdline.size();) {
            std::size_t end = cmdline.find('\0', at);
            if (end == std::string::npos) end = cmdline.size();
            args.push_back(cmdline.substr(at, end - at));
            at = end + 1;
        }
        bool isServer = std::find(args.begin(), args.end(), "fork-server") != args.end() &&
                        std::find(args.begin(), args.end(), spec) != args.end();
        // stoi only ever gets digits, as checked above; each kill that succeeds is counted.
        if (isServer && ::kill(std::stoi(pid), SIGKILL) == 0) ++killed;
    }
    return killed;
}

class RealAdb : public testing::Test {
protected:
    // Runs "adb version" with a 30-second limit; an ASSERT that fails in SetUp ends the test
    // before its body runs.
    void SetUp() override {
        ChildOptions options;
        options.timeout = std::chrono::seconds(30);
        ASSERT_TRUE(RunChild({"adb", "version"}, options).finished)
            << "Debian's adb program is missing (scripts/install-deps.sh installs it)";
    }
    // Any such server fails the test and is also killed by this call, so it does not outlive the
    // test.
    void TearDown() override {
        EXPECT_EQ(KillAdbServersOnPort(m_Server.Port()), 0) << "the adb program started a server of its own";
    }

    // Runs the adb program on the fake; output is standard output and error together.
    ChildResult Adb(std::vector<std::string> Args) {
        Args.insert(Args.begin(), "adb");
        ChildOptions options;
        options.timeout = std::chrono::seconds(60);
        options.mergeStderr = true;
        // ANDROID_ADB_SERVER_PORT points the adb program at the fake's port, and HOME points at a
        // temporary folder, so files it writes under its home stay out of the user's.
        options.environment = {"ANDROID_ADB_SERVER_PORT=" + std::to_string(m_Server.Port()),
                               "HOME=" + m_Home.Path().string()};
        ChildResult r = RunChild(Args, options);
        // EXPECT, not ASSERT, so the result still returns with its output for the checks that
        // follow.
        EXPECT_TRUE(r.finished) << "adb did not end in time: " << r.output;
        return r;
    }

    // The members are built before SetUp runs, so the server is listening before the first adb
    // call.
    FakeAdbServer m_Server;
    qztest::TempDir m_Home;
    qztest::TempDir m_Work;
};

TEST_F(RealAdb, ListsDevices) {
    m_Server.AddDevice("0123456789ABCDEF", "Galaxy S4");
    m_Server.AddDevice("192.168.1.5:5555", "Tab", "unauthorized");
    ChildResult r = Adb({"devices"});
    EXPECT_EQ(r.exitCode, 0);
    // The adb program ends the device list with an empty line.
    EXPECT_EQ(r.output, "List of devices attached\n0123456789ABCDEF\tdevice\n192.168.1.5:5555\tunauthorized\n\n");
    r = Adb({"devices", "-l"});
    // The 16-character serial gets 7 blanks, filling 22 columns plus the separating blank.
    EXPECT_NE(r.output.find("0123456789ABCDEF       device model:Galaxy_S4 transport_id:1\n"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("192.168.1.5:5555       unauthorized transport_id:2\n"), std::string::npos) << r.output;
    r = Adb({"-s", "192.168.1.5:5555", "shell", "echo", "x"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("device unauthorized"), std::string::npos) << r.output;

    // An offline device, and the unauthorized one allowed while the server runs: it takes commands and
    // shows its model from then on.
    m_Server.AddDevice("emulator-5556", "Emu", "offline");
    // This is the same change that the program's "state" command on stdin makes.
    m_Server.SetState("192.168.1.5:5555", "device");
    r = Adb({"devices"});
    EXPECT_EQ(r.output, "List of devices attached\n0123456789ABCDEF\tdevice\n192.168.1.5:5555\tdevice\n"
                        "emulator-5556\toffline\n\n");
    r = Adb({"devices", "-l"});
    // Once the device is allowed its model Tab is shown, while the offline device still has no
    // model field.
    EXPECT_NE(r.output.find("192.168.1.5:5555       device model:Tab transport_id:2\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("emulator-5556          offline transport_id:3\n"), std::string::npos) << r.output;
    r = Adb({"-s", "192.168.1.5:5555", "shell", "echo", "x"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "x\n");
    r = Adb({"-s", "emulator-5556", "shell", "echo", "x"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("device offline"), std::string::npos) << r.output;
}

TEST_F(RealAdb, PushAndPullAreByteIdentical) {
    m_Server.AddDevice("S1", "M");
    struct File {
        std::string name;
        std::string data;
    };
    // The 3 MiB + 123 bytes take many DATA messages, the empty file takes none, and the name with
    // blanks and non-ASCII characters goes through unchanged.
    const std::vector<File> files = {
        {"random.bin", qztest::RandomBytes(3 * 1024 * 1024 + 123, 1)},
        {"empty.bin", ""},
        {"a b 中文 名.bin", qztest::RandomBytes(100000, 2)},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        fs::path local = m_Work / f.name;
        qztest::WriteFile(local, f.data);
        // Into a folder that exists, then to a file path whose folders the device must make.
        ChildResult r = Adb({"push", local.string(), "/sdcard/"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(qztest::ReadFile(m_Server.Root("S1") / "sdcard" / f.name), f.data);
        // The "new dir" folder does not exist before this push; the device makes it during the
        // SEND.
        r = Adb({"push", local.string(), "/sdcard/new dir/" + f.name});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(qztest::ReadFile(m_Server.Root("S1") / "sdcard/new dir" / f.name), f.data);

        fs::path back = m_Work / ("back " + f.name);
        r = Adb({"pull", "/sdcard/new dir/" + f.name, back.string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(qztest::ReadFile(back), f.data);
    }
    ChildResult r = Adb({"pull", "/sdcard/none.bin", (m_Work / "none.bin").string()});
    EXPECT_NE(r.exitCode, 0);
    // The adb program turns the failed transfer into its own message naming the path.
    EXPECT_NE(r.output.find("remote object '/sdcard/none.bin' does not exist"), std::string::npos) << r.output;
}

TEST_F(RealAdb, FailedPushReportsTheDeviceMessage) {
    m_Server.AddDevice("S1", "M");
    qztest::WriteFile(m_Work / "f.bin", "data");
    m_Server.FailNextSync("S1", "disk full");
    ChildResult r = Adb({"push", (m_Work / "f.bin").string(), "/sdcard/f.bin"});
    EXPECT_NE(r.exitCode, 0);
    // The adb program puts "remote" before the text of the device's FAIL.
    EXPECT_NE(r.output.find("remote disk full"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(m_Server.Root("S1") / "sdcard/f.bin"));
}

TEST_F(RealAdb, ShellCommandsReachTheChosenDevice) {
    // No device has been added yet.
    ChildResult r = Adb({"shell", "getprop", "ro.build.version.sdk"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("no devices/emulators found"), std::string::npos) << r.output;

    m_Server.AddDevice("S1", "M");
    m_Server.AddDevice("S2", "M");
    m_Server.AddPackage("S1", "com.qz6183.zhushou");
    m_Server.SetProp("S2", "ro.build.version.sdk", "21");
    r = Adb({"-s", "S1", "shell", "pm", "list", "packages"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "package:com.qz6183.zhushou\n");
    EXPECT_EQ(Adb({"-s", "S2", "shell", "getprop", "ro.build.version.sdk"}).output, "21\n");
    // Two devices and no -s, so the server cannot choose one.
    r = Adb({"shell", "getprop", "ro.build.version.sdk"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("more than one device/emulator"), std::string::npos) << r.output;
    r = Adb({"-s", "NOPE", "shell", "ls"});
    EXPECT_NE(r.output.find("device 'NOPE' not found"), std::string::npos) << r.output;

    m_Server.RemoveDevice("S2");
    // With S2 gone, S1 is the only device, and it answers 19 because its property was never set.
    EXPECT_EQ(Adb({"shell", "getprop", "ro.build.version.sdk"}).output, "19\n");
    // The adb program joins its arguments with blanks and leaves the quoting to the caller.
    EXPECT_EQ(Adb({"shell", "echo 'a;b' \"中 文\""}).output, "a;b 中 文\n");
    // S1's log holds only the commands that reached it, split into words as a shell would split
    // them: the quotes are removed and 'a;b' and "中 文" each stay one word.
    EXPECT_EQ(m_Server.ShellLog("S1"), (std::vector<std::vector<std::string>>{
                                          {"pm", "list", "packages"},
                                          {"getprop", "ro.build.version.sdk"},
                                          {"echo", "a;b", "中 文"}}));
}

// Echoes one connection's bytes back, standing for the companion app on the phone.
class EchoPeer {
public:
    // Listening on port 0 and then reading the local port gives a free port the system chose; the
    // thread accepts one connection, waiting at most kWait, and echoes until the stream ends.
    EchoPeer() : m_Listen(ListenLoopback(0)), m_Port(LocalPort(m_Listen.Get())) {
        m_Thread = std::thread([this] {
            if (!WaitReadable(m_Listen.Get(), kWait)) return;
            UniqueFd c(::accept(m_Listen.Get(), nullptr, nullptr));
            char buf[65536];
            try {
                while (std::size_t n = ReceiveSome(c.Get(), buf, sizeof buf, kWait)) SendAll(c.Get(), buf, n, kWait);
            } catch (const ConnectionEnded&) {
            }
        });
    }
    // Joining waits until that one connection ends or the wait for it runs out.
    ~EchoPeer() { m_Thread.join(); }
    uint16_t Port() const { return m_Port; }

private:
    UniqueFd m_Listen;
    uint16_t m_Port;
    std::thread m_Thread;
};

TEST_F(RealAdb, ForwardCarriesBytesToTheMappedDevicePort) {
    m_Server.AddDevice("S1", "M");
    EchoPeer companion;
    // Connections to device port 26183 on S1 go to the echo peer's loopback port.
    m_Server.MapDevicePort("S1", 26183, companion.Port());
    // The probe socket closes at the end of the block, which leaves the port it got free for the
    // adb program's forward to listen on.
    uint16_t local;
    {
        UniqueFd probe(ListenLoopback(0));
        local = LocalPort(probe.Get());
    }
    std::string localSpec = "tcp:" + std::to_string(local);
    ChildResult r = Adb({"forward", localSpec, "tcp:26183"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The adb program prints the server's lines and a newline of its own.
    EXPECT_EQ(Adb({"forward", "--list"}).output, "S1 " + localSpec + " tcp:26183\n\n");

    UniqueFd c(ConnectLoopback(local, kWait));
    ASSERT_TRUE(c);
    std::string data = qztest::RandomBytes(256 * 1024, 5);
    // Writing on its own thread while this thread reads keeps the 256 KiB from filling both socket
    // buffers and stalling.
    std::thread writer([&] { SendAll(c.Get(), data.data(), data.size(), kWait); });
    SocketReader reader(c.Get(), kWait);
    std::string echoed = reader.ReadString(data.size());
    writer.join();
    EXPECT_EQ(echoed, data);

    // Removing the device ends the forwarded stream and drops the forward, so the list then prints
    // only the adb program's own newline.
    m_Server.RemoveDevice("S1");
    char byte;
    EXPECT_FALSE(reader.ReadExactlyOrEnd(&byte, 1)) << "the stream closes with the device";
    EXPECT_EQ(Adb({"forward", "--list"}).output, "\n");
}

TEST_F(RealAdb, InstallsARealApk) {
    m_Server.AddDevice("S1", "M");
    // The blanks and non-ASCII characters in the name have to survive both the push and the shell
    // command line.
    fs::path apk = m_Work / "x y 中文.apk";
    qztest::ApkSpec spec;
    spec.packageName = "com.qz6183.demo";
    qztest::MakeApk(apk, spec);

    ChildResult r = Adb({"-s", "S1", "install", apk.string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("Success"), std::string::npos) << r.output;
    EXPECT_EQ(m_Server.Packages("S1"), std::set<std::string>{"com.qz6183.demo"});
    EXPECT_EQ(Adb({"-s", "S1", "shell", "pm", "list", "packages"}).output, "package:com.qz6183.demo\n");
    // The adb program pushes to /data/local/tmp, runs the package manager, and removes its copy.
    const std::string pushed = "/data/local/tmp/x y 中文.apk";
    // The copy pushed for the install has been removed again.
    EXPECT_FALSE(fs::exists(m_Server.Root("S1") / pushed.substr(1)));
    auto log = m_Server.ShellLog("S1");
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], (std::vector<std::string>{"pm", "install", pushed}));
    EXPECT_EQ(log[1], (std::vector<std::string>{"rm", pushed}));

    // The scripted answer is picked by the leading words of the command, so it also matches the
    // "pm install -r -s" call below.
    m_Server.ScriptShell("S1", {"pm", "install"}, "Failure [INSTALL_FAILED_MEDIA_UNAVAILABLE]\n");
    r = Adb({"-s", "S1", "install", "-r", "-s", apk.string()});
    EXPECT_NE(r.output.find("Failure [INSTALL_FAILED_MEDIA_UNAVAILABLE]"), std::string::npos) << r.output;
    // Index 3 because the first install logged pm install and rm, and the package listing above
    // added one entry before this install's pm install.
    EXPECT_EQ(m_Server.ShellLog("S1")[3], (std::vector<std::string>{"pm", "install", "-r", "-s", pushed}));
}

}  // namespace
}  // namespace fakeadb
