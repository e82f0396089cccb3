#include "uPhonePayloads.h"

#include <QXmlStreamWriter>

#include <initializer_list>
#include <utility>

namespace phonemanager {

namespace {

using TElement = std::pair<const char*, QString>;

QByteArray Document(const char* Root, std::initializer_list<TElement> Children) {
  QByteArray body;
  QXmlStreamWriter writer(&body);
  writer.writeStartElement(QLatin1String(Root));
  for (const TElement& child : Children) writer.writeTextElement(QLatin1String(child.first), child.second);
  writer.writeEndElement();
  // QXmlStreamWriter would declare "UTF-8"; the companion app has always been sent "utf-8".
  return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n") + body;
}

QString Flag(bool Value) { return Value ? QStringLiteral("1") : QStringLiteral("0"); }

}  // namespace

QByteArray SetRingXml(int32_t Item, const QString& RingTitle, bool RingFlag, bool NotiFlag, bool AlarmFlag,
                      const QString& Path) {
  return Document("RingInfo", {{"Item", QString::number(Item)},
                               {"RingTitle", RingTitle},
                               {"RingFlag", Flag(RingFlag)},
                               {"NotiFlag", Flag(NotiFlag)},
                               {"AlarmFlag", Flag(AlarmFlag)},
                               {"Path", Path}});
}

QByteArray SetWallpaperXml(int32_t Item, const QString& FileName) {
  return Document("Wallpaper", {{"Item", QString::number(Item)}, {"FileName", FileName}});
}

QByteArray SkinXml(const QString& Dise, const QString& Nbk, const QString& Wbk) {
  return Document("Skin", {{"dise", Dise}, {"nbk", Nbk}, {"wbk", Wbk}});
}

QDomDocument ParseItemXml(const char* XmlData, uint32_t XmlLength) {
  QDomDocument doc;
  if (!XmlData || XmlLength == 0) return doc;
  if (!doc.setContent(QByteArray::fromRawData(XmlData, static_cast<qsizetype>(XmlLength)))) return QDomDocument();
  return doc;
}

QString ChildText(const QDomElement& Root, const QString& Name) { return Root.firstChildElement(Name).text(); }

int64_t ChildInt64(const QDomElement& Root, const QString& Name) {
  bool ok = false;
  const qlonglong value = ChildText(Root, Name).toLongLong(&ok);
  return ok ? value : 0;
}

int32_t ChildInt32(const QDomElement& Root, const QString& Name) {
  bool ok = false;
  const int value = ChildText(Root, Name).toInt(&ok);
  return ok ? value : 0;
}

bool ReadAppInfo(const QDomDocument& Doc, TPhoneAppInfo& Info) {
  const QDomElement root = Doc.documentElement();
  if (root.isNull()) return false;
  Info.AppFlag = ChildInt32(root, QStringLiteral("AppFlag"));
  Info.AppName = ChildText(root, QStringLiteral("AppName"));
  Info.AppDir = ChildText(root, QStringLiteral("AppDir"));
  Info.AppSize = ChildInt64(root, QStringLiteral("AppSize"));
  Info.PackageName = ChildText(root, QStringLiteral("PackageName"));
  Info.VersionName = ChildText(root, QStringLiteral("VersionName"));
  Info.VersionCode = ChildInt32(root, QStringLiteral("VersionCode"));
  return true;
}

bool ReadSetResult(const QDomDocument& Doc, TPhoneSetResult& Result) {
  const QDomElement root = Doc.documentElement();
  if (root.isNull()) return false;
  Result.FileExist = ChildText(root, QStringLiteral("FileExist"));
  Result.Item = ChildInt32(root, QStringLiteral("Item"));
  return true;
}

}  // namespace phonemanager
