// Parses an app-list answer of 500 and of 5,000 items, each with a 16 KiB icon, fed to TFrameParser
// whole and in 4 KiB pieces, and prints the rate in MB/s, over 10 runs. Each received byte is copied once
// on its way to what the handler keeps, however the bytes are cut: the whole rate should be at most 1.3x
// the 4 KiB one in the median and 1.5x in every run. The parser's cost must grow linearly with the bytes
// received: the rate should stay the same when the list grows ten times longer (a cost that grows with
// the square of the list would divide it by ten).
#include "phonelink/uPhoneFrames.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace phonemanager;

namespace {

constexpr int IconSize = 16 * 1024;
constexpr size_t Piece = 4096;
constexpr int Rounds = 9;
constexpr int Runs = 10;

QByteArray AppListFrame(int Items) {
  QList<QByteArray> xml;
  QList<QByteArray> icons;
  QByteArray icon(IconSize, '\0');
  for (int i = 0; i < IconSize; ++i) icon[i] = static_cast<char>(i * 31 + 7);
  for (int i = 0; i < Items; ++i) {
    xml.append(QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<App><AppFlag>0</AppFlag><AppName>App ") +
               QByteArray::number(i) + "</AppName><AppDir>/data/app/com.example.app" + QByteArray::number(i) +
               "-1/pkg.apk</AppDir><AppSize>1048576</AppSize><PackageName>com.example.app" + QByteArray::number(i) +
               "</PackageName><VersionName>1.0</VersionName><VersionCode>1</VersionCode></App>");
    icons.append(icon);
  }
  return EncodeFrame(paAppList, xml, icons);
}

// Best of Rounds: seconds to parse every frame of Frames, each with a fresh parser, fed in pieces of
// PieceSize (0: whole).
double Parse(const QList<QByteArray>& Frames, size_t PieceSize, int ItemsPerFrame) {
  double best = 1e9;
  for (int round = 0; round < Rounds; ++round) {
    double seconds = 0;
    for (const QByteArray& frame : Frames) {
      TFrameParser parser;
      long delivered = 0;
      unsigned checksum = 0;
      bool ended = false;
      // Like the main window, the handler keeps each item's icon, and here its XML too, by taking them.
      QByteArray xmlKept;
      QByteArray iconKept;
      parser.OnPackageData = [&](const TPackageHeader&, const TPackageDataHeader&, int32_t, TPackageItem& Item) {
        ++delivered;
        xmlKept = Item.TakeXml();
        iconKept = Item.TakeFile();
        checksum += static_cast<unsigned char>(xmlKept.back()) + static_cast<unsigned char>(iconKept.back());
      };
      parser.OnGetAppListEnd = [&] { ended = true; };
      const auto start = std::chrono::steady_clock::now();
      const size_t size = static_cast<size_t>(frame.size());
      const size_t step = PieceSize ? PieceSize : size;
      for (size_t at = 0; at < size; at += step) parser.Feed(frame.constData() + at, std::min(step, size - at));
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (delivered != ItemsPerFrame || !ended || checksum == 0) {
        std::fprintf(stderr, "parse went wrong: %ld of %d items\n", delivered, ItemsPerFrame);
        return -1;
      }
    }
    best = std::min(best, seconds);
  }
  return best;
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  const size_t n = Values.size();
  return n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

}  // namespace

int main() {
  // The 500-item list is parsed as ten separate lists, so that both cases read 83 MB that is not in the
  // caches and the comparison shows how the cost grows with a list's length, not the cache size.
  const int items[2] = {500, 5000};
  const int lists[2] = {10, 1};
  QList<QByteArray> frames[2];
  double megabytes[2] = {};
  for (int s = 0; s < 2; ++s) {
    for (int i = 0; i < lists[s]; ++i) {
      frames[s].append(AppListFrame(items[s]));
      megabytes[s] += frames[s].back().size() / 1e6;
    }
  }
  std::printf("MB/s parsing %d lists of %d items (%.1f MB) and %d list of %d items (%.1f MB), whole and in 4 KiB\n",
              lists[0], items[0], megabytes[0], lists[1], items[1], megabytes[1]);
  std::printf("%4s %10s %10s %10s %10s %12s %13s %12s\n", "run", "500 whole", "500 4KiB", "5000 whole", "5000 4KiB",
              "whole/4KiB", "growth whole", "growth 4KiB");
  std::vector<double> chunkedRatio, growthWhole, growthChunked;
  for (int run = 1; run <= Runs; ++run) {
    double rate[2][2] = {};
    for (int s = 0; s < 2; ++s) {
      for (int mode = 0; mode < 2; ++mode) {
        const double seconds = Parse(frames[s], mode ? Piece : 0, items[s]);
        if (seconds < 0) return 1;
        rate[s][mode] = megabytes[s] / seconds;
      }
    }
    chunkedRatio.push_back(rate[1][0] / rate[1][1]);
    growthWhole.push_back(rate[1][0] / rate[0][0]);
    growthChunked.push_back(rate[1][1] / rate[0][1]);
    std::printf("%4d %10.0f %10.0f %10.0f %10.0f %11.2fx %13.2f %12.2f\n", run, rate[0][0], rate[0][1], rate[1][0],
                rate[1][1], chunkedRatio.back(), growthWhole.back(), growthChunked.back());
  }
  const double maxRatio = *std::max_element(chunkedRatio.begin(), chunkedRatio.end());
  std::printf("whole / 4KiB rate at 5000 items: median %.2fx, max %.2fx (target: whole / 4 KiB at most 1.3x median and "
              "1.5x in every run)\n",
              Median(chunkedRatio), maxRatio);
  std::printf("rate with 5000 / rate with 500 items per list, median: whole %.2f, 4KiB %.2f (linear cost: about 1)\n",
              Median(growthWhole), Median(growthChunked));
  // A parser that moves the rest of its buffer after every item falls to a tenth or less here.
  const bool ok = Median(chunkedRatio) <= 1.3 && maxRatio <= 1.5 && Median(growthWhole) > 0.5 && Median(growthChunked) > 0.5;
  std::printf("%s\n", ok ? "OK" : "NOT MET");
  return ok ? 0 : 1;
}
