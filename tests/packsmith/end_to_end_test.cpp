// A host's whole road through the library's exports: read a package, then install it on the fake phone.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "FakeAdbServer.h"
#include "PackageTypes.h"
#include "TestFiles.h"
#include "TextUtils.h"

namespace fs = std::filesystem;

namespace {

template <typename F>
F Bind(void* Handle, const char* Name) {
  F f = reinterpret_cast<F>(dlsym(Handle, Name));
  if (!f) throw std::runtime_error(std::string("missing export ") + Name);
  return f;
}

std::u16string W(const fs::path& P) { return qz::Utf8ToUtf16(P.string()); }

}  // namespace

TEST(EndToEnd, InstallsAnApkAndAQpkCarryingOne) {
  fakeadb::FakeAdbServer server;
  server.AddDevice("E2E", "Phone");
  qztest::TScopedEnv adbPort("ANDROID_ADB_SERVER_PORT", std::to_string(server.Port()));

  void* lib = dlopen((fs::path(QZ_OUTPUT_DIR) / "libPackSmith.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto InitPackSmith = Bind<void (*)()>(lib, "InitPackSmith");
  auto GetPackageType = Bind<int32_t (*)(const char16_t*)>(lib, "GetPackageType");
  auto ParseApkInfo = Bind<int32_t (*)(const char16_t*, TPackageInfo*)>(lib, "ParseApkInfo");
  auto ParseQpkInfo = Bind<int32_t (*)(IQpkInfo**, const char16_t*)>(lib, "ParseQpkInfo");
  auto InstallApk = Bind<int32_t (*)(const char16_t*, int32_t)>(lib, "InstallApk");
  auto InstallQpk =
      Bind<int32_t (*)(const char16_t*, int32_t, const char16_t*, void*, TQpkProgressProc)>(lib, "InstallQpk");
  InitPackSmith();

  qztest::TempDir dir;
  fs::path apk = dir / "中文 app.apk";
  qztest::MakeApk(apk, {.packageName = "com.example.apk", .zhLabel = "应用"});
  fs::path inner = dir / "inner.apk";
  qztest::MakeApk(inner, {.packageName = "com.example.inner"});
  fs::path qpk = dir / "bundle.qpk";
  qztest::MakeZip(qpk, {{"Config.ini", qz::Utf8ToGbk("[Info]\r\nAppName=合集\r\nPackageName=com.example.bundle\r\n"
                                                      "[Command]\r\ninst=apps/inner.apk\r\n")},
                        {"icon.png", qztest::TinyPng()},
                        {"apps/inner.apk", qztest::ReadFile(inner)}});

  EXPECT_EQ(GetPackageType(W(apk).c_str()), ptApk);
  EXPECT_EQ(GetPackageType(W(qpk).c_str()), ptQpk);
  TPackageInfo info;
  std::memset(&info, 0, sizeof info);
  ASSERT_EQ(ParseApkInfo(W(apk).c_str(), &info), -1);
  EXPECT_EQ(qz::Utf16ToUtf8(qz::FixedText(info.AppName)), "应用");
  IQpkInfo* bundle = nullptr;
  ASSERT_EQ(ParseQpkInfo(&bundle, W(qpk).c_str()), -1);
  bundle->GetInfo(&info);
  EXPECT_EQ(qz::Utf16ToUtf8(qz::FixedText(info.AppName)), "合集");
  bundle->Release();

  EXPECT_EQ(InstallApk(W(apk).c_str(), 0), 0);
  double last = -1;
  TQpkProgressProc progress = [](void* User, double Percent) { *static_cast<double*>(User) = Percent; };
  EXPECT_EQ(InstallQpk(W(qpk).c_str(), 0, u"E2E", &last, progress), 0);
  EXPECT_DOUBLE_EQ(last, 100.0);
  EXPECT_EQ(server.Packages("E2E"), (std::set<std::string>{"com.example.apk", "com.example.inner"}));
  EXPECT_EQ(InstallApk(nullptr, 0), -1);
  dlclose(lib);
}
