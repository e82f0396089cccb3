#pragma once
// The .apk/.qpk association with the package installer, carried unchanged by the phone manager and the
// package installer. Main thread only; nothing is cached, every call reads or writes the files afresh.
//
// The association lives in the freedesktop places of the calling user; each Windows registry key of the
// design has one home here:
//   ".<Extension>" -> ProgId        the MIME type of the extension (shared-mime-info knows apk; qpk gets a
//                                   MIME package of ours in $XDG_DATA_HOME/mime/packages) and its line
//                                   "<type>=<ProgId>.desktop" in [Default Applications] of
//                                   $XDG_CONFIG_HOME/mimeapps.list
//   <ProgId> -> Description          Name= of the desktop entry $XDG_DATA_HOME/applications/<ProgId>.desktop
//   <ProgId>\DefaultIcon             Icon= of that entry (an icon name or an absolute path, no quotes;
//                                   left out when empty)
//   <ProgId>\Shell\Open\Command      Exec= of that entry (a desktop-entry command line, "%f" for the file)
//   Explorer's per-user choice       <ProgId>.desktop first in [Added Associations] of the same mimeapps.list
// Reading follows the freedesktop lookup order over every mimeapps.list and applications folder, as the
// registry's classes root merges the user's and the machine's keys. Both kinds of file are read and edited
// through qz::TIniFile with the key-file rules (TIniFile::kKeyFile), which keep every foreign line.

#include <QString>
#include <stdexcept>

namespace qz {

struct TFileAssociateInfo {
  QString Extension;    // without its dot, e.g. "apk"
  QString ProgId;       // desktop file id without ".desktop", e.g. "6183Installer.APK"
  QString Description;  // the file type's display name
  QString DefaultIcon;  // the icon of the type's program entry
  QString OpenCommand;  // the command that opens one file
};

// A write that the system refused (a file that could not be stored). It leaves WriteAssociation and is
// swallowed by Associate.
class TFileAssociateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TFileAssociate {
 public:
  TFileAssociate() = delete;

  // Extension with four empty strings when the extension has no MIME type; ProgId empty when no
  // mimeapps.list names a default for it; the other three empty when no desktop entry of that id exists.
  static TFileAssociateInfo ReadAssociation(const QString& Extension);

  // False, writing nothing, when ProgId is empty or not usable as a desktop file id (letters, digits,
  // ".", "-", "_"; not starting with "."). A folder that cannot be created is skipped silently; a file that
  // cannot be stored, or (running as root) a folder that belongs to another user, throws
  // TFileAssociateError and ends the write there. True otherwise.
  static bool WriteAssociation(const TFileAssociateInfo& Info);
};

// The ProgIds the two associations point to, and the MIME type that stands for ".qpk".
inline constexpr char kApkProgId[] = "6183Installer.APK";
inline constexpr char kQpkProgId[] = "6183Installer.QPK";
inline constexpr char kQpkMimeType[] = "application/x-qpk";

// True when "apk" and "qpk" both point to the system's ProgIds, compared without regard to letter case.
// Descriptions, icons and commands are not compared.
bool IsAssociated();

// Writes the .apk and then the .qpk association for the program at InstallerPath and runs
// update-mime-database on $XDG_DATA_HOME/mime. The entries' icon is the theme icon "net.qz6183.apk"
// (".qpk") when the icon theme holds it, else "Icon/apk.png" ("qpk.png") beside the installer when it
// exists, else none. Every failure is swallowed and ends the steps there; nothing is shown.
void Associate(const QString& InstallerPath);

// When IsAssociated but either entry's open command or icon differs from what Associate(InstallerPath)
// would write now (a copy that moved, another copy, an icon installed since), writes both again, quietly.
// True when it rewrote them; an entry that is current is not touched. Failures are swallowed as by
// Associate. With two copies of the suite on one machine the one started last owns the association.
bool RepairAssociation(const QString& InstallerPath);

}  // namespace qz
