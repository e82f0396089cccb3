#include "uHttpAnswer.h"

#include <QRegularExpression>

#include <curl/curl.h>

#include <algorithm>

#include "uWebAddress.h"

namespace qz {

namespace {

bool IsHttpScheme(const QUrl& Url) {
  const QString scheme = Url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

}  // namespace

bool TAnswerHead::Take(const char* Data, size_t Size) {
  const QByteArray line = QByteArray(Data, static_cast<qsizetype>(Size)).trimmed();
  if (line.startsWith("HTTP/")) {
    *this = TAnswerHead{};
    const qsizetype space = line.indexOf(' ');
    if (space > 0) {
      bool ok = false;
      const int status = line.mid(space + 1, 3).toInt(&ok);
      Status = ok && status >= 0 ? status : 0;
    }
    return false;
  }
  if (line.isEmpty()) return Status >= 200;
  const qsizetype colon = line.indexOf(':');
  if (colon <= 0) return false;
  const QByteArray name = line.left(colon).trimmed();
  const QByteArray value = line.mid(colon + 1).trimmed();
  if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    ContentLength = ok && number >= 0 ? number : -1;
  } else if (name.compare("Content-Range", Qt::CaseInsensitive) == 0) {
    ContentRange = value;
  } else if (name.compare("ETag", Qt::CaseInsensitive) == 0) {
    ETag = value;
  } else if (name.compare("Last-Modified", Qt::CaseInsensitive) == 0) {
    LastModified = value;
  }
  return false;
}

QByteArray TAnswerHead::Validator() const { return Version().Validator(); }

QByteArray TDocVersion::Validator() const { return RangeValidator(ETag, LastModified); }

TDocVersion TDocVersion::FromValidator(const QByteArray& Validator) {
  const QByteArray value = Validator.trimmed();
  if (value.startsWith('"') || value.startsWith("W/")) return {value, {}};
  return {{}, value};
}

namespace {

enum class TFieldMatch { Absent, Same, Differs };

TFieldMatch CompareField(const QByteArray& Known, const QByteArray& Answer) {
  const QByteArray known = Known.trimmed();
  const QByteArray answer = Answer.trimmed();
  if (known.isEmpty() || answer.isEmpty()) return TFieldMatch::Absent;
  return known == answer ? TFieldMatch::Same : TFieldMatch::Differs;
}

}  // namespace

bool IsOtherVersion(const TDocVersion& Known, const TDocVersion& Answer) {
  return CompareField(Known.ETag, Answer.ETag) == TFieldMatch::Differs ||
         CompareField(Known.LastModified, Answer.LastModified) == TFieldMatch::Differs;
}

bool IsSameVersion(const TDocVersion& Known, const TDocVersion& Answer) {
  const TFieldMatch tag = CompareField(Known.ETag, Answer.ETag);
  const TFieldMatch date = CompareField(Known.LastModified, Answer.LastModified);
  return tag != TFieldMatch::Differs && date != TFieldMatch::Differs &&
         (tag == TFieldMatch::Same || date == TFieldMatch::Same);
}

bool IsChangedAnswer(int Status, const TDocVersion& Run, bool IfRangeSent, const TDocVersion& Answer) {
  return (Status == 206 && IsOtherVersion(Run, Answer)) || (Status == 200 && IfRangeSent && !IsSameVersion(Run, Answer));
}

bool ParseContentRange(const QByteArray& Text, int64_t& First, int64_t& Total) {
  static const QRegularExpression form(QStringLiteral("^\\s*bytes\\s+(\\d{1,18})-(\\d{1,18})/(\\d{1,18}|\\*)\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = form.match(QString::fromLatin1(Text));
  if (!m.hasMatch()) return false;
  First = m.captured(1).toLongLong();
  Total = m.captured(3) == QLatin1String("*") ? -1 : m.captured(3).toLongLong();
  return true;
}

bool IsRelocation(long Status, bool WithUseProxy) {
  return Status == 301 || Status == 302 || Status == 303 || Status == 307 || Status == 308 ||
         (WithUseProxy && Status == 305);
}

TRelocation JudgeRelocation(const QUrl& From, const QUrl& To, int Followed, const TRelocationRule& Rule) {
  TRelocation next;
  next.Url = To.toEncoded();
  if (Followed >= Rule.MaxRelocations) {
    next.Verdict = TRelocation::TooMany;
  } else if (!To.isValid() || !IsHttpScheme(To) || To.host().isEmpty()) {
    next.Verdict = TRelocation::Refused;
    next.Why = QStringLiteral("relocated to an address that is neither http nor https: ") + To.toString();
  } else if (Rule.SecureOnly && !IsSecureWebUrl(To)) {
    next.Verdict = TRelocation::Refused;
    next.Why = QStringLiteral("relocated to an address that is not secure: ") + To.toString();
  } else if (From.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
             To.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
    next.Verdict = TRelocation::Refused;
    next.Why = QStringLiteral("relocated from https to http: ") + To.toString();
  } else {
    next.Verdict = TRelocation::Follow;
  }
  return next;
}

TRelocation JudgeRelocation(CURL* Easy, int Followed, const TRelocationRule& Rule) {
  long status = 0;
  char* location = nullptr;
  char* current = nullptr;
  if (!Easy || curl_easy_getinfo(Easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
      !IsRelocation(status, Rule.FollowUseProxy) ||
      curl_easy_getinfo(Easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location) {
    return {};
  }
  curl_easy_getinfo(Easy, CURLINFO_EFFECTIVE_URL, &current);
  TRelocation next = JudgeRelocation(QUrl::fromEncoded(QByteArray(current ? current : "")),
                                     QUrl::fromEncoded(QByteArray(location)), Followed, Rule);
  // libcurl's own text is asked, byte for byte, as it stands.
  next.Url = QByteArray(location);
  return next;
}

QByteArray RangeValidator(const QByteArray& Etag, const QByteArray& LastModified) {
  const auto usable = [](const QByteArray& Value) {
    return !Value.isEmpty() && Value.size() <= kMaxValidatorSize &&
           std::none_of(Value.begin(), Value.end(), [](char C) { return static_cast<unsigned char>(C) < 32 || C == 127; });
  };
  const QByteArray tag = Etag.trimmed();
  if (usable(tag) && !tag.startsWith("W/")) return tag;
  const QByteArray date = LastModified.trimmed();
  return usable(date) ? date : QByteArray();
}

}  // namespace qz
