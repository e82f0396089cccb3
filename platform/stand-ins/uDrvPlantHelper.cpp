#include "uDrvPlantHelper.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "uPrivateDir.h"
#include "uWholeFile.h"

namespace qz {

namespace {

// An action file is a few kilobytes; more is not ours.
constexpr size_t kMaxPolicyBytes = 64 * 1024;

// Text as it stands in an XML element's content.
std::string XmlText(std::string_view Text) {
  std::string Escaped;
  for (const char c : Text) {
    switch (c) {
      case '&': Escaped += "&amp;"; break;
      case '<': Escaped += "&lt;"; break;
      case '>': Escaped += "&gt;"; break;
      default: Escaped += c;
    }
  }
  return Escaped;
}

}  // namespace

std::string DrvPlantPolicyOf(const std::string& DrvPlant) {
  const std::filesystem::path Prefix = std::filesystem::path(DrvPlant).parent_path().parent_path().parent_path();
  return (Prefix / "share/polkit-1/actions" / DrvPlantPolicyName).lexically_normal().string();
}

TDrvPlantCheck CheckDrvPlantInstall(const std::string& DrvPlant, const std::string& PolkitActions) {
  TDrvPlantCheck Check;
  Check.Policy = DrvPlantPolicyOf(DrvPlant);
  std::string Offender;
  if (!IsRootOwnedFile(DrvPlant, &Offender)) {
    Check.State = TDrvPlantInstall::NotRootOwned;
    Check.Detail = Offender + " is a link, not root's, or writable by others";
    return Check;
  }
  Check.State = TDrvPlantInstall::NoAction;
  struct stat Info {};
  if (::lstat(Check.Policy.c_str(), &Info) != 0 && errno == ENOENT) {
    Check.Detail = "no action file " + Check.Policy;
    return Check;
  }
  if (!IsRootOwnedFile(Check.Policy, &Offender)) {
    Check.Detail = Offender + " is a link, not root's, or writable by others";
    return Check;
  }
  std::string Text;
  if (ReadWholeFile(Check.Policy, kMaxPolicyBytes, Text) != TFileRead::Ok) {
    Check.Detail = "cannot read " + Check.Policy;
    return Check;
  }
  const std::string Annotation = std::string("<annotate key=\"") + PolkitExecPathKey + "\">" + XmlText(DrvPlant) +
                                 "</annotate>";
  if (Text.find(Annotation) == std::string::npos) {
    Check.Detail = Check.Policy + " names another program";
    return Check;
  }
  const std::filesystem::path Read = std::filesystem::path(PolkitActions).lexically_normal();
  if (std::filesystem::path(Check.Policy).parent_path() == Read) {
    Check.State = TDrvPlantInstall::Installed;
  } else {
    Check.State = TDrvPlantInstall::ActionNotRead;
    Check.Detail = Read.string();
  }
  return Check;
}

std::string GenericPromptReason(const std::string& DrvPlant, const TDrvPlantCheck& Check) {
  const std::string Generic = "the password prompt is polkit's generic one because ";
  switch (Check.State) {
    case TDrvPlantInstall::Installed:
      return {};
    case TDrvPlantInstall::ActionNotRead:
      return Generic + "polkit reads actions only from " + Check.Detail + ", not " + Check.Policy +
             " (installed under a prefix other than /usr)";
    case TDrvPlantInstall::NotRootOwned:
    case TDrvPlantInstall::NoAction:
      break;
  }
  return Generic + DrvPlant + " is not installed as a root-owned helper (" + Check.Detail + ")";
}

}  // namespace qz
