#pragma once
// Helpers of the driver wizard's tests: the process environment they run in, the controls of the test's
// PlantLauncher (FakePlantLauncher.cpp), the wizard's options, the driver package fixture and a capture of
// standard error (the debugger output).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "uDriverWizard.h"

namespace drivertest {

namespace fs = std::filesystem;

// What the test's PlantLauncher reads: the files named by its environment variables.
struct TStandIn {
  fs::path Program = QZ_FAKE_PLANTLAUNCHER;
  fs::path RecordFile;
  fs::path ExitCodeFile;
  fs::path HoldFifo;

  // The arguments of the last run, empty when it has not run since Reset.
  std::vector<std::string> Record() const {
    std::vector<std::string> Arguments;
    std::error_code Error;
    if (!fs::exists(RecordFile, Error)) return Arguments;
    const std::string Bytes = qztest::ReadFile(RecordFile);
    for (size_t Start = 0; Start < Bytes.size();) {
      const size_t End = Bytes.find('\0', Start);
      Arguments.push_back(Bytes.substr(Start, End - Start));
      Start = End + 1;
    }
    return Arguments;
  }
  bool HasRun() const { return fs::exists(RecordFile); }
  void SetExitCode(int Code) const { qztest::WriteFile(ExitCodeFile, std::to_string(Code)); }
  // The next run waits until Release.
  void Hold() const { ::mkfifo(HoldFifo.c_str(), 0600); }
  void Release() const {
    const int Fd = ::open(HoldFifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (Fd >= 0) ::close(Fd);
    ::unlink(HoldFifo.c_str());
  }
  void Reset() const {
    std::error_code Error;
    fs::remove(RecordFile, Error);
    fs::remove(ExitCodeFile, Error);
    ::unlink(HoldFifo.c_str());
  }
};

// Points the user's folders ($XDG_DATA_HOME, $XDG_RUNTIME_DIR) and the stand-in's files at a fresh folder.
// Called first from the Environment hook of DriverHelmTestProcess.cpp, before the application object and
// any thread exist (setenv is not thread-safe); later calls only give the stand-in's files.
inline const TStandIn& SetUpProcessEnvironment() {
  static TStandIn StandIn;
  static char Root[] = "/tmp/qz-driverhelm-XXXXXX";
  if (StandIn.RecordFile.empty()) {
    if (!::mkdtemp(Root)) std::abort();
    const fs::path Base(Root);
    fs::create_directories(Base / "data");
    fs::create_directories(Base / "runtime");
    fs::permissions(Base / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_DATA_HOME", (Base / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (Base / "runtime").c_str(), 1);
    StandIn.RecordFile = Base / "plantlauncher.record";
    StandIn.ExitCodeFile = Base / "plantlauncher.exitcode";
    StandIn.HoldFifo = Base / "plantlauncher.hold";
    ::unsetenv("QZ_PLANTLAUNCHER_EXIT_CODE");
    ::setenv("QZ_PLANTLAUNCHER_RECORD", StandIn.RecordFile.c_str(), 1);
    ::setenv("QZ_PLANTLAUNCHER_EXIT_CODE_FILE", StandIn.ExitCodeFile.c_str(), 1);
    ::setenv("QZ_PLANTLAUNCHER_HOLD", StandIn.HoldFifo.c_str(), 1);
  }
  return StandIn;
}

// The wizard's options in the tests: the catalogue on loopback at CataloguePort, the test's PlantLauncher,
// a short scan delay and poll interval.
inline driverhelm::TWizardOptions WizardOptions(const TStandIn& StandIn, uint16_t CataloguePort) {
  driverhelm::TWizardOptions Options;
  Options.CatalogueHost = QStringLiteral("127.0.0.1:%1").arg(CataloguePort);
  Options.PlantLauncherPath = QString::fromStdString(StandIn.Program.string());
  Options.ScanDelay = std::chrono::milliseconds(30);
  Options.PollInterval = std::chrono::milliseconds(30);
  return Options;
}

// A small driver package: an INF at the top, a file in a folder, and an empty folder.
inline std::vector<qztest::ZipEntry> DriverPackageEntries() {
  return {{"android_winusb.inf", "[Version]\nSignature=\"$Windows NT$\"\n"},
          {"amd64/WdfCoInstaller01009.dll", std::string("MZ\0\x01\x02", 5)},
          {"i386/", ""}};
}

inline std::string DriverPackageBytes() {
  qztest::TempDir Folder;
  qztest::MakeZip(Folder / "drv.zip", DriverPackageEntries());
  return qztest::ReadFile(Folder / "drv.zip");
}

// Sends what this process writes to standard error into a file while it lives.
class TStderrCapture {
 public:
  TStderrCapture() {
    std::fflush(stderr);
    m_Saved = ::dup(2);
    const int Fd = ::open(m_File.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(Fd, 2);
    ::close(Fd);
  }
  ~TStderrCapture() { Stop(); }
  TStderrCapture(const TStderrCapture&) = delete;
  TStderrCapture& operator=(const TStderrCapture&) = delete;

  // What was written so far; the capture goes on.
  std::string Text() const {
    std::fflush(stderr);
    return qztest::ReadFile(m_File);
  }
  void Stop() {
    if (m_Saved < 0) return;
    std::fflush(stderr);
    ::dup2(m_Saved, 2);
    ::close(m_Saved);
    m_Saved = -1;
  }

 private:
  qztest::TempDir m_Folder;
  fs::path m_File = m_Folder / "stderr.txt";
  int m_Saved = -1;
};

}  // namespace drivertest
