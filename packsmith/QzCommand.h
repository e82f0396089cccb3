#pragma once
// TQzCommand: runs the Command lines of a package ("push=src|target", "inst=file.apk", "uninst=package").

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace packsmith {

// Splits text at sep the way the package format reads its lines: leading blanks and control characters
// are skipped; a part is a double-quoted text ("" inside stands for ") or the run up to sep or up to the
// next blank; after a part blanks are skipped and a sep there is consumed with the blanks after it; a sep
// that ends the text adds an empty last part. So a blank outside quotes separates parts just as sep does.
std::vector<std::string> SplitQpkLine(std::string_view Text, char Sep);

class TQzCommand {
 public:
  // folder: the unpack folder; CardRoot: the folder under which the PC sees the phone's storage card,
  // ending in "/", or empty when it is not seen (the usual case here).
  TQzCommand(std::filesystem::path Folder, bool SdFlag, std::string CardRoot);

  // Runs one line; false stops the package's install.
  bool Execute(const std::string& Line);

  // push: copies a payload file or folder to the phone (or into the card's PC folder). A source outside
  // the unpack folder, or a copy that fails, is a failure.
  bool Push(const std::string& Arg);
  // inst: installs a payload apk; true only when it installed.
  bool Inst(const std::string& Arg);
  // uninst: removes a package from the phone; its outcome is not looked at (it may not be installed).
  void Uninst(const std::string& Arg);

 private:
  // The payload path named by a command, its names matched without regard to ASCII case as the archive's
  // are, or empty when it would lie outside the unpack folder.
  std::filesystem::path PayloadPath(const std::string& Relative) const;

  std::filesystem::path m_Folder;
  bool m_SdFlag;
  std::string m_CardRoot;
};

// With the storage card seen as a PC folder: a line that pushes to "/sdcard/" is turned into a push into
// that folder. "\" becomes "/" in the whole line, then every "/sdcard/" (this exact case) becomes CardRoot.
std::string RewriteForCardRoot(const std::string& Line, const std::string& CardRoot);

}  // namespace packsmith
