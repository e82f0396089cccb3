// The preview player's calls into its audio backend, recorded, and overlapping requests from threads.
#include <gtest/gtest.h>

#include "uMusicPlayer.h"
#include "uMusicRequests.h"

#include <QStringList>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace phonemanager;

namespace {

// Records every call as text; openers hand out 1, 2, 3, ... Streams named in Playing play until freed.
class TRecordingBackend : public IMusicBackend {
 public:
  QStringList Calls;
  std::set<THandle> Playing;
  std::map<THandle, QString> Sources;  // the opener call that made each handle
  bool AacOpens = true;
  bool GeneralOpens = true;
  bool FreeRefused = false;
  std::function<void()> AtStart, AtEnd;
  // When set, the URL openers wait for Release before they return (the address that opens slowly).
  bool HoldURLs = false;

  void Release() {
    std::lock_guard lock(m_Mutex);
    m_Released = true;
    m_Wake.notify_all();
  }
  // Waits (bounded) until an opener is held.
  bool WaitHeld() {
    std::unique_lock lock(m_Mutex);
    return m_Wake.wait_for(lock, std::chrono::seconds(10), [this] { return m_Held > 0; });
  }

  THandle AacCreateFile(const QString& FileName) override { return Open("AacCreateFile " + FileName, AacOpens); }
  THandle AacCreateURL(const QByteArray& Url) override { return Open("AacCreateURL " + QString::fromLatin1(Url), AacOpens, true); }
  THandle CreateFile(const QString& FileName) override { return Open("CreateFile " + FileName, GeneralOpens); }
  THandle CreateURL(const QByteArray& Url) override { return Open("CreateURL " + QString::fromLatin1(Url), GeneralOpens, true); }
  void SetLoop(THandle Stream, bool Loop) override { Note(QStringLiteral("SetLoop %1 %2").arg(Stream).arg(Loop)); }
  void SetSyncs(THandle Stream, std::function<void()> Start, std::function<void()> End) override {
    Note(QStringLiteral("SetSyncs %1").arg(Stream));
    AtStart = std::move(Start);
    AtEnd = std::move(End);
  }
  bool Play(THandle Stream) override {
    Note(QStringLiteral("Play %1").arg(Stream));
    std::lock_guard lock(m_Mutex);
    Playing.insert(Stream);
    return true;
  }
  bool IsActive(THandle Stream) override {
    Note(QStringLiteral("IsActive %1").arg(Stream));
    std::lock_guard lock(m_Mutex);
    return Playing.count(Stream) > 0;
  }
  bool Free(THandle Stream) override {
    Note(QStringLiteral("Free %1").arg(Stream));
    std::lock_guard lock(m_Mutex);
    if (FreeRefused || !m_Open.count(Stream)) return false;
    m_Open.erase(Stream);
    Playing.erase(Stream);
    return true;
  }

 private:
  void Note(const QString& Call) {
    std::lock_guard lock(m_Mutex);
    Calls << Call;
  }
  THandle Open(const QString& Call, bool Opens, bool Url = false) {
    Note(Call);
    std::unique_lock lock(m_Mutex);
    if (Url && HoldURLs && !m_Released) {
      ++m_Held;
      m_Wake.notify_all();
      m_Wake.wait_for(lock, std::chrono::seconds(10), [this] { return m_Released; });
    }
    if (!Opens) return 0;
    const THandle handle = ++m_Last;
    m_Open.insert(handle);
    Sources[handle] = Call;
    return handle;
  }

  std::mutex m_Mutex;
  std::condition_variable m_Wake;
  bool m_Released = false;
  int m_Held = 0;
  THandle m_Last = 0;
  std::set<THandle> m_Open;
};

class MusicPlayerFixture : public ::testing::Test {
 protected:
  MusicPlayerFixture() {
    auto backend = std::make_unique<TRecordingBackend>();
    Backend = backend.get();
    Player = std::make_unique<TMusicPlayer>(std::move(backend));
  }
  TRecordingBackend* Backend;
  std::unique_ptr<TMusicPlayer> Player;
};

struct TOpenCase {
  const char* Name;
  bool Url;
  const char* Source;
  bool AacOpens;
  QStringList Calls;  // after the "Free 0" of the stop that starts every play
};

const QStringList kPlayTail = {"SetLoop 1 0", "SetSyncs 1", "Play 1"};

const TOpenCase kOpenCases[] = {
    {"AacFileFallsBack", false, "/r/Ring.AAC", false,
     QStringList{"AacCreateFile /r/Ring.AAC", "CreateFile /r/Ring.AAC"} + kPlayTail},
    {"AacFile", false, "/r/ring.aac", true, QStringList{"AacCreateFile /r/ring.aac"} + kPlayTail},
    {"Mp3File", false, "/r/ring.mp3", true, QStringList{"CreateFile /r/ring.mp3"} + kPlayTail},
    {"AacAddress", true, "http://h/a/Ring.Aac", true, QStringList{"AacCreateURL http://h/a/Ring.Aac"} + kPlayTail},
    {"AacAddressWithQuery", true, "https://h/ring.aac?v=2", true, QStringList{"CreateURL https://h/ring.aac?v=2"} + kPlayTail},
    {"DotOnlyInHost", true, "http://h.aac/ring", true, QStringList{"CreateURL http://h.aac/ring"} + kPlayTail},
    {"OtherScheme", true, "ftp://h/ring.mp3", true, {}},
    {"FileScheme", true, "file:///etc/ring.aac", true, {}},
};

class MusicPlayerOpen : public MusicPlayerFixture, public ::testing::WithParamInterface<TOpenCase> {};

TEST_P(MusicPlayerOpen, CallsTheRightOpener) {
  const TOpenCase& c = GetParam();
  Backend->AacOpens = c.AacOpens;
  const bool played = c.Url ? Player->PlayURL(QByteArray(c.Source)) : Player->PlayFile(QString::fromUtf8(c.Source));
  EXPECT_EQ(Backend->Calls, QStringList{"Free 0"} + c.Calls);
  EXPECT_EQ(played, !c.Calls.isEmpty());
  EXPECT_EQ(Player->Stream() != 0, played);
}

INSTANTIATE_TEST_SUITE_P(MusicPlayer, MusicPlayerOpen, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MusicPlayerFixture, NothingOpensSilently) {
  Backend->AacOpens = Backend->GeneralOpens = false;
  EXPECT_FALSE(Player->PlayFile(QStringLiteral("/r/x.aac")));
  EXPECT_FALSE(Player->PlayURL("http://h/x.mp3"));
  EXPECT_EQ(Player->Stream(), 0u);
  EXPECT_FALSE(Player->Stop());
}

TEST_F(MusicPlayerFixture, ASecondPlayStopsTheFirstAndStopTwiceEndsOnce) {
  ASSERT_TRUE(Player->PlayURL("http://h/one.mp3"));
  ASSERT_TRUE(Player->PlayURL("http://h/two.mp3"));
  EXPECT_EQ(Backend->Playing, std::set<IMusicBackend::THandle>{2});
  EXPECT_EQ(Player->Stream(), 2u);
  EXPECT_TRUE(Player->Stop());
  EXPECT_TRUE(Backend->Playing.empty());
  EXPECT_EQ(Player->Stream(), 0u);
  EXPECT_FALSE(Player->Stop());
}

TEST_F(MusicPlayerFixture, AStreamThatCannotBeStoppedBlocksTheNextPlay) {
  ASSERT_TRUE(Player->PlayFile(QStringLiteral("/r/a.mp3")));
  Backend->FreeRefused = true;
  Backend->Calls.clear();
  EXPECT_FALSE(Player->PlayFile(QStringLiteral("/r/b.mp3")));
  EXPECT_EQ(Backend->Calls, (QStringList{"Free 1", "IsActive 1"}));
  EXPECT_EQ(Player->Stream(), 1u);
}

TEST_F(MusicPlayerFixture, LoopAndEventsReachTheStream) {
  Player->Loop = true;
  std::vector<std::string> fired;
  Player->OnStart = [&](TMusicPlayer* Sender) { fired.push_back(Sender == Player.get() ? "start" : "?"); };
  ASSERT_TRUE(Player->PlayFile(QStringLiteral("/r/a.mp3")));
  EXPECT_TRUE(Backend->Calls.contains(QStringLiteral("SetLoop 1 1")));
  Backend->AtStart();
  Backend->AtEnd();  // no OnEnd: nothing happens
  Player->OnEnd = [&](TMusicPlayer* Sender) { fired.push_back(Sender == Player.get() ? "end" : "?"); };
  Backend->AtEnd();
  EXPECT_EQ(fired, (std::vector<std::string>{"start", "end"}));
}

// A slow address opens on a worker while a newer request arrives on this thread; the newer one wins.
struct TOverlapCase {
  const char* Name;
  bool NewerIsPlay;
};

class MusicPlayerOverlap : public MusicPlayerFixture, public ::testing::WithParamInterface<TOverlapCase> {};

TEST_P(MusicPlayerOverlap, TheLatestRequestWins) {
  Backend->HoldURLs = true;
  auto slow = std::async(std::launch::async, [this] { return Player->PlayURL("http://h/slow.mp3"); });
  ASSERT_TRUE(Backend->WaitHeld());
  // The lock is not held while the address opens: these return while the worker still waits.
  if (GetParam().NewerIsPlay) {
    EXPECT_TRUE(Player->PlayFile(QStringLiteral("/r/fast.mp3")));
  } else {
    EXPECT_FALSE(Player->Stop());
  }
  Backend->Release();
  ASSERT_EQ(slow.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(slow.get());
  // The file opened first (1); the slow address, released later, got 2 and freed it itself.
  if (GetParam().NewerIsPlay) {
    EXPECT_EQ(Backend->Playing, std::set<IMusicBackend::THandle>{1});
    EXPECT_EQ(Player->Stream(), 1u);
    EXPECT_EQ(Backend->Calls.filter(QStringLiteral("Play ")), QStringList{"Play 1"});
    EXPECT_TRUE(Player->Stop());
  } else {
    EXPECT_EQ(Player->Stream(), 0u);
  }
  EXPECT_TRUE(Backend->Calls.contains(QStringLiteral("Free %1").arg(GetParam().NewerIsPlay ? 2 : 1)));
  EXPECT_TRUE(Backend->Playing.empty());
}

const TOverlapCase kOverlapCases[] = {{"NewerPlay", true}, {"NewerStop", false}};
INSTANTIATE_TEST_SUITE_P(MusicPlayer, MusicPlayerOverlap, ::testing::ValuesIn(kOverlapCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The pages' requests run on workers of their own; the order in which they arrived decides, whichever
// worker runs first.
TEST_F(MusicPlayerFixture, PageRequestsOnWorkersLeaveTheLatestOneInForce) {
  for (int round = 0; round < 20; ++round) {
    TMusicRequests Requests([this]() -> TMusicPlayer& { return *Player; });
    Requests.Play("http://h/one.mp3");
    Requests.Play("http://h/two.mp3");
    Requests.End();  // every worker has ended: the backend's records are settled
    const IMusicBackend::THandle playing = Player->Stream();
    ASSERT_NE(playing, 0u) << round;
    EXPECT_EQ(Backend->Sources[playing], "CreateURL http://h/two.mp3") << round;
    EXPECT_EQ(Backend->Playing, std::set<IMusicBackend::THandle>{playing}) << round;
  }

  // A stop after a play silences it, also while the address still opens.
  Backend->HoldURLs = true;
  TMusicRequests Requests([this]() -> TMusicPlayer& { return *Player; });
  Requests.Play("http://h/slow.mp3");
  ASSERT_TRUE(Backend->WaitHeld());
  Requests.Stop();
  Backend->Release();
  Requests.End();
  EXPECT_EQ(Player->Stream(), 0u);
  EXPECT_TRUE(Backend->Playing.empty());

  // Ended: nothing more is taken.
  const qsizetype calls = Backend->Calls.size();
  Requests.Play("http://h/late.mp3");
  EXPECT_EQ(Requests.Running(), 0);
  EXPECT_EQ(Backend->Calls.size(), calls);
}

}  // namespace
