#include "uConfig.h"

#include "ProgramRegistration.h"
#include "ShellFolders.h"
#include "uBadFile.h"
#include "uIniFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStringList>

#include <memory>
#include <mutex>

namespace installer {

Q_LOGGING_CATEGORY(lcConfig, "qz.installer.config", QtInfoMsg)

namespace {

constexpr char kSection[] = "Root";
constexpr char kAutoAssociate[] = "AutoAssociate";
constexpr char kLocation[] = "Location";
constexpr int kDefaultLocation = 1;

// Held by pointer so that no destructor runs at process exit; ClearFolderCache frees them.
std::mutex g_FolderLock;
QString* g_AppPath = nullptr;
QString* g_DataPath = nullptr;

std::unique_ptr<TConfig> g_Config;

enum class TIniRead { Missing, Ok, Unreadable };

TIniRead ReadIniLines(const QString& FileName, QStringList& Lines) {
  Lines.clear();
  const QFileInfo Info(FileName);
  if (!Info.exists() && !Info.isSymLink()) return TIniRead::Missing;
  if (!Info.isFile() || Info.size() > kMaxConfigBytes) return TIniRead::Unreadable;
  QFile File(FileName);
  if (!File.open(QIODevice::ReadOnly)) return TIniRead::Unreadable;
  const QByteArray Bytes = File.read(kMaxConfigBytes + 1);
  if (File.error() != QFileDevice::NoError || Bytes.size() > kMaxConfigBytes || Bytes.contains('\0'))
    return TIniRead::Unreadable;
  Lines = QString::fromUtf8(Bytes).split(QLatin1Char('\n'));
  for (QString& Line : Lines)
    if (Line.endsWith(QLatin1Char('\r'))) Line.chop(1);
  if (!Lines.isEmpty() && Lines.last().isEmpty()) Lines.removeLast();
  return TIniRead::Ok;
}

void KeepAside(const QString& FileName) {
  qCWarning(lcConfig) << "cannot read" << FileName << "- kept as" << qz::BadFileAsideName(FileName)
                      << ", using defaults";
  if (!qz::PutBadFileAside(FileName)) qCWarning(lcConfig) << "cannot move" << FileName << "aside";
}

// The section name of a header line "[name]", or nothing.
std::optional<QString> SectionOf(const QString& Line) {
  const QString Text = Line.trimmed();
  if (Text.size() < 2 || !Text.startsWith(QLatin1Char('[')) || !Text.endsWith(QLatin1Char(']'))) return std::nullopt;
  return Text.mid(1, Text.size() - 2).trimmed();
}

bool SameName(const QString& A, const char* B) { return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0; }

// Index of the first line "Key=..." inside the section, or -1. SectionEnd receives the index after the
// section's last entry (-1 when the section is missing).
qsizetype FindEntry(const QStringList& Lines, const QString& Key, qsizetype& SectionEnd) {
  SectionEnd = -1;
  bool Inside = false;
  qsizetype Found = -1;
  for (qsizetype i = 0; i < Lines.size(); ++i) {
    if (const auto Section = SectionOf(Lines[i])) {
      if (Inside) break;
      Inside = SameName(*Section, kSection);
      if (Inside) SectionEnd = i + 1;
      continue;
    }
    if (!Inside) continue;
    const QString Text = Lines[i].trimmed();
    if (Text.isEmpty() || Text.startsWith(QLatin1Char(';'))) continue;
    SectionEnd = i + 1;
    const qsizetype Equal = Text.indexOf(QLatin1Char('='));
    if (Found < 0 && Equal > 0 && Text.left(Equal).trimmed().compare(Key, Qt::CaseInsensitive) == 0) Found = i;
  }
  return Found;
}

}  // namespace

QString AppPath() {
  std::lock_guard Lock(g_FolderLock);
  if (!g_AppPath) {
    QString Folder = QCoreApplication::applicationDirPath();
    if (Folder.isEmpty()) Folder = QFileInfo(qz::RunningProgramFile()).path();
    g_AppPath = new QString(Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/'));
  }
  return *g_AppPath;
}

QString DataPath() {
  QString Path;
  {
    std::lock_guard Lock(g_FolderLock);
    Path = g_DataPath ? *g_DataPath : QString();
  }
  if (Path.isEmpty()) {
    QString Base = qz::TShellFolders::AppData();
    if (Base.isEmpty()) Base = AppPath();  // no application-data folder: below the program's folder
    Path = Base + QLatin1String(qz::VendorFolder) + QStringLiteral("/6183Installer/");
    std::lock_guard Lock(g_FolderLock);
    if (!g_DataPath) g_DataPath = new QString(Path);
  }
  return qz::EnsureFolder(Path);
}

void ClearFolderCache() {
  std::lock_guard Lock(g_FolderLock);
  delete g_AppPath;
  delete g_DataPath;
  g_AppPath = nullptr;
  g_DataPath = nullptr;
}

TConfig::TConfig(const QString& FileName) : m_FileName(FileName) {}

std::optional<int> TConfig::ReadInteger(const QString& Key) const {
  QStringList Lines;
  switch (ReadIniLines(m_FileName, Lines)) {
    case TIniRead::Missing:
      return std::nullopt;
    case TIniRead::Unreadable:
      KeepAside(m_FileName);
      return std::nullopt;
    case TIniRead::Ok:
      break;
  }
  // The profile functions drop one pair of enclosing quotes from a value.
  const qz::TIniFile Ini(Lines.join(QLatin1Char('\n')).toStdString(), qz::TIniFile::TQuotes::Strip);
  const std::optional<std::string> Text = Ini.Value(kSection, Key.toStdString());
  if (!Text) return std::nullopt;
  return qz::ParseIniInteger(*Text);
}

void TConfig::WriteText(const QString& Key, const QString& Value) {
  QStringList Lines;
  if (ReadIniLines(m_FileName, Lines) == TIniRead::Unreadable) {
    KeepAside(m_FileName);
    Lines.clear();
  }
  const QString Entry = Key + QLatin1Char('=') + Value;
  qsizetype SectionEnd = -1;
  const qsizetype Found = FindEntry(Lines, Key, SectionEnd);
  if (Found >= 0) {
    Lines[Found] = Entry;
  } else if (SectionEnd >= 0) {
    Lines.insert(SectionEnd, Entry);
  } else {
    if (!Lines.isEmpty() && !Lines.last().trimmed().isEmpty()) Lines.append(QString());
    Lines.append(QLatin1Char('[') + QLatin1String(kSection) + QLatin1Char(']'));
    Lines.append(Entry);
  }
  QSaveFile File(m_FileName);
  if (!File.open(QIODevice::WriteOnly) || File.write((Lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0 ||
      !File.commit())
    qCWarning(lcConfig) << "cannot write" << m_FileName << ":" << File.errorString();
}

bool TConfig::AutoAssociate() const { return ReadInteger(QLatin1String(kAutoAssociate)).value_or(0) != 0; }

void TConfig::SetAutoAssociate(bool Value) {
  WriteText(QLatin1String(kAutoAssociate), Value ? QStringLiteral("1") : QStringLiteral("0"));
}

int TConfig::Location() const { return ReadInteger(QLatin1String(kLocation)).value_or(kDefaultLocation); }

void TConfig::SetLocation(int Value) { WriteText(QLatin1String(kLocation), QString::number(Value)); }

TConfig& Config() {
  if (!g_Config) g_Config = std::make_unique<TConfig>(DataPath() + QStringLiteral("Config.ini"));
  return *g_Config;
}

void ReleaseConfig() { g_Config.reset(); }

void RegisterInstaller() { qz::RegisterProgram(QStringLiteral("6183Installer"), 201212311, QStringLiteral("1.0.0")); }

}  // namespace installer
