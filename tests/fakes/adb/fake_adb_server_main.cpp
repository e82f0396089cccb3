// fake_adb_server: the fake adb server as a program, for scripts and benchmarks.
//
//   fake_adb_server [--port N] [--device SERIAL:MODEL[:STATE]]... [--root DIR] [--no-stdin]
//
// Prints the port it listens on as its first line, then one "root SERIAL FOLDER" line per device, and runs
// until its standard input closes (unless --no-stdin) or it gets SIGTERM, SIGINT or SIGHUP.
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

        for (;;) {
            pollfd fds[2] = {{signalFd, POLLIN, 0}, {watchStdin ? 0 : -1, POLLIN, 0}};
            int r = ::poll(fds, 2, 1000);
            if (r < 0 && errno != EINTR) break;
            if (fds[0].revents & POLLIN) break;
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                char sink[4096];
                ssize_t n = ::read(0, sink, sizeof sink);
                if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fake_adb_server: %s\n", e.what());
        return 1;
    }
    return 0;
}
