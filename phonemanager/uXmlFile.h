#pragma once
// Reading the phone manager's XML files (Config.xml, DownloadList.xml): a file that cannot be read is kept
// aside and the caller starts from defaults, so nothing the user had is lost and the program still starts.

#include <QDomDocument>
#include <QString>

namespace phonemanager {

enum class TXmlLoad {
  Loaded,      // Doc holds the file
  Unreadable,  // the file could not be opened (permissions): it stays where it is, untouched
  KeptAside,   // larger than allowed, not well-formed or without root: renamed to FileName + ".corrupt"
};

// Reads FileName (at most MaxSize bytes) into Doc. A file that cannot be opened is left alone; one that is
// larger, not well-formed or has no root element is renamed to FileName + ".corrupt" (replacing an older
// one). Unless Loaded, Error says why and Doc is left alone.
TXmlLoad LoadXmlKeepingBadAside(const QString& FileName, qint64 MaxSize, QDomDocument& Doc, QString& Error);

// Text without the characters XML 1.0 cannot hold, not even as references (control characters but tab,
// line feed and carriage return; lone surrogates; U+FFFE, U+FFFF), so a written file always reads again.
QString XmlSafeText(const QString& Text);

}  // namespace phonemanager
