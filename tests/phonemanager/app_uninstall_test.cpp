// TAppUninstall without a window, against the fake adb server: the uninstalls of several rows side by side
// with what each row shows at the end, a protected row left alone, and a row freed while its uninstall runs.
#include <gtest/gtest.h>

#include "ProgramAdb.h"
#include "QtTestSupport.h"
#include "uAdbRelay.h"
#include "uAppUninstall.h"

#include <QObject>

#include <memory>
#include <string>
#include <vector>

using namespace phonemanager;
using pmtest::Adb;
using pmtest::CountShell;
using qztest::WaitUntil;

namespace {

// A row as the window's rows behave: its uninstall-done event hands the result back to the uninstall, and a
// row whose package is gone is freed.
class TRow : public QObject, public IUninstallRow {
 public:
  TRow(TAppUninstall& Uninstall, QString PackageName, uint8_t AppFlag, std::vector<std::unique_ptr<TRow>>& Owner)
      : m_Uninstall(Uninstall), m_PackageName(std::move(PackageName)), m_AppFlag(AppFlag), m_Owner(Owner) {}

  const QString& PackageName() const override { return m_PackageName; }
  uint8_t AppFlag() const override { return m_AppFlag; }
  void SetStatusText(const QString& Text) override { m_Status = Text; }
  void SetUninstallOffered(bool Offered) override { m_Offered = Offered; }
  void UninstallComplete(uint32_t ErrCode) override {
    ++m_Results;
    if (m_Uninstall.UninstallDone(*this, ErrCode))
      std::erase_if(m_Owner, [this](const std::unique_ptr<TRow>& Held) { return Held.get() == this; });
  }

  const QString& Status() const { return m_Status; }
  bool Offered() const { return m_Offered; }
  int Results() const { return m_Results; }

 private:
  TAppUninstall& m_Uninstall;
  QString m_PackageName;
  uint8_t m_AppFlag;
  std::vector<std::unique_ptr<TRow>>& m_Owner;
  QString m_Status = QStringLiteral("1.0");
  bool m_Offered = true;
  int m_Results = 0;
};

int g_NextSerial = 0;

class AppUninstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Serial = "AU" + std::to_string(1000 + ++g_NextSerial);
    Adb().AddDevice(m_Serial, "PhoneUninstall");
    // Another phone, with the same packages, is the selected one: the uninstalls address the rows' phone
    // all the same.
    m_Other = m_Serial + "-other";
    Adb().AddDevice(m_Other, "PhoneOther");
    qz::AdbRelayInstance().SetDeviceID(QString::fromStdString(m_Other).toStdU16String());
  }
  void TearDown() override {
    EXPECT_EQ(CountShell(m_Other, {"pm"}), 0);
    Adb().RemoveDevice(m_Serial);
    Adb().RemoveDevice(m_Other);
  }

  bool Start(TRow* Row) { return Uninstall.Start(Row, QString::fromStdString(m_Serial).toStdU16String()); }

  TRow* AddRow(const std::string& Package, uint8_t AppFlag, bool Installed = true) {
    if (Installed) {
      Adb().AddPackage(m_Serial, Package);
      Adb().AddPackage(m_Other, Package);
    }
    Rows.push_back(std::make_unique<TRow>(Uninstall, QString::fromStdString(Package), AppFlag, Rows));
    return Rows.back().get();
  }
  bool Listed(const TRow* Row) const {
    for (const std::unique_ptr<TRow>& Held : Rows)
      if (Held.get() == Row) return true;
    return false;
  }
  bool OnPhone(const std::string& Package) const { return Adb().Packages(m_Serial).contains(Package); }
  int UninstallsSent() const { return CountShell(m_Serial, {"pm", "uninstall"}); }
  const std::string& Serial() const { return m_Serial; }

  TAppUninstall Uninstall;
  std::vector<std::unique_ptr<TRow>> Rows;

 private:
  std::string m_Serial, m_Other;
};

TEST_F(AppUninstallTest, RowsAreUninstalledSideBySideAndShowTheirOutcome) {
  TRow* User = AddRow("com.example.user", 0);
  TRow* System = AddRow("com.example.system", 1);
  TRow* Gone = AddRow("com.example.gone", 0, false);
  TRow* Protected = AddRow("com.example.kept", 2);

  for (TRow* Row : {User, System, Gone}) {
    ASSERT_TRUE(Start(Row));
    EXPECT_EQ(Row->Status(), "正在卸载");
    EXPECT_FALSE(Row->Offered());
  }
  EXPECT_FALSE(Start(Protected));
  // All three are on their way before the first result is back.
  EXPECT_EQ(Uninstall.Running(), 3);
  ASSERT_TRUE(WaitUntil([&] { return Uninstall.Running() == 0; }, 30000));

  // Removed packages free their rows; a package the phone does not have fails its row only, which offers
  // its uninstall again.
  EXPECT_FALSE(Listed(User));
  EXPECT_FALSE(Listed(System));
  EXPECT_FALSE(OnPhone("com.example.user"));
  EXPECT_FALSE(OnPhone("com.example.system"));
  ASSERT_TRUE(Listed(Gone));
  EXPECT_EQ(Gone->Status(), "卸载失败");
  EXPECT_TRUE(Gone->Offered());
  EXPECT_EQ(Gone->Results(), 1);
  // The protected row was not asked for at all.
  EXPECT_EQ(Protected->Status(), "1.0");
  EXPECT_TRUE(Protected->Offered());
  EXPECT_TRUE(OnPhone("com.example.kept"));
  EXPECT_EQ(UninstallsSent(), 3);

  // A failed row may be tried again.
  Adb().AddPackage(Serial(), "com.example.gone");
  ASSERT_TRUE(Start(Gone));
  ASSERT_TRUE(WaitUntil([&] { return Uninstall.Running() == 0; }, 30000));
  EXPECT_FALSE(Listed(Gone));
  EXPECT_FALSE(OnPhone("com.example.gone"));
}

// The package still goes, but the freed row hears nothing of it; a row started after it is unaffected.
TEST_F(AppUninstallTest, ARowFreedWhileItsUninstallRunsGetsNoResult) {
  TRow* Freed = AddRow("com.example.freed", 0);
  TRow* Other = AddRow("com.example.other", 0, false);
  ASSERT_TRUE(Start(Freed));
  ASSERT_TRUE(Start(Other));
  std::erase_if(Rows, [Freed](const std::unique_ptr<TRow>& Held) { return Held.get() == Freed; });
  ASSERT_TRUE(WaitUntil([&] { return Uninstall.Running() == 0; }, 30000));
  EXPECT_FALSE(OnPhone("com.example.freed"));
  EXPECT_EQ(Other->Status(), "卸载失败");
  EXPECT_EQ(Other->Results(), 1);
}

}  // namespace
