#pragma once
// The XML parts of the phone link's items. Documents the phone manager sends start with the declaration
// <?xml version="1.0" encoding="utf-8"?> followed by the root element, whose child elements carry one
// value each as text, numbers in decimal. Received documents are read by child-element name below the
// root, whatever the root is called; a missing element reads as an empty text or 0.
// Element names are the companion app's, misspellings included ("Tyte", "SDCrad").

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>

#include <cstdint>

namespace phonemanager {

// paSetRing request: the pushed file is Path ("6183Helper/Ringtone/<name>", below the storage card).
QByteArray SetRingXml(int32_t Item, const QString& RingTitle, bool RingFlag, bool NotiFlag, bool AlarmFlag,
                      const QString& Path);
// paSetWallpaper request: FileName is "6183Helper/Picture/<name>".
QByteArray SetWallpaperXml(int32_t Item, const QString& FileName);
// paSkin message: the colour texts ("#FFA7A7A7") of the brushes Brush_BG2Fill, Brush_BG2Stroke and
// Brush_BGStroke.
QByteArray SkinXml(const QString& Dise, const QString& Nbk, const QString& Wbk);

// The XML part of a received item as a document; a null document when there is none (XmlData null or
// XmlLength 0) or it is not well-formed, so that documentElement() is null in both cases.
QDomDocument ParseItemXml(const char* XmlData, uint32_t XmlLength);

// Text of the first child element of Root called Name; empty when there is none.
QString ChildText(const QDomElement& Root, const QString& Name);
// The same read as a decimal integer; 0 when missing or not a number in range.
int64_t ChildInt64(const QDomElement& Root, const QString& Name);
int32_t ChildInt32(const QDomElement& Root, const QString& Name);

// One item of a paAppList answer; the item's file part is the app's icon.
struct TPhoneAppInfo {
  int32_t AppFlag = 0;        // 0 user app, 1 system app
  QString AppName;
  QString AppDir;             // path of the app's package file on the phone
  int64_t AppSize = 0;        // bytes
  QString PackageName;
  QString VersionName;
  int32_t VersionCode = 0;
};
// False, leaving Info alone, when the document has no root element.
bool ReadAppInfo(const QDomDocument& Doc, TPhoneAppInfo& Info);

// The answer to paSetRing or paSetWallpaper: FileExist "1" means the file was found and set; Item echoes
// the request's id.
struct TPhoneSetResult {
  QString FileExist;
  int32_t Item = 0;
};
bool ReadSetResult(const QDomDocument& Doc, TPhoneSetResult& Result);

}  // namespace phonemanager
