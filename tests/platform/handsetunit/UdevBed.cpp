#include "UdevBed.h"

#include "TestFiles.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace qz::test {

namespace {

constexpr const char* kPreload = "libumockdev-preload.so.0";
constexpr const char* kRerunMark = "QZ_UMOCKDEV_RERUN";
constexpr const char* kCallerPreload = "QZ_UMOCKDEV_CALLER_PRELOAD";

UMockdevTestbed* gBed = nullptr;

class TUdevBedEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // The preload serves this process only: programs the tests start (aapt, stand-in scripts) get the
    // caller's own, so no sanitizer runtime is forced into programs that were not built with it.
    if (const char* caller = std::getenv(kCallerPreload))
      m_Preload.emplace("LD_PRELOAD", *caller ? std::optional<std::string>(caller) : std::nullopt);
    gBed = umockdev_testbed_new();
    // umockdev announces added devices only once its uevent sender exists, which the first uevent
    // creates: one for a device no monitor watches makes every plug announce itself.
    gchar* primer = umockdev_testbed_add_device(gBed, "platform", "uevent-primer", nullptr, nullptr, nullptr);
    umockdev_testbed_uevent(gBed, primer, "change");
    g_free(primer);
  }
  void TearDown() override {
    g_object_unref(gBed);
    gBed = nullptr;
    m_Preload.reset();
  }

 private:
  std::optional<qztest::TScopedEnv> m_Preload;
};

UMockdevTestbed* Bed() {
  if (!gBed) {
    ADD_FAILURE() << "no umockdev testbed";
    std::abort();
  }
  return gBed;
}

}  // namespace

bool UmockdevLoaded() { return dlopen(kPreload, RTLD_NOW | RTLD_NOLOAD) != nullptr; }

testing::Environment* NewUdevBedEnvironment() { return new TUdevBedEnvironment; }

// Runs this program again with umockdev's preload library, behind the sanitizer runtime if it has one.
// The variables are for the new process image, which exec starts before anything else runs here.
int RerunUnderUmockdev(char** argv) {
  if (std::getenv(kRerunMark)) {
    std::fprintf(stderr, "%s did not load; is umockdev installed?\n", kPreload);
    return 1;
  }
  std::string preload;
  Dl_info info{};
  if (void* asan = dlsym(RTLD_DEFAULT, "__asan_init"); asan && dladdr(asan, &info) && info.dli_fname) {
    preload = std::string(info.dli_fname) + ":";
  }
  preload += kPreload;
  const char* found = std::getenv("LD_PRELOAD");
  const std::string old = found ? found : "";
  setenv(kCallerPreload, old.c_str(), 1);
  if (!old.empty()) preload += ":" + old;
  setenv("LD_PRELOAD", preload.c_str(), 1);
  setenv(kRerunMark, "1", 1);
  execv("/proc/self/exe", argv);
  std::perror("re-running the test under umockdev");
  return 1;
}

TPlugged::TPlugged(TPlugged&& Other) noexcept
    : m_SysPaths(std::move(Other.m_SysPaths)), m_Nodes(std::move(Other.m_Nodes)) {
  Other.m_SysPaths.clear();
  Other.m_Nodes.clear();
}

TPlugged& TPlugged::operator=(TPlugged&& Other) noexcept {
  if (this != &Other) {
    Unplug();
    m_SysPaths = std::move(Other.m_SysPaths);
    m_Nodes = std::move(Other.m_Nodes);
    Other.m_SysPaths.clear();
    Other.m_Nodes.clear();
  }
  return *this;
}

TPlugged::~TPlugged() { Unplug(); }

void TPlugged::Unplug() {
  if (m_SysPaths.empty()) return;
  // Children have the longer paths: the kernel announces an interface's removal before its device's.
  std::vector<std::string> paths = m_SysPaths;
  std::sort(paths.begin(), paths.end(), [](const auto& A, const auto& B) { return A.size() > B.size(); });
  for (const std::string& path : paths) {
    umockdev_testbed_uevent(Bed(), path.c_str(), "remove");
    umockdev_testbed_remove_device(Bed(), path.c_str());
  }
  // umockdev leaves the node files behind; a later fixture must not find one it did not ask for.
  for (const std::string& node : m_Nodes) std::filesystem::remove(TUdevBed::Root() + "/dev/" + node);
  m_SysPaths.clear();
  m_Nodes.clear();
}

std::string TPlugged::NodeFile() const {
  return m_Nodes.empty() ? std::string() : TUdevBed::Root() + "/dev/" + m_Nodes.front();
}

TPlugged TUdevBed::Plug(const std::string& Name) {
  TPlugged plugged;
  std::string file = Name.find('/') != std::string::npos
                         ? Name
                         : std::string(QZ_SOURCE_DIR) + "/tests/platform/handsetunit/fixtures/" + Name + ".umockdev";
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_file(Bed(), file.c_str(), &error)) {
    ADD_FAILURE() << file << ": " << (error ? error->message : "not loaded");
    if (error) g_error_free(error);
    return plugged;
  }
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("P: ", 0) == 0) plugged.m_SysPaths.push_back("/sys" + line.substr(3));
    if (line.rfind("N: ", 0) == 0) plugged.m_Nodes.push_back(line.substr(3));
  }
  return plugged;
}

std::string TUdevBed::Root() {
  gchar* root = umockdev_testbed_get_root_dir(Bed());
  std::string text(root);
  g_free(root);
  return text;
}

bool TCountingObserver::WaitFor(int Arrivals, int Removals, std::chrono::milliseconds Bound) {
  std::unique_lock lock(m_Mutex);
  return m_Changed.wait_for(lock, Bound, [&] { return m_Arrivals >= Arrivals && m_Removals >= Removals; });
}

int TCountingObserver::Arrivals() {
  std::lock_guard lock(m_Mutex);
  return m_Arrivals;
}

int TCountingObserver::Removals() {
  std::lock_guard lock(m_Mutex);
  return m_Removals;
}

void TCountingObserver::Count(bool Arrival) {
  if (Hook) Hook(Arrival);
  std::lock_guard lock(m_Mutex);
  ++(Arrival ? m_Arrivals : m_Removals);
  m_Changed.notify_all();
}

void PassSentinel(TCountingObserver& Sentinel, const char* Fixture) {
  int arrivals = Sentinel.Arrivals();
  int removals = Sentinel.Removals();
  TPlugged plugged = TUdevBed::Plug(Fixture);
  ASSERT_TRUE(Sentinel.WaitFor(arrivals + 1, removals)) << "no arrival of " << Fixture;
  plugged.Unplug();
  ASSERT_TRUE(Sentinel.WaitFor(arrivals + 1, removals + 1)) << "no removal of " << Fixture;
}

}  // namespace qz::test
