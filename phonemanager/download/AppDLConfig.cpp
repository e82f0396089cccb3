#include "AppDLConfig.h"

#include "uBadFile.h"
#include "uWholeFile.h"
#include "uXmlFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

namespace phonemanager {

namespace {

Q_LOGGING_CATEGORY(lcList, "qz.phonemanager.downloadlist")

// The program writes a few kilobytes per hundred rows; anything near this is not its list.
constexpr qint64 kMaxListSize = 16 * 1024 * 1024;

constexpr QLatin1String kRootName("List");
constexpr QLatin1String kItemName("Item");
constexpr QLatin1String kUrlName("URL");

QDomElement FirstChildElement(const QDomNode& Parent, const QString& Name) {
  for (QDomElement e = Parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    if (e.tagName().compare(Name, Qt::CaseInsensitive) == 0) return e;
  }
  return {};
}

}  // namespace

void TAppDLList::NewDocument() {
  m_Xml = QDomDocument();
  m_Xml.appendChild(
      m_Xml.createProcessingInstruction(QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"utf-8\"")));
  m_Xml.appendChild(m_Xml.createElement(kRootName));
}

void TAppDLList::Load(const QString& FileName) {
  m_FileName = FileName;
  m_OutOfReach = false;
  const QFileInfo info(FileName);
  if (!info.exists() || (info.isFile() && info.size() == 0)) {
    if (m_Xml.isNull() || m_Xml.documentElement().isNull()) NewDocument();
    return;
  }
  QString error;
  switch (LoadXmlKeepingBadAside(FileName, kMaxListSize, m_Xml, error)) {
    case TXmlLoad::Loaded:
      return;
    case TXmlLoad::Unreadable:
      // Saving would replace a list that is only out of reach: it stays as it is.
      qCWarning(lcList) << "cannot open" << FileName << ":" << error << "- lists start empty and are not saved";
      m_OutOfReach = true;
      break;
    case TXmlLoad::KeptAside:
      qCWarning(lcList) << "cannot read" << FileName << ":" << error << "- kept as" << qz::BadFileAsideName(FileName)
                        << ", lists start empty";
      break;
  }
  NewDocument();
}

void TAppDLList::Save() const {
  if (m_FileName.isEmpty() || m_Xml.isNull()) throw EDownloadListError("the download list was never loaded");
  if (m_OutOfReach) throw EDownloadListError(("kept as it is, it could not be opened: " + m_FileName).toStdString());
  // UTF-8 under a UTF-8 declaration, whatever declaration the loaded file had.
  std::string error;
  if (!qz::WriteFileAtomically(QFile::encodeName(m_FileName).toStdString(),
                               XmlFileBytes(m_Xml, 1, TXmlEncoding::Utf8).toStdString(), &error))
    throw EDownloadListError("cannot write " + QFile::encodeName(m_FileName).toStdString() + ": " + error);
}

QDomElement TAppDLList::Category(const QString& Name, bool Create) {
  if (m_Xml.isNull() || m_Xml.documentElement().isNull()) {
    if (!Create) return {};
    NewDocument();
  }
  QDomElement root = m_Xml.documentElement();
  QDomElement category = FirstChildElement(root, Name);
  if (category.isNull() && Create) category = root.appendChild(m_Xml.createElement(Name)).toElement();
  return category;
}

void TAppDLList::ClearCategory(const QString& Name) {
  QDomElement category = Category(Name, false);
  while (!category.isNull() && category.hasChildNodes()) category.removeChild(category.firstChild());
}

int TAppDLList::Count(const QString& Name) {
  const QDomElement category = Category(Name, true);
  int count = 0;
  for (QDomElement e = category.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) ++count;
  return count;
}

QDomElement TAppDLList::Get(const QString& Name, int Index) {
  if (Index < 0) return {};
  const QDomElement category = Category(Name, true);
  int k = 0;
  for (QDomElement e = category.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    if (k++ == Index) return e;
  }
  return {};
}

QDomElement TAppDLList::AddItem(const QString& CategoryName, const QString& Url) {
  QDomElement category = Category(CategoryName, true);
  QDomElement item = category.appendChild(m_Xml.createElement(kItemName)).toElement();
  WriteURL(item, Url);
  return item;
}

void TAppDLList::AddDownload(const QString& Url, const QString& Path, int32_t RingFlags, int64_t Size, float Percent,
                             const QString& File) {
  QDomElement item = AddItem(QStringLiteral("Download"), Url);
  WritePath(item, Path);
  WriteFile(item, File);
  WritePercent(item, Percent);
  WriteSize(item, Size);
  if (RingFlags != 0) WriteRingFlags(item, RingFlags);
}

void TAppDLList::AddApp(const QString& Url, const QString& Icon, int64_t Size, const QString& FileName,
                        const QString& Version) {
  QDomElement item = AddItem(QStringLiteral("App"), Url);
  WriteIcon(item, Icon);
  WriteVersion(item, Version);
  WriteFileName(item, FileName);
  WriteSize(item, Size);
}

void TAppDLList::AddFile(const QString& CategoryName, const QString& Url, const QString& FileName, int64_t Size) {
  QDomElement item = AddItem(CategoryName, Url);
  WriteFileName(item, FileName);
  WriteSize(item, Size);
}

QString TAppDLList::ReadURL(const QDomElement& Item) {
  const QDomNamedNodeMap attributes = Item.attributes();
  for (int i = 0; i < attributes.count(); ++i) {
    const QDomAttr a = attributes.item(i).toAttr();
    if (a.name().compare(kUrlName, Qt::CaseInsensitive) == 0) return a.value();
  }
  return {};
}

void TAppDLList::WriteURL(QDomElement Item, const QString& Value) {
  const QDomNamedNodeMap attributes = Item.attributes();
  for (int i = 0; i < attributes.count(); ++i) {
    QDomAttr a = attributes.item(i).toAttr();
    if (a.name().compare(kUrlName, Qt::CaseInsensitive) == 0) {
      a.setValue(XmlSafeText(Value));
      return;
    }
  }
  Item.setAttribute(kUrlName, XmlSafeText(Value));
}

QString TAppDLList::ReadText(const QDomElement& Item, const QString& Name) {
  return FirstChildElement(Item, Name).text();
}

void TAppDLList::WriteText(QDomElement Item, const QString& Name, const QString& Value) {
  if (Item.isNull()) return;
  QDomElement element = FirstChildElement(Item, Name);
  if (element.isNull()) element = Item.appendChild(Item.ownerDocument().createElement(Name)).toElement();
  while (element.hasChildNodes()) element.removeChild(element.firstChild());
  const QString text = XmlSafeText(Value);
  if (!text.isEmpty()) element.appendChild(Item.ownerDocument().createTextNode(text));
}

float TAppDLList::ReadPercent(const QDomElement& Item) {
  bool ok = false;
  const float value = ReadText(Item, QStringLiteral("Percent")).trimmed().toFloat(&ok);
  return ok ? value : 0.0f;
}

void TAppDLList::WritePercent(QDomElement Item, float Value) {
  WriteText(Item, QStringLiteral("Percent"), QString::number(static_cast<double>(Value), 'g', 6));
}

int64_t TAppDLList::ReadSize(const QDomElement& Item) {
  bool ok = false;
  const qlonglong value = ReadText(Item, QStringLiteral("Size")).trimmed().toLongLong(&ok);
  return ok ? value : 0;
}

void TAppDLList::WriteSize(QDomElement Item, int64_t Value) {
  WriteText(Item, QStringLiteral("Size"), QString::number(static_cast<qlonglong>(Value)));
}

int32_t TAppDLList::ReadRingFlags(const QDomElement& Item) {
  bool ok = false;
  const int value = ReadText(Item, QStringLiteral("RingFlags")).trimmed().toInt(&ok);
  return ok ? value : 0;
}

void TAppDLList::WriteRingFlags(QDomElement Item, int32_t Value) {
  WriteText(Item, QStringLiteral("RingFlags"), QString::number(Value));
}

namespace {
TAppDLList* g_AppDLList = nullptr;  // a pointer, so nothing is destroyed at process exit
}  // namespace

TAppDLList& AppDLList() {
  if (!g_AppDLList) g_AppDLList = new TAppDLList;
  return *g_AppDLList;
}

void ReleaseAppDLList() {
  delete g_AppDLList;
  g_AppDLList = nullptr;
}

}  // namespace phonemanager
