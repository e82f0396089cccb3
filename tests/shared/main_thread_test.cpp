// Workers started under their names, and results handed from them to the main thread: delivered there, or
// dropped with their receiver.
#include <gtest/gtest.h>

#include <QTimer>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "QtTestSupport.h"
#include "uMainThread.h"

using qztest::WaitUntil;

namespace {

// The name a worker started by start sees for itself, or why there is none.
template <typename TStart>
std::string NameOfWorker(TStart Start) {
  auto seen = std::make_shared<std::promise<std::string>>();
  std::future<std::string> name = seen->get_future();
  const bool started = Start([seen] {
    char own[16] = {};
    pthread_getname_np(pthread_self(), own, sizeof own);
    seen->set_value(own);
  });
  if (!started) return "(not started)";
  if (name.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return "(did not run)";
  return name.get();
}

}  // namespace

TEST(StartWorker, RunsUnderItsName) {
  EXPECT_EQ(NameOfWorker([](auto work) { return qz::StartWorker("qz-test", std::move(work)); }), "qz-test");
  EXPECT_EQ(NameOfWorker([](auto work) { return qz::StartWorker("fifteen-bytes-x", std::move(work)); }),
            "fifteen-bytes-x")
      << "the longest name is kept whole";
}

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
