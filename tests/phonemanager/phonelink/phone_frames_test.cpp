// The phone link's frames: what the phone manager puts on the wire, and how received bytes, cut
// anywhere, become items.
#include <gtest/gtest.h>

#include "FakeCompanion.h"
#include "phonelink/uPhoneFrames.h"
#include "phonelink/uPhonePayloads.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace phonemanager;

namespace {

std::string Bytes(const QByteArray& Data) { return Data.toStdString(); }

QByteArray BE32(uint32_t Value) {
  const char bytes[4] = {char(Value >> 24), char(Value >> 16), char(Value >> 8), char(Value)};
  return QByteArray(bytes, 4);
}

// ---- sending ----

TEST(EncodeFrame, FramesWithoutItemsAreSixBytes) {
  EXPECT_EQ(Bytes(EncodeFrame(paHello)), std::string("\x61\x83\x61\x83\x00\x01", 6));
  EXPECT_EQ(Bytes(EncodeFrame(paBye)), std::string("\x61\x83\x61\x83\x00\x00", 6));
  EXPECT_EQ(Bytes(EncodeFrame(paAppList)), std::string("\x61\x83\x61\x83\x00\x03", 6));
}

TEST(EncodeFrame, SetRingIsHeaderDataHeaderAndXml) {
  const QByteArray xml = SetRingXml(7, QStringLiteral("铃声"), true, false, true, QStringLiteral("6183Helper/Ringtone/a.mp3"));
  const QByteArray frame = EncodeFrame(paSetRing, {xml});
  ASSERT_EQ(frame.size(), 10 + 8 + xml.size());
  EXPECT_EQ(Bytes(frame.left(10)), std::string("\x61\x83\x61\x83\x00\x06\x00\x00\x00\x01", 10));
  EXPECT_EQ(frame.mid(10, 8), BE32(static_cast<uint32_t>(xml.size())) + BE32(0));
  EXPECT_EQ(frame.mid(18), xml);
}

TEST(EncodeFrame, ItemsPairXmlWithFilesAndEmptyEntriesCountAsAbsent) {
  const QByteArray frame = EncodeFrame(paSkin, {"ab", ""}, {"", "xyz"});
  EXPECT_EQ(Bytes(frame), std::string("\x61\x83\x61\x83\x00\x65\x00\x00\x00\x02"
                                      "\x00\x00\x00\x02\x00\x00\x00\x00"
                                      "ab"
                                      "\x00\x00\x00\x00\x00\x00\x00\x03"
                                      "xyz",
                                      10 + 8 + 2 + 8 + 3));
  EXPECT_THROW(EncodeFrame(paSkin, {"a", "b"}, {"only one"}), EFrameError);
}

// ---- receiving ----

// Writes every event as one line: action, index, lengths, XML and file bytes ("-" for null).
struct Recorder {
  std::vector<std::string> Log;

  static std::string Line(uint8_t Action, int32_t Index, uint32_t XmlLength, uint32_t FileLength, const char* Xml,
                          const char* File) {
    return "a" + std::to_string(Action) + " #" + std::to_string(Index) + " " + std::to_string(XmlLength) + "/" +
           std::to_string(FileLength) + " x:" + (Xml ? std::string(Xml, XmlLength) : "-") +
           " f:" + (File ? std::string(File, FileLength) : "-");
  }

  void Attach(TFrameParser& Parser) {
    Parser.OnPackageData = [this](const TPackageHeader& Header, const TPackageDataHeader& Data, int32_t Index,
                                  TPackageItem& Item) {
      EXPECT_EQ(Item.Xml().size(), Data.XmlLength);
      EXPECT_EQ(Item.File().size(), Data.FileLength);
      Log.push_back(Line(Header.Action, Index, Data.XmlLength, Data.FileLength, Item.Xml().data(), Item.File().data()));
    };
    Parser.OnGetAppListEnd = [this] { Log.push_back("end"); };
  }
};

struct FrameSpec {
  uint8_t Action;
  QList<QByteArray> Xml;
  QList<QByteArray> Files;
};

QByteArray Encode(const std::vector<FrameSpec>& Frames) {
  QByteArray stream;
  for (const FrameSpec& frame : Frames) stream += fakecompanion::EncodeAnswer(frame.Action, frame.Xml, frame.Files);
  return stream;
}

// The events the frames must give, worked out from their description.
std::vector<std::string> Expected(const std::vector<FrameSpec>& Frames) {
  std::vector<std::string> log;
  for (const FrameSpec& frame : Frames) {
    if (frame.Xml.isEmpty()) log.push_back(Recorder::Line(frame.Action, 0, 0, 0, nullptr, nullptr));
    for (qsizetype i = 0; i < frame.Xml.size(); ++i) {
      const QByteArray& xml = frame.Xml[i];
      const QByteArray& file = frame.Files[i];
      log.push_back(Recorder::Line(frame.Action, static_cast<int32_t>(i + 1), xml.size(), file.size(),
                                   xml.isEmpty() ? nullptr : xml.constData(), file.isEmpty() ? nullptr : file.constData()));
    }
    if (frame.Action == paAppList) log.push_back("end");
  }
  return log;
}

QByteArray Icon(int Size, char Seed) {
  QByteArray icon(Size, '\0');
  for (int i = 0; i < Size; ++i) icon[i] = static_cast<char>(Seed + i * 7);
  return icon;
}

// A session's worth of answers, with the odd cases: a Count 0 frame, an app list with an item without
// XML and one without icon, an empty app list, an item with both lengths 0, an unknown action.
const std::vector<FrameSpec>& SampleStream() {
  static const std::vector<FrameSpec> frames = {
      {paHello, {}, {}},
      {paDeviceInfo, {"<?xml version=\"1.0\"?><D><Tyte>X1</Tyte><SDCrad>sd</SDCrad></D>"}, {""}},
      {paAppList, {"<App><AppName>一</AppName></App>", "", "<App><AppName>three</AppName></App>"}, {Icon(300, 1), Icon(5, 9), ""}},
      {paAppList, {}, {}},
      {paSetRing, {"<R><FileExist>1</FileExist><Item>7</Item></R>"}, {""}},
      {paSetWallpaper, {""}, {""}},
      {paSkin, {"<S/>"}, {Icon(20, 3)}},
  };
  return frames;
}

using Chunker = std::function<std::vector<size_t>(size_t Total)>;

struct ChunkCase {
  const char* Name;
  Chunker Sizes;
};

Chunker Fixed(size_t Size) {
  return [Size](size_t Total) { return std::vector<size_t>((Total + Size - 1) / Size, Size); };
}

Chunker Random(uint32_t Seed) {
  return [Seed](size_t Total) {
    std::mt19937 gen(Seed);
    std::uniform_int_distribution<size_t> size(1, 64);
    std::vector<size_t> sizes;
    for (size_t fed = 0; fed < Total;) fed += sizes.emplace_back(size(gen));
    return sizes;
  };
}

// Where the parts of the sample stream end: each frame header, data header, XML part and item.
struct PartEnds {
  std::vector<size_t> FrameHeaders, DataHeaders, Xml, Items;
};

PartEnds SampleParts() {
  PartEnds ends;
  size_t at = 0;
  for (const FrameSpec& frame : SampleStream()) {
    ends.FrameHeaders.push_back(at += PackageHeaderSize);
    for (qsizetype i = 0; i < frame.Xml.size(); ++i) {
      ends.DataHeaders.push_back(at += PackageDataHeaderSize);
      ends.Xml.push_back(at += frame.Xml[i].size());
      ends.Items.push_back(at += frame.Files[i].size());
    }
  }
  return ends;
}

// Cuts the sample stream at the offsets that Cuts picks from its parts; an offset given twice makes an
// empty piece.
Chunker CutAt(std::function<std::vector<size_t>(const PartEnds&)> Cuts) {
  return [Cuts](size_t Total) {
    std::vector<size_t> offsets = Cuts(SampleParts());
    std::sort(offsets.begin(), offsets.end());
    offsets.push_back(Total);
    std::vector<size_t> sizes;
    size_t from = 0;
    for (const size_t to : offsets) {
      sizes.push_back(to - from);
      from = to;
    }
    return sizes;
  };
}

std::vector<size_t> Joined(std::initializer_list<std::vector<size_t>> Lists) {
  std::vector<size_t> all;
  for (const std::vector<size_t>& list : Lists) all.insert(all.end(), list.begin(), list.end());
  return all;
}

// Every piece ends exactly where a frame header or an item ends.
std::vector<size_t> AtItemBoundaries(const PartEnds& Ends) { return Joined({Ends.FrameHeaders, Ends.Items}); }

// Data headers come alone, XML and file apart; a part of length 0 gives an empty piece.
std::vector<size_t> AtEveryPart(const PartEnds& Ends) {
  return Joined({Ends.FrameHeaders, Ends.DataHeaders, Ends.Xml, Ends.Items});
}

// Every header comes in three pieces, and the rest of its item whole with the last one.
std::vector<size_t> HeadersInPieces(const PartEnds& Ends) {
  std::vector<size_t> cuts;
  for (const size_t end : Ends.FrameHeaders) cuts.insert(cuts.end(), {end - 7, end - 3});
  for (const size_t end : Ends.DataHeaders) cuts.insert(cuts.end(), {end - 5, end - 1});
  return cuts;
}

// Every item is cut in the middle of its XML and file bytes: an item with one part empty is put together
// from pieces of the other, and the piece that ends an item holds more than that item's length.
std::vector<size_t> ItemsInHalves(const PartEnds& Ends) {
  std::vector<size_t> cuts;
  for (size_t i = 0; i < Ends.Items.size(); ++i) cuts.push_back((Ends.DataHeaders[i] + Ends.Items[i]) / 2);
  return cuts;
}

class Chunking : public ::testing::TestWithParam<ChunkCase> {};

// Items come whole and in order however the bytes are cut, and nothing is left over.
TEST_P(Chunking, DeliversEveryItemWholeAndInOrder) {
  const QByteArray stream = Encode(SampleStream());
  TFrameParser parser;
  Recorder recorder;
  recorder.Attach(parser);
  size_t offset = 0;
  for (size_t size : GetParam().Sizes(stream.size())) {
    size = std::min(size, static_cast<size_t>(stream.size()) - offset);
    ASSERT_EQ(parser.Feed(stream.constData() + offset, size), TFrameParser::TFeedResult::Ok);
    offset += size;
  }
  EXPECT_EQ(recorder.Log, Expected(SampleStream()));
  EXPECT_EQ(parser.Buffered(), 0u);
  EXPECT_EQ(parser.ItemIndex(), -1);
  EXPECT_EQ(parser.Header().Action, 0);
}

// What a handler keeps is the same however the bytes are cut, and it costs one copy of each byte: an
// item that lay whole in one Feed is copied out of the caller's bytes, one that came in pieces is taken
// over in the buffer it was put together in.
TEST_P(Chunking, HandlersKeepTheSameBytesWithOneCopy) {
  const QByteArray stream = Encode(SampleStream());
  const auto inStream = [&](QByteArrayView Part) {
    return Part.data() >= stream.constData() && Part.data() < stream.constData() + stream.size();
  };
  TFrameParser parser;
  std::vector<std::pair<QByteArray, QByteArray>> kept;
  parser.OnPackageData = [&](const TPackageHeader&, const TPackageDataHeader&, int32_t, TPackageItem& Item) {
    const QByteArrayView xml = Item.Xml();
    const QByteArrayView file = Item.File();
    const QByteArray takenXml = Item.TakeXml();
    const QByteArray takenFile = Item.TakeFile();
    for (const auto& [view, taken] : {std::pair{xml, &takenXml}, std::pair{file, &takenFile}}) {
      if (view.isNull()) {
        EXPECT_TRUE(taken->isNull());
      } else if (inStream(view)) {
        EXPECT_NE(taken->constData(), view.data()) << "an item that lay whole is copied";
      } else {
        EXPECT_EQ(taken->constData(), view.data()) << "an item put together from pieces is not copied again";
        EXPECT_EQ(taken->capacity(), taken->size()) << "allocated once at the item's size";
      }
    }
    EXPECT_TRUE(Item.Xml().isNull() && Item.File().isNull() && Item.TakeFile().isNull()) << "taken once";
    kept.emplace_back(takenXml, takenFile);
  };
  size_t offset = 0;
  for (size_t size : GetParam().Sizes(stream.size())) {
    size = std::min(size, static_cast<size_t>(stream.size()) - offset);
    parser.Feed(stream.constData() + offset, size);
    offset += size;
  }
  std::vector<std::pair<QByteArray, QByteArray>> expected;
  for (const FrameSpec& frame : SampleStream()) {
    if (frame.Xml.isEmpty()) expected.emplace_back();
    for (qsizetype i = 0; i < frame.Xml.size(); ++i) expected.emplace_back(frame.Xml[i], frame.Files[i]);
  }
  EXPECT_EQ(kept, expected);
}

INSTANTIATE_TEST_SUITE_P(Cuts, Chunking,
                         ::testing::Values(ChunkCase{"whole", [](size_t t) { return std::vector<size_t>{t}; }},
                                           ChunkCase{"byte_by_byte", Fixed(1)}, ChunkCase{"by_7", Fixed(7)},
                                           ChunkCase{"by_10", Fixed(10)}, ChunkCase{"by_4096", Fixed(4096)},
                                           ChunkCase{"random_1", Random(1)}, ChunkCase{"random_2", Random(2)},
                                           ChunkCase{"random_3", Random(3)}, ChunkCase{"random_4", Random(4)},
                                           ChunkCase{"at_item_boundaries", CutAt(AtItemBoundaries)},
                                           ChunkCase{"at_every_part", CutAt(AtEveryPart)},
                                           ChunkCase{"headers_in_pieces", CutAt(HeadersInPieces)},
                                           ChunkCase{"items_in_halves", CutAt(ItemsInHalves)}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The Part's own example: an app list of three items fires Index 1, 2, 3 and then the end once; a
// Count 0 frame fires once with Index 0, a zero data header and null pointers.
TEST(FrameParser, AppListOfThreeAndCountZero) {
  const std::string stream = std::string("\x61\x83\x61\x83\x00\x03\x00\x00\x00\x03", 10) +
                             std::string("\x00\x00\x00\x01\x00\x00\x00\x02" "aIJ", 11) +
                             std::string("\x00\x00\x00\x00\x00\x00\x00\x01" "K", 9) +
                             std::string("\x00\x00\x00\x01\x00\x00\x00\x00" "b", 9) +
                             std::string("\x61\x83\x61\x83\x00\x01\x00\x00\x00\x00", 10);
  TFrameParser parser;
  Recorder recorder;
  recorder.Attach(parser);
  parser.Feed(stream.data(), stream.size());
  EXPECT_EQ(recorder.Log, (std::vector<std::string>{"a3 #1 1/2 x:a f:IJ", "a3 #2 0/1 x:- f:K", "a3 #3 1/0 x:b f:-", "end",
                                                   "a1 #0 0/0 x:- f:-"}));
}

// No event sees part of an item: until its last byte arrives, nothing fires.
TEST(FrameParser, ItemWaitsForItsLastByte) {
  const QByteArray frame = fakecompanion::EncodeAnswer(paDeviceInfo, {"<D/>"}, {"icon"});
  TFrameParser parser;
  Recorder recorder;
  recorder.Attach(parser);
  parser.Feed(frame.constData(), frame.size() - 1);
  EXPECT_TRUE(recorder.Log.empty());
  EXPECT_EQ(parser.ItemIndex(), 0);
  parser.Feed(frame.constData() + frame.size() - 1, 1);
  EXPECT_EQ(recorder.Log, (std::vector<std::string>{"a2 #1 4/4 x:<D/> f:icon"}));
}

struct LengthCase {
  const char* Name;
  uint32_t XmlLength;
  uint32_t FileLength;
};

class HugeLengths : public ::testing::TestWithParam<LengthCase> {};

// Lengths are added in 64 bits (no wrap-around) and an item beyond the bound is refused at once, with
// nothing buffered; the parser stays refused until it is reset.
TEST_P(HugeLengths, AreRefusedWithoutWrapping) {
  QByteArray stream = fakecompanion::EncodeAnswer(paAppList, {}, {}).left(6);
  stream += BE32(1) + BE32(GetParam().XmlLength) + BE32(GetParam().FileLength) + QByteArray(64, 'x');
  TFrameParser parser;
  Recorder recorder;
  recorder.Attach(parser);
  EXPECT_EQ(parser.Feed(stream.constData(), stream.size()), TFrameParser::TFeedResult::ItemTooLong);
  EXPECT_EQ(parser.Feed("more", 4), TFrameParser::TFeedResult::ItemTooLong);
  EXPECT_TRUE(recorder.Log.empty());

  parser.EndOfLink();
  EXPECT_EQ(recorder.Log, (std::vector<std::string>{"end"})) << "the cut app list still ends";
  const QByteArray hello = fakecompanion::EncodeAnswer(paHello, {}, {});
  EXPECT_EQ(parser.Feed(hello.constData(), hello.size()), TFrameParser::TFeedResult::Ok);
  EXPECT_EQ(recorder.Log.back(), "a1 #0 0/0 x:- f:-");
}

constexpr uint32_t Bound = static_cast<uint32_t>(TFrameParser::MaxItemLength);

INSTANTIATE_TEST_SUITE_P(Table, HugeLengths,
                         ::testing::Values(LengthCase{"both_max", 0xFFFFFFFFu, 0xFFFFFFFFu},
                                           LengthCase{"sum_wraps_to_8", 0xFFFFFFF8u, 0x10u},
                                           LengthCase{"xml_over_bound", Bound + 1, 0},
                                           LengthCase{"file_over_bound", 0, Bound + 1},
                                           LengthCase{"sum_over_bound", Bound, 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

// An item of exactly the bound is accepted and waits for its bytes.
TEST(FrameParser, ItemOfExactlyTheBoundWaits) {
  const QByteArray head = fakecompanion::EncodeAnswer(paAppList, {}, {}).left(6) + BE32(1) + BE32(0) + BE32(Bound);
  TFrameParser parser;
  EXPECT_EQ(parser.Feed(head.constData(), head.size()), TFrameParser::TFeedResult::Ok);
  EXPECT_EQ(parser.ItemIndex(), 0);
}

// An item of exactly the bound, XML and file, is put together from 4 KiB pieces and comes whole with its
// last byte.
TEST(FrameParser, ItemOfExactlyTheBoundComesWholeFromPieces) {
  const QByteArray xml = "<A/>";
  QByteArray file(Bound - xml.size(), '\0');
  for (qsizetype i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7 + (i >> 16));
  const QByteArray stream = fakecompanion::EncodeAnswer(paAppList, {xml}, {file});
  file = QByteArray();
  const char* fileInStream = stream.constData() + PackageHeaderSize + PackageDataHeaderSize + xml.size();
  TFrameParser parser;
  std::vector<std::string> log;
  parser.OnPackageData = [&](const TPackageHeader&, const TPackageDataHeader& D, int32_t I, TPackageItem& Item) {
    const char* X = Item.Xml().data();
    const char* F = Item.File().data();
    const bool same = X && F && std::string(X, D.XmlLength) == "<A/>" &&
                      std::memcmp(F, fileInStream, D.FileLength) == 0;
    log.push_back(std::to_string(I) + " " + std::to_string(D.XmlLength) + "/" + std::to_string(D.FileLength) +
                  (same ? " same" : " differs"));
  };
  parser.OnGetAppListEnd = [&] { log.push_back("end"); };
  const size_t last = static_cast<size_t>(stream.size()) - 1;
  for (size_t at = 0; at < last; at += 4096)
    ASSERT_EQ(parser.Feed(stream.constData() + at, std::min<size_t>(4096, last - at)), TFrameParser::TFeedResult::Ok);
  EXPECT_TRUE(log.empty());
  parser.Feed(stream.constData() + last, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"1 4/" + std::to_string(Bound - 4) + " same", "end"}));
  EXPECT_EQ(parser.Buffered(), 0u);
}

QStringList g_Messages;
void Capture(QtMsgType, const QMessageLogContext&, const QString& Message) { g_Messages.append(Message); }

// A wrong magic number is said once per link, and the frames are processed all the same.
TEST(FrameParser, WrongMagicIsLoggedOnceAndProcessed) {
  const QByteArray bad = fakecompanion::EncodeAnswer(paHello, {}, {}, 0x12345678u);
  QByteArray reserved = fakecompanion::EncodeAnswer(paHello, {}, {});
  reserved[4] = 9;
  TFrameParser parser;
  Recorder recorder;
  recorder.Attach(parser);
  g_Messages.clear();
  const QtMessageHandler previous = qInstallMessageHandler(Capture);
  parser.Feed(bad.constData(), bad.size());
  parser.Feed(bad.constData(), bad.size());
  parser.Feed(reserved.constData(), reserved.size());
  parser.Reset();
  parser.Feed(bad.constData(), bad.size());
  qInstallMessageHandler(previous);
  EXPECT_EQ(recorder.Log.size(), 4u);
  ASSERT_EQ(g_Messages.size(), 2) << g_Messages.join('\n').toStdString();
  EXPECT_TRUE(g_Messages[0].contains(QStringLiteral("0x12345678"))) << g_Messages[0].toStdString();
}

// The link ends: a cut app-list answer still ends, other frames end silently, and the next bytes are
// read from a fresh start.
TEST(FrameParser, EndOfLinkEndsACutAppListAndStartsAfresh) {
  const QByteArray appList = fakecompanion::EncodeAnswer(paAppList, {"a", "b"}, {"", ""});
  const QByteArray info = fakecompanion::EncodeAnswer(paDeviceInfo, {"<D/>"}, {""});
  const QByteArray hello = fakecompanion::EncodeAnswer(paHello, {}, {});
  TFrameParser parser;
  Recorder recorder;
  recorder.Attach(parser);

  parser.Feed(appList.constData(), appList.size() - 3);  // item 1 whole, item 2 cut
  parser.EndOfLink();
  EXPECT_EQ(recorder.Log, (std::vector<std::string>{"a3 #1 1/0 x:a f:-", "end"}));
  EXPECT_EQ(parser.ItemIndex(), -1);
  EXPECT_EQ(parser.Buffered(), 0u);

  parser.Feed(info.constData(), info.size() - 1);
  parser.EndOfLink();
  parser.Feed(hello.constData(), 5);  // half a header, then the link ends between frames
  parser.EndOfLink();
  parser.Feed(hello.constData(), hello.size());
  EXPECT_EQ(recorder.Log, (std::vector<std::string>{"a3 #1 1/0 x:a f:-", "end", "a1 #0 0/0 x:- f:-"}));
}

// A handler that closes the link (and so resets the parser) stops the delivery of everything received
// before; bytes of a new connection fed from inside the handler are delivered after it returns.
TEST(FrameParser, ResetInsideAHandler) {
  const QByteArray twoFrames = fakecompanion::EncodeAnswer(paAppList, {"a", "b"}, {"", ""}) +
                               fakecompanion::EncodeAnswer(paHello, {}, {});
  const QByteArray next = fakecompanion::EncodeAnswer(paDeviceInfo, {"<N/>"}, {""});
  TFrameParser parser;
  Recorder recorder;
  recorder.Attach(parser);
  auto log = parser.OnPackageData;
  parser.OnPackageData = [&](const TPackageHeader& H, const TPackageDataHeader& D, int32_t I, TPackageItem& Item) {
    log(H, D, I, Item);
    if (H.Action == paAppList && I == 1) {
      parser.EndOfLink();
      parser.Feed(next.constData(), next.size());
    }
  };
  parser.Feed(twoFrames.constData(), twoFrames.size());
  EXPECT_EQ(recorder.Log, (std::vector<std::string>{"a3 #1 1/0 x:a f:-", "end", "a2 #1 4/0 x:<N/> f:-"}));
  EXPECT_EQ(parser.Buffered(), 0u);
}

// A handler that closes the link may still take the item it was handed: the buffers it was put together
// in are the handler's until it returns (the sanitizer build would report a use after free otherwise).
TEST(FrameParser, PiecedItemCanBeTakenAfterAResetInsideItsHandler) {
  const QByteArray frame = fakecompanion::EncodeAnswer(paAppList, {"<App/>"}, {Icon(5000, 2)});
  TFrameParser parser;
  QByteArray xml, file;
  parser.OnPackageData = [&](const TPackageHeader&, const TPackageDataHeader&, int32_t, TPackageItem& Item) {
    parser.EndOfLink();
    xml = Item.TakeXml();
    file = Item.TakeFile();
  };
  for (qsizetype at = 0; at < frame.size(); at += 1000) parser.Feed(frame.constData() + at, std::min<qsizetype>(1000, frame.size() - at));
  EXPECT_EQ(xml, "<App/>");
  EXPECT_EQ(file, Icon(5000, 2));
  EXPECT_EQ(parser.Buffered(), 0u);
}

// Bytes fed from inside a handler wait until it returns, so the handler's pointers stay valid (the
// sanitizer build would report a use after free otherwise).
TEST(FrameParser, FeedInsideAHandlerKeepsTheCurrentItemValid) {
  const QByteArray first = fakecompanion::EncodeAnswer(paAppList, {"first"}, {Icon(64, 5)});
  const QByteArray second = fakecompanion::EncodeAnswer(paSkin, {QByteArray(100000, 'z')}, {""});
  TFrameParser parser;
  std::vector<std::string> seen;
  parser.OnPackageData = [&](const TPackageHeader& H, const TPackageDataHeader&, int32_t, TPackageItem& Item) {
    if (H.Action == paAppList) parser.Feed(second.constData(), second.size());
    seen.push_back(Item.Xml().toByteArray().toStdString() + Item.File().toByteArray().toStdString());
  };
  parser.Feed(first.constData(), first.size());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "first" + Icon(64, 5).toStdString());
  EXPECT_EQ(seen[1], std::string(100000, 'z'));
}

}  // namespace
