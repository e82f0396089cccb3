// The store's addresses, the update page's body and the page object's calls.
#include "uQzExternal.h"
#include "uStorePages.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace phonemanager;

TEST(UpdatePageBody, KeepsTheFieldLayoutAndEncodesEveryValue) {
  const TUpdateAppRow A{"com.a", 3, "1.0", 0};
  const TUpdateAppRow B{"com.b", 7, "2.1", 0};
  const struct {
    const char* Case;
    QList<TUpdateAppRow> User, System;
    QByteArray Body;
  } kCases[] = {
      {"two user apps", {A, B}, {}, "PName=com.a||com.b&VerCode=3||7&Ver=1.0||2.1"},
      {"no rows", {}, {}, "PName=&VerCode=&Ver="},
      {"system rows follow, protected ones skipped",
       {A},
       {{"com.s1", 1, "9", 1}, {"com.android.phone", 2, "4.4", 2}, {"com.s2", -1, "-1", 0}},
       "PName=com.a||com.s1||com.s2&VerCode=3||1||-1&Ver=1.0||9||-1"},
      {"separators in names cannot add fields",
       {{"x&PName=evil", 1, "1=2+3%4", 0}},
       {},
       "PName=x%26PName%3Devil&VerCode=1&Ver=1%3D2%2B3%254"},
      {"a bar cannot split a value", {{"a||b", 5, "v 1", 0}}, {}, "PName=a%7C%7Cb&VerCode=5&Ver=v%201"},
      {"Chinese in GBK", {{"com.qq", 2, "微信", 0}}, {}, "PName=com.qq&VerCode=2&Ver=%CE%A2%D0%C5"},
      {"unreserved characters stay", {{"A-Z_a.z~0", 0, "", 0}}, {}, "PName=A-Z_a.z~0&VerCode=0&Ver="},
  };
  for (const auto& Case : kCases) EXPECT_EQ(BuildUpdatePageBody(Case.User, Case.System), Case.Body) << Case.Case;
}

TEST(StoreAddresses, PagesAndOriginsFollowTheBaseAddress) {
  TStoreAddresses None;
  EXPECT_FALSE(None.HasStore());
  EXPECT_TRUE(None.Page("/Ring.html").isEmpty());
  EXPECT_TRUE(None.Origins().isEmpty());

  const struct {
    const char* Base;
    const char* Ring;
    const char* Update;
    const char* Origin;
  } kCases[] = {
      {"http://127.0.0.1:8080/store", "http://127.0.0.1:8080/store/Ring.html", "http://127.0.0.1:8080/store/?a=8",
       "http://127.0.0.1:8080"},
      {"http://Store.Example/", "http://store.example/Ring.html", "http://store.example/?a=8", "http://store.example"},
      {"https://store.example:443/s", "https://store.example:443/s/Ring.html", "https://store.example:443/s/?a=8",
       "https://store.example"},
  };
  for (const auto& Case : kCases) {
    const TStoreAddresses Store{QUrl(Case.Base), {}};
    EXPECT_EQ(Store.Page("/Ring.html"), QUrl(Case.Ring)) << Case.Base;
    EXPECT_EQ(Store.Page("/?a=8"), QUrl(Case.Update)) << Case.Base;
    EXPECT_EQ(Store.Origins(), QStringList{Case.Origin}) << Case.Base;
  }
}

TEST(StoreAddresses, OnlyAbsoluteWebAddressesAreTakenFromTheFile) {
  QTemporaryDir Dir;
  const struct {
    const char* Value;
    bool Taken;
  } kCases[] = {
      {"http://127.0.0.1:9/store", true}, {"https://store.example", true}, {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},     {"store.example/page", false},   {"http://", false},
      {"", false},
  };
  for (const auto& Case : kCases) {
    const QString FileName = Dir.filePath("Endpoints.ini");
    QFile File(FileName);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
    File.write(QByteArray("[Store]\nBaseUrl=") + Case.Value + "\nCheckUpdateUrl=" + Case.Value + "\n");
    File.close();
    const TStoreAddresses Store = ReadStoreAddresses(FileName);
    EXPECT_EQ(Store.HasStore(), Case.Taken) << Case.Value;
    EXPECT_EQ(!Store.CheckUpdateUrl.isEmpty(), Case.Taken) << Case.Value;
  }
  EXPECT_FALSE(ReadStoreAddresses(Dir.filePath("absent.ini")).HasStore());
}

TEST(PageObject, CallsReachTheirHandlersWithAutomationArguments) {
  std::vector<std::pair<int, int>> Layouts;
  int Refreshes = 0;
  TQzExternal External({[&](int Root, int Child) { Layouts.emplace_back(Root, Child); }, [&] { ++Refreshes; }});

  EXPECT_TRUE(External.Invoke("ChangeDisplayLayout", QJsonArray{1, 0}).isNull());
  External.Invoke("ChangeDisplayLayout", QJsonArray{"2", 4.6});
  External.Invoke("ChangeDisplayLayout", QJsonArray{-1.4, true});
  External.Invoke("RefreshUpdatePage", QJsonArray{});
  EXPECT_EQ(Layouts, (std::vector<std::pair<int, int>>{{1, 0}, {2, 5}, {-1, -1}}));
  EXPECT_EQ(Refreshes, 1);
}

TEST(PageObject, BadCallsFailWithoutReachingAHandler) {
  int Calls = 0;
  TQzExternal External({[&](int, int) { ++Calls; }, [&] { ++Calls; }});
  const struct {
    const char* Method;
    QJsonArray Args;
  } kCases[] = {
      {"ChangeDisplayLayout", {1}},
      {"ChangeDisplayLayout", {1, 2, 3}},
      {"ChangeDisplayLayout", {1, "two"}},
      {"ChangeDisplayLayout", {1, QJsonValue::Null}},
      {"ChangeDisplayLayout", {1, QJsonArray{2}}},
      {"ChangeDisplayLayout", {1, 3e10}},
      {"RefreshUpdatePage", {1}},
      {"NewDownload", {"Qzdl://x"}},
      {"changedisplaylayout", {1, 0}},
  };
  for (const auto& Case : kCases) EXPECT_THROW(External.Invoke(Case.Method, Case.Args), EQzExternalError) << Case.Method;
  EXPECT_EQ(Calls, 0);

  // Methods without a handler do nothing.
  TQzExternal Bare({});
  EXPECT_NO_THROW(Bare.Invoke("RefreshUpdatePage", {}));
}
