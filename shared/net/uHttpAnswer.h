#pragma once
// Reading an HTTP answer to a download's request (its probe or a part): the head as libcurl hands its lines
// over, its Content-Range, whether and where it relocates the request, and the validator that tells one
// version of a document from another.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>

typedef void CURL;

namespace qz {

// The version of a document that an answer names: its ETag and Last-Modified as sent (empty: none).
struct TDocVersion {
  QByteArray ETag;
  QByteArray LastModified;

  bool IsEmpty() const { return ETag.isEmpty() && LastModified.isEmpty(); }
  // What If-Range names for it: RangeValidator(ETag, LastModified).
  QByteArray Validator() const;
  // The version a recorded validator names: an entity tag (quoted) or else a date.
  static TDocVersion FromValidator(const QByteArray& Validator);
};

// Whether Answer names another version than Known: an ETag or a Last-Modified that both carry differs.
// An answer that carries neither names no other version.
bool IsOtherVersion(const TDocVersion& Known, const TDocVersion& Answer);
// Whether Answer names Known's version: a field that both carry, and none that differs.
bool IsSameVersion(const TDocVersion& Known, const TDocVersion& Answer);
// Whether a part's answer with Status carries bytes of another version than Run's: a 206 naming another
// version, or a 200 to If-Range (IfRangeSent) that does not name Run's (a server that ignores ranges does).
bool IsChangedAnswer(int Status, const TDocVersion& Run, bool IfRangeSent, const TDocVersion& Answer);

// The head of the latest answer, built line by line. A status line starts a new answer (an interim 1xx one,
// or a relocation's), so what it holds is always the answer that came last.
struct TAnswerHead {
  int Status = 0;              // 0 until a status line came
  int64_t ContentLength = -1;  // -1: none, or not a number
  QByteArray ContentRange;
  QByteArray ETag;
  QByteArray LastModified;

  // Takes one header line as libcurl gives it (line end included). True when the line is the blank one that
  // ends the head of a final answer (not an interim 1xx one): the answer's status and fields are complete.
  bool Take(const char* Data, size_t Size);
  // The answer's RangeValidator.
  QByteArray Validator() const;
  // The version the answer names.
  TDocVersion Version() const { return {ETag, LastModified}; }
};

// "bytes <first>-<last>/<total>" (letter case and blanks around free, at most 18 digits each); total is -1
// for "*". False when the text is not of that form.
bool ParseContentRange(const QByteArray& Text, int64_t& First, int64_t& Total);

// Whether status relocates the request to its Location: 301, 302, 303, 307 and 308, and 305 when
// WithUseProxy (the phone manager's part requests follow a "use proxy" answer's Location as well).
bool IsRelocation(long Status, bool WithUseProxy);

// Which relocations a downloader follows itself (libcurl follows none): http and https addresses only,
// never from https down to http, at most MaxRelocations in a row. With SecureOnly, plain http only to this
// machine (qz::IsSecureWebUrl): what the phone manager fetches goes onto the phone.
struct TRelocationRule {
  int MaxRelocations = 5;
  bool SecureOnly = false;
  bool FollowUseProxy = false;  // 305 relocates too
};

struct TRelocation {
  enum TVerdict {
    None,     // the answer does not relocate the request (or names no address)
    Follow,   // ask Url next
    TooMany,  // the rule's limit is reached: the relocation's answer stands
    Refused,  // Url is not an address the rule lets the request go to; Why says what is wrong
  };
  TVerdict Verdict = None;
  QByteArray Url;  // the absolute, encoded address the answer relocates to
  QString Why;     // for Refused
};

// The verdict on a relocation from From to To after Followed relocations of the same request.
TRelocation JudgeRelocation(const QUrl& From, const QUrl& To, int Followed, const TRelocationRule& Rule);
// The same for the answer with which Easy ended (its status, its Location resolved by libcurl against the
// address it asked, which is From).
TRelocation JudgeRelocation(CURL* Easy, int Followed, const TRelocationRule& Rule);

// What a resumed download sends with If-Range, taken from an answer's ETag and Last-Modified values: the
// ETag when it is a strong one, else Last-Modified, else nothing. A weak ETag ("W/...") cannot serve
// If-Range; a value that holds control characters or is longer than kMaxValidatorSize counts as none.
// Recorded beside the received bytes, it lets a later run tell whether the document is still the same.
QByteArray RangeValidator(const QByteArray& Etag, const QByteArray& LastModified);
inline constexpr qsizetype kMaxValidatorSize = 256;

}  // namespace qz
