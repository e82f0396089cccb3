#include "QzCommand.h"

#include "TextUtils.h"
#include "uAdbRelay.h"
#include "uApkHandler.h"

namespace fs = std::filesystem;

namespace packsmith {

namespace {

bool Blank(char C) { return static_cast<unsigned char>(C) <= 32; }

// True when path, made absolute and normal, lies inside root (or is root itself when AllowRoot).
bool Inside(const fs::path& Root, const fs::path& Path, bool AllowRoot) {
  fs::path r = Root.lexically_normal();
  fs::path p = Path.lexically_normal();
  auto ri = r.begin(), pi = p.begin();
  for (; ri != r.end() && !ri->empty(); ++ri, ++pi) {
    if (pi == p.end() || *ri != *pi) return false;
  }
  bool deeper = pi != p.end() && !pi->empty();
  for (auto it = pi; it != p.end(); ++it)
    if (*it == "..") return false;
  return deeper || AllowRoot;
}

// The name of the entry of folder that equals name without regard to ASCII case: name itself when it is
// there, else the first such name in sorted order (so the choice does not hang on directory order), else
// name unchanged.
fs::path NameInFolder(const fs::path& Folder, const fs::path& Name) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(Folder / Name, ec))) return Name;
  std::string found;
  for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string candidate = it->path().filename().string();
    if (qz::SameTextAscii(candidate, Name.string()) && (found.empty() || candidate < found)) found = candidate;
  }
  return found.empty() ? Name : fs::path(found);
}

}  // namespace

std::vector<std::string> SplitQpkLine(std::string_view Text, char Sep) {
  std::vector<std::string> parts;
  size_t i = 0;
  const size_t n = Text.size();
  while (i < n && Blank(Text[i])) ++i;
  while (i < n) {
    std::string part;
    if (Text[i] == '"') {
      ++i;
      while (i < n) {
        if (Text[i] == '"') {
          if (i + 1 < n && Text[i + 1] == '"') {
            part += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        part += Text[i++];
      }
    } else {
      while (i < n && Text[i] != Sep && !Blank(Text[i])) part += Text[i++];
    }
    parts.push_back(std::move(part));
    while (i < n && Blank(Text[i])) ++i;
    if (i < n && Text[i] == Sep) {
      ++i;
      if (i == n) parts.emplace_back();
      while (i < n && Blank(Text[i])) ++i;
    }
  }
  return parts;
}

std::string RewriteForCardRoot(const std::string& Line, const std::string& CardRoot) {
  std::string out = Line;
  for (char& c : out)
    if (c == '\\') c = '/';
  const std::string from = "/sdcard/";
  std::string result;
  for (size_t i = 0; i < out.size();) {
    if (out.compare(i, from.size(), from) == 0) {
      result += CardRoot;
      i += from.size();
    } else {
      result += out[i++];
    }
  }
  return result;
}

TQzCommand::TQzCommand(fs::path Folder, bool SdFlag, std::string CardRoot)
    : m_Folder(std::move(Folder)), m_SdFlag(SdFlag), m_CardRoot(std::move(CardRoot)) {}

fs::path TQzCommand::PayloadPath(const std::string& Relative) const {
  std::string rel = Relative;
  for (char& c : rel)
    if (c == '\\') c = '/';
  if (rel.empty() || rel[0] == '/') return {};
  fs::path full = m_Folder / rel;
  if (!Inside(m_Folder, full, true)) return {};
  std::error_code ec;
  if (fs::exists(fs::symlink_status(full, ec))) return full;
  // Names in a package are matched without regard to ASCII case, as the archive's entries are: each part
  // below the unpack folder takes the name it has there. No part is ".." (Inside saw to it), so the path
  // stays inside.
  const fs::path root = m_Folder.lexically_normal();
  const fs::path target = full.lexically_normal();
  auto part = target.begin();
  for (auto r = root.begin(); r != root.end() && !r->empty(); ++r) ++part;
  fs::path resolved = m_Folder;
  for (; part != target.end(); ++part)
    if (!part->empty()) resolved /= NameInFolder(resolved, *part);
  if (rel.back() == '/') resolved /= "";  // a folder named with a trailing "/" keeps it
  return resolved;
}

bool TQzCommand::Execute(const std::string& Line) {
  std::vector<std::string> parts = SplitQpkLine(Line, '=');
  if (parts.size() != 2) return false;
  const std::string& verb = parts[0];
  if (qz::SameTextAscii(verb, "push")) return Push(parts[1]);
  if (qz::SameTextAscii(verb, "inst")) return Inst(parts[1]);
  if (qz::SameTextAscii(verb, "uninst")) {
    Uninst(parts[1]);
    return true;
  }
  return true;  // an unknown verb is passed over as done
}

bool TQzCommand::Push(const std::string& Arg) {
  std::vector<std::string> parts = SplitQpkLine(Arg, '|');
  if (parts.size() != 2) return true;  // nothing to do, and nothing that failed
  fs::path source = PayloadPath(parts[0]);
  if (source.empty()) return false;
  const std::string& target = parts[1];

  if (target.size() >= 2 && target[1] == ':') return true;  // a Windows drive path: no such PC folder here
  if (!m_CardRoot.empty() && target.compare(0, m_CardRoot.size(), m_CardRoot) == 0) {
    // The card as a PC folder: copy there, and only there.
    fs::path dest(target);
    if (!Inside(fs::path(m_CardRoot), dest, true)) return false;
    std::error_code ec;
    fs::create_directories(dest, ec);
    if (ec) return false;
    // A folder lands under its own name, as the adb push of a folder into a folder path does.
    const auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
    fs::path into = dest / source.filename();
    if (fs::is_directory(source, ec)) fs::create_directories(into, ec);
    if (!ec) fs::copy(source, into, options, ec);
    return !ec;
  }
  std::error_code ec;
  if (!fs::exists(source, ec)) return false;
  return qz::AdbRelayInstance().Push(qz::Utf8ToUtf16(source.string()), qz::Utf8ToUtf16(target)) == 0;
}

bool TQzCommand::Inst(const std::string& Arg) {
  fs::path file = PayloadPath(Arg);
  std::error_code ec;
  if (file.empty() || !fs::is_regular_file(file, ec)) return false;
  return InstallApkFile(file.string(), m_SdFlag) == iarInstalled;
}

void TQzCommand::Uninst(const std::string& Arg) { qz::AdbRelayInstance().Uninstall(qz::Utf8ToUtf16(Arg)); }

}  // namespace packsmith
