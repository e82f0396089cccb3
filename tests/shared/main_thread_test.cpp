// Results handed from workers to the main thread: delivered there, or dropped with their receiver.
#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <thread>

#include "QtTestSupport.h"
#include "uMainThread.h"

using qztest::WaitUntil;

TEST(HandOver, ReachesTheMainThreadOrIsDropped) {
  QObject* receiver = new QObject;
  std::atomic<bool> ran{false};
  std::thread::id where;
  std::thread([&] { qz::HandOver(receiver, [&] {
                      where = std::this_thread::get_id();
                      ran = true;
                    }); }).join();
  EXPECT_FALSE(ran) << "queued, not run on the worker";
  ASSERT_TRUE(WaitUntil([&] { return ran.load(); }, 5000));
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
  ASSERT_TRUE(WaitUntil([&] { return flushed; }, 5000));
  EXPECT_FALSE(late);
}
