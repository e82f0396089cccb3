#include "uQzUrl.h"

#include "TextUtils.h"

#include <QStringList>

#include <limits>

namespace phonemanager {

namespace {

const QLatin1String kScheme("Qzdl://");

int Base64Value(char16_t C) {
  if (C >= u'A' && C <= u'Z') return C - u'A';
  if (C >= u'a' && C <= u'z') return C - u'a' + 26;
  if (C >= u'0' && C <= u'9') return C - u'0' + 52;
  if (C == u'+') return 62;
  if (C == u'/') return 63;
  return -1;
}

// Standard Base64 that skips every character outside the alphabet ("=" included); a last group of two or
// three characters gives one or two bytes, a lone last character nothing.
QByteArray DecodeBase64Lenient(QStringView Text) {
  QByteArray out;
  out.reserve(Text.size() * 3 / 4 + 2);
  uint32_t bits = 0;
  int count = 0;
  for (QChar ch : Text) {
    const int v = Base64Value(ch.unicode());
    if (v < 0) continue;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      out.append(static_cast<char>((bits >> 16) & 0xFF));
      out.append(static_cast<char>((bits >> 8) & 0xFF));
      out.append(static_cast<char>(bits & 0xFF));
      bits = 0;
      count = 0;
    }
  }
  if (count == 2) {
    out.append(static_cast<char>((bits >> 4) & 0xFF));
  } else if (count == 3) {
    out.append(static_cast<char>((bits >> 10) & 0xFF));
    out.append(static_cast<char>((bits >> 2) & 0xFF));
  }
  return out;
}

// The quoted text at Text[Pos] (which is '"'): up to the closing quote, '""' standing for one; without a
// closing quote, to the end. Pos ends after the closing quote.
QString ExtractQuoted(const QString& Text, qsizetype& Pos) {
  QString out;
  ++Pos;
  while (Pos < Text.size()) {
    if (Text[Pos] == u'"') {
      if (Pos + 1 < Text.size() && Text[Pos + 1] == u'"') {
        out += u'"';
        Pos += 2;
        continue;
      }
      ++Pos;
      return out;
    }
    out += Text[Pos++];
  }
  return out;
}

// Splits at every "|" without trimming: "a||b" gives three fields, a "|" at the end an empty last field,
// the empty text no field. A quoted field ends at its closing quote; what follows up to the next "|"
// becomes a field of its own.
QStringList SplitFields(const QString& Text) {
  QStringList fields;
  qsizetype pos = 0;
  while (pos < Text.size()) {
    if (Text[pos] == u'"') {
      fields.append(ExtractQuoted(Text, pos));
    } else {
      const qsizetype begin = pos;
      while (pos < Text.size() && Text[pos] != u'|') ++pos;
      fields.append(Text.mid(begin, pos - begin));
    }
    if (pos < Text.size() && Text[pos] == u'|') {
      if (pos + 1 == Text.size()) fields.append(QString());
      ++pos;
    }
  }
  return fields;
}

// Digits with an optional sign, nothing around them; anything else (blanks included) is no number.
uint8_t KindOf(const QString& Field) {
  const qsizetype digitsFrom = (Field.startsWith(u'+') || Field.startsWith(u'-')) ? 1 : 0;
  if (Field.size() == digitsFrom) return 0;
  for (qsizetype i = digitsFrom; i < Field.size(); ++i)
    if (Field[i] < u'0' || Field[i] > u'9') return 0;
  bool ok = false;
  const qlonglong value = Field.toLongLong(&ok, 10);
  if (!ok || value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(value)) & 0xFF);
}

}  // namespace

bool TQzUrl::Parse(const QString& Url, TQzUrlInfo& Info) {
  if (Url.size() < kScheme.size() || QStringView(Url).left(kScheme.size()).compare(kScheme, Qt::CaseInsensitive) != 0)
    return false;
  QStringView body(Url);
  if (body.endsWith(u'/')) body.chop(1);
  // "Qzdl://" alone loses its last "/" above and leaves nothing here.
  body = body.size() > kScheme.size() ? body.sliced(kScheme.size()) : QStringView();

  QByteArray bytes = DecodeBase64Lenient(body);
  if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) bytes.truncate(nul);
  const std::string utf8 = qz::GbkToUtf8(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  const QStringList fields = SplitFields(QString::fromStdString(utf8));
  if (fields.size() != 4) return false;

  Info.Kind = KindOf(fields[0]);
  Info.ResId = fields[1];
  Info.ResName = fields[2];
  Info.Url = fields[3];
  return true;
}

}  // namespace phonemanager
