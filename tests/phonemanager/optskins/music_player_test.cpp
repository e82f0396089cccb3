// The preview player's calls into its audio backend, recorded, and overlapping requests from threads.
#include <gtest/gtest.h>

#include "uMusicPlayer.h"
#include "uMusicRequests.h"

#include <QStringList>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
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
  // When set, the URL openers of addresses with "/slow" in them wait for Release before they return (a
  // server that answers late, or never).
  bool HoldURLs = false;
  // Whether a URL opener gives up (returns 0) once it was overtaken, as the real backend does.
  bool GivesUp = true;
  // Under the mutex: openers running now, the most that ever ran at once, all calls, and those given up.
  int Opening = 0;
  int MostOpening = 0;
  int OpenCalls = 0;
  int GivenUp = 0;

  void Release() {
    std::lock_guard lock(m_Mutex);
    m_Released = true;
    m_Wake.notify_all();
  }
  // Waits (bounded) until Count openers have been held.
  bool WaitHeld(int Count = 1) {
    std::unique_lock lock(m_Mutex);
    return m_Wake.wait_for(lock, std::chrono::seconds(10), [this, Count] { return m_Held >= Count; });
  }
  template <typename T>
  T Read(const T& Field) {
    std::lock_guard lock(m_Mutex);
    return Field;
  }

  THandle AacCreateFile(const QString& FileName) override { return Open("AacCreateFile " + FileName, AacOpens); }
  THandle AacCreateURL(const QByteArray& Url, std::stop_token Overtaken) override {
    return Open("AacCreateURL " + QString::fromLatin1(Url), AacOpens, Overtaken);
  }
  THandle CreateFile(const QString& FileName) override { return Open("CreateFile " + FileName, GeneralOpens); }
  THandle CreateURL(const QByteArray& Url, std::stop_token Overtaken) override {
    return Open("CreateURL " + QString::fromLatin1(Url), GeneralOpens, Overtaken);
  }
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
  // Overtaken: only for addresses.
  THandle Open(const QString& Call, bool Opens, std::optional<std::stop_token> Overtaken = std::nullopt) {
    Note(Call);
    std::unique_lock lock(m_Mutex);
    ++OpenCalls;
    MostOpening = std::max(MostOpening, ++Opening);
    if (Overtaken && HoldURLs && Call.contains(QLatin1String("/slow")) && !m_Released) {
      ++m_Held;
      m_Wake.notify_all();
      const auto released = [this] { return m_Released; };
      if (GivesUp)
        m_Wake.wait_for(lock, *Overtaken, std::chrono::seconds(10), released);
      else
        m_Wake.wait_for(lock, std::chrono::seconds(10), released);
    }
    --Opening;
    if (Overtaken && GivesUp && Overtaken->stop_requested()) {
      ++GivenUp;
      return 0;
    }
    if (!Opens) return 0;
    const THandle handle = ++m_Last;
    m_Open.insert(handle);
    Sources[handle] = Call;
    return handle;
  }

  std::mutex m_Mutex;
  std::condition_variable_any m_Wake;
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
    {"AacAddress", true, "https://h/a/Ring.Aac", true, QStringList{"AacCreateURL https://h/a/Ring.Aac"} + kPlayTail},
    {"AacAddressWithQuery", true, "https://h/ring.aac?v=2", true, QStringList{"CreateURL https://h/ring.aac?v=2"} + kPlayTail},
    {"DotOnlyInHost", true, "https://h.aac/ring", true, QStringList{"CreateURL https://h.aac/ring"} + kPlayTail},
    // Addresses as the store's pages are held to: https, or plain http only to this machine.
    {"HttpsInCapitals", true, "HTTPS://H/ring.mp3", true, QStringList{"CreateURL HTTPS://H/ring.mp3"} + kPlayTail},
    {"HttpToLoopback", true, "http://127.0.0.1:8080/ring.mp3", true,
     QStringList{"CreateURL http://127.0.0.1:8080/ring.mp3"} + kPlayTail},
    {"HttpToOtherLoopback", true, "http://127.8.0.1/a/Ring.aac", true,
     QStringList{"AacCreateURL http://127.8.0.1/a/Ring.aac"} + kPlayTail},
    {"HttpToLocalhost", true, "http://LocalHost/ring.mp3", true, QStringList{"CreateURL http://LocalHost/ring.mp3"} + kPlayTail},
    {"HttpToIpv6Loopback", true, "http://[::1]:80/ring.mp3", true, QStringList{"CreateURL http://[::1]:80/ring.mp3"} + kPlayTail},
    {"HttpElsewhere", true, "http://h/ring.mp3", true, {}},
    {"HttpToLanAddress", true, "http://192.168.1.2/ring.aac", true, {}},
    {"HttpToLoopbackLookalike", true, "http://127.0.0.1.example.com/ring.mp3", true, {}},
    {"HttpWithLoopbackAsUser", true, "http://127.0.0.1@h/ring.mp3", true, {}},
    {"HttpsWithoutHost", true, "https:///ring.mp3", true, {}},
    {"WithoutScheme", true, "//h/ring.mp3", true, {}},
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
  EXPECT_FALSE(Player->PlayURL("https://h/x.mp3"));
  EXPECT_EQ(Player->Stream(), 0u);
  EXPECT_FALSE(Player->Stop());
}

TEST_F(MusicPlayerFixture, ASecondPlayStopsTheFirstAndStopTwiceEndsOnce) {
  ASSERT_TRUE(Player->PlayURL("https://h/one.mp3"));
  ASSERT_TRUE(Player->PlayURL("https://h/two.mp3"));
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

// A slow address opens on a worker while a newer request arrives on this thread; the newer one wins. A backend
// that gives up an overtaken opening returns at once (the address is never released); one that does not
// hands its stream out late, and the player frees it.
struct TOverlapCase {
  const char* Name;
  bool NewerIsPlay;
  bool GivesUp;
};

class MusicPlayerOverlap : public MusicPlayerFixture, public ::testing::WithParamInterface<TOverlapCase> {};

TEST_P(MusicPlayerOverlap, TheLatestRequestWins) {
  const TOverlapCase& c = GetParam();
  Backend->HoldURLs = true;
  Backend->GivesUp = c.GivesUp;
  auto slow = std::async(std::launch::async, [this] { return Player->PlayURL("https://h/slow.aac"); });
  ASSERT_TRUE(Backend->WaitHeld());
  // The lock is not held while the address opens: these return while the worker still waits.
  if (c.NewerIsPlay) {
    EXPECT_TRUE(Player->PlayFile(QStringLiteral("/r/fast.mp3")));
  } else {
    EXPECT_FALSE(Player->Stop());
  }
  if (!c.GivesUp) Backend->Release();
  ASSERT_EQ(slow.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(slow.get());
  if (c.NewerIsPlay) {
    // The file opened first (1).
    EXPECT_EQ(Backend->Playing, std::set<IMusicBackend::THandle>{1});
    EXPECT_EQ(Player->Stream(), 1u);
    EXPECT_EQ(Backend->Calls.filter(QStringLiteral("Play ")), QStringList{"Play 1"});
    EXPECT_TRUE(Player->Stop());
  } else {
    EXPECT_EQ(Player->Stream(), 0u);
  }
  if (c.GivesUp) {
    // Given up in the AAC opener, and not tried again with the general one.
    EXPECT_EQ(Backend->Read(Backend->GivenUp), 1);
    EXPECT_FALSE(Backend->Calls.contains(QStringLiteral("CreateURL https://h/slow.aac")));
  } else {
    // Released later, the slow address got the next handle and freed it itself.
    EXPECT_TRUE(Backend->Calls.contains(QStringLiteral("Free %1").arg(c.NewerIsPlay ? 2 : 1)));
  }
  EXPECT_TRUE(Backend->Playing.empty());
}

const TOverlapCase kOverlapCases[] = {{"NewerPlay", true, false},
                                      {"NewerStop", false, false},
                                      {"NewerPlayGivesUpTheOpening", true, true},
                                      {"NewerStopGivesUpTheOpening", false, true}};
INSTANTIATE_TEST_SUITE_P(MusicPlayer, MusicPlayerOverlap, ::testing::ValuesIn(kOverlapCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The pages' requests run on a worker; the order in which they arrived decides, whichever
// worker runs first.
TEST_F(MusicPlayerFixture, PageRequestsOnWorkersLeaveTheLatestOneInForce) {
  for (int round = 0; round < 20; ++round) {
    TMusicRequests Requests([this]() -> TMusicPlayer& { return *Player; });
    Requests.Play("https://h/one.mp3");
    Requests.Play("https://h/two.mp3");
    Requests.End();  // every worker has ended: the backend's records are settled
    const IMusicBackend::THandle playing = Player->Stream();
    ASSERT_NE(playing, 0u) << round;
    EXPECT_EQ(Backend->Sources[playing], "CreateURL https://h/two.mp3") << round;
    EXPECT_EQ(Backend->Playing, std::set<IMusicBackend::THandle>{playing}) << round;
  }

  // A stop after a play silences it, also while the address still opens.
  Backend->HoldURLs = true;
  TMusicRequests Requests([this]() -> TMusicPlayer& { return *Player; });
  Requests.Play("https://h/slow.mp3");
  ASSERT_TRUE(Backend->WaitHeld());
  Requests.Stop();
  Backend->Release();
  Requests.End();
  EXPECT_EQ(Player->Stream(), 0u);
  EXPECT_TRUE(Backend->Playing.empty());

  // Ended: nothing more is taken.
  const qsizetype calls = Backend->Calls.size();
  Requests.Play("https://h/late.mp3");
  EXPECT_EQ(Requests.Running(), 0);
  EXPECT_EQ(Backend->Calls.size(), calls);
}

// A page that asks again and again while the server never answers: one worker, at most one address opening
// at a time, every hanging opening given up, and the latest request plays without waiting for them.
TEST_F(MusicPlayerFixture, RequestsAgainstASilentServerKeepOneWorkerAndOneOpening) {
  Backend->HoldURLs = true;  // never released: the "/slow" addresses never answer
  TMusicRequests Requests([this]() -> TMusicPlayer& { return *Player; });
  Requests.Play("https://h/slow-0.mp3");
  ASSERT_TRUE(Backend->WaitHeld());
  int mostRunning = Requests.Running();
  for (int i = 1; i < 20000; ++i) {
    Requests.Play(QStringLiteral("https://h/slow-%1.mp3").arg(i));
    mostRunning = std::max(mostRunning, Requests.Running());
  }
  Requests.Play("https://h/fine.mp3");
  Requests.End();
  EXPECT_EQ(mostRunning, 1);
  EXPECT_EQ(Backend->Read(Backend->MostOpening), 1);
  EXPECT_EQ(Backend->Read(Backend->Opening), 0);
  EXPECT_EQ(Backend->Read(Backend->GivenUp), Backend->Read(Backend->OpenCalls) - 1);
  const IMusicBackend::THandle playing = Player->Stream();
  ASSERT_NE(playing, 0u);
  EXPECT_EQ(Backend->Sources[playing], "CreateURL https://h/fine.mp3");
  EXPECT_EQ(Backend->Playing, std::set<IMusicBackend::THandle>{playing});
}

}  // namespace
