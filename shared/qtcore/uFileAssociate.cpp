#include "uFileAssociate.h"

#include "RunAndWait.h"
#include "uIniFile.h"
#include "uSiblingFiles.h"
#include "uWholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QStringList>
#include <QXmlStreamWriter>
#include <array>
#include <optional>

namespace qz {
namespace {

Q_LOGGING_CATEGORY(lcAssociate, "qz.fileassociate")

// Key files larger than this are not ours to parse; a mimeapps.list beyond it is left untouched.
constexpr qint64 kMaxKeyFileBytes = 1 << 20;
// update-mime-database indexes a handful of packages in well under a second.
constexpr std::chrono::milliseconds kNoticeTimeout{10000};

constexpr char kDefaultGroup[] = "Default Applications";
constexpr char kAddedGroup[] = "Added Associations";
constexpr char kEntryGroup[] = "Desktop Entry";

// Extensions whose MIME type we name ourselves. A non-empty Parent means the type is ours and is declared
// by a MIME package as a sub-class of Parent.
struct TKnownType {
  const char* Extension;
  const char* MimeType;
  const char* Parent;
};
constexpr TKnownType kKnownTypes[] = {
    {"apk", "application/vnd.android.package-archive", ""},
    {"qpk", kQpkMimeType, "application/zip"},
};

struct TMimeType {
  QString Name;
  QString Parent;  // set for the types our MIME package declares
};

TMimeType MimeTypeOf(const QString& Extension) {
  const QString ext = Extension.toLower();
  for (const TKnownType& known : kKnownTypes) {
    if (ext == QLatin1String(known.Extension)) return {QString::fromLatin1(known.MimeType), QString::fromLatin1(known.Parent)};
  }
  if (ext.isEmpty() || ext.contains(QLatin1Char('/'))) return {};
  const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(QStringLiteral("x.") + ext);
  return types.isEmpty() ? TMimeType{} : TMimeType{types.first().name(), {}};
}

// A ProgId becomes a file name: keep it to the characters desktop file ids are made of.
bool IsUsableProgId(const QString& ProgId) {
  if (ProgId.isEmpty() || ProgId.startsWith(QLatin1Char('.')) || ProgId.size() > 200) return false;
  for (QChar c : ProgId) {
    const char16_t u = c.unicode();
    const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
                    u == '-' || u == '_';
    if (!ok) return false;
  }
  return true;
}

QString DataHome() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }
QString ConfigHome() { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation); }
QString MimeAppsPath() { return ConfigHome() + QStringLiteral("/mimeapps.list"); }

// ---- Key files (desktop entries, mimeapps.list), read and edited with the key-file rules so that every
// foreign line stays as it is.

enum class TReadResult { Ok, Missing, Refused };

std::string FileNameOf(const QString& Path) { return QFile::encodeName(Path).toStdString(); }

// A file that is there but cannot be opened, is larger than kMaxKeyFileBytes or is no text is Refused.
TReadResult ReadKeyFile(const QString& Path, TIniFile& File) {
  File = TIniFile(TIniFile::kKeyFile);
  switch (File.Load(FileNameOf(Path), kMaxKeyFileBytes)) {
    case TIniFile::TLoad::Loaded:
      return TReadResult::Ok;
    case TIniFile::TLoad::Missing:
      return TReadResult::Missing;
    case TIniFile::TLoad::Unopenable:
    case TIniFile::TLoad::Bad:
      break;
  }
  return TReadResult::Refused;
}

QString KeyValue(const TIniFile& File, const char* Group, const QString& Key) {
  return QString::fromStdString(File.Value(Group, Key.toStdString()).value_or(std::string()));
}

// String values of key files: backslash escapes for the characters a line cannot hold, and for blanks at
// either end, which a read would trim.
QString EscapeValue(const QString& Value) {
  QString out;
  out.reserve(Value.size());
  for (qsizetype i = 0; i < Value.size(); ++i) {
    const QChar c = Value[i];
    if (c == QLatin1Char('\\')) out += QStringLiteral("\\\\");
    else if (c == QLatin1Char('\n')) out += QStringLiteral("\\n");
    else if (c == QLatin1Char('\r')) out += QStringLiteral("\\r");
    else if (c == QLatin1Char('\t')) out += QStringLiteral("\\t");
    else if (c == QLatin1Char(' ') && (i == 0 || i + 1 == Value.size())) out += QStringLiteral("\\s");
    else out += c;
  }
  return out;
}

QString UnescapeValue(const QString& Value) {
  QString out;
  out.reserve(Value.size());
  for (qsizetype i = 0; i < Value.size(); ++i) {
    if (Value[i] != QLatin1Char('\\') || i + 1 == Value.size()) {
      out += Value[i];
      continue;
    }
    const QChar next = Value[++i];
    switch (next.unicode()) {
      case 's': out += QLatin1Char(' '); break;
      case 'n': out += QLatin1Char('\n'); break;
      case 't': out += QLatin1Char('\t'); break;
      case 'r': out += QLatin1Char('\r'); break;
      default: out += next; break;  // "\\" and "\;" (kept as the character itself)
    }
  }
  return out;
}

// ---- Writing: a folder that cannot be made is a key that did not open (skipped); a file that cannot be
// stored, or a folder of another user while running as root, is a refused write (thrown).

void StoreFile(const QString& Path, std::string_view Bytes) {
  std::string error;
  if (!WriteFileAtomically(FileNameOf(Path), Bytes, &error)) throw TFileAssociateError("cannot store " + error);
}

// Sets Key in Group; a value no key file line can hold is a refused write.
void SetKey(TIniFile& File, const char* Group, const QString& Key, const QString& Value) {
  if (!File.Set(Group, Key.toStdString(), Value.toStdString()))
    throw TFileAssociateError("cannot hold " + Key.toStdString() + "=" + Value.toStdString());
}

bool OpenFolder(const QString& Folder) {
  // Root writes nothing into another user's folders; the whole association is left to that user.
  if (IsOtherUsersFolder(FileNameOf(Folder)))
    throw TFileAssociateError("not written as root into another user's " + FileNameOf(Folder));
  if (QDir().mkpath(Folder)) return true;
  qCDebug(lcAssociate) << "skipped, cannot create" << Folder;
  return false;
}

// Reads the user's mimeapps.list, lets Edit change its lines and stores it. A file that exists but cannot
// be read is refused rather than replaced, so no foreign line is lost.
template <typename TEdit>
void EditMimeApps(TEdit Edit) {
  if (!OpenFolder(ConfigHome())) return;
  const QString path = MimeAppsPath();
  TIniFile file;
  if (ReadKeyFile(path, file) == TReadResult::Refused) throw TFileAssociateError("cannot read " + path.toStdString());
  Edit(file);
  StoreFile(path, file.Text());
}

void WriteMimePackage(const TMimeType& Type, const TFileAssociateInfo& Info) {
  const QString folder = DataHome() + QStringLiteral("/mime/packages");
  if (!OpenFolder(folder)) return;
  QByteArray xml;
  QXmlStreamWriter w(&xml);
  w.setAutoFormatting(true);
  w.writeStartDocument();
  w.writeDefaultNamespace(QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info"));
  w.writeStartElement(QStringLiteral("mime-info"));
  w.writeStartElement(QStringLiteral("mime-type"));
  w.writeAttribute(QStringLiteral("type"), Type.Name);
  w.writeTextElement(QStringLiteral("comment"), Info.Description);
  w.writeEmptyElement(QStringLiteral("sub-class-of"));
  w.writeAttribute(QStringLiteral("type"), Type.Parent);
  w.writeEmptyElement(QStringLiteral("glob"));
  w.writeAttribute(QStringLiteral("pattern"), QStringLiteral("*.") + Info.Extension.toLower());
  w.writeEndElement();
  w.writeEndElement();
  w.writeEndDocument();
  StoreFile(folder + QStringLiteral("/6183Installer-") + Info.Extension.toLower() + QStringLiteral(".xml"),
            xml.toStdString());
}

// The entry belongs to the ProgId, so it is written whole.
void WriteDesktopEntry(const TFileAssociateInfo& Info, const QString& MimeType) {
  const QString folder = DataHome() + QStringLiteral("/applications");
  if (!OpenFolder(folder)) return;
  TIniFile entry(TIniFile::kKeyFile);
  SetKey(entry, kEntryGroup, QStringLiteral("Type"), QStringLiteral("Application"));
  SetKey(entry, kEntryGroup, QStringLiteral("Name"), EscapeValue(Info.Description));
  // Without an icon the key is left out: the desktop then draws its own rather than a broken picture.
  if (!Info.DefaultIcon.isEmpty()) SetKey(entry, kEntryGroup, QStringLiteral("Icon"), EscapeValue(Info.DefaultIcon));
  SetKey(entry, kEntryGroup, QStringLiteral("Exec"), EscapeValue(Info.OpenCommand));
  if (!MimeType.isEmpty()) SetKey(entry, kEntryGroup, QStringLiteral("MimeType"), MimeType + QLatin1Char(';'));
  // A file type's program is no menu entry.
  SetKey(entry, kEntryGroup, QStringLiteral("NoDisplay"), QStringLiteral("true"));
  StoreFile(folder + QLatin1Char('/') + Info.ProgId + QStringLiteral(".desktop"), entry.Text());
}

QStringList SplitIdList(const QString& Value) {
  QStringList ids;
  for (const QString& id : Value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    if (!id.trimmed().isEmpty()) ids << id.trimmed();
  }
  return ids;
}

// ---- Reading.

// Every mimeapps.list in the order the freedesktop lookup consults them.
QStringList MimeAppsFiles() {
  const QStringList desktops =
      qEnvironmentVariable("XDG_CURRENT_DESKTOP").toLower().split(QLatin1Char(':'), Qt::SkipEmptyParts);
  QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
  for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
    folders << data + QStringLiteral("/applications");
  QStringList files;
  for (const QString& folder : folders) {
    for (const QString& desktop : desktops) files << folder + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list");
    files << folder + QStringLiteral("/mimeapps.list");
  }
  return files;
}

// The first desktop id of the first file that names a default for MimeType.
QString DefaultDesktopId(const QString& MimeType) {
  for (const QString& path : MimeAppsFiles()) {
    TIniFile file;
    if (ReadKeyFile(path, file) != TReadResult::Ok) continue;
    const std::optional<std::string> value = file.Value(kDefaultGroup, MimeType.toStdString());
    if (!value) continue;
    const QStringList ids = SplitIdList(QString::fromStdString(*value));
    if (!ids.isEmpty()) return ids.first();
  }
  return {};
}

// Icon base folders are few and hold a few dozen size and context folders each; a tree beyond these bounds
// is not searched further.
constexpr qsizetype kMaxIconSubFolders = 100;

QStringList SubFolders(const QString& Folder) {
  return QDir(Folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name).mid(0, kMaxIconSubFolders);
}

// True when the icon theme search path holds an icon Name that every desktop finds: a hicolor icon (the
// theme all themes fall back to) below ~/.icons, $XDG_DATA_HOME/icons or an $XDG_DATA_DIRS/icons, or an
// unthemed one in /usr/share/pixmaps. A bounded look at the files, not a theme engine.
bool IsThemeIconInstalled(const QString& Name) {
  const QStringList suffixes{QStringLiteral(".png"), QStringLiteral(".svg")};
  QStringList bases{QDir::homePath() + QStringLiteral("/.icons")};
  for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
    bases << data + QStringLiteral("/icons");
  for (const QString& base : bases) {
    const QString hicolor = base + QStringLiteral("/hicolor");
    for (const QString& size : SubFolders(hicolor)) {
      for (const QString& context : SubFolders(hicolor + QLatin1Char('/') + size)) {
        const QString stem = hicolor + QLatin1Char('/') + size + QLatin1Char('/') + context + QLatin1Char('/') + Name;
        for (const QString& suffix : suffixes) {
          if (QFileInfo(stem + suffix).isFile()) return true;
        }
      }
    }
  }
  for (const QString& suffix : suffixes) {
    if (QFileInfo(QStringLiteral("/usr/share/pixmaps/") + Name + suffix).isFile()) return true;
  }
  return false;
}

// The icon of a package type's entry: the suite's theme icon when it is installed, else the picture in the
// "Icon" folder beside the installer (a language folder's copy first), else none, so that the desktop
// draws its own icon rather than a missing file.
QString IconFor(const QString& Extension, const QString& InstallerPath) {
  const QString themeName = QStringLiteral(QZ_APP_ID_PREFIX ".") + Extension;
  if (IsThemeIconInstalled(themeName)) return themeName;
  return FindSiblingFile(QStringLiteral("Icon/") + Extension + QStringLiteral(".png"), QFileInfo(InstallerPath).path());
}

// One Exec argument: in double quotes, inside which '"', '`', '$' and '\\' take a backslash, and a literal
// '%' is written "%%" (readers undo the quoting, then the field codes).
QString ExecArgument(const QString& Argument) {
  QString quoted;
  for (QChar c : Argument) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
      quoted += QLatin1Char('\\');
    if (c == QLatin1Char('%')) quoted += QLatin1Char('%');
    quoted += c;
  }
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The command that opens one file ("%f", outside any quotes, as field codes must be). The program itself
// is the first argument unless its path holds '%' or '=': an executable's path may not hold '=', and GLib
// looks the program up before it undoes "%%", so it would find no such program and drop the entry. Such a
// path goes to the shell as a plain argument instead, which runs it as it is.
QString OpenCommandFor(const QString& Program) {
  if (!Program.contains(QLatin1Char('%')) && !Program.contains(QLatin1Char('=')))
    return ExecArgument(Program) + QStringLiteral(" %f");
  return QStringLiteral("/bin/sh -c ") + ExecArgument(QStringLiteral("exec \"$0\" \"$@\"")) + QLatin1Char(' ') +
         ExecArgument(Program) + QStringLiteral(" %f");
}

// The change notice: rebuild the user's MIME cache so the .qpk type is known. A missing program is fine.
void NotifyMimeChange() {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
  if (program.isEmpty()) return;
  quint32 exitCode = 0;
  RunAndWait(program, {DataHome() + QStringLiteral("/mime")}, exitCode, kNoticeTimeout);
}

}  // namespace

TFileAssociateInfo TFileAssociate::ReadAssociation(const QString& Extension) {
  TFileAssociateInfo info;
  info.Extension = Extension;
  const TMimeType type = MimeTypeOf(Extension);
  if (type.Name.isEmpty()) return info;
  QString id = DefaultDesktopId(type.Name);
  if (id.endsWith(QStringLiteral(".desktop"))) id.chop(8);
  info.ProgId = id;
  if (!IsUsableProgId(id)) return info;
  for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
    TIniFile entry;
    if (ReadKeyFile(data + QStringLiteral("/applications/") + id + QStringLiteral(".desktop"), entry) != TReadResult::Ok)
      continue;
    info.Description = UnescapeValue(KeyValue(entry, kEntryGroup, QStringLiteral("Name")));
    info.DefaultIcon = UnescapeValue(KeyValue(entry, kEntryGroup, QStringLiteral("Icon")));
    info.OpenCommand = UnescapeValue(KeyValue(entry, kEntryGroup, QStringLiteral("Exec")));
    break;
  }
  return info;
}

bool TFileAssociate::WriteAssociation(const TFileAssociateInfo& Info) {
  if (!IsUsableProgId(Info.ProgId)) return false;
  const TMimeType type = MimeTypeOf(Info.Extension);
  const QString desktopId = Info.ProgId + QStringLiteral(".desktop");

  // The extension: its MIME type (declared by us where it is ours) pointing to the ProgId.
  if (!type.Name.isEmpty()) {
    if (!type.Parent.isEmpty()) WriteMimePackage(type, Info);
    EditMimeApps([&](TIniFile& File) { SetKey(File, kDefaultGroup, type.Name, desktopId); });
  }

  // The ProgId with its description, icon and open command.
  WriteDesktopEntry(Info, type.Name);

  // The user's own choice: the ProgId first among the programs offered for the type.
  if (!type.Name.isEmpty()) {
    EditMimeApps([&](TIniFile& File) {
      QStringList ids{desktopId};
      for (const QString& id : SplitIdList(KeyValue(File, kAddedGroup, type.Name))) {
        if (id != desktopId) ids << id;
      }
      SetKey(File, kAddedGroup, type.Name, ids.join(QLatin1Char(';')) + QLatin1Char(';'));
    });
  }
  return true;
}

bool IsAssociated() {
  const TFileAssociateInfo apk = TFileAssociate::ReadAssociation(QStringLiteral("apk"));
  const TFileAssociateInfo qpk = TFileAssociate::ReadAssociation(QStringLiteral("qpk"));
  return apk.ProgId.compare(QLatin1String(kApkProgId), Qt::CaseInsensitive) == 0 &&
         qpk.ProgId.compare(QLatin1String(kQpkProgId), Qt::CaseInsensitive) == 0;
}

namespace {

// The two entries Associate writes for the installer at InstallerPath.
std::array<TFileAssociateInfo, 2> AssociationsFor(const QString& InstallerPath) {
  const QString command = OpenCommandFor(InstallerPath);
  return {{{QStringLiteral("apk"), QLatin1String(kApkProgId), QStringLiteral("Android程序安装包 (.apk)"),
            IconFor(QStringLiteral("apk"), InstallerPath), command},
           {QStringLiteral("qpk"), QLatin1String(kQpkProgId), QStringLiteral("6183专用Android程序安装包 (.qpk)"),
            IconFor(QStringLiteral("qpk"), InstallerPath), command}}};
}

// Writes both entries and the change notice; false when a failure ended the steps.
bool WriteBoth(const std::array<TFileAssociateInfo, 2>& Entries) {
  try {
    for (const TFileAssociateInfo& entry : Entries) TFileAssociate::WriteAssociation(entry);
    NotifyMimeChange();
    return true;
  } catch (const std::exception& e) {
    qCDebug(lcAssociate) << "association not completed:" << e.what();
  } catch (...) {
    qCDebug(lcAssociate) << "association not completed";
  }
  return false;
}

}  // namespace

void Associate(const QString& InstallerPath) {
  try {
    WriteBoth(AssociationsFor(InstallerPath));
  } catch (...) {
    qCDebug(lcAssociate) << "association not completed";
  }
}

bool RepairAssociation(const QString& InstallerPath) {
  if (InstallerPath.isEmpty()) return false;
  try {
    if (!IsAssociated()) return false;
    const std::array<TFileAssociateInfo, 2> wanted = AssociationsFor(InstallerPath);
    bool current = true;
    for (const TFileAssociateInfo& entry : wanted) {
      const TFileAssociateInfo found = TFileAssociate::ReadAssociation(entry.Extension);
      // Read back unescaped, so an entry this copy wrote compares equal and is left alone.
      current = current && found.OpenCommand == entry.OpenCommand && found.DefaultIcon == entry.DefaultIcon;
    }
    if (current) return false;
    qCDebug(lcAssociate) << "association repaired for" << InstallerPath;
    return WriteBoth(wanted);
  } catch (...) {
    qCDebug(lcAssociate) << "association not repaired";
  }
  return false;
}

}  // namespace qz
