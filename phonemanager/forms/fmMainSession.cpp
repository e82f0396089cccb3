// The main window's side of the phone session: what the connection reports (status, pages, the device
// panel, the end of the session), the app rows of the phone's answers and the skin colours.
#include "fmMain.h"

#include "AppListBoxItem.h"
#include "CommonRoutines.h"
#include "fmDown.h"
#include "phonelink/uPhoneData.h"
#include "phonelink/uPhonePayloads.h"
#include "uAppRules.h"
#include "uStyleBook.h"

#include <QLabel>
#include <QProgressBar>
#include <QSystemTrayIcon>

#include <algorithm>
#include <memory>

namespace phonemanager {

using qz::ColorText;
using qz::SetStyleLookup;

namespace {

constexpr int kRomBarSteps = 1000;  // the bar's range; byte counts do not fit its integers

QString Size(int64_t Bytes) { return qz::FormatSize(static_cast<quint64>(std::max<int64_t>(Bytes, 0))); }

}  // namespace

void TMainForm::WireConnection() {
  TPhoneConnection* Link = m_Connection.get();
  // The app lists are one phone's: another phone's commands must not find them.
  connect(Link, &TPhoneConnection::PhonePicked, this, [this] {
    if (m_Connection->Serial() != m_AppListSerial) ClearAppLists();
  });
  connect(Link, &TPhoneConnection::StatusText, TxtStatus, &QLabel::setText);
  connect(Link, &TPhoneConnection::ConnectTitle, TxtConTitle, &QLabel::setText);
  connect(Link, &TPhoneConnection::HomePage, this, [this](THomePage Child) { ChangeDisplayLayout(mpHome, Child); });
  connect(Link, &TPhoneConnection::CompanionInstallFailed, this, &TMainForm::CompanionInstallFailed);
  connect(Link, &TPhoneConnection::SessionReady, this, &TMainForm::SessionReady);
  connect(Link, &TPhoneConnection::SessionClosed, this, &TMainForm::SessionClosed);
  connect(Link, &TPhoneConnection::AppItem, this, &TMainForm::AddAppItem);
  connect(Link, &TPhoneConnection::AppListBegin, this, &TMainForm::SocketGetAppListBegin);
  connect(Link, &TPhoneConnection::AppListEnd, this, &TMainForm::SocketGetAppListEnd);
  connect(Link, &TPhoneConnection::SetRingDone, this, [](int32_t Item, const QString& FileExist) {
    if (DownloadForm) DownloadForm->SetRingDone(Item, FileExist);
  });
  connect(Link, &TPhoneConnection::SetWallpaperDone, this, [](int32_t Item, const QString& FileExist) {
    if (DownloadForm) DownloadForm->SetWallpaperDone(Item, FileExist);
  });
}

void TMainForm::SessionReady() {
  FillDevicePanel();
  ChangeDisplayLayout(mpHome, hpConnected);
}

void TMainForm::SessionClosed() {
  // Requests that wait for the phone's answer can no longer get one.
  if (DownloadForm) DownloadForm->PhoneLinkClosed();
  // The balloon's title and text stay on the tray icon, as the tray icon's balloon properties do.
  const QString Title = PhoneData().Prop.Model + QStringLiteral(" 已断开");
  const QString Hint = QStringLiteral("请尝试重新连接");
  TrayIcon->setProperty("BalloonTitle", Title);
  TrayIcon->setProperty("BalloonHint", Hint);
  TrayIcon->showMessage(Title, Hint);
  ChangeDisplayLayout(mpHome, hpDevices);
  RefreshDevices();
}

void TMainForm::FillDevicePanel() {
  const TPhoneProp& Prop = PhoneData().Prop;
  TxtModel->setText(Prop.Model);
  TxtModel2->setText(QStringLiteral("手机型号：") + Prop.Model);
  TxtRAMCapacity->setText(QStringLiteral("RAM容量：") + Size(Prop.RAM));
  TxtROMCapacity->setText(QStringLiteral("ROM容量：") + Size(Prop.ROMTotal));
  TxtResolution->setText(QStringLiteral("主屏分辨率：") + Prop.Resolution);
  TxtDeviceId->setText(QStringLiteral("设备序列：") + Prop.Serial);
  TxtSysVer->setText(QStringLiteral("系统版本：") + Prop.System);
  TxtIMEI->setText(QStringLiteral("手机串号：") + Prop.DeviceID);
  const double Used = Prop.ROMTotal > 0 ? std::clamp(double(Prop.ROMUsed) / double(Prop.ROMTotal), 0.0, 1.0) : 0.0;
  ProgressBarROM->setRange(0, kRomBarSteps);
  ProgressBarROM->setValue(static_cast<int>(Used * kRomBarSteps + 0.5));
  TxtROMUsed->setText(QStringLiteral("已用：") + Size(Prop.ROMUsed));
  TxtROMRemaining->setText(QStringLiteral("剩余：") + Size(Prop.ROMTotal - Prop.ROMUsed));
}

void TMainForm::AddAppItem(const QDomDocument& Xml, const QByteArray& Icon) {
  auto Row = std::make_unique<TAppListBoxItem>();
  Row->OnApplyResource = [this](TAppListBoxItem* Sender) { AppListBoxItemApplyResource(Sender); };
  Row->OnUninstallClick = [this](TAppListBoxItem* Sender) { AppUninstallClick(Sender); };
  Row->OnUninstallDone = [this](TAppListBoxItem* Sender, uint32_t ErrCode) { AppUninstallDone(Sender, ErrCode); };
  Row->OnExportDone = [this](TAppListBoxItem* Sender, int32_t ErrCode) { AppExportDone(Sender, ErrCode); };
  SetStyleLookup(Row.get(), QStringLiteral("AppItemStyle"));
  Row->ApplyStyle();

  TPhoneAppInfo Info;
  if (!ReadAppInfo(Xml, Info)) return;  // no document or no root: no row
  // Only 0, 1 and 2 are listed; a value outside a byte must not wrap into one of them.
  if (Info.AppFlag < 0 || Info.AppFlag > 2) return;
  Row->SetAppFlag(static_cast<uint8_t>(Info.AppFlag));
  Row->SetAppName(Info.AppName);
  Row->SetAppDir(Info.AppDir);
  Row->SetSize(Info.AppSize);
  Row->SetPackageName(Info.PackageName);
  Row->SetVersionName(Info.VersionName);
  Row->VersionCode = Info.VersionCode;
  Row->SetIcon(Icon);
  Row->SetStatusText(Row->VersionName());  // the version text as received, "-1" included
  // The companion app is never offered for uninstall.
  if (IsCompanionPackage(Row->PackageName())) Row->SetAppFlag(2);
  (Row->AppFlag() == 0 ? AppListBox_User : AppListBox_System)->AddRow(Row.release());
  UpdateAppCounts();
}

void TMainForm::SendSkinColors() {
  if (!m_Connection->Connected()) return;
  const auto Colour = [this](const char* Brush) { return ColorText(m_Resources->Brush(QString::fromLatin1(Brush))); };
  m_Connection->Send(paSkin, {SkinXml(Colour("Brush_BG2Fill"), Colour("Brush_BG2Stroke"), Colour("Brush_BGStroke"))});
}

}  // namespace phonemanager
