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

// Parses a file's bytes into Doc as QDomDocument::setContent does, with one exception: a file whose
// declaration names an encoding other than UTF-8 (GBK, GB2312, a name Qt does not know) and whose bytes are
// well-formed UTF-8 but not well-formed in the declared encoding is read as UTF-8. Earlier versions of the
// program wrote UTF-8 under whatever declaration the loaded file had; bytes that read in both encodings are
// taken as declared, since GBK text is often well-formed UTF-8 as well. The declaration stays in Doc as it
// was.
bool ParseXmlFile(const QByteArray& Bytes, QDomDocument& Doc, QString* Error = nullptr, int* Line = nullptr);

// The encoding a document is written in.
enum class TXmlEncoding {
  Utf8,      // UTF-8 under a UTF-8 declaration, whatever declaration the document has
  Declared,  // what the document's declaration names (UTF-8 when it names none, and without a declaration
             // when the document has none), where Qt can write it and read the same document back; UTF-8
             // under a UTF-8 declaration otherwise (an unknown name, a character the encoding lacks)
};

// The bytes of a file holding Doc, indented by Indent. The declaration written is the document's own, or
// <?xml version="1.0" encoding="utf-8"?> where the bytes are UTF-8 in place of another encoding.
QByteArray XmlFileBytes(const QDomDocument& Doc, int Indent, TXmlEncoding Encoding);

// Text without the characters XML 1.0 cannot hold, not even as references (control characters but tab,
// line feed and carriage return; lone surrogates; U+FFFE, U+FFFF), so a written file always reads again.
QString XmlSafeText(const QString& Text);

}  // namespace phonemanager
