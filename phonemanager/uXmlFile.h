#pragma once
// Reading the phone manager's XML files (Config.xml, DownloadList.xml): a file that cannot be read is kept
// aside and the caller starts from defaults, so nothing the user had is lost and the program still starts.

#include <QDomDocument>
#include <QString>

namespace phonemanager {

// Reads FileName (at most MaxSize bytes) into Doc. When it cannot be opened, is larger, is not well-formed
// or has no root element, the file is renamed to FileName + ".corrupt" (replacing an older one), Error
// says why, Doc is left alone and the result is false.
bool LoadXmlKeepingBadAside(const QString& FileName, qint64 MaxSize, QDomDocument& Doc, QString& Error);

}  // namespace phonemanager
