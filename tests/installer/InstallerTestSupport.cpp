#include "InstallerTest.h"

#include "TestFiles.h"
#include "TextUtils.h"

namespace insttest {

void MakeQpk(const std::filesystem::path& Path, const std::string& ConfigIni,
             const std::vector<std::pair<std::string, std::string>>& Payload, bool Icon) {
  std::vector<qztest::ZipEntry> Entries{{"Config.ini", qz::Utf8ToGbk(ConfigIni)}};
  if (Icon) Entries.push_back({"icon.png", qztest::TinyPng()});
  for (const auto& [Name, Data] : Payload) Entries.push_back({Name, Data});
  qztest::MakeZip(Path, Entries);
}

}  // namespace insttest
