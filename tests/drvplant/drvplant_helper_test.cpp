// Whether DrvPlantX64 counts as installed as a root-owned helper under the suite's polkit action: an
// installed tree P/lib/qz6183/DrvPlantX64 + P/share/polkit-1/actions/net.qz6183.drvplant.policy made in a
// temporary folder, then one thing changed per case. Root-owned files need root to make (the tests run as
// root here and in CI); cases that need it skip otherwise. What is not root's is made with uid 65534.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "TestFiles.h"
#include "uDrvPlantHelper.h"
#include "uPrivateDir.h"

namespace fs = std::filesystem;
using qz::TDrvPlantInstall;

namespace {

constexpr uid_t kNobody = 65534;

struct TTree {
  fs::path Root;       // the temporary folder
  fs::path Prefix;     // P
  fs::path DrvPlant;   // P/lib/qz6183/DrvPlantX64
  fs::path Policy;     // P/share/polkit-1/actions/net.qz6183.drvplant.policy
  fs::path Actions;    // its folder
};

std::string PolicyNaming(const std::string& Program) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<policyconfig>\n  <action id=\"net.qz6183.drvplant.install\">\n"
         "    <annotate key=\"org.freedesktop.policykit.exec.path\">" +
         Program + "</annotate>\n  </action>\n</policyconfig>\n";
}

TTree MakeTree(const fs::path& Root) {
  TTree Tree{Root, Root / "p", Root / "p/lib/qz6183/DrvPlantX64", {}, Root / "p/share/polkit-1/actions"};
  Tree.Policy = Tree.Actions / "net.qz6183.drvplant.policy";
  qztest::WriteFile(Tree.DrvPlant, "\x7f" "ELF");
  fs::permissions(Tree.DrvPlant, fs::perms(0755));
  qztest::WriteFile(Tree.Policy, PolicyNaming(Tree.DrvPlant.string()));
  fs::permissions(Tree.Policy, fs::perms(0644));
  return Tree;
}

void Own(const fs::path& Path, uid_t Owner) { ASSERT_EQ(::lchown(Path.c_str(), Owner, Owner), 0) << Path; }

void Mode(const fs::path& Path, unsigned Bits) { fs::permissions(Path, fs::perms(Bits)); }

// Puts a link to a copy in place of Path.
void LinkInstead(const fs::path& Path) {
  const fs::path Real = Path.string() + ".real";
  fs::rename(Path, Real);
  fs::create_symlink(Real, Path);
}

struct TCase {
  const char* Name;
  std::function<void(const TTree&)> Change;
  TDrvPlantInstall State;
  const char* Detail;  // in the check's detail and the stderr line: "{P}" stands for the prefix
  bool PolkitReadsUsr = false;  // polkit reads /usr/share/polkit-1/actions, not the tree's
};

void PrintTo(const TCase& Case, std::ostream* Out) { *Out << Case.Name; }

const TCase kCases[] = {
    {"installed", [](const TTree&) {}, TDrvPlantInstall::Installed, ""},
    {"installed under a prefix polkit does not read", [](const TTree&) {}, TDrvPlantInstall::ActionNotRead,
     "/usr/share/polkit-1/actions", true},
    {"a sticky folder writable by all above", [](const TTree& T) { Mode(T.Prefix, 01777); },
     TDrvPlantInstall::Installed, ""},
    {"DrvPlantX64 not root's", [](const TTree& T) { Own(T.DrvPlant, kNobody); }, TDrvPlantInstall::NotRootOwned,
     "{P}/lib/qz6183/DrvPlantX64 is a link, not root's, or writable by others"},
    {"DrvPlantX64 writable by the group", [](const TTree& T) { Mode(T.DrvPlant, 0775); },
     TDrvPlantInstall::NotRootOwned, "{P}/lib/qz6183/DrvPlantX64 is"},
    {"DrvPlantX64 writable by others", [](const TTree& T) { Mode(T.DrvPlant, 0757); },
     TDrvPlantInstall::NotRootOwned, "{P}/lib/qz6183/DrvPlantX64 is"},
    {"DrvPlantX64 a link to a root-owned file", [](const TTree& T) { LinkInstead(T.DrvPlant); },
     TDrvPlantInstall::NotRootOwned, "{P}/lib/qz6183/DrvPlantX64 is"},
    {"its folder not root's", [](const TTree& T) { Own(T.DrvPlant.parent_path(), kNobody); },
     TDrvPlantInstall::NotRootOwned, "{P}/lib/qz6183 is"},
    {"a folder above writable by others", [](const TTree& T) { Mode(T.Prefix, 0777); },
     TDrvPlantInstall::NotRootOwned, "{P} is"},
    {"a folder above a link", [](const TTree& T) { LinkInstead(T.Prefix / "lib"); }, TDrvPlantInstall::NotRootOwned,
     "{P}/lib is"},
    {"no action file", [](const TTree& T) { fs::remove(T.Policy); }, TDrvPlantInstall::NoAction,
     "no action file {P}/share/polkit-1/actions/net.qz6183.drvplant.policy"},
    {"the action for another program",
     [](const TTree& T) { qztest::WriteFile(T.Policy, PolicyNaming("/usr/lib/qz6183/DrvPlantX64")); },
     TDrvPlantInstall::NoAction, "{P}/share/polkit-1/actions/net.qz6183.drvplant.policy names another program"},
    {"the action for a longer path",
     [](const TTree& T) { qztest::WriteFile(T.Policy, PolicyNaming(T.DrvPlant.string() + ".old")); },
     TDrvPlantInstall::NoAction, "names another program"},
    {"an action file too large to be ours",
     [](const TTree& T) {
       qztest::WriteFile(T.Policy, PolicyNaming(T.DrvPlant.string()) + std::string(70000, ' '));
     },
     TDrvPlantInstall::NoAction, "cannot read {P}/share/polkit-1/actions/net.qz6183.drvplant.policy"},
    {"the action file not root's", [](const TTree& T) { Own(T.Policy, kNobody); }, TDrvPlantInstall::NoAction,
     "{P}/share/polkit-1/actions/net.qz6183.drvplant.policy is"},
    {"the action file a link", [](const TTree& T) { LinkInstead(T.Policy); }, TDrvPlantInstall::NoAction,
     "{P}/share/polkit-1/actions/net.qz6183.drvplant.policy is"},
    {"the actions folder writable by the group", [](const TTree& T) { Mode(T.Actions, 0775); },
     TDrvPlantInstall::NoAction, "{P}/share/polkit-1/actions is"},
};

std::string WithPrefix(std::string Text, const fs::path& Prefix) {
  if (const size_t At = Text.find("{P}"); At != std::string::npos) Text.replace(At, 3, Prefix.string());
  return Text;
}

class DrvPlantHelper : public testing::TestWithParam<TCase> {};

TEST_P(DrvPlantHelper, InstalledOnlyWhenRootAloneCanChangeItAndTheActionNamesIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "root-owned files can be made by root only";
  const TCase& Case = GetParam();
  qztest::TempDir Work;
  const TTree Tree = MakeTree(fs::canonical(Work.Path()));
  std::string Above;
  if (!qz::IsRootOwnedFile(Tree.Policy.string(), &Above))
    GTEST_SKIP() << "the temporary folder lies below one that others than root can change: " << Above;
  Case.Change(Tree);

  const std::string Read = Case.PolkitReadsUsr ? qz::PolkitActionsDir : Tree.Actions.string();
  const qz::TDrvPlantCheck Check = qz::CheckDrvPlantInstall(Tree.DrvPlant.string(), Read);
  EXPECT_EQ(Check.State, Case.State);
  EXPECT_EQ(Check.Policy, Tree.Policy.string());
  const std::string Detail = WithPrefix(Case.Detail, Tree.Prefix);
  EXPECT_NE(Check.Detail.find(Detail), std::string::npos) << Check.Detail;

  // The one line says why, and where DrvPlantX64 or the action file is.
  const std::string Line = qz::GenericPromptReason(Tree.DrvPlant.string(), Check);
  if (Case.State == TDrvPlantInstall::Installed) {
    EXPECT_EQ(Line, "");
    return;
  }
  EXPECT_EQ(Line.rfind("the password prompt is polkit's generic one because ", 0), 0u) << Line;
  EXPECT_EQ(Line.find('\n'), std::string::npos) << Line;
  EXPECT_NE(Line.find(Detail), std::string::npos) << Line;
  if (Case.State == TDrvPlantInstall::ActionNotRead)
    EXPECT_NE(Line.find("not " + Tree.Policy.string() + " (installed under a prefix other than /usr)"),
              std::string::npos)
        << Line;
  else
    EXPECT_NE(Line.find(Tree.DrvPlant.string() + " is not installed as a root-owned helper ("), std::string::npos)
        << Line;
}

INSTANTIATE_TEST_SUITE_P(Table, DrvPlantHelper, testing::ValuesIn(kCases), [](const auto& Info) {
  std::string Name;
  for (const char c : std::string(Info.param.Name)) Name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return Name;
});

// A user's own install (or a build folder): the user can change it, so pkexec's prompt is the generic one.
// As root the tree is handed to another user first; without root it is this user's already.
TEST(DrvPlantHelperOwnTree, AUsersOwnTreeIsNotInstalled) {
  qztest::TempDir Work;
  const TTree Tree = MakeTree(fs::canonical(Work.Path()));
  if (::geteuid() == 0)
    for (const fs::path& Path : fs::recursive_directory_iterator(Tree.Prefix)) Own(Path, kNobody);
  const qz::TDrvPlantCheck Check = qz::CheckDrvPlantInstall(Tree.DrvPlant.string(), Tree.Actions.string());
  EXPECT_EQ(Check.State, TDrvPlantInstall::NotRootOwned);
  EXPECT_NE(Check.Detail.find(Tree.DrvPlant.string() + " is"), std::string::npos) << Check.Detail;
}

// The action file's place follows from DrvPlantX64's; only a normal path is judged.
TEST(DrvPlantHelperPaths, ThePolicyBesideTheProgramFolderAndOnlyNormalPaths) {
  EXPECT_EQ(qz::DrvPlantPolicyOf("/usr/lib/qz6183/DrvPlantX64"),
            "/usr/share/polkit-1/actions/net.qz6183.drvplant.policy");
  EXPECT_EQ(qz::DrvPlantPolicyOf("/opt/qz/lib/qz6183/DrvPlantX64"),
            "/opt/qz/share/polkit-1/actions/net.qz6183.drvplant.policy");
  // /bin/sh is root's on any machine these tests run on, but not when named by a path that is not normal
  // or not absolute.
  const std::string Shell = fs::canonical("/bin/sh").string();
  EXPECT_TRUE(qz::IsRootOwnedFile(Shell));
  const std::string Folder = fs::path(Shell).parent_path().string();
  const std::string Name = fs::path(Shell).filename().string();
  const std::string Up = fs::path(Folder).filename().string();
  std::string Offender;
  for (const std::string& Path :
       {Folder + "/../" + Up + "/" + Name, Folder + "//" + Name, Folder + "/./" + Name, Shell.substr(1)}) {
    EXPECT_FALSE(qz::IsRootOwnedFile(Path, &Offender)) << Path;
    EXPECT_EQ(Offender, Path);
  }
}

}  // namespace
