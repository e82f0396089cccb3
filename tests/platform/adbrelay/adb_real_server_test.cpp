// The layer against Debian's real adb server, started by StartServer on a free port and killed afterwards,
// and StartServer against a port that something else holds.

#include <cstdlib>

#include <gtest/gtest.h>

#include "AdbClient.h"
#include "AdbProgram.h"
#include "AdbRelay.h"
#include "DeviceList.h"
#include "LoopbackPeer.h"
#include "TestFiles.h"

namespace {

using namespace adbrelay;
using adbtest::LoopbackPeer;

class AdbRelayRealServer : public ::testing::Test {
 protected:
  void TearDown() override {
    if (m_Started) RunAdbProgram({"kill-server"}, 10000);
  }
  uint16_t m_Port = adbtest::FreeLoopbackPort();
  qztest::TScopedEnv m_AdbPort{"ANDROID_ADB_SERVER_PORT", std::to_string(m_Port)};
  bool m_Started = false;
};

TEST_F(AdbRelayRealServer, StartServerBringsUpTheAdbProgramsServer) {
  EXPECT_EQ(::StartServer(), adbSuccess);
  m_Started = true;
  EXPECT_GE(TAdbClient(m_Port, "").Version(), 31u);
  EXPECT_EQ(::StartServer(), adbSuccess);  // already answering: nothing to start

  TDeviceListBlock<TSimpleHandsetUnit> list;
  EXPECT_EQ(::Devices(list.First()), 0);
  // The real server's texts for a missing device map to "no device".
  char16_t value[128];
  EXPECT_EQ(::SetDeviceID(u""), adbSuccess);
  EXPECT_EQ(::GetProp(u"ro.product.model", value, 128), adbNoDevice);
  EXPECT_EQ(::SetDeviceID(u"NOSUCH"), adbSuccess);
  EXPECT_EQ(::GetProp(u"ro.product.model", value, 128), adbNoDevice);
  EXPECT_EQ(::SetDeviceID(u""), adbSuccess);
}

TEST_F(AdbRelayRealServer, APortHeldByAnotherProgramIsAServiceConflict) {
  LoopbackPeer web([](int Fd) {
    LoopbackPeer::Read(Fd, 16);
    LoopbackPeer::Write(Fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  });
  qztest::TScopedEnv webPort("ANDROID_ADB_SERVER_PORT", std::to_string(web.Port()));
  EXPECT_EQ(::StartServer(), adbServiceConflict);
  EXPECT_GE(web.Accepted(), 1);
}

TEST_F(AdbRelayRealServer, AnAdbProgramThatCannotRunIsReported) {
  const struct {
    const char* Program;
    int32_t Code;
  } kCases[] = {
      {"/nonexistent/adb", adbProgramFailed},
      {"/bin/false", adbProgramFailed},  // runs, fails, starts nothing
      {"/bin/true", adbNoServer},        // runs, claims success, starts nothing
  };
  for (const auto& c : kCases) {
    qztest::TScopedEnv adb("ADB", c.Program);
    EXPECT_EQ(::StartServer(), c.Code) << c.Program;
  }
  qztest::TScopedEnv adb("ADB", "/bin/true");
  qztest::TScopedEnv badPort("ANDROID_ADB_SERVER_PORT", "not-a-port");
  EXPECT_EQ(::StartServer(), adbBadArgument);
}

}  // namespace
