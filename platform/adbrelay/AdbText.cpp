/*
 * Reads the adb server's and the device's text answers into values and result codes, and builds
 * the quoted text sent to the device shell. Private helpers cut the caller's text into string_view
 * lines and words without copying, so their results last only as long as that text. The parsers
 * copy what they keep into std::string, while LastPathPart returns a view into its argument.
 * Nothing here does I/O or keeps state between calls.
 */
#include "AdbText.h"

#include <array>
#include <cctype>
#include <cmath>

#include "AdbCodes.h"
#include "TextUtils.h"

namespace adbrelay {

namespace {

// One '\r' before each '\n' is dropped, so "a\r\n\r\nb\n" gives "a", "", "b". A final line end
// adds no empty line, because the loop stops once start reaches the end.
std::vector<std::string_view> Lines(std::string_view Text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < Text.size()) {
    size_t end = Text.find('\n', start);
    if (end == std::string_view::npos) end = Text.size();
    std::string_view line = Text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Runs of blanks and tabs give no empty words: "  a\t b " gives "a" and "b".
std::vector<std::string_view> Words(std::string_view Line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < Line.size()) {
    while (i < Line.size() && (Line[i] == ' ' || Line[i] == '\t')) ++i;
    size_t start = i;
    while (i < Line.size() && Line[i] != ' ' && Line[i] != '\t') ++i;
    if (i > start) words.push_back(Line.substr(start, i - start));
  }
  return words;
}

bool StartsWith(std::string_view Text, std::string_view Prefix) {
  return Text.substr(0, Prefix.size()) == Prefix;
}

bool Contains(std::string_view Text, std::string_view Part) { return Text.find(Part) != std::string_view::npos; }

// "7.8G", "1234", "12K": a size with an optional binary suffix; a bare number counts `Unit` bytes.
std::optional<int64_t> ParseSize(std::string_view Word, int64_t Unit) {
  // The number is the leading run of digits and dots. "7.8G" gives 7.8 with suffix "G", which is
  // scaled by 1024^3 to 8375186227.2 and rounded to 8375186227.
  size_t i = 0;
  while (i < Word.size() && (std::isdigit(static_cast<unsigned char>(Word[i])) || Word[i] == '.')) ++i;
  if (i == 0) return std::nullopt;
  double number = 0;
  try {
    number = std::stod(std::string(Word.substr(0, i)));
  } catch (...) {
    return std::nullopt;
  }
  std::string_view suffix = Word.substr(i);
  // A trailing B counts only after another letter. So "12KB" reads as "12K" (12288), while a lone
  // "B" reaches the switch and is rejected.
  if (!suffix.empty() && (suffix.back() == 'B' || suffix.back() == 'b') && suffix.size() > 1) suffix.remove_suffix(1);
  double scale = static_cast<double>(Unit);
  // With no suffix, Unit applies: "1234" with Unit 1024 is 1263616 bytes.
  if (suffix.empty()) {
  } else if (suffix.size() == 1) {
    switch (qz::AsciiLower(suffix[0])) {
      case 'k': scale = 1024.0; break;
      case 'm': scale = 1024.0 * 1024; break;
      case 'g': scale = 1024.0 * 1024 * 1024; break;
      case 't': scale = 1024.0 * 1024 * 1024 * 1024; break;
      default: return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  double bytes = number * scale;
  // The negated test also rejects NaN. The 9e18 ceiling keeps the rounded value under the int64_t
  // maximum of about 9.22e18.
  if (!(bytes >= 0) || bytes > 9.0e18) return std::nullopt;
  return static_cast<int64_t>(std::llround(bytes));
}

}  // namespace

// Example: it's becomes 'it'\''s', closing the quote around an escaped quote and then reopening
// it.
std::string QuoteForDeviceShell(std::string_view Arg) {
  std::string out;
  out.reserve(Arg.size() + 2);
  out.push_back('\'');
  for (char c : Arg) {
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::string DeviceShellCommand(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& word : argv) {
    if (!line.empty()) line.push_back(' ');
    line += QuoteForDeviceShell(word);
  }
  return line;
}

// A quote toggles quoting and also marks a word as started, which is how "" yields an empty
// argument. For example, a "b c"d "" gives a, b cd and an empty argument.
std::vector<std::string> SplitArguments(std::string_view Text) {
  std::vector<std::string> args;
  std::string current;
  bool inWord = false, quoted = false;
  for (char c : Text) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      if (inWord) args.push_back(std::move(current));
      current.clear();
      inWord = false;
    } else {
      current.push_back(c);
      inWord = true;
    }
  }
  if (inWord) args.push_back(std::move(current));
  return args;
}

// Example: in "emulator-5554  device product:sdk model:Pixel_3", both fields are dropped from the
// right and Model keeps "Pixel_3". rest is then "emulator-5554  device", its end matches "device",
// and the serial is the trimmed text before it.
std::vector<TAdbDeviceEntry> ParseDevicesList(std::string_view Text) {
  static constexpr std::array<std::string_view, 12> kStates = {
      "device",  "offline", "unauthorized", "bootloader", "recovery",  "sideload",
      "host",    "rescue",  "connecting",   "authorizing", "unknown", "no permissions"};
  std::vector<TAdbDeviceEntry> devices;
  for (std::string_view line : Lines(Text)) {
    std::vector<std::string_view> words = Words(line);
    if (words.size() < 2) continue;
    TAdbDeviceEntry entry;
    // The key:value fields come last; the serial is never one of them, so at least one word stays.
    size_t end = words.size();
    // end never drops below 2, so the serial and the state are never read as fields. A word
    // without a colon, or with a key holding anything but lowercase letters and underscores, ends
    // the fields.
    while (end > 2) {
      std::string_view w = words[end - 1];
      size_t colon = w.find(':');
      if (colon == std::string_view::npos || colon == 0) break;
      std::string_view key = w.substr(0, colon);
      bool isKey = true;
      for (char c : key) isKey = isKey && (std::islower(static_cast<unsigned char>(c)) || c == '_');
      if (!isKey) break;
      if (key == "model") entry.Model = std::string(w.substr(colon + 1));
      --end;
    }
    // What remains is "<serial> <state>"; the state is one of the server's words (one of them two words long).
    std::string_view rest = line.substr(0, static_cast<size_t>(words[end - 1].data() + words[end - 1].size() - line.data()));
    std::string_view state;
    for (std::string_view s : kStates) {
      // The state must follow a blank or tab and leave at least one character before it. So a
      // serial that merely ends in "device" is not split.
      if (rest.size() > s.size() && rest.substr(rest.size() - s.size()) == s) {
        char before = rest[rest.size() - s.size() - 1];
        if (before == ' ' || before == '\t') {
          state = s;
          break;
        }
      }
    }
    if (state.empty()) {
      // "no permissions (...); see [...]" and anything unknown: the serial is the first word.
      entry.Serial = std::string(words[0]);
      // When no known state ends the text, the second word is the state. The exception is text
      // starting "no permissions" after the serial, which becomes exactly that phrase.
      size_t at = static_cast<size_t>(words[1].data() - line.data());
      entry.State = std::string(qz::TrimBlanks(line.substr(at)));
      if (StartsWith(entry.State, "no permissions")) entry.State = "no permissions";
      else entry.State = std::string(words[1]);
    } else {
      entry.State = std::string(state);
      entry.Serial = std::string(qz::TrimBlanks(rest.substr(0, rest.size() - state.size())));
    }
    if (entry.Serial.empty()) continue;
    devices.push_back(std::move(entry));
  }
  return devices;
}

std::optional<TAdbDeviceState> ListedDeviceState(std::string_view State) {
  if (State == "device") return adbDeviceReady;
  if (State == "unauthorized" || State == "authorizing") return adbDeviceUnauthorized;
  if (State == "offline" || State == "connecting") return adbDeviceOffline;
  return std::nullopt;
}

// The passes run in this order: an error line anywhere wins over any figure, then the one-line
// oldest form is tried, then only the first table.
TDfReading ParseDfOutput(std::string_view Output) {
  TDfReading reading;
  std::vector<std::string_view> lines = Lines(Output);
  for (std::string_view line : lines) {
    if (Contains(line, "No such file") || Contains(line, "No such device")) {
      reading.Code = adbNoStorageCard;
      return reading;
    }
  }
  // Oldest form: "/sdcard: 7654K total, 12K used, 7642K available (block size 32768)".
  for (std::string_view line : lines) {
    // Example: "/sdcard: 7654K total, 12K used, 7642K available" takes the text between the last
    // ", " and " available", which is "7642K", and reads it as 7825408 bytes. The " total," test
    // keeps other lines that mention " available" out.
    size_t at = line.find(" available");
    size_t comma = line.rfind(", ", at);
    if (at == std::string_view::npos || comma == std::string_view::npos || !Contains(line, " total,")) continue;
    if (auto bytes = ParseSize(line.substr(comma + 2, at - comma - 2), 1)) {
      reading.FreeBytes = *bytes;
      reading.Known = true;
      return reading;
    }
  }
  // Table forms: find the header, the column of free space and the unit of bare numbers.
  for (size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string_view> header = Words(lines[i]);
    if (header.empty() || header[0] != "Filesystem") continue;
    size_t column = 0;
    int64_t unit = 1;
    for (size_t k = 0; k < header.size(); ++k) {
      std::string_view h = header[k];
      if (h == "Available" || h == "Avail" || h == "Free") column = k;
      if (h == "1K-blocks" || h == "1k-blocks") unit = 1024;
      if (h == "512-blocks") unit = 512;
    }
    // header[0] is "Filesystem", so column 0 means no free-space heading was found. In the toybox
    // header, "Available" gives column 3 and "1K-blocks" gives unit 1024.
    if (column == 0) break;
    // A long filesystem name may stand alone on its line, its numbers on the next.
    std::vector<std::string_view> data;
    // Following lines are joined until the column exists. So a device name alone on its line,
    // followed by "12345 100 12245 1% /data", still puts 12245 at index 3, which gives 12538880
    // bytes.
    for (size_t k = i + 1; k < lines.size() && data.size() <= column; ++k) {
      std::vector<std::string_view> more = Words(lines[k]);
      data.insert(data.end(), more.begin(), more.end());
    }
    if (data.size() <= column) break;
    if (auto bytes = ParseSize(data[column], unit)) {
      reading.FreeBytes = *bytes;
      reading.Known = true;
      return reading;
    }
    break;
  }
  return reading;
}

// The first Failure or Error line decides at once, even after "Success". Output with neither is
// adbFailed.
TAdbResultCode ClassifyPmOutput(std::string_view Output) {
  bool success = false;
  for (std::string_view line : Lines(Output)) {
    std::string_view t = qz::TrimBlanks(line);
    if (StartsWith(t, "Failure") || StartsWith(t, "Error")) {
      return Contains(t, "INSTALL_FAILED_MEDIA_UNAVAILABLE") ? adbNoStorageCard : adbFailed;
    }
    if (t == "Success") success = true;
  }
  return success ? adbSuccess : adbFailed;
}

TAdbResultCode ClassifyAmStartOutput(std::string_view Output) {
  bool started = false;
  for (std::string_view line : Lines(Output)) {
    std::string_view t = qz::TrimBlanks(line);
    if (StartsWith(t, "Error") || Contains(t, "Exception")) return adbFailed;
    if (StartsWith(t, "Starting:") || StartsWith(t, "Status: ok")) started = true;
  }
  return started ? adbSuccess : adbFailed;
}

TAdbResultCode ClassifyQuietOutput(std::string_view Output) {
  return qz::TrimBlanks(Output).empty() ? adbSuccess : adbFailed;
}

TAdbResultCode ClassifyFailMessage(std::string_view Message) {
  // This is checked first, so a "more than one" message is never counted as no device by the later
  // words.
  if (Contains(Message, "more than one")) return adbMoreThanOneDevice;
  if (Contains(Message, "not found") || Contains(Message, "no devices") || Contains(Message, "offline") ||
      Contains(Message, "unauthorized") || Contains(Message, "no emulators")) {
    return adbNoDevice;
  }
  return adbFailed;
}

// "001a" and "001A" both give 26.
std::optional<uint32_t> ParseHex4(std::string_view Four) {
  if (Four.size() != 4) return std::nullopt;
  uint32_t value = 0;
  for (char c : Four) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

std::string AbsolutePhonePath(std::string_view Path) {
  if (!Path.empty() && Path.front() == '/') return std::string(Path);
  return "/" + std::string(Path);
}

// A lone "/" survives the trim, but its part after the slash is empty. A path without a slash
// comes back whole.
std::string_view LastPathPart(std::string_view Path) {
  while (Path.size() > 1 && Path.back() == '/') Path.remove_suffix(1);
  size_t slash = Path.rfind('/');
  return slash == std::string_view::npos ? Path : Path.substr(slash + 1);
}

std::string PropValueFromOutput(std::string_view Output) {
  // Only one LF or CRLF is removed: "v\n\n" keeps "v\n", so line ends inside the value survive.
  if (!Output.empty() && Output.back() == '\n') Output.remove_suffix(1);
  if (!Output.empty() && Output.back() == '\r') Output.remove_suffix(1);
  return std::string(Output);
}

}  // namespace adbrelay
