/*
 * Implements the fixtures of TestFiles.h: temporary folders, scoped environment variables,
 * whole-file reads and writes, atomic symbolic-link repointing, and small PNG, zip and apk files
 * built in memory or by aapt. It also provides polling and thread counting from /proc, and bounded
 * program runs through qz::RunBounded. DeclareZipEntrySize works on the bytes MakeZip wrote,
 * patching size fields in place so a test can give an archive a declared size that differs from
 * its data.
 */
#include "TestFiles.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "uRunBounded.h"

#include <unistd.h>

namespace qztest {

TempDir::TempDir() {
  std::string base = std::filesystem::temp_directory_path() / "qztest-XXXXXX";
  // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy of
  // the template.
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  m_Path = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
  std::filesystem::remove_all(m_Path, ec);
}

TScopedEnv::TScopedEnv(const char* Name, const std::optional<std::string>& Value) : m_Name(Name) {
  // The old value is taken before the change, so the destructor either restores it or unsets a
  // variable that was absent.
  if (const char* Old = std::getenv(Name)) m_Old = Old;
  if (Value) ::setenv(Name, Value->c_str(), 1);
  else ::unsetenv(Name);
}

TScopedEnv::~TScopedEnv() {
  if (m_Old) ::setenv(m_Name.c_str(), m_Old->c_str(), 1);
  else ::unsetenv(m_Name.c_str());
}

void WriteFile(const std::filesystem::path& Path, const std::string& Bytes) {
  std::filesystem::create_directories(Path.parent_path());
  // trunc discards an existing file's old tail when the new bytes are shorter.
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  // Checking the stream after the write covers both a failed open and a failed write.
  if (!out) throw std::runtime_error("cannot write " + Path.string());
}

void WriteScript(const std::filesystem::path& Path, const std::string& Body) {
  WriteFile(Path, "#!/bin/sh\n" + Body);
  // replace leaves exactly the owner's read, write and execute bits, removing any group or other
  // bits.
  std::filesystem::permissions(Path, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

void PointLink(const std::filesystem::path& Link, const std::filesystem::path& Target) {
  std::filesystem::path fresh = Link;
  fresh += ".repointed";
  // This clears a leftover from an earlier interrupted call. remove returns false rather than
  // throwing when nothing is there.
  std::filesystem::remove(fresh);
  std::filesystem::create_symlink(Target, fresh);
  // lchown changes the owner of the link itself, not of the folder it points at.
  if (::geteuid() == 0 && ::lchown(fresh.c_str(), kOtherUser, kOtherUser) != 0)
    throw std::runtime_error("cannot give " + fresh.string() + " to another user");
  // rename replaces an existing Link in one step, so Link never goes missing or half-made between
  // the old and new targets.
  std::filesystem::rename(fresh, Link);
}

std::string ReadFile(const std::filesystem::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream s;
  // A file that could not be opened inserts nothing, so the result is "".
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> Result;
  for (size_t Start = 0; Start < Text.size();) {
    const size_t End = Text.find('\n', Start);
    // For a last line without "\n", End is npos, and substr clamps the huge count to the end.
    // "a\nb" gives "a" and "b", "a\n" gives only "a", "\n\n" gives two empty lines, and "" gives
    // none.
    Result.push_back(Text.substr(Start, End - Start));
    Start = End == std::string::npos ? Text.size() : End + 1;
  }
  return Result;
}

std::string RandomBytes(size_t Size, uint32_t Seed) {
  std::mt19937 gen(Seed);
  std::string out(Size, '\0');
  // Only the low 8 bits of each output are kept. mt19937's sequence is fixed by the standard, so a
  // seed gives the same bytes everywhere.
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

namespace {

// PNG stores its integers big-endian, most significant byte first.
std::string BigEndian32(uint32_t V) {
  std::string s(4, '\0');
  s[0] = static_cast<char>(V >> 24);
  s[1] = static_cast<char>(V >> 16);
  s[2] = static_cast<char>(V >> 8);
  s[3] = static_cast<char>(V);
  return s;
}

std::string PngChunk(const std::string& Type, const std::string& Data) {
  std::string body = Type + Data;
  // The CRC covers the chunk type and data but not the length, as PNG requires.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return BigEndian32(static_cast<uint32_t>(Data.size())) + body + BigEndian32(static_cast<uint32_t>(crc));
}

}  // namespace

std::string TinyPng() {
  std::string ihdr = BigEndian32(1) + BigEndian32(1) + std::string("\x08\x06\x00\x00\x00", 5);
  const std::string raw("\x00\xff\x00\x00\xff", 5);
  // compressBound gives the worst-case size; compress then sets len to the real size, and resize
  // trims to it.
  uLongf len = compressBound(static_cast<uLong>(raw.size()));
  std::string z(len, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  z.resize(len);
  // The signature comes first, then IHDR, IDAT and IEND in the order a PNG reader expects.
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", z) + PngChunk("IEND", "");
}

void MakeZip(const std::filesystem::path& Path, const std::vector<ZipEntry>& Entries) {
  int error = 0;
  zip_t* za = zip_open(Path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!za) throw std::runtime_error("zip_open failed for " + Path.string());
  for (const ZipEntry& e : Entries) {
    // Without the UTF-8 flag the name bytes are stored as given, which lets a test make unflagged
    // names.
    zip_flags_t enc = e.utf8Flag ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_RAW;
    if (!e.name.empty() && e.name.back() == '/') {
      if (zip_dir_add(za, e.name.c_str(), enc) < 0) throw std::runtime_error("zip_dir_add failed");
      continue;
    }
    // libzip keeps the buffer until zip_close: give it its own copy (it frees only non-empty ones).
    void* copy = nullptr;
    if (!e.data.empty()) {
      copy = std::malloc(e.data.size());
      std::memcpy(copy, e.data.data(), e.data.size());
    }
    zip_source_t* src = zip_source_buffer(za, copy, e.data.size(), copy != nullptr);
    if (!src || zip_file_add(za, e.name.c_str(), src, enc | ZIP_FL_OVERWRITE) < 0)
      throw std::runtime_error("zip_file_add failed for " + e.name);
  }
  // Entries reach the disk only here; before zip_close the file holds nothing.
  if (zip_close(za) != 0) throw std::runtime_error("zip_close failed for " + Path.string());
}

// Rewrites the size the archive declares for the entry Name (local header and central directory);
// its data stay as they are.
void DeclareZipEntrySize(const std::filesystem::path& Zip, const std::string& Name, uint32_t Size) {
  std::string Bytes = ReadFile(Zip);
  // Zip header fields are little-endian. For example, the bytes 0x05 0x01 read as 261.
  const auto Read16 = [&](size_t At) {
    return static_cast<size_t>(static_cast<uint8_t>(Bytes[At]) | static_cast<uint8_t>(Bytes[At + 1]) << 8);
  };
  // Size is written low byte first, so 0x00010000 becomes 00 00 01 00.
  const auto Put32 = [&](size_t At) {
    for (size_t i = 0; i < 4; ++i) Bytes[At + i] = static_cast<char>(Size >> (8 * i));
  };
  // Signature, offset of the name length, of the name and of the uncompressed size.
  const struct {
    const char* Signature;
    size_t NameLength, Name, Size;
  } Headers[] = {{"PK\x03\x04", 26, 30, 22}, {"PK\x01\x02", 28, 46, 24}};
  for (const auto& Header : Headers) {
    // Every occurrence of each signature is tried. Only a header whose name length and name bytes
    // both equal Name is patched, so other entries keep their sizes, as do the CRC and the
    // compressed size.
    for (size_t At = Bytes.find(Header.Signature, 0, 4); At != std::string::npos;
         At = Bytes.find(Header.Signature, At + 4, 4)) {
      if (Read16(At + Header.NameLength) == Name.size() && Bytes.compare(At + Header.Name, Name.size(), Name) == 0)
        Put32(At + Header.Size);
    }
  }
  WriteFile(Zip, Bytes);
}

bool PollUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit) {
  const auto deadline = std::chrono::steady_clock::now() + Limit;
  while (!Done()) {
    // Done is asked once more past the deadline, so a condition that came true during the last 5
    // ms sleep still counts.
    if (std::chrono::steady_clock::now() > deadline) return Done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

namespace {

// The names of this process's threads.
std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  std::error_code error;
  // Each folder under /proc/self/task is one thread. The error_code form yields an empty list
  // instead of throwing when /proc cannot be read.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    // comm holds one line, the thread's name; Linux truncates it to 15 characters, so a longer
    // Name never matches.
    std::getline(comm, line);
    names.push_back(line);
  }
  return names;
}

}  // namespace

int Threads() { return static_cast<int>(ThreadNames().size()); }

int ThreadsNamed(const std::string& Name) {
  const std::vector<std::string> names = ThreadNames();
  // Only exact, case-sensitive matches count, and only threads alive at the moment of reading.
  return static_cast<int>(std::count(names.begin(), names.end(), Name));
}

int RunProgram(const std::vector<std::string>& argv, int TimeoutSeconds) {
  qz::TRunOptions options;
  options.Timeout = std::chrono::seconds(TimeoutSeconds);
  const qz::TRunResult result = qz::RunBounded(argv, options);
  // A program that was killed, timed out or never started has not exited, so it reports -1.
  return result.Exited() ? result.ExitCode : -1;
}

void MakeApk(const std::filesystem::path& ApkPath, const ApkSpec& Spec) {
  // The work folder and everything built in it go when the function returns or throws.
  TempDir work;
  std::string manifest =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<manifest xmlns:android=\"http://schemas.android.com/apk/res/android\" package=\"" + Spec.packageName +
      "\" android:versionCode=\"" + Spec.versionCode + "\" android:versionName=\"" + Spec.versionName + "\">\n"
      "  <uses-sdk android:minSdkVersion=\"" + Spec.minSdk + "\"/>\n"
      "  <application android:label=\"@string/app_name\"" +
      std::string(Spec.icon ? " android:icon=\"@drawable/icon\"" : "") + "/>\n</manifest>\n";
  WriteFile(work / "AndroidManifest.xml", manifest);
  WriteFile(work / "res/values/strings.xml",
            "<resources><string name=\"app_name\">" + Spec.label + "</string></resources>\n");
  if (!Spec.zhLabel.empty())
    WriteFile(work / "res/values-zh-rCN/strings.xml",
              "<resources><string name=\"app_name\">" + Spec.zhLabel + "</string></resources>\n");
  if (Spec.icon) WriteFile(work / "res/drawable/icon.png", TinyPng());
  // -f overwrites an existing apk, and -I resolves the android: attributes against the framework
  // resources.
  int rc = RunProgram({"aapt", "package", "-f", "-M", (work / "AndroidManifest.xml").string(), "-S",
                       (work / "res").string(), "-I", "/usr/share/android-framework-res/framework-res.apk", "-F",
                       ApkPath.string()});
  if (rc != 0) throw std::runtime_error("aapt package failed for " + ApkPath.string());
}

}  // namespace qztest
