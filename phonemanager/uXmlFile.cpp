#include "uXmlFile.h"

#include <QDomProcessingInstruction>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTextStream>

#include "uBadFile.h"

namespace phonemanager {

namespace {

constexpr char kUtf8Declaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// The encoding named in the data of an XML declaration ("version='1.0' encoding='GBK'"); empty when none.
QString EncodingName(const QString& DeclarationData) {
  static const QRegularExpression Pattern(QStringLiteral("encoding\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"));
  const QRegularExpressionMatch Match = Pattern.match(DeclarationData);
  return Match.hasMatch() ? Match.captured(1) + Match.captured(2) : QString();
}

bool IsUtf8Name(const QString& Name) {
  return QStringConverter::encodingForName(Name.toLatin1().constData()) == QStringConverter::Utf8;
}

// Whether Bytes read without error in the encoding Name (false for a name Qt does not know). Short GBK
// text in GBK is as a rule also well-formed UTF-8 ("住宅" is D7 A1 D5 AC), so that alone decides nothing.
bool IsValidIn(const QString& Name, const QByteArray& Bytes) {
  QStringDecoder Decoder(Name.toLatin1().constData(), QStringConverter::Flag::Stateless);
  if (!Decoder.isValid()) return false;
  const QString Decoded = Decoder(Bytes);  // decodes only when made a string
  Q_UNUSED(Decoded);
  return !Decoder.hasError();
}

QDomProcessingInstruction Declaration(const QDomDocument& Doc) {
  const QDomProcessingInstruction First = Doc.firstChild().toProcessingInstruction();
  return !First.isNull() && First.target() == QLatin1String("xml") ? First : QDomProcessingInstruction();
}

// Everything of the document after its declaration.
QString Body(const QDomDocument& Doc, int Indent) {
  QString Text;
  QTextStream Out(&Text);
  // Qt writes a declaration of the stream's encoding in place of the document's own, and no doctype.
  Doc.save(Out, Indent, QDomNode::EncodingFromTextStream);
  Out.flush();
  if (Text.startsWith(QLatin1String("<?xml"))) Text.remove(0, Text.indexOf(QLatin1String("?>\n")) + 3);
  QString Type;
  QTextStream TypeOut(&Type);
  if (!Doc.doctype().name().isEmpty()) Doc.doctype().save(TypeOut, Indent);
  TypeOut.flush();
  return Type + Text;
}

}  // namespace

bool ParseXmlFile(const QByteArray& Bytes, QDomDocument& Doc, QString* Error, int* Line) {
  static const QByteArray Bom("\xEF\xBB\xBF");
  const QByteArray Text = Bytes.startsWith(Bom) ? Bytes.mid(Bom.size()) : Bytes;
  if (Text.startsWith("<?xml")) {
    const qsizetype End = Text.indexOf("?>");
    const QString Name = End < 0 ? QString() : EncodingName(QString::fromLatin1(Text.left(End)));
    if (!Name.isEmpty() && !IsUtf8Name(Name)) {
      QStringDecoder Utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
      const QString Decoded = Utf8(Text);
      // A string is read as it is, whatever its declaration says.
      if (!Utf8.hasError() && !IsValidIn(Name, Text)) return Doc.setContent(Decoded, Error, Line);
    }
  }
  return Doc.setContent(Bytes, Error, Line);
}

QByteArray XmlFileBytes(const QDomDocument& Doc, int Indent, TXmlEncoding Encoding) {
  const QString Rest = Body(Doc, Indent);
  const QDomProcessingInstruction Own = Declaration(Doc);
  if (Encoding == TXmlEncoding::Declared) {
    if (Own.isNull()) return Rest.toUtf8();
    const QString Text = QStringLiteral("<?xml ") + Own.data() + QStringLiteral("?>\n") + Rest;
    const QString Name = EncodingName(Own.data());
    if (Name.isEmpty() || IsUtf8Name(Name)) return Text.toUtf8();
    QStringEncoder Encoder(Name.toLatin1().constData());
    if (Encoder.isValid()) {
      const QByteArray Bytes = Encoder(Text);
      // Written only when the same document comes back: no character lost to the encoding, and a file that
      // Qt reads under its declaration.
      QDomDocument Back;
      if (!Encoder.hasError() && ParseXmlFile(Bytes, Back) && Body(Back, Indent) == Rest) return Bytes;
    }
  }
  return kUtf8Declaration + Rest.toUtf8();
}

TXmlLoad LoadXmlKeepingBadAside(const QString& FileName, qint64 MaxSize, QDomDocument& Doc, QString& Error) {
  Error.clear();
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) {
    // Nothing says the content is bad: the user's file must not be taken for a broken one.
    Error = file.errorString();
    return TXmlLoad::Unreadable;
  }
  QDomDocument loaded;
  const QByteArray bytes = file.read(MaxSize + 1);
  int line = 0;
  if (bytes.size() > MaxSize)
    Error = QStringLiteral("larger than %1 bytes").arg(MaxSize);
  else if (!ParseXmlFile(bytes, loaded, &Error, &line))
    Error = QStringLiteral("line %1: %2").arg(line).arg(Error);
  else if (loaded.documentElement().isNull())
    Error = QStringLiteral("no root element");
  file.close();
  if (Error.isEmpty()) {
    Doc = loaded;
    return TXmlLoad::Loaded;
  }
  qz::PutBadFileAside(FileName);
  return TXmlLoad::KeptAside;
}

QString XmlSafeText(const QString& Text) {
  QString out;
  out.reserve(Text.size());
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const QChar c = Text[i];
    const char16_t u = c.unicode();
    if (c.isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate()) {
      out += c;
      out += Text[++i];
      continue;
    }
    if (c.isSurrogate()) continue;
    if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') continue;
    if (u == 0xFFFE || u == 0xFFFF) continue;
    out += c;
  }
  return out;
}

}  // namespace phonemanager
