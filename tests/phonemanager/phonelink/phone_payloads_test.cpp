// The XML parts of the phone link: the documents sent to the phone, and the answers read from it.
#include <gtest/gtest.h>

#include "phonelink/uPhoneData.h"
#include "phonelink/uPhonePayloads.h"

#include <QDomDocument>

#include <utility>
#include <vector>

using namespace phonemanager;

namespace {

using Children = std::vector<std::pair<QString, QString>>;

// One row of the Outgoing table: a document built by a payload function, the root tag it must
// have, and each child's tag and text in document order; Name becomes the test's suffix through
// the name generator below.
struct OutgoingCase {
  const char* Name;
  QByteArray Xml;
  const char* Root;
  Children Expected;
};

// Each OutgoingCase row runs DeclarationRootAndChildrenInOrder once.
class Outgoing : public ::testing::TestWithParam<OutgoingCase> {};

// Declaration as the companion app has always received it, then the root with its children in order;
// texts are escaped, so markup characters in a title survive.
TEST_P(Outgoing, DeclarationRootAndChildrenInOrder) {
  const QByteArray& xml = GetParam().Xml;
  // The declaration is compared as exact bytes, so a change in quoting or case fails here even
  // where a parser would still accept it.
  EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << xml.constData();
  QDomDocument doc;
  // setContent fails on bytes that are not well-formed, such as an unescaped "<" or "&" from a
  // title; the assertion stops the case because no root could be read.
  ASSERT_TRUE(doc.setContent(xml)) << xml.constData();
  const QDomElement root = doc.documentElement();
  EXPECT_EQ(root.tagName(), QString::fromLatin1(GetParam().Root));
  Children children;
  // Only element children are walked, taking text() of each, so names, order and texts are
  // compared but attributes are not.
  for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
    children.emplace_back(e.tagName(), e.text());
  EXPECT_EQ(children, GetParam().Expected);
}

// The first row puts "<A&B>" in the title to prove escaping; the second shows a negative Item
// written as "-3" and each bool flag written as "1" or "0"; a path with a space and a Chinese file
// name must pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Payloads, Outgoing,
    ::testing::Values(
        OutgoingCase{"set_ring",
                     SetRingXml(7, QStringLiteral("铃声 <A&B>"), true, false, true,
                                QStringLiteral("6183Helper/Ringtone/a b.mp3")),
                     "RingInfo",
                     {{"Item", "7"},
                      {"RingTitle", QStringLiteral("铃声 <A&B>")},
                      {"RingFlag", "1"},
                      {"NotiFlag", "0"},
                      {"AlarmFlag", "1"},
                      {"Path", "6183Helper/Ringtone/a b.mp3"}}},
        OutgoingCase{"set_ring_negative_item", SetRingXml(-3, "", false, true, false, "p"), "RingInfo",
                     {{"Item", "-3"}, {"RingTitle", ""}, {"RingFlag", "0"}, {"NotiFlag", "1"}, {"AlarmFlag", "0"}, {"Path", "p"}}},
        OutgoingCase{"set_wallpaper", SetWallpaperXml(12, QStringLiteral("6183Helper/Picture/壁纸.jpg")), "Wallpaper",
                     {{"Item", "12"}, {"FileName", QStringLiteral("6183Helper/Picture/壁纸.jpg")}}},
        OutgoingCase{"skin", SkinXml("#FF4AA5EC", "#FFA7A7A7", "#FF000000"), "Skin",
                     {{"dise", "#FF4AA5EC"}, {"nbk", "#FFA7A7A7"}, {"wbk", "#FF000000"}}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Hands ParseItemXml the whole array as pointer and length, the way an item's XML bytes are given;
// an empty QByteArray passes length 0.
QDomDocument Parse(const QByteArray& Xml) { return ParseItemXml(Xml.constData(), static_cast<uint32_t>(Xml.size())); }

// The root is AnyRoot, and the fields are still read, so LoadFromXml goes by child names whatever
// the root is called; the byte counts above 2^31 need 64-bit fields.
const QByteArray FullDeviceInfo =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><AnyRoot><Tyte>MI 2S</Tyte><CPU>Krait</CPU><RAM>2147483648</RAM>"
    "<Resolution>720*1280</Resolution><System>4.1.1</System><DeviceID>861234567890123</DeviceID>"
    "<ROMTotal>8589934592</ROMTotal><ROMUsed>3221225472</ROMUsed><SDCrad>外置卡</SDCrad></AnyRoot>";

TEST(LoadFromXml, ReadsEveryFactUnderTheAppsElementNames) {
  TPhoneData data;
  // Set beforehand: the document has no element for Serial, so it must survive, while Model must
  // be replaced by the Tyte text.
  data.Prop.Serial = QStringLiteral("0123456789ABCDEF");
  data.Prop.Model = QStringLiteral("picked model");
  data.LoadFromXml(Parse(FullDeviceInfo));
  EXPECT_EQ(data.Prop.Serial, QStringLiteral("0123456789ABCDEF")) << "the serial is the picked device's";
  EXPECT_EQ(data.Prop.Model, QStringLiteral("MI 2S"));
  EXPECT_EQ(data.Prop.CPU, QStringLiteral("Krait"));
  EXPECT_EQ(data.Prop.RAM, 2147483648);
  EXPECT_EQ(data.Prop.Resolution, QStringLiteral("720*1280"));
  EXPECT_EQ(data.Prop.System, QStringLiteral("4.1.1"));
  EXPECT_EQ(data.Prop.DeviceID, QStringLiteral("861234567890123"));
  EXPECT_EQ(data.Prop.ROMTotal, 8589934592);
  EXPECT_EQ(data.Prop.ROMUsed, 3221225472);
  EXPECT_EQ(data.Prop.SDCard, QStringLiteral("外置卡"));
}

// Missing elements clear what an earlier answer left; numbers that are not numbers read as 0.
TEST(LoadFromXml, MissingElementsClearEarlierValues) {
  TPhoneData data;
  data.LoadFromXml(Parse(FullDeviceInfo));
  // This answer lacks most elements and has a ROMTotal that is not a number; each missing string
  // must become empty and each missing or unreadable number 0, not the earlier value.
  data.LoadFromXml(Parse("<D><Tyte>X</Tyte><ROMTotal>lots</ROMTotal></D>"));
  EXPECT_EQ(data.Prop.Model, QStringLiteral("X"));
  EXPECT_EQ(data.Prop.SDCard, QString());
  EXPECT_EQ(data.Prop.RAM, 0);
  EXPECT_EQ(data.Prop.ROMTotal, 0);
}

// No document, an empty item or malformed XML leave the facts as they were.
TEST(LoadFromXml, NoRootChangesNothing) {
  TPhoneData data;
  data.LoadFromXml(Parse(FullDeviceInfo));
  // None of these inputs gives a root element: empty bytes, a cut element, and text with no
  // element; Model staying "MI 2S" shows nothing is cleared in that case.
  for (const QByteArray& xml : {QByteArray(), QByteArray("<D><Tyte>cut"), QByteArray("plain text")}) {
    data.LoadFromXml(Parse(xml));
    EXPECT_EQ(data.Prop.Model, QStringLiteral("MI 2S")) << xml.constData();
  }
  data.LoadFromXml(QDomDocument());
  EXPECT_EQ(data.Prop.RAM, 2147483648);
}

// The XML of an item is read from its exact bytes: the receive buffer holds more after it.
TEST(ParseItemXml, ReadsExactlyTheItemsBytes) {
  const QByteArray item = "<R><FileExist>1</FileExist><Item>7</Item></R>";
  // The 13 bytes after the item include NULs, so reading past the given length would make the XML
  // malformed.
  const QByteArray buffer = item + QByteArray("\x00\x00\x00\x01<garbage", 13);
  const QDomDocument doc = ParseItemXml(buffer.constData(), static_cast<uint32_t>(item.size()));
  TPhoneSetResult result;
  ASSERT_TRUE(ReadSetResult(doc, result));
  EXPECT_EQ(result.FileExist, QStringLiteral("1"));
  EXPECT_EQ(result.Item, 7);
  // A null pointer or a zero length gives a null document.
  EXPECT_TRUE(ParseItemXml(nullptr, 0).isNull());
  EXPECT_TRUE(ParseItemXml(buffer.constData(), 0).isNull());
  // Twenty bytes stop inside the first child's closing tag, so parsing fails and ReadSetResult
  // reports false.
  EXPECT_FALSE(ReadSetResult(ParseItemXml(buffer.constData(), 20), result));
}

TEST(ReadAppInfo, ReadsAnAppItem) {
  TPhoneAppInfo info;
  // VersionName "-1" is kept as text, while AppSize and VersionCode are read as numbers.
  ASSERT_TRUE(ReadAppInfo(Parse("<App><AppFlag>1</AppFlag><AppName>微信</AppName><AppDir>/data/app/com.tencent.mm-1.apk"
                                "</AppDir><AppSize>31457280</AppSize><PackageName>com.tencent.mm</PackageName>"
                                "<VersionName>-1</VersionName><VersionCode>300</VersionCode></App>"),
                          info));
  EXPECT_EQ(info.AppFlag, 1);
  EXPECT_EQ(info.AppName, QStringLiteral("微信"));
  EXPECT_EQ(info.AppDir, QStringLiteral("/data/app/com.tencent.mm-1.apk"));
  EXPECT_EQ(info.AppSize, 31457280);
  EXPECT_EQ(info.PackageName, QStringLiteral("com.tencent.mm"));
  EXPECT_EQ(info.VersionName, QStringLiteral("-1"));
  EXPECT_EQ(info.VersionCode, 300);

  TPhoneAppInfo sparse;
  // 9999999999 does not fit 32 bits, so AppFlag reads as 0; missing elements give empty strings,
  // and the call still succeeds because the root exists.
  ASSERT_TRUE(ReadAppInfo(Parse("<App><AppFlag>9999999999</AppFlag></App>"), sparse));
  EXPECT_EQ(sparse.AppFlag, 0) << "out of the 32-bit range";
  EXPECT_EQ(sparse.PackageName, QString());
  // A null document has no root, so ReadAppInfo returns false.
  EXPECT_FALSE(ReadAppInfo(QDomDocument(), sparse));
}

}  // namespace
