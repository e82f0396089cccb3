/*
 * Splits a shell line in a single left-to-right pass. Splitter holds the word being built, the
 * command being built and the result. Each character either extends the word, ends a word or a
 * command, opens a quoted part, marks an input redirection, or stops the split through Fail. Fail
 * appends the offending token as the last word and sets the error, so callers can see how far the
 * split got. SplitShellLine uses a fresh Splitter for each line.
 */
#include "ShellWords.h"

namespace fakeadb {

namespace {

// Only a name character, digit, brace, parenthesis or special parameter after '$' counts as an
// expansion. A '$' at the end, or before a blank as in "a$ b", stays literal.
bool StartsExpansion(std::string_view Line, std::size_t Dollar) {
    if (Dollar + 1 >= Line.size()) return false;
    char c = Line[Dollar + 1];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '{' || c == '(' || std::string_view("@*#?$!-").find(c) != std::string_view::npos;
}

class Splitter {
public:
    explicit Splitter(std::string_view Line) : m_Line(Line) {}

    ShellLine Split() {
        std::size_t i = 0;
        while (i < m_Line.size()) {
            char c = m_Line[i];
            // Ending a word depends on m_HaveWord, not on m_Word being non-empty, so '' yields an
            // empty word.
            if (c == ' ' || c == '\t') {
                EndWord();
                ++i;
            } else if (c == '\n' || c == ';') {
                // EndCommand fails only when a '<' still waits for its file, as in "cat <;".
                if (!EndCommand()) return m_Result;
                ++i;
            } else if (c == '#' && !m_HaveWord) {
                while (i < m_Line.size() && m_Line[i] != '\n') ++i;
            } else if (c == '\\') {
                // A backslash before a newline joins the two lines and adds nothing; a lone
                // trailing backslash stays literal.
                if (i + 1 < m_Line.size()) {
                    if (m_Line[i + 1] != '\n') Append(m_Line[i + 1]);
                    i += 2;
                } else {
                    Append('\\');
                    ++i;
                }
            } else if (c == '\'') {
                // Nothing is escaped inside single quotes, so the next quote always closes the
                // part.
                std::size_t close = m_Line.find('\'', i + 1);
                if (close == std::string_view::npos) return Fail("'", "syntax error: unterminated quoted string");
                m_Word.append(m_Line.substr(i + 1, close - i - 1));
                m_HaveWord = true;
                i = close + 1;
            } else if (c == '"') {
                // On success, DoubleQuoted has already moved i past the closing quote.
                if (!DoubleQuoted(i)) return m_Result;
            } else if (c == '<' && !m_PendingInput && (i + 1 == m_Line.size() || (m_Line[i + 1] != '<' &&
                                                                                   m_Line[i + 1] != '&' &&
                                                                                   m_Line[i + 1] != '>'))) {
                // A lone '<' makes the next word an input file. A second '<' while one is pending,
                // or "<<", "<&" and "<>", falls through to the refusal below.
                EndWord();
                m_PendingInput = true;
                ++i;
            } else if (std::string_view("|&<>()`*?[").find(c) != std::string_view::npos) {
                return Fail(std::string(1, c), "unsupported syntax: " + std::string(1, c));
            } else if (c == '$' && StartsExpansion(m_Line, i)) {
                return Fail("$", "unsupported syntax: $");
            } else {
                Append(c);
                ++i;
            }
        }
        // A failure here (a trailing '<') is already recorded in m_Result by Fail, so the result
        // is returned either way.
        EndCommand();
        return m_Result;
    }

private:
    // Reads a double-quoted part starting at m_Line[i] == '"'; moves i past its end. False on failure.
    bool DoubleQuoted(std::size_t& I) {
        // Set at once, so "" still yields an empty word.
        m_HaveWord = true;
        for (std::size_t j = I + 1; j < m_Line.size(); ++j) {
            char c = m_Line[j];
            if (c == '"') {
                I = j + 1;
                return true;
            }
            // Other backslashes are kept, so "\a" inside quotes stays as two characters.
            if (c == '\\' && j + 1 < m_Line.size() &&
                std::string_view("$`\"\\\n").find(m_Line[j + 1]) != std::string_view::npos) {
                if (m_Line[j + 1] != '\n') m_Word += m_Line[j + 1];
                ++j;
            } else if (c == '`') {
                Fail("`", "unsupported syntax: `");
                return false;
            } else if (c == '$' && StartsExpansion(m_Line, j)) {
                Fail("$", "unsupported syntax: $");
                return false;
            } else {
                m_Word += c;
            }
        }
        // The line ended before the closing quote.
        Fail("\"", "syntax error: unterminated quoted string");
        return false;
    }

    void Append(char C) {
        m_Word += C;
        m_HaveWord = true;
    }
    // While a '<' is pending, the word goes to inputs: "cat </dev/null" gives words {cat} and
    // inputs {/dev/null}.
    void EndWord() {
        if (!m_HaveWord) return;
        (m_PendingInput ? m_Command.inputs : m_Command.words).push_back(std::move(m_Word));
        m_PendingInput = false;
        m_Word.clear();
        m_HaveWord = false;
    }
    bool EndCommand() {
        EndWord();
        if (m_PendingInput) {
            Fail("<", "syntax error: '<' unexpected");
            return false;
        }
        // Empty commands, as between ";;", are dropped; a command with only a redirection is kept.
        if (!m_Command.words.empty() || !m_Command.inputs.empty()) m_Result.commands.push_back(std::move(m_Command));
        m_Command = {};
        return true;
    }
    const ShellLine& Fail(std::string Token, std::string Message) {
        if (!m_Word.empty()) EndWord();  // an opened quote with nothing in it yet is no word
        m_PendingInput = false;
        // After Fail, the last command always ends in the offending token.
        m_Command.words.push_back(std::move(Token));
        m_Result.commands.push_back(std::move(m_Command));
        m_Command = {};
        m_Result.error = std::move(Message);
        return m_Result;
    }

    std::string_view m_Line;
    ShellLine m_Result;
    ShellCommand m_Command;
    std::string m_Word;
    bool m_HaveWord = false;
    bool m_PendingInput = false;
};

}  // namespace

ShellLine SplitShellLine(std::string_view Line) {
    return Splitter(Line).Split();
}

}  // namespace fakeadb
