// The download window's rows without their faces: a download row's states and texts from the probe to
// its end, pause, delete, and the delivery to the phone (an app through PackSmith's InstallApk, a ring tone
// or picture through a push) on the fake adb server.

#include "CommonRoutines.h"
#include "DownloadTestSupport.h"
#include "FakeAdbServer.h"
#include "FakeHttpServer.h"
#include "ShellFolders.h"
#include "TestFiles.h"
#include "phonelink/uPhoneSocket.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>

#include <curl/curl.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace phonemanager;
using dltest::TRecordingView;

constexpr int kWaitMs = 60000;
const std::string kSerial = "SER1AL";

class DownloadItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Adb = std::make_unique<fakeadb::FakeAdbServer>();
    m_AdbPort.emplace("ANDROID_ADB_SERVER_PORT", std::to_string(Adb->Port()));
    Adb->AddDevice(kSerial, "Phone");
    PhoneSocket().Connected = true;
  }
  void TearDown() override {
    PhoneSocket().Connected = false;
    m_AdbPort.reset();
    Adb.reset();
  }

  QString Url(const std::string& Target) const { return QString::fromStdString(Http.url(Target)); }

  // A download row as the window makes it: link fields, save folder, face and events.
  std::unique_ptr<TDownloadLstbxItem> NewRow(uint8_t Kind, const std::string& Target) {
    auto row = std::make_unique<TDownloadLstbxItem>();
    row->Kind = Kind;
    row->Url = Url(Target);
    row->SetSavePath(Folder.Path());
    row->Download->TimerInterval = 50;
    row->View = &View;
    row->OnDownloadDone = [this](TDownloadLstbxItem* Sender, bool Success) {
      ++Ends.Count;
      Ends.Success = Success;
      if (Success) Sender->Install();  // what the window does with a finished download
    };
    row->OnInstallDone = [this](TDownloadLstbxItemBase*, int32_t Code) { InstallCodes.push_back(Code); };
    row->OnPushDone = [this](TDownloadLstbxItemBase*) { ++Pushes; };
    return row;
  }

  // Starts Row and waits until its probe has answered (the row has left "正在连接").
  static void StartAndWaitForProbe(TDownloadLstbxItem* Row) {
    Row->Start();
    EXPECT_TRUE(qztest::WaitUntil([Row] { return Row->State != dsConnecting; }, kWaitMs));
  }

  std::filesystem::path PhoneFile(const std::string& PathBelowRoot) const { return Adb->Root(kSerial) / PathBelowRoot; }

  std::unique_ptr<fakeadb::FakeAdbServer> Adb;
  std::optional<qztest::TScopedEnv> m_AdbPort;
  fakehttp::FakeHttpServer Http;
  dltest::TFolder Folder;
  TRecordingView View;
  dltest::TEnds Ends;
  std::vector<int32_t> InstallCodes;
  int Pushes = 0;
};

TEST_F(DownloadItemsTest, AnAppIsDownloadedAndInstalledOnThePhone) {
  qztest::TempDir apkDir;
  qztest::MakeApk(apkDir / "demo.apk");
  const std::string apk = qztest::ReadFile(apkDir / "demo.apk");
  Http.serve("/store/demo.apk", apk);
  auto row = NewRow(1, "/store/demo.apk");

  row->Start();
  EXPECT_EQ(row->State, dsConnecting);
  ASSERT_TRUE(qztest::WaitUntil([&] { return !InstallCodes.empty(); }, kWaitMs));
  EXPECT_EQ(InstallCodes, std::vector<int32_t>{0});
  EXPECT_TRUE(Ends.Success);
  EXPECT_EQ(View.Statuses, (std::vector<QString>{"正在连接", "正在下载", "下载完成", "正在安装"}));
  EXPECT_EQ(row->State, dsInstalling) << "the window, not the row, shows what a success means";
  EXPECT_EQ(row->GetFilePath(), Folder.Path() + "demo.apk");
  EXPECT_TRUE(qztest::ReadFile(row->GetFilePath()) == apk);
  EXPECT_EQ(row->FileSize, static_cast<int64_t>(apk.size()));
  EXPECT_EQ(View.Texts["SizeText"], qz::FormatSize(apk.size()));
  EXPECT_FLOAT_EQ(row->Percent, 100.0f);
  EXPECT_EQ(View.Texts["PercentText"], "100%");
  EXPECT_EQ(Adb->Packages(kSerial).count("com.example.demo"), 1u);
}

TEST_F(DownloadItemsTest, AFailedInstallIsReportedWithItsCode) {
  qztest::TempDir apkDir;
  qztest::MakeApk(apkDir / "demo.apk");
  auto row = std::make_unique<TDownloadedLstbxItemApp>();
  row->Kind = 1;
  row->SetFilePath(QString::fromStdString((apkDir / "demo.apk").string()));
  row->View = &View;
  row->OnInstallDone = [this](TDownloadLstbxItemBase*, int32_t Code) { InstallCodes.push_back(Code); };
  Adb->ScriptShell(kSerial, {"pm", "install"}, "\tpkg: x\nFailure [INSTALL_FAILED_INTERNAL_ERROR]\n", 5);

  row->Install();
  ASSERT_TRUE(qztest::WaitUntil([&] { return !InstallCodes.empty(); }, kWaitMs));
  EXPECT_NE(InstallCodes.front(), 0);
  EXPECT_EQ(row->State, dsInstallFailed);
  EXPECT_TRUE(Adb->Packages(kSerial).empty());
}

TEST_F(DownloadItemsTest, WithoutThePhoneLinkNothingIsDeliveredAndNoEventFires) {
  PhoneSocket().Connected = false;
  for (uint8_t kind : {0, 1, 2, 3}) {
    TDownloadedLstbxItemRing row;
    row.Kind = kind;
    row.View = &View;
    row.OnInstallDone = [this](TDownloadLstbxItemBase*, int32_t Code) { InstallCodes.push_back(Code); };
    row.OnPushDone = [this](TDownloadLstbxItemBase*) { ++Pushes; };
    row.Install();
    EXPECT_EQ(row.Status, "设备未连接") << int(kind);
    EXPECT_EQ(row.State, dsInstallFailed);
  }
  EXPECT_TRUE(InstallCodes.empty());
  EXPECT_EQ(Pushes, 0);
  EXPECT_TRUE(Adb->HostRequests().empty());
}

TEST_F(DownloadItemsTest, AGeneralFileIsNotDelivered) {
  TDownloadedLstbxItem row;
  row.Kind = 0;
  row.SetStatus("下载完成");
  row.SetState(dsCompleted);
  row.Install();
  EXPECT_EQ(row.Status, "下载完成");
  EXPECT_EQ(row.State, dsCompleted);
  EXPECT_TRUE(Adb->HostRequests().empty());
}

struct TPushCase {
  const char* Name;
  uint8_t Kind;
  const char* PhoneFolder;
};

void PrintTo(const TPushCase& C, std::ostream* Os) { *Os << C.Name; }

class PushToPhone : public DownloadItemsTest, public ::testing::WithParamInterface<TPushCase> {};

TEST_P(PushToPhone, PutsTheFileIntoTheCompanionFolderAndReports) {
  const TPushCase& c = GetParam();
  const QString file = Folder.Path() + "夏天 1.bin";
  const std::string bytes = qztest::RandomBytes(5000, c.Kind);
  qztest::WriteFile(file, QByteArray::fromStdString(bytes));
  std::unique_ptr<TDownloadedLstbxItem> row;
  if (c.Kind == 2) row = std::make_unique<TDownloadedLstbxItemRing>();
  else row = std::make_unique<TDownloadedLstbxItemPic>();
  row->Kind = c.Kind;
  row->SetFilePath(file);
  row->View = &View;
  row->OnPushDone = [this](TDownloadLstbxItemBase* Sender) {
    ++Pushes;
    EXPECT_EQ(Sender->Status, "上传完成");
  };

  row->Install();
  EXPECT_EQ(row->Status, "正在上传");
  EXPECT_EQ(row->State, dsInstalling);
  ASSERT_TRUE(qztest::WaitUntil([&] { return Pushes > 0; }, kWaitMs));
  EXPECT_EQ(Pushes, 1);
  EXPECT_EQ(qztest::ReadFile(PhoneFile(std::string(c.PhoneFolder) + "夏天 1.bin")), bytes);

  // A push that fails goes on all the same: the companion app's answer reports it.
  row->SetFilePath(Folder.Path() + "gone.bin");
  row->Install();
  ASSERT_TRUE(qztest::WaitUntil([&] { return Pushes > 1; }, kWaitMs));
  EXPECT_EQ(row->Status, "上传完成");
}

INSTANTIATE_TEST_SUITE_P(Kinds, PushToPhone,
                         ::testing::Values(TPushCase{"ring_tone", 2, "sdcard/6183Helper/Ringtone/"},
                                           TPushCase{"picture", 3, "sdcard/6183Helper/Picture/"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(DownloadItemsTest, AFinishedRowWhoseFileIsThereInstallsWithoutDownloading) {
  Http.serve("/r/ring.mp3", qztest::RandomBytes(3000, 1));
  auto row = NewRow(2, "/r/ring.mp3");
  row->SetFileName("ring.mp3");
  row->SetProgress(100);
  row->SetState(dsCompleted);
  qztest::WriteFile(row->GetFilePath(), "kept");

  row->Start();
  EXPECT_EQ(row->State, dsInstalling);
  EXPECT_FALSE(View.Look.StartVisible);
  EXPECT_FALSE(View.Look.DelVisible);
  ASSERT_TRUE(qztest::WaitUntil([&] { return Pushes > 0; }, kWaitMs));
  EXPECT_TRUE(Http.requests().empty());
  EXPECT_EQ(qztest::ReadFile(PhoneFile("sdcard/6183Helper/Ringtone/ring.mp3")), "kept");

  // Without its file the row downloads again.
  ASSERT_TRUE(QFile::remove(row->GetFilePath()));
  Pushes = 0;
  row->Start();
  ASSERT_TRUE(qztest::WaitUntil([&] { return Pushes > 0; }, kWaitMs));
  EXPECT_EQ(Ends.Count, 1);
  EXPECT_EQ(Http.requests("HEAD", "/r/ring.mp3").size(), 1u) << "one probe, whose answer the downloader takes";
  EXPECT_EQ(Http.requests("GET", "/r/ring.mp3").size(), 1u);
}

TEST_F(DownloadItemsTest, ARingToneFinishedWithoutThePhoneIsDeliveredByTheNextStart) {
  const std::string bytes = qztest::RandomBytes(4000, 3);
  Http.serve("/r/tone.mp3", bytes);
  PhoneSocket().Connected = false;
  auto row = NewRow(2, "/r/tone.mp3");
  row->Start();
  ASSERT_TRUE(qztest::WaitUntil([&] { return Ends.Count > 0; }, kWaitMs));
  EXPECT_EQ(row->Status, "设备未连接");
  EXPECT_EQ(row->State, dsInstallFailed);
  EXPECT_TRUE(View.Look.StartVisible);
  EXPECT_TRUE(View.Look.DelVisible);

  PhoneSocket().Connected = true;
  Http.clearLog();
  row->BtnStartClick();
  EXPECT_EQ(row->Status, "正在上传");
  ASSERT_TRUE(qztest::WaitUntil([&] { return Pushes > 0; }, kWaitMs));
  EXPECT_TRUE(Http.requests().empty()) << "no new download";
  EXPECT_EQ(qztest::ReadFile(PhoneFile("sdcard/6183Helper/Ringtone/tone.mp3")), bytes);
}

// A row at 100 % whose file is there is started again (its own start button, or a restored row): nothing is
// downloaded. An app, ring tone or picture goes to the phone with its buttons hidden until that ends; a
// general file goes nowhere and must stay finished, with its buttons, or it could never be deleted. Without
// the phone link every kind says so and keeps its buttons; a general file started with the link back is
// finished again.
TEST_F(DownloadItemsTest, AFinishedRowStartedAgainDeliversItsFileOrStaysFinishedWithItsButtons) {
  const struct {
    uint8_t Kind;
    bool Linked;
    TDownloadItemState Before;  // as the list file restores it, or as a start without the link left it
    const char* Status;
    TDownloadItemState State;
    bool Buttons;  // start and delete shown (pause never)
  } cases[] = {
      {0, true, dsCompleted, "下载完成", dsCompleted, true},
      {0, true, dsInstallFailed, "下载完成", dsCompleted, true},
      {0, false, dsCompleted, "设备未连接", dsInstallFailed, true},
      {1, true, dsCompleted, "正在安装", dsInstalling, false},
      {1, false, dsCompleted, "设备未连接", dsInstallFailed, true},
      {2, true, dsCompleted, "正在上传", dsInstalling, false},
      {2, false, dsCompleted, "设备未连接", dsInstallFailed, true},
      {3, true, dsCompleted, "正在上传", dsInstalling, false},
      {3, false, dsInstallFailed, "设备未连接", dsInstallFailed, true},
  };
  int i = 0;
  for (const auto& c : cases) {
    const std::string name = "kind" + std::to_string(c.Kind) + (c.Linked ? "-up" : "-down") + std::to_string(++i);
    SCOPED_TRACE(name);
    PhoneSocket().Connected = c.Linked;
    View = TRecordingView();
    auto row = NewRow(c.Kind, "/never/" + name);
    row->SetFileName(QString::fromStdString(name + ".bin"));
    row->SetProgress(100);
    row->SetStatus(c.Before == dsCompleted ? "下载完成" : "设备未连接");
    row->SetState(c.Before);
    qztest::WriteFile(row->GetFilePath(), "done");
    const size_t installs = InstallCodes.size();
    const int pushes = Pushes;

    row->BtnStartClick();
    EXPECT_EQ(row->Status, c.Status);
    EXPECT_EQ(View.Texts["StatusText"], c.Status);
    EXPECT_EQ(row->State, c.State);
    EXPECT_EQ(View.Look.StartVisible, c.Buttons);
    EXPECT_FALSE(View.Look.PauseVisible);
    EXPECT_EQ(View.Look.DelVisible, c.Buttons);
    // A delivery under way ends here, so that no late result reaches the next case.
    if (c.Linked && c.Kind == 1) {
      EXPECT_TRUE(qztest::WaitUntil([&] { return InstallCodes.size() > installs; }, kWaitMs));
    }
    if (c.Linked && c.Kind >= 2) {
      EXPECT_TRUE(qztest::WaitUntil([&] { return Pushes > pushes; }, kWaitMs));
    }
  }
  EXPECT_TRUE(Http.requests().empty()) << "nothing is downloaded again";
  EXPECT_EQ(Ends.Count, 0);
}

TEST_F(DownloadItemsTest, AFailedStartShowsWhyAndCanBeStartedAgain) {
  Http.serve("/nolength.bin", fakehttp::File{"abc", true, false});
  Http.serve("/ok.bin", "x");
  const struct {
    const char* Target;
    QString SavePath;
    QString Status;
    QString Tip;
  } cases[] = {
      {"/missing.bin", Folder.Path(), "下载失败 404", "服务器返回 HTTP 404：文件不存在"},
      {"/nolength.bin", Folder.Path(), "下载失败 200", "服务器没有告知文件大小"},
      {"/ok.bin", "", "无效的保存路径 ", "保存文件夹无法创建，或其他用户也能改动它"},  // a kind without a save folder
  };
  for (const auto& c : cases) {
    auto row = NewRow(0, c.Target);
    row->SetSavePath(c.SavePath);
    StartAndWaitForProbe(row.get());
    EXPECT_EQ(row->Status, c.Status) << c.Target;
    EXPECT_EQ(View.StatusTip, c.Tip) << c.Target;
    EXPECT_EQ(row->State, dsFailed);
    EXPECT_TRUE(View.Look.StartVisible);
    EXPECT_TRUE(View.Look.DelVisible);
    EXPECT_FALSE(row->Download->Running());
  }
  // The data file cannot be made: the downloader starts nothing.
  ASSERT_TRUE(QDir().mkpath(Folder.Path() + "ok.bin.~vqdl"));
  auto row = NewRow(0, "/ok.bin");
  StartAndWaitForProbe(row.get());
  EXPECT_EQ(row->Status, "下载失败 -1");
  EXPECT_EQ(View.StatusTip, "保存文件夹中有同名的文件夹，无法创建文件");
  EXPECT_EQ(Ends.Count, 0);
}

// The reasons a failed row gives in its tooltip, from what the downloader carries: the probe's network
// error, an HTTP status, the errno of a file operation.
TEST(DownloadFailureTips, NameTheCauseInChinese) {
  using F = TDownloadFailure;
  const struct {
    F Failure;
    const char* Tip;
  } cases[] = {
      {{F::None, 0}, ""},
      {{F::Network, CURLE_COULDNT_CONNECT}, "无法连接服务器：连接被拒绝"},
      {{F::Network, CURLE_COULDNT_RESOLVE_HOST}, "找不到服务器：无法解析下载地址中的主机名"},
      {{F::Network, CURLE_OPERATION_TIMEDOUT}, "连接超时：服务器长时间没有回应"},
      {{F::Network, CURLE_GOT_NOTHING}, "服务器提前关闭了连接"},
      {{F::Network, CURLE_PEER_FAILED_VERIFICATION}, "无法建立安全连接：证书或加密协商失败"},
      {{F::Network, CURLE_TOO_MANY_REDIRECTS}, "网络错误（代码 47）"},
      {{F::Http, 404}, "服务器返回 HTTP 404：文件不存在"},
      {{F::Http, 403}, "服务器返回 HTTP 403：禁止访问"},
      {{F::Http, 503}, "服务器返回 HTTP 503：服务器出错"},
      {{F::Http, 302}, "服务器返回 HTTP 302：重定向过多"},
      {{F::Http, 418}, "服务器返回 HTTP 418"},
      {{F::File, ENOSPC}, "磁盘空间不足，无法保存文件"},
      {{F::File, EDQUOT}, "磁盘空间不足，无法保存文件"},
      {{F::File, EACCES}, "保存文件夹不可写"},
      {{F::File, EROFS}, "保存文件夹不可写"},
      {{F::File, EFBIG}, "文件太大，超出了文件系统或系统允许的大小"},
      {{F::File, EEXIST}, "保存文件夹中已有同名文件"},
      {{F::File, EISDIR}, "保存文件夹中有同名的文件夹，无法创建文件"},
      {{F::File, ENOMEM}, "无法保存文件（错误码 12）"},
      {{F::Folder, 0}, "保存文件夹无法创建，或其他用户也能改动它"},
      {{F::Unsafe, 0}, "下载地址不安全（只接受 https 或本机的 http 地址），未下载"},
      {{F::NoSize, 0}, "服务器没有告知文件大小"},
      {{F::BadAnswer, 206}, "服务器的回答与请求的范围不符（HTTP 206）"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FailureTip(c.Failure), QString::fromUtf8(c.Tip)) << int(c.Failure.Source) << " " << c.Failure.Code;
  }
}

// Real failures reach the row's tooltip; starting the row again clears it.
TEST_F(DownloadItemsTest, AFailedRowTellsWhyInItsTooltip) {
  // Nothing listens on the port of a server that is gone.
  auto gone = std::make_unique<fakehttp::FakeHttpServer>();
  const QString refused = QString::fromStdString(gone->url("/a.apk"));
  gone.reset();
  auto row = NewRow(1, "/unused");
  row->Url = refused;
  StartAndWaitForProbe(row.get());
  EXPECT_EQ(row->Status, "下载失败 0");
  EXPECT_EQ(View.StatusTip, "无法连接服务器：连接被拒绝");
  EXPECT_EQ(row->StatusTip, View.StatusTip) << "kept for a face made later";

  // The file cannot grow past 500000 bytes: the parts beyond fail to write.
  Http.serve("/big.bin", qztest::RandomBytes(1000000, 23));
  Http.setRateLimit(200000);  // the parts still run when the limit is set
  row = NewRow(0, "/big.bin");
  StartAndWaitForProbe(row.get());
  ASSERT_EQ(row->State, dsDownloading);
  EXPECT_EQ(View.StatusTip, "") << "a new start clears the reason";
  {
    dltest::TFileSizeLimit limit(500000);
    ASSERT_TRUE(qztest::WaitUntil([&] { return Ends.Count > 0; }, kWaitMs));
  }
  EXPECT_EQ(row->Status, "下载失败");
  EXPECT_EQ(View.StatusTip, "文件太大，超出了文件系统或系统允许的大小");

  // A save folder below a file cannot be made.
  qztest::WriteFile(Folder.Path() + "plain", "x");
  row->SetSavePath(Folder.Path() + "plain/sub");
  row->Start();
  EXPECT_EQ(row->Status, "无效的保存路径 " + Folder.Path() + "plain/sub/");
  EXPECT_EQ(View.StatusTip, "保存文件夹无法创建，或其他用户也能改动它");
}

// A page's link to a file that anyone on the way could swap fails at once, before anything is asked; a
// link to this machine (tests, local servers) is fetched.
TEST_F(DownloadItemsTest, AnAddressThatIsNotSecureFailsBeforeAnythingIsAsked) {
  for (const char* address : {"http://192.0.2.1/a.apk", "http://store.example/a.apk", "ftp://127.0.0.1/a.apk",
                              "file:///etc/hostname", "https:///no-host"}) {
    auto row = NewRow(1, "/unused");
    row->Url = QString::fromLatin1(address);
    row->Start();
    EXPECT_EQ(row->Status, "下载失败") << address;
    EXPECT_EQ(row->State, dsFailed) << address;
    EXPECT_TRUE(View.Look.StartVisible);
  }
  EXPECT_TRUE(Http.requests().empty());
  EXPECT_TRUE(Folder.Entries().isEmpty());
}

TEST_F(DownloadItemsTest, PauseStopsWithoutReportingAnEndAndStartResumes) {
  const std::string content = qztest::RandomBytes(600000, 21);
  Http.serve("/big.bin", content);
  Http.setRateLimit(60000);
  auto row = NewRow(0, "/big.bin");

  row->Pause();  // not downloading: nothing happens
  EXPECT_EQ(row->State, dsConnecting);
  StartAndWaitForProbe(row.get());
  ASSERT_EQ(row->State, dsDownloading);
  EXPECT_FALSE(View.Look.StartVisible);
  EXPECT_TRUE(View.Look.PauseVisible);
  ASSERT_TRUE(qztest::WaitUntil([&] { return row->Percent > 5; }, kWaitMs));
  row->Pause();
  EXPECT_EQ(row->State, dsPaused);
  EXPECT_EQ(row->Status, "已暂停");
  EXPECT_EQ(View.Statuses.at(View.Statuses.size() - 2), "正在暂停");
  EXPECT_TRUE(View.Look.StartVisible);
  EXPECT_FALSE(View.Look.PauseVisible);
  EXPECT_EQ(Ends.Count, 0) << "a pause is no end for the window";
  EXPECT_TRUE(QFileInfo::exists(row->Download->StateFile()));

  Http.setRateLimit(0);
  row->BtnStartClick();
  ASSERT_TRUE(qztest::WaitUntil([&] { return Ends.Count > 0; }, kWaitMs));
  EXPECT_EQ(Ends.Count, 1);
  EXPECT_EQ(row->State, dsCompleted);
  EXPECT_EQ(row->Status, "下载完成");
  EXPECT_TRUE(qztest::ReadFile(row->GetFilePath()) == content);
  EXPECT_FALSE(QFileInfo::exists(row->Download->StateFile()));
}

TEST_F(DownloadItemsTest, DeletingADownloadingRowStopsItAndRemovesItsTemporaryFiles) {
  Http.serve("/big.bin", qztest::RandomBytes(600000, 22));
  Http.setRateLimit(60000);
  auto row = NewRow(0, "/big.bin");
  int deletes = 0;
  row->OnDelete = [&](TDownloadLstbxItemBase* Sender) {
    EXPECT_EQ(Sender, row.get());
    ++deletes;
  };
  StartAndWaitForProbe(row.get());
  ASSERT_EQ(row->State, dsDownloading);
  ASSERT_TRUE(qztest::WaitUntil([&] { return row->Download->TotalRcvd() > 0; }, kWaitMs));

  row->BtnDelClick();
  EXPECT_EQ(deletes, 1);
  EXPECT_EQ(Ends.Count, 1);
  EXPECT_FALSE(Ends.Success);
  EXPECT_EQ(row->Status, "下载失败");
  EXPECT_TRUE(Folder.Entries().isEmpty());
}

TEST_F(DownloadItemsTest, DeletingARowThatNeverGotANameLeavesTheFolderAlone) {
  // Files that merely carry the temporary suffixes as their whole name are someone else's.
  qztest::WriteFile((Folder.Path() + ".~vqdl").toStdString(), "mine");
  qztest::WriteFile((Folder.Path() + ".~vqdl2").toStdString(), "mine too");
  auto row = NewRow(0, "/never.bin");
  int deletes = 0;
  row->OnDelete = [&](TDownloadLstbxItemBase*) { ++deletes; };
  ASSERT_TRUE(row->Download->SaveDocName.isEmpty());

  row->BtnDelClick();
  EXPECT_EQ(deletes, 1);
  EXPECT_EQ(Folder.Entries().size(), 2);
}

TEST_F(DownloadItemsTest, ARowDestroyedDuringItsInstallGetsNoResult) {
  qztest::TempDir apkDir;
  qztest::MakeApk(apkDir / "demo.apk");
  const QString apk = QString::fromStdString((apkDir / "demo.apk").string());
  auto gone = std::make_unique<TDownloadedLstbxItemApp>();
  gone->Kind = 1;
  gone->SetFilePath(apk);
  int goneResults = 0;
  gone->OnInstallDone = [&](TDownloadLstbxItemBase*, int32_t) { ++goneResults; };
  gone->Install();
  gone.reset();

  // A second install on the same phone ends after the first one has handed its result over.
  TDownloadedLstbxItemApp kept;
  kept.Kind = 1;
  kept.SetFilePath(apk);
  kept.OnInstallDone = [this](TDownloadLstbxItemBase*, int32_t Code) { InstallCodes.push_back(Code); };
  kept.Install();
  ASSERT_TRUE(qztest::WaitUntil([&] { return !InstallCodes.empty(); }, kWaitMs));
  EXPECT_EQ(InstallCodes, std::vector<int32_t>{0});
  // Both installs have removed their pushed copy, the last step before their results are handed over.
  ASSERT_TRUE(qztest::WaitUntil(
      [&] {
        int removals = 0;
        for (const auto& argv : Adb->ShellLog(kSerial)) removals += !argv.empty() && argv[0] == "rm";
        return removals >= 2;
      },
      kWaitMs));
  EXPECT_EQ(goneResults, 0);
}

struct TPercentCase {
  float Value;
  float Stored;
  const char* Text;
};

TEST(DownloadRowTexts, ProgressIsClampedAndShownWithOneDecimalAtMost) {
  const TPercentCase cases[] = {
      {45.67f, 45.67f, "45.7%"}, {100.0f, 100.0f, "100%"}, {0.0f, 0.0f, "0%"},    {12.04f, 12.04f, "12%"},
      {99.96f, 99.96f, "100%"},  {-3.0f, 0.0f, "0%"},      {250.0f, 100.0f, "100%"},
  };
  QLocale::setDefault(QLocale::c());
  TDownloadLstbxItem row;
  TRecordingView view;
  row.View = &view;
  for (const TPercentCase& c : cases) {
    row.SetProgress(c.Value);
    EXPECT_FLOAT_EQ(row.Percent, c.Stored) << c.Value;
    EXPECT_FLOAT_EQ(static_cast<float>(view.Progress), c.Stored) << c.Value;
    EXPECT_EQ(view.Texts["PercentText"], c.Text) << c.Value;
  }
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  row.SetProgress(45.67f);
  EXPECT_EQ(view.Texts["PercentText"], "45,7%");
  QLocale::setDefault(QLocale::c());
}

TEST(DownloadedRows, AppVersionAndPictureIconDependOnTheFile) {
  dltest::TFolder folder;
  const QString file = folder.Path() + "a.apk";
  qztest::WriteFile(file, "x");
  TDownloadedLstbxItemApp app;
  app.SetFilePath(file);
  app.SetVersion("1.2.3");
  EXPECT_EQ(app.Status, "1.2.3");
  app.SetFilePath(folder.Path() + "gone.apk");
  app.SetVersion("1.2.3");
  EXPECT_EQ(app.Status, "文件不存在");

  TDownloadedLstbxItemPic pic;
  TRecordingView view;
  pic.View = &view;
  pic.SetFilePath(folder.Path() + "gone.jpg");
  EXPECT_EQ(view.IconFile, "");
  pic.SetFilePath(file);
  EXPECT_EQ(view.IconFile, file);
  EXPECT_EQ(pic.GetFilePath(), file);
}

}  // namespace
