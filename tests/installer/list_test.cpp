// The rules of the installer's package list without its window: which file is a duplicate, and what the
// totals line says about the checked packages.
#include "InstallerTest.h"
#include "uAppManager.h"
#include "uDuplicateCheck.h"
#include "uTotalSize.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

using namespace installer;

namespace {

// Packages that exist only in memory: a file name, a size and a check.
struct TPackageSpec {
  const char* FileName;
  qint64 FileSize;
  bool Checked;
};

class TPackages {
 public:
  explicit TPackages(const std::vector<TPackageSpec>& Specs) {
    for (const TPackageSpec& Spec : Specs) {
      TApkPackage& Package = m_Packages.emplace_back();
      Package.FileName = QString::fromUtf8(Spec.FileName);
      Package.FileSize = Spec.FileSize;
      Package.Checked = Spec.Checked;
      m_List << &Package;
    }
  }
  const QList<const TAppPackageBase*>& List() const { return m_List; }

 private:
  std::deque<TApkPackage> m_Packages;  // stable addresses
  QList<const TAppPackageBase*> m_List;
};

TEST(DuplicateCheck, OnlyTheSamePathToTheLetterIsListed) {
  const TPackages Listed({{"/apps/A.apk", 1, true}, {"/apps/b.qpk", 1, false}, {"/apps/中文 包.apk", 1, true}});
  const struct {
    const char* Name;
    const char* FileName;
    bool Listed;
  } kCases[] = {
      {"same path", "/apps/A.apk", true},
      {"unchecked row", "/apps/b.qpk", true},
      {"Chinese and a blank", "/apps/中文 包.apk", true},
      {"other letter case", "/apps/a.apk", false},
      {"other folder", "/other/A.apk", false},
      {"trailing blank", "/apps/A.apk ", false},
      {"empty", "", false},
  };
  for (const auto& Case : kCases)
    EXPECT_EQ(AlreadyListed(Listed.List(), QString::fromUtf8(Case.FileName)), Case.Listed) << Case.Name;

  // A row without a package (null) holds no file, not even the empty name.
  EXPECT_FALSE(AlreadyListed({nullptr}, QString()));
  EXPECT_FALSE(AlreadyListed({}, QStringLiteral("/apps/A.apk")));
}

TEST(TotalSize, CountsTheCheckedPackagesAndHidesTheLineWithoutSize) {
  const qint64 k4GiB = 4ll << 30;
  const struct {
    const char* Name;
    std::vector<TPackageSpec> Packages;
    int Count;
    quint64 Sum;
    const char* Text;  // empty: the line is hidden
  } kCases[] = {
      {"no package", {}, 0, 0, ""},
      {"nothing checked", {{"a", 100, false}, {"b", 200, false}}, 0, 0, ""},
      {"checked and unchecked", {{"a", 100, true}, {"b", 200, false}, {"c", 1436, true}}, 2, 1536,
       "选择了 2 个安装包，需要存储空间 1.5 KB"},
      {"checked, of no size", {{"a", 0, true}}, 1, 0, ""},
      {"past 32 bits", {{"a", k4GiB, true}, {"b", k4GiB, true}}, 2, 8ull << 30, "选择了 2 个安装包，需要存储空间 8 GB"},
  };
  for (const auto& Case : kCases) {
    SCOPED_TRACE(Case.Name);
    const TPackages Packages(Case.Packages);
    const TTotalSize Total = CheckedTotal(Packages.List());
    EXPECT_EQ(Total.Count, Case.Count);
    EXPECT_EQ(Total.Sum, Case.Sum);
    EXPECT_EQ(TotalSizeText(Total), QString::fromUtf8(Case.Text));
  }

  // A manager without packages: nothing to count.
  const TAppManager Manager;
  EXPECT_EQ(CheckedTotal(Manager).Count, 0);
  EXPECT_EQ(TotalSizeText(CheckedTotal(Manager)), "");
}

}  // namespace
