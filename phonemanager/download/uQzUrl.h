#pragma once
// The store pages' download links: "Qzdl://" (any letter case) followed by the Base64 text of four fields in
// the GBK code page, "Kind|ResId|ResName|Url", optionally followed by one "/".
//
// The fields come from a web page: nothing here checks them. ResName is only shown; Url is only ever
// fetched over http or https (THttpDownload refuses other schemes); the downloaded file's name comes
// from the server and is confined there, never from this link.

#include <QString>

#include <cstdint>

namespace phonemanager {

// The parsed link.
struct TQzUrlInfo {
  uint8_t Kind = 0;  // 0 other file, 1 app, 2 ring tone, 3 picture (wallpaper)
  QString ResId;     // the page's id of the resource
  QString ResName;   // the name shown for the download
  QString Url;       // address of the file
};

class TQzUrl {
 public:
  TQzUrl() = delete;

  // True when Url reads as a link; then all four fields of Info are set. On false Info is unchanged.
  // Rules: a last "/" is dropped whatever it belongs to; characters outside the Base64 alphabet are
  // skipped; the decoded text ends at its first NUL byte (the link was a NUL-terminated text); the text is
  // split at every "|" without trimming, a field that begins with '"' being a quoted text ('""' stands
  // for one quote); exactly four fields are needed. Kind is the first field as a decimal number (0 when it
  // is none), kept to its low 8 bits (257 gives 1).
  static bool Parse(const QString& Url, TQzUrlInfo& Info);
};

}  // namespace phonemanager
