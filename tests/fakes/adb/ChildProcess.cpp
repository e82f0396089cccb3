/*
 * Runs a program bounded by the given timeout and output cap, with no input, its output captured
 * and its error output merged in or thrown away, in its own process group. Its environment is the
 * caller's own, with each given entry replacing the inherited one of the same name.
 */
#include "ChildProcess.h"

#include <utility>

#include "uRunBounded.h"

extern char** environ;

namespace fakeadb {

namespace {

// An inherited entry is dropped when any extra entry has the same name before '='; the extras are
// then appended. "LD_PRELOAD=" thus clears an inherited LD_PRELOAD rather than keeping it.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& Extra) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& x : Extra) replaced = replaced || x.substr(0, x.find('=')) == name;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), Extra.begin(), Extra.end());
    return env;
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& argv, const ChildOptions& Options) {
    qz::TRunOptions run;
    run.Timeout = Options.timeout;
    run.Input = qz::TRunStream::Null;
    run.Output = qz::TRunStream::Capture;
    run.Error = Options.mergeStderr ? qz::TRunStream::WithOutput : qz::TRunStream::Null;
    run.MaxOutput = Options.maxOutput;
    run.Environment = MergedEnvironment(Options.environment);
    run.OwnProcessGroup = true;
    qz::TRunResult ran = qz::RunBounded(argv, run);
    ChildResult result;
    result.output = std::move(ran.Output);
    // Only a normal exit sets finished and exitCode; a timeout or signal leaves them unset.
    if (ran.Exited()) {
        result.finished = true;
        result.exitCode = ran.ExitCode;
    }
    return result;
}

}  // namespace fakeadb
