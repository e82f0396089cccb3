#include "ShellWords.h"

namespace fakeadb {

namespace {

bool StartsExpansion(std::string_view Line, std::size_t Dollar) {
    if (Dollar + 1 >= Line.size()) return false;
    char c = Line[Dollar + 1];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '{' || c == '(' || std::string_view("@*#?$!-").find(c) != std::string_view::npos;
}

class Splitter {
public:
    explicit Splitter(std::string_view Line) : line_(Line) {}

    ShellLine Split() {
        std::size_t i = 0;
        while (i < line_.size()) {
            char c = line_[i];
            if (c == ' ' || c == '\t') {
                EndWord();
                ++i;
            } else if (c == '\n' || c == ';') {
                if (!EndCommand()) return result_;
                ++i;
            } else if (c == '#' && !haveWord_) {
                while (i < line_.size() && line_[i] != '\n') ++i;
            } else if (c == '\\') {
                if (i + 1 < line_.size()) {
                    if (line_[i + 1] != '\n') Append(line_[i + 1]);
                    i += 2;
                } else {
                    Append('\\');
                    ++i;
                }
            } else if (c == '\'') {
                std::size_t close = line_.find('\'', i + 1);
                if (close == std::string_view::npos) return Fail("'", "syntax error: unterminated quoted string");
                word_.append(line_.substr(i + 1, close - i - 1));
                haveWord_ = true;
                i = close + 1;
            } else if (c == '"') {
                if (!DoubleQuoted(i)) return result_;
            } else if (c == '<' && !pendingInput_ && (i + 1 == line_.size() || (line_[i + 1] != '<' &&
                                                                                   line_[i + 1] != '&' &&
                                                                                   line_[i + 1] != '>'))) {
                EndWord();
                pendingInput_ = true;
                ++i;
            } else if (std::string_view("|&<>()`*?[").find(c) != std::string_view::npos) {
                return Fail(std::string(1, c), "unsupported syntax: " + std::string(1, c));
            } else if (c == '$' && StartsExpansion(line_, i)) {
                return Fail("$", "unsupported syntax: $");
            } else {
                Append(c);
                ++i;
            }
        }
        EndCommand();
        return result_;
    }

private:
    // Reads a double-quoted part starting at line_[i] == '"'; moves i past its end. False on failure.
    bool DoubleQuoted(std::size_t& I) {
        haveWord_ = true;
        for (std::size_t j = I + 1; j < line_.size(); ++j) {
            char c = line_[j];
            if (c == '"') {
                I = j + 1;
                return true;
            }
            if (c == '\\' && j + 1 < line_.size() &&
                std::string_view("$`\"\\\n").find(line_[j + 1]) != std::string_view::npos) {
                if (line_[j + 1] != '\n') word_ += line_[j + 1];
                ++j;
            } else if (c == '`') {
                Fail("`", "unsupported syntax: `");
                return false;
            } else if (c == '$' && StartsExpansion(line_, j)) {
                Fail("$", "unsupported syntax: $");
                return false;
            } else {
                word_ += c;
            }
        }
        Fail("\"", "syntax error: unterminated quoted string");
        return false;
    }

    void Append(char C) {
        word_ += C;
        haveWord_ = true;
    }
    void EndWord() {
        if (!haveWord_) return;
        (pendingInput_ ? command_.inputs : command_.words).push_back(std::move(word_));
        pendingInput_ = false;
        word_.clear();
        haveWord_ = false;
    }
    bool EndCommand() {
        EndWord();
        if (pendingInput_) {
            Fail("<", "syntax error: '<' unexpected");
            return false;
        }
        if (!command_.words.empty() || !command_.inputs.empty()) result_.commands.push_back(std::move(command_));
        command_ = {};
        return true;
    }
    const ShellLine& Fail(std::string Token, std::string Message) {
        if (!word_.empty()) EndWord();  // an opened quote with nothing in it yet is no word
        pendingInput_ = false;
        command_.words.push_back(std::move(Token));
        result_.commands.push_back(std::move(command_));
        command_ = {};
        result_.error = std::move(Message);
        return result_;
    }

    std::string_view line_;
    ShellLine result_;
    ShellCommand command_;
    std::string word_;
    bool haveWord_ = false;
    bool pendingInput_ = false;
};

}  // namespace

ShellLine SplitShellLine(std::string_view Line) {
    return Splitter(Line).Split();
}

}  // namespace fakeadb
