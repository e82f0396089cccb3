// TPhoneSocket against the fake companion app over loopback: the opening exchange, the phone's facts,
// a long app list with icons, ring-tone and wallpaper answers, the end of the link from either side,
// faults of the far end, and the release of the process-wide socket.
#include <gtest/gtest.h>

#include "FakeCompanion.h"
#include "QtTestSupport.h"
#include "ShellFolders.h"
#include "phonelink/uPhoneData.h"
#include "phonelink/uPhonePayloads.h"
#include "phonelink/uPhoneSocket.h"
#include "uConfig.h"
#include "uProcessObjects.h"

#include <QFile>
#include <QHostAddress>

#include <vector>

using namespace phonemanager;
using qztest::WaitUntil;

namespace {

struct TItem {
  uint8_t Action;
  int32_t Index;
  bool XmlNull;
  bool FileNull;
  QByteArray Xml;
  QByteArray File;
};

class PhoneLink : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Fake.Listen());
    Wire(m_Socket);
  }

  // What the main window does: ReceivePackages on data, and handlers that take what they keep.
  void Wire(TPhoneSocket& Socket) {
    QObject::connect(&Socket, &QIODevice::readyRead, &Socket, [&Socket] { Socket.ReceivePackages(); });
    Socket.OnPackageData = [this](const TPackageHeader& H, const TPackageDataHeader&, int32_t Index, TPackageItem& Item) {
      const bool noXml = Item.Xml().isNull();
      const bool noFile = Item.File().isNull();
      m_Items.push_back({H.Action, Index, noXml, noFile, Item.TakeXml(), Item.TakeFile()});
    };
    Socket.OnGetAppListBegin = [this](QObject*) { ++m_Begins; };
    Socket.OnGetAppListEnd = [this](QObject*) { m_EndsAfter.push_back(m_Items.size()); };
  }

  bool Connect(TPhoneSocket& Socket) {
    Socket.connectToHost(QHostAddress::LocalHost, m_Fake.Port());
    return WaitUntil([&] { return Socket.state() == QAbstractSocket::ConnectedState && m_Fake.HasClient(); });
  }

  // Connect, send the hello and wait for its answer, as the session does.
  void Greet(TPhoneSocket& Socket) {
    ASSERT_TRUE(Connect(Socket));
    const size_t before = m_Items.size();
    Socket.Action.Hello();
    ASSERT_TRUE(WaitUntil([&] { return m_Items.size() > before && m_Items.back().Action == paHello; }));
    Socket.Connected = true;
  }

  std::vector<TItem> ItemsOf(uint8_t Action) const {
    std::vector<TItem> items;
    for (const TItem& item : m_Items)
      if (item.Action == Action) items.push_back(item);
    return items;
  }

  fakecompanion::TFakeCompanion m_Fake;
  TPhoneSocket m_Socket;
  std::vector<TItem> m_Items;
  int m_Begins = 0;
  std::vector<size_t> m_EndsAfter;  // items seen when each OnGetAppListEnd fired
};

TEST_F(PhoneLink, HelloAndDeviceInfo) {
  Greet(m_Socket);
  ASSERT_EQ(m_Fake.Received().size(), 1);
  EXPECT_EQ(m_Fake.Received()[0].Raw, QByteArray("\x61\x83\x61\x83\x00\x01", 6));
  const TItem& hello = m_Items.back();
  EXPECT_EQ(hello.Index, 0);
  EXPECT_TRUE(hello.XmlNull);
  EXPECT_TRUE(hello.FileNull);

  m_Socket.SendPackage(paDeviceInfo);
  ASSERT_TRUE(WaitUntil([&] { return !ItemsOf(paDeviceInfo).empty(); }));
  EXPECT_EQ(m_Fake.Received()[1].Raw, QByteArray("\x61\x83\x61\x83\x00\x02", 6));
  const TItem info = ItemsOf(paDeviceInfo).front();
  EXPECT_EQ(info.Index, 1);
  TPhoneData data;
  data.Prop.Serial = QStringLiteral("serial-1");
  data.LoadFromXml(ParseItemXml(info.Xml.constData(), static_cast<uint32_t>(info.Xml.size())));
  EXPECT_EQ(data.Prop.Model, m_Fake.DeviceInfo.Tyte);
  EXPECT_EQ(data.Prop.SDCard, m_Fake.DeviceInfo.SDCrad);
  EXPECT_EQ(data.Prop.RAM, m_Fake.DeviceInfo.RAM);
  EXPECT_EQ(data.Prop.ROMUsed, m_Fake.DeviceInfo.ROMUsed);
  EXPECT_EQ(data.Prop.Serial, QStringLiteral("serial-1"));
}

// Several hundred items with icons up to 16 KiB, written by the phone in 1000-byte pieces.
TEST_F(PhoneLink, LongAppListWithIcons) {
  m_Fake.Apps = fakecompanion::SampleApps(400, 16 * 1024);
  m_Fake.ChunkSize = 1000;
  Greet(m_Socket);
  m_Socket.SendPackage(paAppList);
  EXPECT_EQ(m_Begins, 1) << "fired before the request is sent";
  ASSERT_TRUE(WaitUntil([&] { return !m_EndsAfter.empty(); }, 30000)) << m_Items.size() << " items";

  const std::vector<TItem> apps = ItemsOf(paAppList);
  ASSERT_EQ(apps.size(), 400u);
  for (int i = 0; i < 400; ++i) {
    TPhoneAppInfo info;
    ASSERT_TRUE(ReadAppInfo(ParseItemXml(apps[i].Xml.constData(), static_cast<uint32_t>(apps[i].Xml.size())), info));
    EXPECT_EQ(apps[i].Index, i + 1);
    EXPECT_EQ(info.PackageName, m_Fake.Apps[i].PackageName);
    EXPECT_EQ(info.AppName, m_Fake.Apps[i].AppName);
    EXPECT_EQ(info.AppFlag, m_Fake.Apps[i].AppFlag);
    EXPECT_EQ(apps[i].File, m_Fake.Apps[i].Icon) << "icon of item " << i + 1;
  }
  EXPECT_EQ(m_EndsAfter, std::vector<size_t>{m_Items.size()}) << "one end, after the last item";
  EXPECT_EQ(m_Socket.ItemIndex(), -1);
}

// An answer without items is delivered once with Index 0 and still ends the app list.
TEST_F(PhoneLink, EmptyAppListEnds) {
  Greet(m_Socket);
  m_Socket.SendPackage(paAppList);
  ASSERT_TRUE(WaitUntil([&] { return !m_EndsAfter.empty(); }));
  const std::vector<TItem> apps = ItemsOf(paAppList);
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].Index, 0);
  EXPECT_EQ(m_EndsAfter.size(), 1u);
}

// Requests with one XML item; the answers come late and echo the request ids.
TEST_F(PhoneLink, RingAndWallpaperAnswersEchoTheirItem) {
  m_Fake.AnswerDelayMs = 100;
  m_Fake.WallpaperFileExist = QStringLiteral("0");
  Greet(m_Socket);
  const QByteArray ring = SetRingXml(7, QStringLiteral("来电"), true, false, false, QStringLiteral("6183Helper/Ringtone/r.mp3"));
  m_Socket.SendPackage(paSetRing, {ring});
  m_Socket.SendPackage(paSetWallpaper, {SetWallpaperXml(8, QStringLiteral("6183Helper/Picture/p.jpg"))});
  ASSERT_TRUE(WaitUntil([&] { return ItemsOf(paSetWallpaper).size() == 1; }));

  const fakecompanion::TReceivedFrame& request = m_Fake.Received()[1];
  EXPECT_EQ(request.Action, paSetRing);
  EXPECT_EQ(request.Count, 1u);
  EXPECT_EQ(request.Raw.size(), 10 + 8 + ring.size());
  EXPECT_EQ(request.Files, QList<QByteArray>{QByteArray()});

  TPhoneSetResult result;
  const TItem ringAnswer = ItemsOf(paSetRing).at(0);
  ASSERT_TRUE(ReadSetResult(ParseItemXml(ringAnswer.Xml.constData(), static_cast<uint32_t>(ringAnswer.Xml.size())), result));
  EXPECT_EQ(result.Item, 7);
  EXPECT_EQ(result.FileExist, QStringLiteral("1"));
  const TItem wallpaperAnswer = ItemsOf(paSetWallpaper).at(0);
  ASSERT_TRUE(ReadSetResult(
      ParseItemXml(wallpaperAnswer.Xml.constData(), static_cast<uint32_t>(wallpaperAnswer.Xml.size())), result));
  EXPECT_EQ(result.Item, 8);
  EXPECT_EQ(result.FileExist, QStringLiteral("0"));
}

// The phone says bye; the session answers with TAction.Bye, which writes its 6 bytes and closes.
TEST_F(PhoneLink, ByeFromThePhoneAndTheAnswer) {
  Greet(m_Socket);
  m_Fake.SendBye();
  ASSERT_TRUE(WaitUntil([&] { return !ItemsOf(paBye).empty(); }));
  EXPECT_EQ(ItemsOf(paBye).front().Index, 0);

  m_Socket.Action.Bye();
  EXPECT_FALSE(m_Socket.Connected);
  ASSERT_TRUE(WaitUntil([&] { return m_Fake.CountReceived(paBye) == 1 && !m_Fake.HasClient(); }));
  EXPECT_EQ(m_Fake.Received().back().Raw, QByteArray("\x61\x83\x61\x83\x00\x00", 6));
  EXPECT_TRUE(WaitUntil([&] { return m_Socket.state() == QAbstractSocket::UnconnectedState; }));
}

// A link that drops in the middle of an app-list item still ends the app list; the next connection
// starts from an empty receive state.
TEST_F(PhoneLink, DroppedLinkInTheMiddleOfAnItem) {
  m_Fake.Apps = fakecompanion::SampleApps(5, 2000);
  m_Fake.DropAppListAfter = 2;
  Greet(m_Socket);
  m_Socket.SendPackage(paAppList);
  ASSERT_TRUE(WaitUntil([&] { return m_Socket.state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_EQ(ItemsOf(paAppList).size(), 2u);
  EXPECT_EQ(m_EndsAfter, std::vector<size_t>{m_Items.size()});
  EXPECT_EQ(m_Socket.ItemIndex(), -1);

  m_Fake.DropAppListAfter = -1;
  m_Items.clear();
  m_EndsAfter.clear();
  Greet(m_Socket);
  m_Socket.SendPackage(paAppList);
  ASSERT_TRUE(WaitUntil([&] { return !m_EndsAfter.empty(); }));
  const std::vector<TItem> apps = ItemsOf(paAppList);
  ASSERT_EQ(apps.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(apps[i].File, m_Fake.Apps[i].Icon);
}

// Answers with a wrong magic number are processed like any other.
TEST_F(PhoneLink, WrongMagicStillProcessed) {
  m_Fake.WrongMagic = true;
  Greet(m_Socket);
  m_Socket.SendPackage(paDeviceInfo);
  EXPECT_TRUE(WaitUntil([&] { return ItemsOf(paDeviceInfo).size() == 1; }));
}

// An item beyond the bound drops the link at once instead of being buffered.
TEST_F(PhoneLink, OversizedItemDropsTheLink) {
  Greet(m_Socket);
  // An app-list frame of one item whose XML alone is 64 MiB + 1 bytes long.
  m_Fake.SendRaw(QByteArray::fromHex("6183618300030000000104000001" "00000000"));
  ASSERT_TRUE(WaitUntil([&] { return m_Socket.state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_TRUE(ItemsOf(paAppList).empty());
  EXPECT_EQ(m_EndsAfter.size(), 1u) << "the cut app list ends";
}

TEST_F(PhoneLink, SendingWithoutConnectionThrowsAndFiresNothing) {
  EXPECT_THROW(m_Socket.SendPackage(paHello), EPhoneSocketError);
  EXPECT_THROW(m_Socket.SendPackage(paAppList), EPhoneSocketError);
  EXPECT_EQ(m_Begins, 0);
}

// The owner releases the process-wide objects: the socket is closed without paBye, nothing is saved,
// and an accessor afterwards gives a fresh object.
TEST_F(PhoneLink, OwnerClosesTheProcessWideSocketWithoutBye) {
  qz::TShellFolders::ClearCache();
  {
    TPhoneManagerObjects objects;
    Wire(PhoneSocket());
    Greet(PhoneSocket());
    PhoneData().Prop.Model = QStringLiteral("kept until the end");
    Config().SetSkin(QStringLiteral("Skins/Red.vgstyle"));
  }
  EXPECT_TRUE(WaitUntil([&] { return !m_Fake.HasClient(); }));
  EXPECT_EQ(m_Fake.CountReceived(paBye), 0);
  EXPECT_FALSE(QFile::exists(qz::TShellFolders::DataPath() + QStringLiteral("Config.xml")));
  EXPECT_EQ(PhoneSocket().state(), QAbstractSocket::UnconnectedState);
  EXPECT_FALSE(PhoneSocket().Connected);
  EXPECT_EQ(PhoneData().Prop.Model, QString());
  ReleasePhoneSocket();
  ReleasePhoneData();
  qz::TShellFolders::ClearCache();
}

}  // namespace
