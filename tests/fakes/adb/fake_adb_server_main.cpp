// fake_adb_server: the fake adb server as a program, for scripts and benchmarks.
//
//   fake_adb_server [--port N] [--device SERIAL:MODEL[:STATE]]... [--root DIR] [--no-stdin]
//
// Prints the port it listens on as its first line, then one "root SERIAL FOLDER" line per device, and runs
// until its standard input closes (unless --no-stdin) or it gets SIGTERM, SIGINT or SIGHUP.
//
// Lines on its standard input change the devices while it runs, each answered by one line, "ok" or
// "error: ..."; other lines are ignored:
//   state SERIAL STATE      the device's state becomes STATE (device, offline, unauthorized), as when the
//                           user allows USB debugging on the phone
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "FakeAdbServer.h"

namespace {

struct DeviceArg {
    std::string serial, model, state = "device";
};

// "SERIAL:MODEL[:STATE]"; the serial may hold ':' itself ("192.168.1.5:5555"), so the model is what follows
// the last ':' once a trailing state is taken off.
bool ParseDevice(std::string Text, DeviceArg& Out) {
    for (const char* state : {"device", "offline", "unauthorized"}) {
        std::string suffix = std::string(":") + state;
        if (Text.size() > suffix.size() && Text.ends_with(suffix) && Text.find(':') < Text.size() - suffix.size()) {
            Out.state = state;
            Text.resize(Text.size() - suffix.size());
            break;
        }
    }
    std::size_t colon = Text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    Out.serial = Text.substr(0, colon);
    Out.model = Text.substr(colon + 1);
    return true;
}

// Runs one command line of the standard input; the answer line, or "" for a line that is no command.
std::string RunCommand(fakeadb::FakeAdbServer& Server, const std::string& Line) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < Line.size();) {
        std::size_t end = Line.find(' ', at);
        if (end == std::string::npos) end = Line.size();
        if (end > at) words.push_back(Line.substr(at, end - at));
        at = end + 1;
    }
    if (words.empty() || words[0] != "state") return "";
    if (words.size() != 3) return "error: usage: state SERIAL STATE";
    try {
        Server.SetState(words[1], words[2]);
        return "ok";
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

int Usage() {
    std::fprintf(stderr,
                 "usage: fake_adb_server [--port N] [--device SERIAL:MODEL[:STATE]]... [--root DIR] [--no-stdin]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    fakeadb::Options options;
    std::vector<DeviceArg> devices;
    bool watchStdin = true;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue) {
            char* end = nullptr;
            unsigned long port = std::strtoul(argv[++i], &end, 10);
            if (*end != '\0' || port > 65535) return Usage();
            options.port = static_cast<uint16_t>(port);
        } else if (arg == "--device" && hasValue) {
            DeviceArg d;
            if (!ParseDevice(argv[++i], d)) return Usage();
            devices.push_back(d);
        } else if (arg == "--root" && hasValue) {
            options.baseDir = argv[++i];
        } else if (arg == "--no-stdin") {
            watchStdin = false;
        } else {
            return Usage();
        }
    }

    // Signals are taken through a signalfd; block them before any thread starts so that none takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signalFd < 0) {
        std::perror("fake_adb_server: signalfd");
        return 1;
    }

    try {
        fakeadb::FakeAdbServer server(options);
        for (const auto& d : devices) server.AddDevice(d.serial, d.model, d.state);
        std::cout << server.Port() << "\n";
        for (const auto& d : devices) std::cout << "root " << d.serial << " " << server.Root(d.serial).string() << "\n";
        std::cout.flush();

        // A command line longer than this is dropped unread up to its end.
        constexpr std::size_t kLongestLine = 4096;
        std::string pending;
        bool dropping = false;
        for (;;) {
            pollfd fds[2] = {{signalFd, POLLIN, 0}, {watchStdin ? 0 : -1, POLLIN, 0}};
            int r = ::poll(fds, 2, 1000);
            if (r < 0 && errno != EINTR) break;
            if (fds[0].revents & POLLIN) break;
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                char chunk[4096];
                ssize_t n = ::read(0, chunk, sizeof chunk);
                if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
                for (ssize_t i = 0; i < n; ++i) {
                    if (chunk[i] != '\n') {
                        if (pending.size() < kLongestLine) pending += chunk[i];
                        else dropping = true;
                        continue;
                    }
                    std::string answer = dropping ? "" : RunCommand(server, pending);
                    if (!answer.empty()) std::cout << answer << "\n" << std::flush;
                    pending.clear();
                    dropping = false;
                }
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fake_adb_server: %s\n", e.what());
        return 1;
    }
    return 0;
}
