// The wire of the adb layer against peers that misbehave on purpose: garbage, silence, a close in the middle
// of an answer, oversized frames. Every case must end in its code, quickly, with no partial file left.

#include <chrono>
#include <filesystem>
#include <functional>
#include <utility>

#include <gtest/gtest.h>

#include "AdbClient.h"
#include "LoopbackPeer.h"
#include "TestFiles.h"

namespace {

using namespace adbrelay;
using adbtest::LoopbackPeer;
using Clock = std::chrono::steady_clock;

// Short bounds so a missing answer shows in a fraction of a second.
TAdbTimeouts Short() {
  TAdbTimeouts t;
  t.ConnectMs = 1000;
  t.AnswerMs = 300;
  t.ShellMs = 300;
  t.TransferMs = 300;
  return t;
}

std::string ReadRequest(int Fd) {
  std::string hex = LoopbackPeer::Read(Fd, 4);
  auto length = ParseHex4(hex);
  return length ? LoopbackPeer::Read(Fd, *length) : std::string();
}

std::string Le32(uint32_t V) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((V >> (8 * i)) & 0xFF);
  return s;
}

// Answers the transport and the service with OKAY, then runs `Then` on the device connection.
std::function<void(int)> Device(std::function<void(int)> Then) {
  return [Then](int Fd) {
    ReadRequest(Fd);
    LoopbackPeer::Write(Fd, "OKAY");
    ReadRequest(Fd);
    LoopbackPeer::Write(Fd, "OKAY");
    Then(Fd);
  };
}

TAdbResultCode CodeOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const TAdbError& e) {
    return e.Code();
  }
  return adbSuccess;
}

TEST(AdbWireVersion, OnlyAnAdbAnswerCounts) {
  struct Case {
    const char* name;
    std::function<void(int)> serve;
  };
  const Case cases[] = {
      {"http server", [](int Fd) { LoopbackPeer::Write(Fd, "HTTP/1.1 400 Bad Request\r\n\r\n"); }},
      {"silent", [](int Fd) { LoopbackPeer::AwaitClose(Fd); }},
      {"closes at once", [](int) {}},
      {"refuses", [](int Fd) { ReadRequest(Fd); LoopbackPeer::Write(Fd, "FAIL0004nope"); }},
      {"bad version digits", [](int Fd) { ReadRequest(Fd); LoopbackPeer::Write(Fd, "OKAY0004zz29"); }},
      {"closes mid-answer", [](int Fd) { ReadRequest(Fd); LoopbackPeer::Write(Fd, "OKAY000"); }},
  };
  for (const Case& c : cases) {
    LoopbackPeer peer(c.serve);
    auto start = Clock::now();
    EXPECT_EQ(CodeOf([&] { TAdbClient(peer.Port(), "", Short()).Version(); }), adbServiceConflict) << c.name;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << c.name;
  }

  LoopbackPeer adb([](int Fd) {
    if (ReadRequest(Fd) == "host:version") LoopbackPeer::Write(Fd, "OKAY00040029");
  });
  EXPECT_EQ(TAdbClient(adb.Port(), "", Short()).Version(), 41u);
  EXPECT_EQ(CodeOf([&] { TAdbClient(adbtest::FreeLoopbackPort(), "", Short()).Version(); }), adbNoServer);
}

// An adb server: answers host:version as one, and any other request through `Other`.
std::function<void(int)> AdbServer(std::function<void(int)> Other) {
  return [Other](int Fd) {
    if (ReadRequest(Fd) == "host:version") LoopbackPeer::Write(Fd, "OKAY00040029");
    else Other(Fd);
  };
}

// Writes the answer to a request already read (then closes, or waits for the client to close first).
std::function<void(int)> Reply(const std::string& Answer, bool ThenSilence = false) {
  return [Answer, ThenSilence](int Fd) {
    LoopbackPeer::Write(Fd, Answer);
    if (ThenSilence) LoopbackPeer::AwaitClose(Fd);
  };
}

// Reads the request, then replies.
std::function<void(int)> Answers(const std::string& Answer, bool ThenSilence = false) {
  return [reply = Reply(Answer, ThenSilence)](int Fd) {
    ReadRequest(Fd);
    reply(Fd);
  };
}

// A peer's first answer, given to every connection, and the code of a host request with a block
// (host:devices-l), a device service (host:transport-any, then shell:) and a forward (two OKAYs). Any
// first answer outside the protocol, "OKAY" followed by garbage, a close or silence included, asks
// host:version: only a port that fails that too is held by something other than an adb server; an adb
// server that answered badly keeps its code.
TEST(AdbWireAnswers, AFirstAnswerOutsideTheProtocolAsksWhoHoldsThePort) {
  struct Case {
    const char* name;
    std::function<void(int)> serve;
    TAdbResultCode code;
  };
  const Case cases[] = {
      {"silent after the request", [](int Fd) { LoopbackPeer::AwaitClose(Fd); }, adbServiceConflict},
      {"adb server silent after the request", AdbServer([](int Fd) { LoopbackPeer::AwaitClose(Fd); }), adbTimeout},
      {"web server", [](int Fd) { LoopbackPeer::Write(Fd, "HTTP/1.1 400 Bad Request\r\n\r\n"); },
       adbServiceConflict},
      {"closes at once", [](int) {}, adbServiceConflict},
      {"adb server closes at once", AdbServer(Reply("")), adbConnectionLost},
      {"OKAY, then a close", Answers("OKAY"), adbServiceConflict},
      {"adb server: OKAY, then a close", AdbServer(Reply("OKAY")), adbConnectionLost},
      {"OKAY, then garbage", Answers("OKAYz!?#"), adbServiceConflict},
      {"adb server: OKAY, then garbage", AdbServer(Reply("OKAYz!?#")), adbConnectionLost},
      {"OKAY, then silence", Answers("OKAY", true), adbServiceConflict},
      {"adb server: OKAY, then silence", AdbServer(Reply("OKAY", true)), adbTimeout},
      {"silent inside the answer", Answers("OKAY0100abc", true), adbServiceConflict},
      {"closes inside the answer", Answers("OKAY0100abc"), adbServiceConflict},
      {"adb server closes inside the answer", AdbServer(Reply("OKAY0100abc")), adbConnectionLost},
      {"bad length prefix", Answers("OKAYxyz!"), adbServiceConflict},
      {"neither OKAY nor FAIL", Answers("WHAT0000"), adbServiceConflict},
      {"adb server answers neither OKAY nor FAIL", AdbServer(Reply("WHAT0000")),
       adbConnectionLost},
      {"FAIL with a broken message", Answers("FAILzz"), adbServiceConflict},
      {"FAIL more than one", Answers("FAIL001dmore than one device/emulator"), adbMoreThanOneDevice},
  };
  const std::pair<const char*, std::function<void(uint16_t)>> calls[] = {
      {"devices", [](uint16_t Port) { TAdbClient(Port, "", Short()).ListDevices(); }},
      {"shell", [](uint16_t Port) { TAdbClient(Port, "", Short()).Shell({"getprop", "ro.serialno"}); }},
      {"forward", [](uint16_t Port) { TAdbClient(Port, "", Short()).Forward("16183", "26183"); }},
  };
  for (const Case& c : cases) {
    for (const auto& [callName, call] : calls) {
      LoopbackPeer peer(c.serve);
      auto start = Clock::now();
      EXPECT_EQ(CodeOf([&, &call = call] { call(peer.Port()); }), c.code) << c.name << ", " << callName;
      EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << c.name << ", " << callName;
    }
  }
}

TEST(AdbWireShell, OutputBeyondTheLimitIsRefused) {
  LoopbackPeer peer(Device([](int Fd) {
    std::string chunk(64 * 1024, 'x');
    for (size_t sent = 0; sent <= kMaxShellOutput; sent += chunk.size()) LoopbackPeer::Write(Fd, chunk);
  }));
  EXPECT_EQ(CodeOf([&] { TAdbClient(peer.Port(), "", Short()).Shell({"cat", "big"}); }), adbConnectionLost);
}

TEST(AdbWireSync, BrokenReceiveLeavesNoFile) {
  struct Case {
    const char* name;
    std::string answer;  // after the RECV request
    TAdbResultCode code;
  };
  const Case cases[] = {
      {"oversized frame", "DATA" + Le32(kSyncDataMax + 1) + std::string(100, 'x'), adbConnectionLost},
      {"closes mid-frame", "DATA" + Le32(1000) + std::string(10, 'x'), adbConnectionLost},
      {"unknown frame", "WHAT" + Le32(0), adbConnectionLost},
      {"device refuses", "FAIL" + Le32(9) + "no access", adbFailed},
  };
  for (const Case& c : cases) {
    qztest::TempDir dir;
    const std::string answer = c.answer;
    LoopbackPeer peer(Device([answer](int Fd) {
      LoopbackPeer::Read(Fd, 8 + std::string("/sdcard/a").size());
      LoopbackPeer::Write(Fd, answer);
    }));
    EXPECT_EQ(CodeOf([&] { TAdbClient(peer.Port(), "", Short()).Pull("sdcard/a", (dir / "a").string()); }), c.code)
        << c.name;
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << c.name;
  }
}

TEST(AdbWireSync, ARefusalInTheMiddleOfASendEndsThePush) {
  // As adbd does when it cannot create the file: FAIL at once, then it closes.
  LoopbackPeer peer(Device([](int Fd) {
    LoopbackPeer::Read(Fd, 8);
    LoopbackPeer::Write(Fd, "FAIL" + Le32(17) + "Permission denied");
  }));
  qztest::TempDir dir;
  qztest::WriteFile(dir / "big.bin", std::string(8 << 20, 'z'));
  auto start = Clock::now();
  EXPECT_EQ(CodeOf([&] { TAdbClient(peer.Port(), "", Short()).Push((dir / "big.bin").string(), "/sdcard/"); }),
            adbFailed);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
