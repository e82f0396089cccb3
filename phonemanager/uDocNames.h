#pragma once
// The file names of documents the phone manager saves (downloads, exported packages): which names are
// valid, how a name is made valid, and the numbered forms of a name that is taken. Any thread.

#include <QString>

namespace phonemanager {

// What a valid name leaves room for within the file system's 255 bytes: the downloader's state-file suffix.
inline constexpr qsizetype kDocNameSuffixBytes = 7;

// Whether Name can be a saved document's file name: not empty, no leading dot (which also rules out "." and ".."),
// no blank at either end, no character qz::IsBadFileNameChar refuses, no DEL, no format character (Unicode Cf: bidi
// marks, tags; also as a surrogate pair) and no lone surrogate, and short enough to carry the ".~vqdl2"
// suffix within the file system's 255 bytes. Exactly the names that CleanDocName gives back unchanged.
bool IsValidDocName(const QString& Name);

// Name made valid for IsValidDocName: every forbidden or format character (and a lone surrogate) becomes "_",
// blanks around the name go, an empty name, "." or ".." becomes "download", a leading dot becomes "_", and a
// name too long is cut in its stem, keeping a short extension. Cleaning a clean name changes nothing.
QString CleanDocName(const QString& Name);

// The Number-th name for a file called Name: Name itself for 1, else "stem (Number).ext" ("a.apk",
// "a (2).apk", "a (3).apk"), cut in its stem to stay valid; an extension too long to leave room for the
// number counts as part of the stem. For a valid Name (CleanDocName) every Number gives a valid name, and
// no two Numbers give the same one.
QString NumberedDocName(const QString& Name, int Number);

}  // namespace phonemanager
