#include "ProgramAdb.h"

#include "TestFiles.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace pmtest {

fakeadb::FakeAdbServer& Adb() {
  static const std::unique_ptr<fakeadb::FakeAdbServer> Server = [] {
    auto Made = std::make_unique<fakeadb::FakeAdbServer>();
    // Before any adb operation of the test: nothing may start or reach a real adb server.
    setenv("ANDROID_ADB_SERVER_PORT", std::to_string(Made->Port()).c_str(), 1);
    setenv("ADB", "/bin/false", 1);
    return Made;
  }();
  return *Server;
}

int CountShell(const std::string& Serial, const std::vector<std::string>& Prefix) {
  int Count = 0;
  for (const std::vector<std::string>& Command : Adb().ShellLog(Serial))
    if (Command.size() >= Prefix.size() && std::equal(Prefix.begin(), Prefix.end(), Command.begin())) ++Count;
  return Count;
}

std::string PutOnPhone(const std::string& Serial, const std::string& Path, size_t Size) {
  const std::string Bytes = qztest::RandomBytes(Size, static_cast<uint32_t>(Path.size() * 7919 + Size));
  const std::filesystem::path File = Adb().Root(Serial) / Path.substr(1);
  std::filesystem::create_directories(File.parent_path());
  qztest::WriteFile(File, Bytes);
  return Bytes;
}

}  // namespace pmtest
