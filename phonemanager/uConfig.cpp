#include "uConfig.h"

#include "CommonRoutines.h"
#include "ProgramRegistration.h"
#include "ShellFolders.h"
#include "uBadFile.h"
#include "uPrivateFolder.h"
#include "uVersion.h"
#include "uWholeFile.h"
#include "uXmlFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QRegularExpression>

#include <mutex>
#include <optional>

namespace phonemanager {

namespace {

Q_LOGGING_CATEGORY(lcConfig, "qz.phonemanager.config")

// The program writes a few hundred bytes; anything near this is not its settings file.
constexpr qint64 MaxConfigSize = 1024 * 1024;

// "true"/"false" in any letter case, or a number (0 false, any other true); nullopt for anything else.
std::optional<bool> TextToBool(const QString& Text) {
  const QString text = Text.trimmed();
  if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
  if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
  static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
  if (number.match(text).hasMatch()) return text.toDouble() != 0.0;
  return std::nullopt;
}

std::mutex g_Lock;
TConfig* g_Config = nullptr;  // a pointer, so nothing is destroyed at process exit

}  // namespace

std::optional<QString> AbsoluteDownloadFolder(const QString& Text) {
  if (Text.isEmpty() || QDir::isAbsolutePath(Text)) return Text;
  if (Text == QLatin1String("~") || Text.startsWith(QLatin1String("~/"))) {
    const QString home = QDir::homePath();
    if (QDir::isAbsolutePath(home)) return home + Text.mid(1);
  }
  return std::nullopt;
}

TConfig::TConfig(const QString& FileName, TDefaultDrive DefaultDrive)
    : m_FileName(FileName), m_DefaultDrive(std::move(DefaultDrive)) {
  if (!m_DefaultDrive) m_DefaultDrive = qz::DefaultDownloadDrive;
  m_Xml.appendChild(m_Xml.createProcessingInstruction(QStringLiteral("xml"),
                                                  QStringLiteral("version=\"1.0\" encoding=\"utf-8\"")));
  m_Xml.appendChild(m_Xml.createElement(QStringLiteral("Root")));
  if (!QFileInfo::exists(FileName)) return;

  QString error;
  switch (LoadXmlKeepingBadAside(FileName, MaxConfigSize, m_Xml, error)) {
    case TXmlLoad::Loaded:
      return;
    case TXmlLoad::Unreadable:
      // Only out of reach: saving over it would lose the user's settings.
      qCWarning(lcConfig) << "cannot open" << FileName << ":" << error << "- using defaults, not saving";
      m_OutOfReach = true;
      return;
    case TXmlLoad::KeptAside:
      qCWarning(lcConfig) << "cannot read" << FileName << ":" << error << "- kept as" << qz::BadFileAsideName(FileName)
                          << ", using defaults";
      return;
  }
}

QString TConfig::ReadText(const QString& Name, const QString& Default) const {
  QMutexLocker lock(&m_Lock);
  const QDomElement element = m_Xml.documentElement().firstChildElement(Name);
  return element.isNull() ? Default : element.text();
}

void TConfig::WriteText(const QString& Name, const QString& Value) {
  QMutexLocker lock(&m_Lock);
  QDomElement root = m_Xml.documentElement();
  QDomElement element = root.firstChildElement(Name);
  if (element.isNull()) element = root.appendChild(m_Xml.createElement(Name)).toElement();
  while (element.hasChildNodes()) element.removeChild(element.firstChild());
  // What XML cannot hold would make the whole file unreadable at the next start.
  const QString text = XmlSafeText(Value);
  if (!text.isEmpty()) element.appendChild(m_Xml.createTextNode(text));
}

QString TConfig::DownloadPath() const {
  const QString stored = ReadText(QStringLiteral("DownloadPath"), QString());
  QString path = AbsoluteDownloadFolder(stored).value_or(QString());
  if (path.isEmpty() && !stored.isEmpty())
    qCWarning(lcConfig) << "stored download folder" << stored << "is relative: the default is used";
  // An empty stored value reads as the default too: an empty folder name would mean the current folder.
  if (path.isEmpty()) path = m_DefaultDrive() + QStringLiteral("6183Download");
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  // Made without write access for anyone else whatever the umask: a download folder that others could
  // write is refused when a download starts.
  return qz::MakePrivateFolder(path);
}

QString TConfig::SubFolder(const char* Name) const {
  return qz::MakePrivateFolder(DownloadPath() + QLatin1String(Name) + QLatin1Char('/'));
}

QString TConfig::AppDownloadPath() const { return SubFolder("App"); }

QString TConfig::PictureDownloadPath() const { return SubFolder("Picture"); }

QString TConfig::RingDownloadPath() const { return SubFolder("Ring"); }

bool TConfig::InstToSdcard() const {
  const QString text = ReadText(QStringLiteral("InstToSdcard"), QString());
  return TextToBool(text).value_or(true);
}

QString TConfig::Skin() const { return ReadText(QStringLiteral("Skin"), QString()); }

void TConfig::SetDownloadPath(const QString& Value) { WriteText(QStringLiteral("DownloadPath"), Value); }

void TConfig::SetInstToSdcard(bool Value) {
  WriteText(QStringLiteral("InstToSdcard"), Value ? QStringLiteral("true") : QStringLiteral("false"));
}

void TConfig::SetSkin(const QString& Value) { WriteText(QStringLiteral("Skin"), Value); }

void TConfig::Save() const {
  QMutexLocker lock(&m_Lock);
  if (m_OutOfReach) {
    qCWarning(lcConfig) << "not saving over" << m_FileName << ", which could not be opened";
    return;
  }
  // The file keeps its declaration, and its bytes are in the encoding it names.
  std::string error;
  if (!qz::WriteFileAtomically(QFile::encodeName(m_FileName).toStdString(),
                               XmlFileBytes(m_Xml, 2, TXmlEncoding::Declared).toStdString(), &error))
    qCWarning(lcConfig) << "cannot save" << m_FileName << ":" << QString::fromStdString(error);
}

TConfig& Config() {
  std::lock_guard lock(g_Lock);
  if (!g_Config) g_Config = new TConfig(qz::TShellFolders::DataPath() + QStringLiteral("Config.xml"));
  return *g_Config;
}

void ReleaseConfig() {
  std::lock_guard lock(g_Lock);
  delete g_Config;
  g_Config = nullptr;
}

void RegisterPhoneManager() {
  qz::RegisterProgram(QStringLiteral("6183PhoneManager"), kVersionCode, QString::fromLatin1(kVersionName));
}

}  // namespace phonemanager
