#pragma once
// Splits a device shell command line into commands and words as a POSIX shell does, without running or
// expanding anything.
#include <string>
#include <string_view>
#include <vector>

namespace fakeadb {

struct ShellCommand {
    std::vector<std::string> words;
    // Files named by "< FILE" redirections (the adb program ends some commands with "</dev/null").
    std::vector<std::string> inputs;
};

struct ShellLine {
    // Commands in order (unquoted ';' and newlines separate them).
    std::vector<ShellCommand> commands;
    // Empty when the whole line was understood. Otherwise the shell's complaint ("unsupported syntax: |",
    // "syntax error: unterminated quoted string"); `commands` then holds what was split up to that point,
    // the offending text as the last word, and nothing of the line may run.
    std::string error;
};

// Single quotes keep everything literal; inside double quotes a backslash escapes only $ ` " \ and a
// newline; outside quotes a backslash escapes any character. "<" redirects input from the next word.
// Whatever else would make a real shell expand, redirect, pipe or glob (unquoted | & > ( ) ` * ? [, <<,
// <&, a $ that starts an expansion, a ` or an expanding $ inside double quotes) is refused as unsupported
// syntax. '#' at the start of a word begins a comment.
ShellLine SplitShellLine(std::string_view Line);

}  // namespace fakeadb
