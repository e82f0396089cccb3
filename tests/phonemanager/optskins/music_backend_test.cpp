// The Qt Multimedia backend under the preview player, on a short WAV file written here and a loopback server.
#include <gtest/gtest.h>

#include "FakeHttpServer.h"
#include "QtTestSupport.h"
#include "uMusicBackendQt.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <atomic>
#include <future>

using namespace phonemanager;

namespace {

// Half a second of a quiet 440 Hz-ish square wave, 8 kHz, 16-bit mono.
QByteArray Wav() {
  const quint32 samples = 4000;
  QByteArray data;
  for (quint32 i = 0; i < samples; ++i) {
    const qint16 value = (i / 9) % 2 ? 2000 : -2000;
    data.append(reinterpret_cast<const char*>(&value), 2);
  }
  QByteArray wav;
  const auto u32 = [&wav](quint32 V) { V = qToLittleEndian(V); wav.append(reinterpret_cast<const char*>(&V), 4); };
  const auto u16 = [&wav](quint16 V) { V = qToLittleEndian(V); wav.append(reinterpret_cast<const char*>(&V), 2); };
  wav.append("RIFF");
  u32(36 + data.size());
  wav.append("WAVEfmt ");
  u32(16); u16(1); u16(1); u32(8000); u32(16000); u16(2); u16(16);
  wav.append("data");
  u32(data.size());
  wav.append(data);
  return wav;
}

void WriteWav(const QString& FileName) {
  QFile file(FileName);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(Wav());
}

TEST(MusicBackendQt, PlaysAWavFileAndStopsIt) {
  QTemporaryDir dir;
  const QString wav = dir.filePath(QStringLiteral("ring.wav"));
  WriteWav(wav);
  TMusicPlayer player(std::make_unique<TQtMusicBackend>());
  std::atomic_int starts = 0;
  player.OnStart = [&](TMusicPlayer*) { ++starts; };
  if (!player.PlayFile(wav)) GTEST_SKIP() << "Qt Multimedia cannot play here (no audio output?)";
  EXPECT_NE(player.Stream(), 0u);
  EXPECT_TRUE(qztest::WaitUntil([&] { return starts > 0; }, 10000));
  EXPECT_TRUE(player.Stop());
  EXPECT_FALSE(player.Stop());
}

TEST(MusicBackendQt, WhatCannotBeOpenedFailsSilently) {
  QTemporaryDir dir;
  QFile junk(dir.filePath(QStringLiteral("junk.mp3")));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not audio at all");
  junk.close();
  TMusicPlayer player(std::make_unique<TQtMusicBackend>());
  EXPECT_FALSE(player.PlayFile(dir.filePath(QStringLiteral("missing.wav"))));
  EXPECT_FALSE(player.PlayFile(junk.fileName()));
  EXPECT_FALSE(player.PlayURL("file:///etc/passwd"));
  EXPECT_EQ(player.Stream(), 0u);
}

// A server that takes the request and never answers: a newer request gives the opening up at once, well
// before the opener's own time-out, and nothing is left playing.
TEST(MusicBackendQt, AnOpeningOvertakenWhileTheServerIsSilentIsGivenUp) {
  fakehttp::FakeHttpServer server;
  const QByteArray wav = Wav();
  server.serve("/silent.wav", std::string(wav.constData(), size_t(wav.size())));
  server.addRule({.path = "/silent.wav", .gate = "never"});
  TMusicPlayer player(std::make_unique<TQtMusicBackend>());
  auto opening = std::async(std::launch::async, [&] {
    return player.PlayURL(QByteArray::fromStdString(server.url("/silent.wav")));
  });
  if (!server.waitForRequests(1, std::chrono::seconds(10))) {
    opening.wait();
    GTEST_SKIP() << "Qt Multimedia does not fetch web addresses here";
  }
  EXPECT_FALSE(player.Stop());  // nothing plays yet; the opening is overtaken
  ASSERT_EQ(opening.wait_for(std::chrono::milliseconds(TQtMusicBackend::kOpenTimeoutMs / 2)),
            std::future_status::ready);
  EXPECT_FALSE(opening.get());
  EXPECT_EQ(player.Stream(), 0u);
}

}  // namespace
