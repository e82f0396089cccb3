#pragma once
// The phone manager's settings in "Config.xml" below its data folder, and its registration.
//
// Config.xml: a root element (named "Root" when made new; a loaded file's root is used whatever its
// name) with up to three child elements whose text is the value:
//   DownloadPath  a folder as the user chose it; absent or empty: DefaultDownloadDrive() + "6183Download";
//                 a leading "~" reads as the home folder, a relative folder as absent (AbsoluteDownloadFolder)
//   InstToSdcard  "true"/"false" in any letter case or a number (0 false); anything else or absent: true
//   Skin          skin file relative to the program's folder ("Skins/Default.vgstyle"); absent: empty
// A read takes the first child element of the root with that name. A write replaces that element's text
// or appends the element; a value equal to its default is written all the same.
// A file that exists but cannot be read as XML is renamed to "Config.xml.corrupt" (replacing an older
// one) and the settings start from their defaults; Save then writes a new file. A file that cannot be
// opened at all (permissions) is left as it is: the settings start from their defaults and Save does not
// replace it. Texts are stored without the characters XML 1.0 cannot hold (control characters).
// A new file is UTF-8 under <?xml version="1.0" encoding="utf-8"?>; a loaded file keeps its declaration and
// is written in the encoding that names (GBK, for one), unless Qt cannot write the settings in it: then it
// becomes UTF-8 under a UTF-8 declaration (see XmlFileBytes).

#include <QDomDocument>
#include <QMutex>
#include <QString>

#include <functional>
#include <optional>

namespace phonemanager {

// The folder that a download folder as typed or stored names: a leading "~", alone or before "/", stands for
// the home folder, and an empty text stays empty (the default folder). Nullopt for a relative folder
// ("~user" forms included): it would land below whatever folder the program happens to run in.
std::optional<QString> AbsoluteDownloadFolder(const QString& Text);

class TConfig {
 public:
  // Where the default download folder goes: a folder ending in "/" (DefaultDownloadDrive).
  using TDefaultDrive = std::function<QString()>;

  // Keeps FileName and loads it when it exists (see above); DefaultDrive is asked on every read of
  // DownloadPath that finds no stored value.
  explicit TConfig(const QString& FileName, TDefaultDrive DefaultDrive = {});

  // The download folder with a trailing "/", created with its parents when missing (without write access
  // for group and others); the default is worked out afresh on every read and never stored by the read. A
  // stored folder is taken through AbsoluteDownloadFolder; a relative one gives the default.
  QString DownloadPath() const;
  // DownloadPath() + "App/", "Picture/" or "Ring/", created when missing.
  QString AppDownloadPath() const;
  QString PictureDownloadPath() const;
  QString RingDownloadPath() const;
  bool InstToSdcard() const;
  QString Skin() const;

  // Write into the document only; the texts are stored unchanged but for characters XML cannot hold.
  void SetDownloadPath(const QString& Value);
  void SetInstToSdcard(bool Value);
  void SetSkin(const QString& Value);

  // Writes the whole document to FileName atomically (a new file replaces the old one whole). Every
  // failure is swallowed: the settings in memory stay as set. Does not create a missing folder.
  void Save() const;

 private:
  QString ReadText(const QString& Name, const QString& Default) const;
  void WriteText(const QString& Name, const QString& Value);
  QString SubFolder(const char* Name) const;

  // Reads, writes and Save may come from more than one thread; each holds this lock.
  mutable QMutex m_Lock;
  QDomDocument m_Xml;
  QString m_FileName;
  TDefaultDrive m_DefaultDrive;
  bool m_OutOfReach = false;  // the file exists but could not be opened
};

// The process-wide settings over TShellFolders::DataPath() + "Config.xml", created by the first call;
// TPhoneManagerObjects releases it (without saving: the main window saves while it is destroyed).
TConfig& Config();
void ReleaseConfig();

// The registration written at every start, also by a second instance that then exits:
// "6183PhoneManager" with version 201301061 "1.0.1" (see ProgramRegistration.h).
void RegisterPhoneManager();

}  // namespace phonemanager
