// Results handed from workers to the main thread: delivered there, or dropped with their receiver.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <thread>

#include "uMainThread.h"

namespace {

// Runs the event loop until done() or 5 s.
template <typename Done>
bool SpinUntil(Done done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

}  // namespace

TEST(HandOver, ReachesTheMainThreadOrIsDropped) {
  QObject* receiver = new QObject;
  std::atomic<bool> ran{false};
  std::thread::id where;
  std::thread([&] { qz::HandOver(receiver, [&] {
                      where = std::this_thread::get_id();
                      ran = true;
                    }); }).join();
  EXPECT_FALSE(ran) << "queued, not run on the worker";
  ASSERT_TRUE(SpinUntil([&] { return ran.load(); }));
  EXPECT_EQ(where, std::this_thread::get_id());

  // Called on the main thread: at once.
  bool direct = false;
  qz::HandOver(receiver, [&] { direct = true; });
  EXPECT_TRUE(direct);

  // The receiver goes before the queued call runs: the call is dropped.
  std::atomic<bool> late{false};
  std::thread([&] { qz::HandOver(receiver, [&] { late = true; }); }).join();
  delete receiver;
  bool flushed = false;
  QTimer::singleShot(0, [&] { flushed = true; });
  ASSERT_TRUE(SpinUntil([&] { return flushed; }));
  EXPECT_FALSE(late);
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
