#include "uStyleBook.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStyle>

namespace qz {

namespace {

constexpr int kFormatVersion = 1;

bool IsValidName(const QString& Name) {
  static const QRegularExpression Pattern(QStringLiteral("^[A-Za-z0-9_]+$"));
  return !Name.isEmpty() && Name.size() <= TStyleBook::kMaxNameLength && Pattern.match(Name).hasMatch();
}

QColor ParseColor(const QString& Text) {
  static const QRegularExpression Pattern(QStringLiteral("^#([0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})$"));
  if (!Pattern.match(Text).hasMatch()) return {};
  return QColor::fromString(Text);  // "#AARRGGBB" or "#RRGGBB"
}

QString SheetColor(const QColor& Color) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(Color.red())
      .arg(Color.green())
      .arg(Color.blue())
      .arg(Color.alpha());
}

QByteArray EncodePng(QImage Image) {
  // The resolution a QImage starts with depends on the screen; skin files must not.
  Image.setDotsPerMeterX(3780);
  Image.setDotsPerMeterY(3780);
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  Image.save(&Buffer, "PNG");
  return Bytes;
}

QImage DecodePng(const QString& Name, const QString& Base64) {
  const QByteArray Bytes = QByteArray::fromBase64(Base64.toLatin1());
  QBuffer Buffer;
  Buffer.setData(Bytes);
  Buffer.open(QIODevice::ReadOnly);
  QImageReader Reader(&Buffer, "PNG");
  const QSize Size = Reader.size();
  if (!Size.isValid() || Size.width() > TStyleBook::kMaxBitmapSide || Size.height() > TStyleBook::kMaxBitmapSide)
    throw EStyleError("bitmap " + Name.toStdString() + " is not a PNG picture of an allowed size");
  QImage Image = Reader.read();
  if (Image.isNull()) throw EStyleError("bitmap " + Name.toStdString() + " cannot be decoded");
  return Image;
}

QJsonObject Section(const QJsonObject& Root, const char* Key) {
  const QJsonValue Value = Root.value(QLatin1String(Key));
  if (Value.isUndefined()) return {};
  if (!Value.isObject()) throw EStyleError(std::string(Key) + " is not an object");
  const QJsonObject Object = Value.toObject();
  if (Object.size() > TStyleBook::kMaxEntries) throw EStyleError(std::string(Key) + " has too many entries");
  for (auto It = Object.begin(); It != Object.end(); ++It) {
    if (!IsValidName(It.key())) throw EStyleError(std::string(Key) + " holds an invalid name");
    if (!It.value().isString()) throw EStyleError(It.key().toStdString() + " is not a text");
  }
  return Object;
}

}  // namespace

void SetStyleLookup(QWidget* Widget, const QString& Name) {
  Widget->setProperty(kStyleLookupProperty, Name);
  // A widget already polished keeps its old rules until it is polished again.
  Widget->style()->unpolish(Widget);
  Widget->style()->polish(Widget);
}

void SetSheets(TStyleBook& Book, std::initializer_list<TSheetEntry> Entries) {
  for (const TSheetEntry& Entry : Entries)
    Book.SetSheet(QString::fromLatin1(Entry.Name), QString::fromLatin1(Entry.Fragment));
}

QString ColorText(const QColor& Color) {
  return QStringLiteral("#%1").arg(Color.rgba(), 8, 16, QLatin1Char('0')).toUpper();
}

TStyleBook::TStyleBook(QObject* Parent) : QObject(Parent) { ResetToBuiltIn(); }

QColor TStyleBook::Brush(const QString& Name) const { return m_Brushes.value(Name); }
QImage TStyleBook::Bitmap(const QString& Name) const { return m_Bitmaps.value(Name); }
QString TStyleBook::Sheet(const QString& Name) const { return m_Sheets.value(Name); }

void TStyleBook::SetBrush(const QString& Name, const QColor& Color) { m_Brushes.insert(Name, Color); }
void TStyleBook::SetBitmap(const QString& Name, const QImage& Image) { m_Bitmaps.insert(Name, Image); }
void TStyleBook::SetSheet(const QString& Name, const QString& Fragment) { m_Sheets.insert(Name, Fragment); }

void TStyleBook::ResetToBuiltIn() {
  m_Brushes.clear();
  m_Bitmaps.clear();
  m_Sheets.clear();
  FillBuiltInStyle(*this);
}

QString TStyleBook::ComposedSheet() const {
  static const QRegularExpression BrushRef(QStringLiteral("@([A-Za-z0-9_]+)"));
  QString Result;
  for (auto It = m_Sheets.begin(); It != m_Sheets.end(); ++It) {
    QString Fragment = It.value();
    Fragment.replace(QLatin1Char('&'), QStringLiteral("*[%1=\"%2\"]").arg(QLatin1String(kStyleLookupProperty), It.key()));
    QString Filled;
    qsizetype Last = 0;
    for (auto Match = BrushRef.globalMatch(Fragment); Match.hasNext();) {
      const QRegularExpressionMatch M = Match.next();
      Filled += Fragment.mid(Last, M.capturedStart() - Last);
      const auto Found = m_Brushes.find(M.captured(1));
      // An unknown brush stays as written: Qt drops that one declaration.
      Filled += Found != m_Brushes.end() ? SheetColor(*Found) : M.captured(0);
      Last = M.capturedEnd();
    }
    Filled += Fragment.mid(Last);
    Result += Filled;
    Result += QLatin1Char('\n');
  }
  return Result;
}

QByteArray TStyleBook::ToText() const {
  QJsonObject Brushes, Bitmaps, Sheets;
  for (auto It = m_Brushes.begin(); It != m_Brushes.end(); ++It) Brushes.insert(It.key(), ColorText(It.value()));
  for (auto It = m_Bitmaps.begin(); It != m_Bitmaps.end(); ++It)
    Bitmaps.insert(It.key(), QString::fromLatin1(EncodePng(It.value()).toBase64()));
  for (auto It = m_Sheets.begin(); It != m_Sheets.end(); ++It) Sheets.insert(It.key(), It.value());
  QJsonObject Root;
  Root.insert(QStringLiteral("QzStyle"), kFormatVersion);
  Root.insert(QStringLiteral("Brushes"), Brushes);
  Root.insert(QStringLiteral("Bitmaps"), Bitmaps);
  Root.insert(QStringLiteral("Styles"), Sheets);
  return QJsonDocument(Root).toJson(QJsonDocument::Indented);
}

void TStyleBook::FromText(const QByteArray& Text) {
  if (Text.size() > kMaxFileBytes) throw EStyleError("the style text is too large");
  QJsonParseError Error{};
  const QJsonDocument Document = QJsonDocument::fromJson(Text, &Error);
  if (Error.error != QJsonParseError::NoError || !Document.isObject())
    throw EStyleError("not a style file: " + Error.errorString().toStdString());
  const QJsonObject Root = Document.object();
  if (Root.value(QStringLiteral("QzStyle")).toInt(-1) != kFormatVersion) throw EStyleError("not a style file of version 1");

  const QJsonObject Brushes = Section(Root, "Brushes");
  const QJsonObject Bitmaps = Section(Root, "Bitmaps");
  const QJsonObject Sheets = Section(Root, "Styles");

  // Everything is checked before the book changes.
  QMap<QString, QColor> NewBrushes;
  for (auto It = Brushes.begin(); It != Brushes.end(); ++It) {
    const QColor Color = ParseColor(It.value().toString());
    if (!Color.isValid()) throw EStyleError("brush " + It.key().toStdString() + " is not a colour");
    NewBrushes.insert(It.key(), Color);
  }
  QMap<QString, QImage> NewBitmaps;
  for (auto It = Bitmaps.begin(); It != Bitmaps.end(); ++It)
    NewBitmaps.insert(It.key(), DecodePng(It.key(), It.value().toString()));
  QMap<QString, QString> NewSheets;
  for (auto It = Sheets.begin(); It != Sheets.end(); ++It) {
    const QString Fragment = It.value().toString();
    if (Fragment.size() > kMaxSheetLength) throw EStyleError("style " + It.key().toStdString() + " is too long");
    NewSheets.insert(It.key(), Fragment);
  }

  ResetToBuiltIn();
  m_Brushes.insert(NewBrushes);
  m_Bitmaps.insert(NewBitmaps);
  m_Sheets.insert(NewSheets);
}

void TStyleBook::SaveToFile(const QString& FileName) const {
  QSaveFile File(FileName);
  if (!File.open(QIODevice::WriteOnly)) throw EStyleError("cannot write " + FileName.toStdString());
  File.write(ToText());
  if (!File.commit()) throw EStyleError("cannot write " + FileName.toStdString());
}

void TStyleBook::LoadFromFile(const QString& FileName) {
  QFile File(FileName);
  if (!File.open(QIODevice::ReadOnly)) throw EStyleError("cannot open " + FileName.toStdString());
  if (File.size() > kMaxFileBytes) throw EStyleError(FileName.toStdString() + " is too large");
  FromText(File.read(kMaxFileBytes + 1));
  Apply();
}

void TStyleBook::Attach(QWidget* Window) {
  m_Windows.removeAll(nullptr);
  m_Windows.append(Window);
  Window->setStyleSheet(ComposedSheet());
}

void TStyleBook::Apply() {
  const QString Composed = ComposedSheet();
  m_Windows.removeAll(nullptr);
  for (const QPointer<QWidget>& Window : std::as_const(m_Windows)) Window->setStyleSheet(Composed);
  emit Applied();
}

}  // namespace qz
