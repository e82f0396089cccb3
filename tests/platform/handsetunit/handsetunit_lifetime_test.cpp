// libHandsetUnit loaded and unloaded by each test, so each test starts its own monitor thread: a device
// present before that start is recognised when it leaves, and unloading ends the thread.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>

#include "HandsetUnit.h"
#include "TestFiles.h"
#include "UdevBed.h"

namespace qz::test {
namespace {

constexpr const char* kMonitorThread = "HandsetUnit";

class TLoadedHandsetUnit {
 public:
  TLoadedHandsetUnit() : m_Handle(dlopen(kPath, RTLD_NOW | RTLD_LOCAL)) {
    if (!m_Handle) {
      ADD_FAILURE() << dlerror();
      return;
    }
    Init = reinterpret_cast<decltype(Init)>(dlsym(m_Handle, "InitHandsetUnit"));
    Add = reinterpret_cast<decltype(Add)>(dlsym(m_Handle, "AddHandsetUnitObserver"));
    Del = reinterpret_cast<decltype(Del)>(dlsym(m_Handle, "DelHandsetUnitObserver"));
  }
  ~TLoadedHandsetUnit() { Unload(); }

  bool Loaded() const { return m_Handle && Init && Add && Del; }
  void Unload() {
    if (m_Handle) dlclose(m_Handle);
    m_Handle = nullptr;
  }
  // Whether the library is still mapped in this process.
  static bool Mapped() {
    void* handle = dlopen(kPath, RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
  }

  decltype(&InitHandsetUnit) Init = nullptr;
  decltype(&AddHandsetUnitObserver) Add = nullptr;
  decltype(&DelHandsetUnitObserver) Del = nullptr;

 private:
  static constexpr const char* kPath = QZ_OUTPUT_DIR "/libHandsetUnit.so";
  void* m_Handle;
};

TEST(LifetimeTest, DeviceSeenBeforeTheMonitorStartedIsReportedWhenRemoved) {
  TPlugged phone = TUdevBed::Plug("phone");  // no monitor hears its uevents yet
  TLoadedHandsetUnit library;
  ASSERT_TRUE(library.Loaded());
  TCountingObserver observer;
  ASSERT_EQ(library.Add(&observer), 0);  // starts the monitor, which finds the phone already there

  phone.Unplug();
  ASSERT_TRUE(observer.WaitFor(0, 1));
  ASSERT_NO_FATAL_FAILURE(PassSentinel(observer));
  EXPECT_EQ(observer.Arrivals(), 1);  // the sentinel's
  EXPECT_EQ(observer.Removals(), 2);
  EXPECT_EQ(library.Del(&observer), 0);
}

TEST(LifetimeTest, UnloadingEndsTheMonitorThread) {
  TLoadedHandsetUnit library;
  ASSERT_TRUE(library.Loaded());
  ASSERT_EQ(library.Init(), 0);
  EXPECT_EQ(qztest::ThreadsNamed(kMonitorThread), 1);
  TCountingObserver observer;  // still registered at unload
  ASSERT_EQ(library.Add(&observer), 0);

  auto start = std::chrono::steady_clock::now();
  library.Unload();
  // Well under the two seconds after which unloading gives up on the thread.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  ASSERT_FALSE(TLoadedHandsetUnit::Mapped());
  EXPECT_EQ(qztest::ThreadsNamed(kMonitorThread), 0);
}

}  // namespace
}  // namespace qz::test
