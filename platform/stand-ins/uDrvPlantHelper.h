#pragma once
// Whether DrvPlantX64 is installed as a root-owned helper that pkexec runs under the suite's own polkit
// action (its message in Chinese, the password kept for a while), or the password prompt is polkit's generic
// one, or (NotRootOwned) PlantLauncher asks for no password at all. Without Qt, as PlantLauncher is.
//
// Installed means: DrvPlantX64 and every folder above it only root can change (qz::IsRootOwnedFile), and
// beside the program folder P/lib/qz6183 the action file P/share/polkit-1/actions/net.qz6183.drvplant.policy,
// root-owned as well, names exactly that DrvPlantX64 as the program the action runs. polkit reads actions
// from /usr/share/polkit-1/actions only, so the action is in effect for the prefix /usr alone.

#include <string>

namespace qz {

inline constexpr char DrvPlantPolicyName[] = "net.qz6183.drvplant.policy";
// The one folder polkit reads actions from.
inline constexpr char PolkitActionsDir[] = "/usr/share/polkit-1/actions";
// The annotation by which pkexec picks the action for the program it is asked to run.
inline constexpr char PolkitExecPathKey[] = "org.freedesktop.policykit.exec.path";

enum class TDrvPlantInstall {
  Installed,      // pkexec asks with the suite's message
  NotRootOwned,   // DrvPlantX64 or a folder above it others than root can change (a build folder, a user's
                  // own install)
  NoAction,       // no root-owned action file beside it that names it
  ActionNotRead,  // installed, but under a prefix whose actions polkit does not read
};

struct TDrvPlantCheck {
  TDrvPlantInstall State = TDrvPlantInstall::NotRootOwned;
  std::string Policy;  // the action file looked for
  std::string Detail;  // NotRootOwned and NoAction: the file or folder that fails, and why; ActionNotRead:
                       // the folder polkit reads actions from
};

// The action file that belongs to DrvPlant (an absolute path without links): P/share/polkit-1/actions/...
// for P/<lib>/<folder>/DrvPlantX64.
std::string DrvPlantPolicyOf(const std::string& DrvPlant);

// Judges DrvPlant (an absolute path without links: the folder resolved from /proc/self/exe). PolkitActions is
// the folder polkit reads actions from (a test's own folder in the tests).
TDrvPlantCheck CheckDrvPlantInstall(const std::string& DrvPlant,
                                    const std::string& PolkitActions = PolkitActionsDir);

// The one line that tells why the password prompt is polkit's generic one; empty when Installed.
std::string GenericPromptReason(const std::string& DrvPlant, const TDrvPlantCheck& Check);

}  // namespace qz
