#include "uFileAssociate.h"

#include "RunAndWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <QXmlStreamWriter>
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

// ---- Key files (desktop entries, mimeapps.list), edited line by line so foreign lines stay as they are.

enum class TReadResult { Ok, Missing, Refused };

// Lines without their end-of-line; a final line break does not make an empty last line.
TReadResult ReadLines(const QString& Path, QStringList& Lines) {
  Lines.clear();
  QFile file(Path);
  if (!file.exists()) return TReadResult::Missing;
  if (!file.open(QIODevice::ReadOnly)) return TReadResult::Refused;
  const QByteArray bytes = file.read(kMaxKeyFileBytes + 1);
  if (bytes.size() > kMaxKeyFileBytes || file.error() != QFileDevice::NoError) return TReadResult::Refused;
  QString text = QString::fromUtf8(bytes);
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  if (!text.isEmpty() || !bytes.isEmpty()) Lines = text.split(QLatin1Char('\n'));
  return TReadResult::Ok;
}

struct TKeyLine {
  enum { Other, Group, Key } Kind = Other;
  QString Name;  // group name or key
  QString Value;
};

TKeyLine ParseKeyLine(const QString& Line) {
  const QString t = Line.trimmed();
  if (t.isEmpty() || t.startsWith(QLatin1Char('#'))) return {};
  if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) return {TKeyLine::Group, t.mid(1, t.size() - 2), {}};
  const qsizetype eq = t.indexOf(QLatin1Char('='));
  if (eq <= 0) return {};
  return {TKeyLine::Key, t.left(eq).trimmed(), t.mid(eq + 1).trimmed()};
}

// The value of Key in Group; the last one wins, across repeated groups too.
std::optional<QString> KeyValue(const QStringList& Lines, QLatin1String Group, const QString& Key) {
  std::optional<QString> value;
  bool inGroup = false;
  for (const QString& line : Lines) {
    const TKeyLine kl = ParseKeyLine(line);
    if (kl.Kind == TKeyLine::Group) inGroup = kl.Name == Group;
    else if (inGroup && kl.Kind == TKeyLine::Key && kl.Name == Key) value = kl.Value;
  }
  return value;
}

// Sets every line of Key in Group to Value; without one, adds the line at the end of the group's first
// appearance, and the group at the end of the file when it has none.
void SetKeyValue(QStringList& Lines, QLatin1String Group, const QString& Key, const QString& Value) {
  const QString newLine = Key + QLatin1Char('=') + Value;
  bool found = false;
  bool inGroup = false;
  bool firstDone = false;   // the first appearance of the group has ended
  qsizetype insertAt = -1;  // after the last non-blank line of the first appearance
  for (qsizetype i = 0; i < Lines.size(); ++i) {
    const TKeyLine kl = ParseKeyLine(Lines[i]);
    if (kl.Kind == TKeyLine::Group) {
      if (inGroup) firstDone = true;
      inGroup = kl.Name == Group;
      if (inGroup && insertAt < 0) insertAt = i + 1;
      continue;
    }
    if (!inGroup) continue;
    if (kl.Kind == TKeyLine::Key && kl.Name == Key) {
      Lines[i] = newLine;
      found = true;
    }
    if (!firstDone && !Lines[i].trimmed().isEmpty()) insertAt = i + 1;
  }
  if (found) return;
  if (insertAt >= 0) {
    Lines.insert(insertAt, newLine);
    return;
  }
  if (!Lines.isEmpty() && !Lines.last().trimmed().isEmpty()) Lines.append(QString());
  Lines.append(QStringLiteral("[%1]").arg(Group));
  Lines.append(newLine);
}

// String values of key files: backslash escapes for the characters a line cannot hold.
QString EscapeValue(const QString& Value) {
  QString out;
  out.reserve(Value.size());
  for (qsizetype i = 0; i < Value.size(); ++i) {
    const QChar c = Value[i];
    if (c == QLatin1Char('\\')) out += QStringLiteral("\\\\");
    else if (c == QLatin1Char('\n')) out += QStringLiteral("\\n");
    else if (c == QLatin1Char('\r')) out += QStringLiteral("\\r");
    else if (c == QLatin1Char('\t')) out += QStringLiteral("\\t");
    else if (c == QLatin1Char(' ') && i == 0) out += QStringLiteral("\\s");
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
// stored is a refused write (thrown).

void StoreFile(const QString& Path, const QByteArray& Bytes) {
  QSaveFile file(Path);
  if (!file.open(QIODevice::WriteOnly) || file.write(Bytes) != Bytes.size() || !file.commit())
    throw TFileAssociateError("cannot store " + Path.toStdString() + ": " + file.errorString().toStdString());
}

bool OpenFolder(const QString& Folder) {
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
  QStringList lines;
  if (ReadLines(path, lines) == TReadResult::Refused)
    throw TFileAssociateError("cannot read " + path.toStdString());
  Edit(lines);
  StoreFile(path, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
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
  StoreFile(folder + QStringLiteral("/6183Installer-") + Info.Extension.toLower() + QStringLiteral(".xml"), xml);
}

// The entry belongs to the ProgId, so it is written whole.
void WriteDesktopEntry(const TFileAssociateInfo& Info, const QString& MimeType) {
  const QString folder = DataHome() + QStringLiteral("/applications");
  if (!OpenFolder(folder)) return;
  QStringList lines{QStringLiteral("[Desktop Entry]"), QStringLiteral("Type=Application"),
                    QStringLiteral("Name=") + EscapeValue(Info.Description),
                    QStringLiteral("Icon=") + EscapeValue(Info.DefaultIcon),
                    QStringLiteral("Exec=") + EscapeValue(Info.OpenCommand)};
  if (!MimeType.isEmpty()) lines << QStringLiteral("MimeType=") + MimeType + QLatin1Char(';');
  // A file type's program is no menu entry.
  lines << QStringLiteral("NoDisplay=true");
  StoreFile(folder + QLatin1Char('/') + Info.ProgId + QStringLiteral(".desktop"),
            (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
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
    QStringList lines;
    if (ReadLines(path, lines) != TReadResult::Ok) continue;
    const std::optional<QString> value = KeyValue(lines, QLatin1String(kDefaultGroup), MimeType);
    if (!value) continue;
    const QStringList ids = SplitIdList(*value);
    if (!ids.isEmpty()) return ids.first();
  }
  return {};
}

// Name in the program's folder, a copy in a folder named after one of the user's interface languages
// first ("zh_CN", then "zh"); the full path of the plain place when no copy exists.
QString SiblingFile(const QString& Name) {
  const QString folder = QCoreApplication::applicationDirPath();
  for (const QString& language : QLocale::system().uiLanguages()) {
    const QString full = QString(language).replace(QLatin1Char('-'), QLatin1Char('_'));
    for (const QString& sub : {full, full.section(QLatin1Char('_'), 0, 0)}) {
      if (sub.isEmpty() || sub.contains(QLatin1Char('/')) || sub.startsWith(QLatin1Char('.'))) continue;
      const QString localized = folder + QLatin1Char('/') + sub + QLatin1Char('/') + Name;
      if (QFileInfo::exists(localized)) return localized;
    }
  }
  return folder + QLatin1Char('/') + Name;
}

// Exec keys quote an argument in double quotes, inside which '"', '`', '$' and '\' take a backslash, and
// write a literal '%' as "%%"; "%f" then hands the opened file over as one argument.
QString OpenCommandFor(const QString& Program) {
  QString quoted;
  for (QChar c : Program) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
      quoted += QLatin1Char('\\');
    if (c == QLatin1Char('%')) quoted += QLatin1Char('%');
    quoted += c;
  }
  return QLatin1Char('"') + quoted + QStringLiteral("\" %f");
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
    QStringList lines;
    if (ReadLines(data + QStringLiteral("/applications/") + id + QStringLiteral(".desktop"), lines) != TReadResult::Ok)
      continue;
    const QLatin1String group(kEntryGroup);
    info.Description = UnescapeValue(KeyValue(lines, group, QStringLiteral("Name")).value_or(QString()));
    info.DefaultIcon = UnescapeValue(KeyValue(lines, group, QStringLiteral("Icon")).value_or(QString()));
    info.OpenCommand = UnescapeValue(KeyValue(lines, group, QStringLiteral("Exec")).value_or(QString()));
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
    EditMimeApps([&](QStringList& lines) { SetKeyValue(lines, QLatin1String(kDefaultGroup), type.Name, desktopId); });
  }

  // The ProgId with its description, icon and open command.
  WriteDesktopEntry(Info, type.Name);

  // The user's own choice: the ProgId first among the programs offered for the type.
  if (!type.Name.isEmpty()) {
    EditMimeApps([&](QStringList& lines) {
      const QLatin1String group(kAddedGroup);
      QStringList ids{desktopId};
      for (const QString& id : SplitIdList(KeyValue(lines, group, type.Name).value_or(QString()))) {
        if (id != desktopId) ids << id;
      }
      SetKeyValue(lines, group, type.Name, ids.join(QLatin1Char(';')) + QLatin1Char(';'));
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

void Associate(const QString& InstallerPath) {
  try {
    const QString command = OpenCommandFor(InstallerPath);
    TFileAssociate::WriteAssociation({QStringLiteral("apk"), QLatin1String(kApkProgId),
                                      QStringLiteral("Android程序安装包 (.apk)"),
                                      SiblingFile(QStringLiteral("Icon/apk.ico")), command});
    TFileAssociate::WriteAssociation({QStringLiteral("qpk"), QLatin1String(kQpkProgId),
                                      QStringLiteral("6183专用Android程序安装包 (.qpk)"),
                                      SiblingFile(QStringLiteral("Icon/qpk.ico")), command});
    NotifyMimeChange();
  } catch (const std::exception& e) {
    qCDebug(lcAssociate) << "association not completed:" << e.what();
  } catch (...) {
    qCDebug(lcAssociate) << "association not completed";
  }
}

}  // namespace qz
