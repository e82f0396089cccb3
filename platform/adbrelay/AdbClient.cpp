/*
 * Each client operation opens its own connection to the adb server through OpenHost. Host requests
 * go through OpenRequest: it sends the request, expects OKAY and lets a callback read the rest of
 * the first answer. On a close or a timeout it asks host:version, which tells a broken server
 * apart from something else holding the port. Device commands first select a transport in
 * OpenDeviceService. Shell operations build an argument vector and classify what the device
 * printed, while Push and Pull run a sync session and end it with Quit.
 */
#include "AdbClient.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

namespace adbrelay {

namespace fs = std::filesystem;

namespace {

// Accepts one to five decimal digits with a value in 1..65535, so "0" and "65536" fail; the digit
// check also keeps out the signs and spaces that strtol would accept.
bool IsPortText(const std::string& Text) {
  if (Text.empty() || Text.size() > 5) return false;
  if (!std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; })) return false;
  long value = std::strtol(Text.c_str(), nullptr, 10);
  return value >= 1 && value <= 65535;
}

// Keeps a lone "/", so "dir//" becomes "dir" and "/" stays "/"; Push needs the bare name for the
// status check and for the last path part.
std::string WithoutTrailingSlashes(std::string Path) {
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  return Path;
}

void RequireText(const std::string& Text, const char* What) {
  if (Text.empty()) throw TAdbError(adbBadArgument, std::string(What) + " is empty");
}

}  // namespace

// Any value that is set must pass IsPortText, so atoi only ever sees digits worth 1..65535 and the
// cast cannot truncate.
uint16_t AdbServerPort() {
  const char* value = std::getenv("ANDROID_ADB_SERVER_PORT");
  if (!value || !*value) return 5037;
  if (!IsPortText(value)) throw TAdbError(adbBadArgument, "ANDROID_ADB_SERVER_PORT is not a port number");
  return static_cast<uint16_t>(std::atoi(value));
}

TAdbClient::TAdbClient(uint16_t Port, std::string Serial, TAdbTimeouts Timeouts)
    : m_Port(Port), m_Serial(std::move(Serial)), m_Timeouts(Timeouts) {}

TAdbSocket TAdbClient::OpenHost() { return TAdbSocket::Connect(m_Port, m_Timeouts.ConnectMs); }

TAdbSocket TAdbClient::OpenRequest(const std::string& Request, const std::function<void(TAdbSocket&)>& Rest) {
  std::optional<TAdbError> failure;
  {
    TAdbSocket socket = OpenHost();
    try {
      SendRequest(socket, Request, m_Timeouts.AnswerMs);
      ExpectOkay(socket, m_Timeouts.AnswerMs);
      if (Rest) Rest(socket);
      // Returning from inside the try hands the open socket to the caller; only a failure leaves
      // the block and closes it.
      return socket;
    } catch (const TAdbError& e) {
      // Codes such as adbFailed or adbNoDevice are the server's own answer and pass through
      // without the host:version check.
      if (e.Code() != adbConnectionLost && e.Code() != adbTimeout) throw;
      failure = e;
    }
  }  // closed before the port is asked again: a peer may serve one connection at a time
  Version();  // adbServiceConflict when no adb server holds the port
  // Reached only when Version succeeded, so an adb server does hold the port and the
  // lost-connection or timeout code stands.
  throw *failure;
}

// With no serial, host:transport-any lets the server pick the single attached device; Service is
// then sent on the same connection.
TAdbSocket TAdbClient::OpenDeviceService(const std::string& Service) {
  // The service's OKAY comes from the server too, so it still belongs to the first answer.
  return OpenRequest(m_Serial.empty() ? std::string("host:transport-any") : "host:transport:" + m_Serial,
                     [&](TAdbSocket& Socket) {
                       SendRequest(Socket, Service, m_Timeouts.AnswerMs);
                       ExpectOkay(Socket, m_Timeouts.AnswerMs);
                     });
}

// Uses OpenHost directly, not OpenRequest, whose failure path calls Version, so this check cannot
// recurse.
uint32_t TAdbClient::Version() {
  // A failed connect propagates from here, outside the try, so it keeps its own code instead of
  // becoming adbServiceConflict.
  TAdbSocket socket = OpenHost();
  try {
    SendRequest(socket, "host:version", m_Timeouts.AnswerMs);
    char status[4];
    socket.RecvExact(status, 4, m_Timeouts.AnswerMs);
    // Anything but OKAY, or a block that ParseHex4 rejects, falls through to the conflict error
    // below.
    if (std::memcmp(status, "OKAY", 4) == 0) {
      std::string block = ReadHexBlock(socket, m_Timeouts.AnswerMs);
      if (auto version = ParseHex4(block)) return *version;
    }
  } catch (const TAdbError&) {
    // Silence, a close or garbage: whatever holds the port does not speak as an adb server.
  }
  throw TAdbError(adbServiceConflict, "the adb port is held by something that is not a compatible adb server");
}

std::vector<TAdbDeviceEntry> TAdbClient::ListDevices() {
  std::string list;
  // The whole list is one block inside the first answer, so it is read in Rest and parsed after
  // the returned socket is dropped.
  OpenRequest("host:devices-l", [&](TAdbSocket& Socket) { list = ReadHexBlock(Socket, m_Timeouts.AnswerMs); });
  return ParseDevicesList(list);
}

std::string TAdbClient::Shell(const std::vector<std::string>& argv) {
  TAdbSocket socket = OpenDeviceService("shell:" + DeviceShellCommand(argv));
  return ReadToEnd(socket, kMaxShellOutput, m_Timeouts.ShellMs);
}

void TAdbClient::PushFolder(TSyncSession& Sync, const std::string& PcFolder, const std::string& RemoteFolder) {
  std::vector<fs::path> files;
  std::error_code error;
  // The walk reports failures through the error_code instead of throwing, and they surface once
  // below as adbLocalFileError.
  fs::recursive_directory_iterator it(PcFolder, error), end;
  for (; !error && it != end; it.increment(error)) {
    // Only regular files are collected, so an empty subfolder produces no SendFile.
    if (it->is_regular_file(error)) files.push_back(it->path());
  }
  if (error) throw TAdbError(adbLocalFileError, "cannot read folder " + PcFolder + ": " + error.message());
  // Sorting fixes the transfer order whatever order the directory iteration yields.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    // PcFolder "a" and the file "a/b/c.txt" give RemoteFolder + "/b/c.txt", with forward slashes
    // on every platform.
    std::string relative = file.lexically_relative(PcFolder).generic_string();
    Sync.SendFile(file.string(), RemoteFolder + "/" + relative);
  }
}

void TAdbClient::Push(const std::string& PcPath, const std::string& PhonePath) {
  RequireText(PcPath, "PC path");
  RequireText(PhonePath, "phone path");
  std::string local = WithoutTrailingSlashes(PcPath);
  std::error_code error;
  // The error_code overload does not throw; a missing path sets error and is reported just below.
  fs::file_status status = fs::status(local, error);
  bool folder = fs::is_directory(status);
  if (error || (!folder && !fs::is_regular_file(status))) {
    throw TAdbError(adbLocalFileError, "no file or folder at " + PcPath);
  }
  std::string remote = AbsolutePhonePath(PhonePath);
  // Pushing "x/pics/" to a phone folder "/sdcard/" targets "/sdcard/pics".
  if (remote.back() == '/') remote += std::string(LastPathPart(local));

  // One sync connection carries every file of a folder push.
  TAdbSocket socket = OpenDeviceService("sync:");
  TSyncSession sync(socket, m_Timeouts);
  if (folder) PushFolder(sync, local, remote);
  else sync.SendFile(local, remote);
  sync.Quit();
}

void TAdbClient::Pull(const std::string& PhonePath, const std::string& PcPath) {
  RequireText(PhonePath, "phone path");
  RequireText(PcPath, "PC path");
  TAdbSocket socket = OpenDeviceService("sync:");
  TSyncSession sync(socket, m_Timeouts);
  sync.RecvFile(AbsolutePhonePath(PhonePath), PcPath);
  sync.Quit();
}

void TAdbClient::Forward(const std::string& LocalPort, const std::string& RemotePort) {
  if (!IsPortText(LocalPort) || !IsPortText(RemotePort)) throw TAdbError(adbBadArgument, "a port is not a number");
  // With serial "abc", "8080" and "80" give host-serial:abc:forward:tcp:8080;tcp:80.
  std::string spec = "forward:tcp:" + LocalPort + ";tcp:" + RemotePort;
  // The first OKAY: the server took the request; the second: the forward is in place.
  OpenRequest(m_Serial.empty() ? "host:" + spec : "host-serial:" + m_Serial + ":" + spec,
              [&](TAdbSocket& Socket) { ExpectOkay(Socket, m_Timeouts.AnswerMs); });
}

TAdbResultCode TAdbClient::AmStart(const std::string& Arguments) {
  std::vector<std::string> argv = {"am", "start"};
  // Each split word becomes its own argv entry, so Shell quotes the words one by one.
  for (std::string& word : SplitArguments(Arguments)) argv.push_back(std::move(word));
  return ClassifyAmStartOutput(Shell(argv));
}

TAdbResultCode TAdbClient::MkDir(const std::string& PhoneFolder) {
  RequireText(PhoneFolder, "phone folder");
  return ClassifyQuietOutput(Shell({"mkdir", "-p", AbsolutePhonePath(PhoneFolder)}));
}

TAdbResultCode TAdbClient::Uninstall(const std::string& PackageName) {
  RequireText(PackageName, "package name");
  return ClassifyPmOutput(Shell({"pm", "uninstall", PackageName}));
}

TAdbResultCode TAdbClient::Install(const std::string& Arguments) {
  std::vector<std::string> words = SplitArguments(Arguments);
  // The last word is the apk path; the words before it are pm install options, kept in their
  // order.
  if (words.empty() || words.back().empty()) throw TAdbError(adbBadArgument, "no apk given");
  std::string apk = words.back();
  words.pop_back();
  std::error_code error;
  // Checked before any connection is opened, so a missing apk fails on the PC without touching the
  // device.
  if (!fs::is_regular_file(apk, error)) throw TAdbError(adbLocalFileError, "no apk at " + apk);

  // "out/app.apk" becomes "/data/local/tmp/app.apk".
  std::string remote = "/data/local/tmp/" + std::string(LastPathPart(apk));
  Push(apk, remote);
  std::vector<std::string> argv = {"pm", "install"};
  argv.insert(argv.end(), words.begin(), words.end());
  argv.push_back(remote);
  TAdbResultCode code = ClassifyPmOutput(Shell(argv));
  try {
    Shell({"rm", "-f", remote});
  } catch (const TAdbError&) {
    // The install's outcome stands; a copy left in the temporary folder does no harm.
  }
  return code;
}

TAdbResultCode TAdbClient::PmInstall(const std::string& Arguments) {
  std::vector<std::string> argv = {"pm", "install"};
  std::vector<std::string> words = SplitArguments(Arguments);
  // Nothing is pushed: the words, apk path included, reach pm on the device as given.
  if (words.empty()) throw TAdbError(adbBadArgument, "no apk given");
  argv.insert(argv.end(), words.begin(), words.end());
  return ClassifyPmOutput(Shell(argv));
}

TAdbResultCode TAdbClient::Rm(const std::string& PhonePath) {
  RequireText(PhonePath, "phone path");
  return ClassifyQuietOutput(Shell({"rm", "-f", AbsolutePhonePath(PhonePath)}));
}

std::string TAdbClient::GetProp(const std::string& Name) {
  RequireText(Name, "property name");
  return PropValueFromOutput(Shell({"getprop", Name}));
}

TDfReading TAdbClient::Df() { return ParseDfOutput(Shell({"df", "/sdcard"})); }

}  // namespace adbrelay
