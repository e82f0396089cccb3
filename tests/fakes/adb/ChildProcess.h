#pragma once
// Runs a program with an argument vector (never through a shell) and a time limit, and collects what it
// writes: qz::RunBounded in the form the fakes and their tests use. Used by the fake device to read apks
// with aapt, and by the tests to drive the adb program.
#include <chrono>
#include <string>
#include <vector>

namespace fakeadb {

struct ChildResult {
    bool finished = false;  // ran to its end within the time limit (not killed, not failed to start)
    int exitCode = -1;      // valid when finished
    std::string output;     // standard output (and standard error when asked), at most maxOutput bytes
};

struct ChildOptions {
    std::chrono::milliseconds timeout{20000};
    bool mergeStderr = false;              // false: the child's standard error goes to /dev/null
    std::vector<std::string> environment;  // "NAME=value" entries that replace or add to ours
    std::size_t maxOutput = 16 * 1024 * 1024;
};

// argv[0] is a path or a name looked up in PATH. The child starts in a process group of its own, reads
// /dev/null, and is killed with its group when the time limit passes.
ChildResult RunChild(const std::vector<std::string>& argv, const ChildOptions& Options = {});

}  // namespace fakeadb
