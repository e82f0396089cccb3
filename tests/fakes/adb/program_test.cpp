// The fake_adb_server program, as scripts and benchmarks run it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "AdbWire.h"
#include "SocketIo.h"
#include "TestFiles.h"

// Passed to posix_spawn as the child's environment, so the program sees the same variables as the
// test.
extern char** environ;

namespace fakeadb {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The program with a pipe on its standard input and one on its standard output.
class Program {
public:
    // Starts the program at once, with the program path from FAKE_ADB_SERVER put in as argv[0]; a
    // failing pipe or spawn throws, so a Program that exists is always running.
    explicit Program(std::vector<std::string> Args) {
        Args.insert(Args.begin(), FAKE_ADB_SERVER);
        int in[2], out[2];
        // Both pipes are close-on-exec, so the child keeps only the copies that dup2 puts on
        // descriptors 0 and 1, and those copies do not carry the flag.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        m_Stdin.Reset(in[1]);
        m_Stdout.Reset(out[0]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> argv;
        for (auto& a : Args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = ::posix_spawn(&m_Pid, argv[0], &actions, nullptr, argv.data(), environ);
        // After the spawn the parent drops the child's ends, so closing m_Stdin gives the program
        // end of input and the program's exit gives Line end of output.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        if (rc != 0) throw std::runtime_error("cannot start fake_adb_server");
    }
    // Kills and reaps a program that is still running; WaitForExit sets m_Pid to -1 once it has
    // reaped it, so a program that has ended is not touched.
    ~Program() {
        if (m_Pid > 0) {
            ::kill(m_Pid, SIGKILL);
            ::waitpid(m_Pid, nullptr, 0);
        }
    }
    // The next line of its output (without the newline), or "" when none came in time.
    std::string Line() {
        std::string line;
        char c;
        // Reads one byte at a time so that no byte past the newline is taken from the pipe; each
        // byte may wait up to 10 seconds, and on timeout or end of output the partial line is
        // returned.
        while (WaitReadable(m_Stdout.Get(), milliseconds(10000)) && ::read(m_Stdout.Get(), &c, 1) == 1) {
            if (c == '\n') return line;
            line += c;
        }
        return line;
    }
    void CloseStdin() { m_Stdin.Reset(); }
    void Write(const std::string& Text) { ASSERT_EQ(::write(m_Stdin.Get(), Text.data(), Text.size()), ssize_t(Text.size())); }
    void Signal(int Sig) { ::kill(m_Pid, Sig); }
    // Its exit code once it ended, or -1 when it still runs after the wait.
    int WaitForExit(milliseconds Limit) {
        // A pidfd becomes readable when the process ends, so the waitpid after it does not block;
        // if pidfd_open fails the result is also -1, and m_Pid stays set so the destructor still
        // kills the program.
        UniqueFd pidFd(static_cast<int>(::syscall(SYS_pidfd_open, m_Pid, 0)));
        if (!pidFd || !WaitReadable(pidFd.Get(), Limit)) return -1;
        int status = 0;
        ::waitpid(m_Pid, &status, 0);
        m_Pid = -1;
        // A death by signal maps to 128 plus the signal number, as shells report it; SIGKILL, for
        // example, gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t m_Pid = -1;
    UniqueFd m_Stdin, m_Stdout;
};

TEST(FakeAdbServerProgram, ServesItsDevicesUntilStdinCloses) {
    qztest::TempDir base;
    Program program({"--device", "S1:Galaxy S4", "--device", "10.0.0.2:5555:Tab:offline", "--root",
                     base.Path().string()});
    // The first line is the port, and the root lines follow in the order of the --device
    // arguments.
    uint16_t port = static_cast<uint16_t>(std::stoul(program.Line()));
    EXPECT_EQ(program.Line(), "root S1 " + (base.Path() / "S1").string());
    // The ':' in the serial becomes '_' in the name of the device folder.
    EXPECT_EQ(program.Line(), "root 10.0.0.2:5555 " + (base.Path() / "10.0.0.2_5555").string());
    EXPECT_EQ(wire::Query(port, "host:devices"), "OKAY0020S1\tdevice\n10.0.0.2:5555\toffline\n");
    EXPECT_EQ(wire::Shell(port, "S1", "getprop ro.product.model"), "Galaxy S4\n");
    EXPECT_TRUE(fs::is_directory(base.Path() / "S1/sdcard"));

    // The user allows the phone while the server runs; lines that are no command are ignored.
    program.Write("hello\nstate 10.0.0.2:5555 device\nstate S1 sleeping\nstate S9 device\nstate S1\n");
    EXPECT_EQ(program.Line(), "ok");
    // "device" is one byte shorter than "offline", so the length drops from 32 to 31, which is
    // 001f.
    EXPECT_EQ(wire::Query(port, "host:devices"), "OKAY001fS1\tdevice\n10.0.0.2:5555\tdevice\n");
    // SetState refuses the state "sleeping" and the unknown serial S9, and each answer is the
    // exception text after "error: ".
    EXPECT_EQ(program.Line().rfind("error: ", 0), 0u);
    EXPECT_EQ(program.Line().rfind("error: ", 0), 0u);
    // "state S1" has two words, not three.
    EXPECT_EQ(program.Line(), "error: usage: state SERIAL STATE");

    program.CloseStdin();
    // Closing stdin is what stops the program here, and 0 is main's normal return.
    EXPECT_EQ(program.WaitForExit(milliseconds(10000)), 0);
    EXPECT_FALSE(fs::exists(base.Path() / "S1")) << "device folders go with the server";
    EXPECT_TRUE(fs::exists(base.Path())) << "the given folder stays";
}

TEST(FakeAdbServerProgram, StopsOnSigtermAndRefusesBadArguments) {
    // Port 0 lets the system choose the port; the first line still gives the port actually used.
    Program program({"--no-stdin", "--port", "0"});
    ASSERT_FALSE(program.Line().empty());
    program.CloseStdin();
    // This short wait must run out with the program still alive, which shows that the closed stdin
    // went unwatched.
    EXPECT_EQ(program.WaitForExit(milliseconds(300)), -1) << "--no-stdin: a closed stdin does not stop it";
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitForExit(milliseconds(10000)), 0);

    // "no-model" has no ':', so the device argument fails to parse and the program exits with the
    // usage code 2 before it prints anything.
    Program bad({"--device", "no-model"});
    EXPECT_EQ(bad.WaitForExit(milliseconds(10000)), 2);
}

}  // namespace
}  // namespace fakeadb
