// Which web addresses are trusted, and which folders only this user can change.
#include <gtest/gtest.h>

#include "QtTestSupport.h"
#include "uPrivateDir.h"
#include "uPrivateFolder.h"
#include "uWebAddress.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct AddressCase {
  const char* Url;
  bool Secure;
};

class WebAddressCases : public ::testing::TestWithParam<AddressCase> {};

TEST_P(WebAddressCases, Trust) {
  EXPECT_EQ(qz::IsSecureWebUrl(QUrl(QString::fromLatin1(GetParam().Url))), GetParam().Secure) << GetParam().Url;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WebAddressCases,
    ::testing::Values(AddressCase{"https://store.example/phone", true}, AddressCase{"HTTPS://Store.Example:8443/", true},
                      AddressCase{"http://store.example/phone", false}, AddressCase{"http://127.0.0.1:8080/", true},
                      AddressCase{"http://127.9.8.7/", true}, AddressCase{"http://127.1/", true},
                      AddressCase{"http://0x7f000001/", true}, AddressCase{"http://[::1]:80/", true},
                      AddressCase{"http://LocalHost/", true}, AddressCase{"http://localhost.example/", false},
                      AddressCase{"http://127.0.0.1.example/", false}, AddressCase{"http://128.0.0.1/", false},
                      AddressCase{"http://[::ffff:127.0.0.1]/", false}, AddressCase{"http://10.0.0.1/", false},
                      // Each part 0-255: anything else is a name, whatever the resolver makes of it.
                      AddressCase{"http://127.999.0.1/", false}, AddressCase{"http://127.0.0.256/", false},
                      AddressCase{"http://127.0.0.1./", false}, AddressCase{"http://127.0.0.0.1/", false},
                      AddressCase{"http://127.255.255.255/", true}, AddressCase{"http://2130706433/", true},
                      AddressCase{"http://126.255.255.255/", false}, AddressCase{"http://[0:0::1]/", true},
                      AddressCase{"http://[::2]/", false},
                      AddressCase{"ftp://127.0.0.1/", false}, AddressCase{"file:///etc/passwd", false},
                      AddressCase{"https:///nohost", false}, AddressCase{"", false}));

// A host that is not what QUrl gives: only the text as a whole counts.
TEST(WebAddress, ALoopbackHostIsTheWholeText) {
  EXPECT_TRUE(qz::IsLoopbackHost(QStringLiteral("127.0.0.1")));
  EXPECT_FALSE(qz::IsLoopbackHost(QString::fromUtf16(u"127.0.0.1\0.evil.example", 23)));
  EXPECT_FALSE(qz::IsLoopbackHost(QString::fromUtf16(u"127.0.0.\uff11")));  // a full-width digit
  EXPECT_FALSE(qz::IsLoopbackHost(QStringLiteral(" 127.0.0.1")));
}

// A folder below a fresh private one, with the given mode.
QString FolderWithMode(const QTemporaryDir& Root, const char* Name, mode_t Mode) {
  const QString path = Root.path() + QLatin1Char('/') + QLatin1String(Name);
  EXPECT_TRUE(QDir().mkpath(path));
  EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), Mode), 0);
  return path;
}

TEST(PrivateFolder, OnlyFoldersNobodyElseCanChange) {
  QTemporaryDir root(qztest::TestRoot() + QStringLiteral("/pf-XXXXXX"));
  ASSERT_TRUE(root.isValid());
  ::chmod(QFile::encodeName(root.path()).constData(), 0700);
  EXPECT_TRUE(qz::IsPrivateFolder(FolderWithMode(root, "own0755", 0755)));
  EXPECT_TRUE(qz::IsPrivateFolder(FolderWithMode(root, "own0700", 0700)));
  EXPECT_FALSE(qz::IsPrivateFolder(FolderWithMode(root, "others", 0757)));
  EXPECT_FALSE(qz::IsPrivateFolder(FolderWithMode(root, "sticky", 01777)));
  // A folder of ours below one that others can write (and that is not sticky) can be swapped.
  const QString open = FolderWithMode(root, "open", 0777);
  EXPECT_FALSE(qz::IsPrivateFolder(FolderWithMode(root, "open/mine", 0755)));
  // Below a sticky folder (as /tmp) it cannot.
  FolderWithMode(root, "tmp", 01777);
  EXPECT_TRUE(qz::IsPrivateFolder(FolderWithMode(root, "tmp/mine", 0700)));
  // A link to a private folder is that folder; a missing folder or a file is none.
  const QString link = root.path() + QStringLiteral("/link");
  ASSERT_TRUE(QFile::link(root.path() + QStringLiteral("/own0755"), link));
  EXPECT_TRUE(qz::IsPrivateFolder(link));
  EXPECT_FALSE(qz::IsPrivateFolder(root.path() + QStringLiteral("/missing")));
  QFile file(root.path() + QStringLiteral("/file"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  EXPECT_FALSE(qz::IsPrivateFolder(file.fileName()));
  EXPECT_FALSE(qz::IsPrivateFolder(QString()));
  if (::geteuid() != 0) {
    EXPECT_FALSE(qz::IsPrivateFolder(QStringLiteral("/usr")));  // root's, not this user's
  }
}

// The account databases as a table: this user ("me", also known as "me-too"), "bob", and a name that no
// account carries. Asked groups are noted.
using TNames = std::vector<std::string>;

struct TFakeAccounts {
  explicit TFakeAccounts(std::optional<TNames> Members = TNames{}, std::optional<bool> Primary = false)
      : Listed(std::move(Members)), OtherPrimary(Primary) {}

  std::optional<TNames> Listed;       // nullopt: no such group
  std::optional<bool> OtherPrimary;   // nullopt: the accounts cannot be read
  std::vector<gid_t> Asked;

  qz::TAccountBook Book(uid_t Me) {
    qz::TAccountBook book;
    book.ListedMembers = [this](gid_t Group) {
      Asked.push_back(Group);
      return Listed;
    };
    book.UserId = [Me](const std::string& Name) -> std::optional<uid_t> {
      const std::map<std::string, uid_t> ids{{"me", Me}, {"me-too", Me}, {"bob", Me + 1}};
      const auto it = ids.find(Name);
      return it == ids.end() ? std::nullopt : std::optional<uid_t>(it->second);
    };
    book.OtherWithPrimaryGroup = [this](gid_t, uid_t) { return OtherPrimary; };
    return book;
  }
};

TEST(GroupMembers, AGroupIsSharedWhenAnotherUserBelongsToItOrWhenThatCannotBeTold) {
  const struct {
    const char* Name;
    std::optional<TNames> Listed;
    std::optional<bool> OtherPrimary;
    bool Shared;
  } cases[] = {
      {"per-user group", TNames{}, false, false},
      {"lists only me", TNames{"me"}, false, false},
      {"lists me by another name", TNames{"me", "me-too"}, false, false},
      {"lists another user", TNames{"me", "bob"}, false, true},
      {"lists a name without account", TNames{"ghost"}, false, true},
      {"another user's primary group", TNames{}, true, true},
      {"no such group", std::nullopt, false, true},
      {"accounts unreadable", TNames{"me"}, std::nullopt, true},
  };
  const uid_t me = 1234;
  for (const auto& c : cases) {
    TFakeAccounts accounts(c.Listed, c.OtherPrimary);
    EXPECT_EQ(qz::GroupHasOtherMember(77, me, accounts.Book(me)), c.Shared) << c.Name;
  }
}

// A folder writable for its group is private exactly when no other user is in the group; write access for
// all never is, and a folder above counts the same way.
TEST(GroupMembers, AGroupWritableFolderIsSharedOnlyWithAGroupOfOthers) {
  QTemporaryDir root(qztest::TestRoot() + QStringLiteral("/pf-XXXXXX"));
  ASSERT_TRUE(root.isValid());
  ::chmod(QFile::encodeName(root.path()).constData(), 0700);
  const QString group = FolderWithMode(root, "group", 0775);
  const QString groupOnly = FolderWithMode(root, "group-only", 0770);
  const QString all = FolderWithMode(root, "all", 0757);
  FolderWithMode(root, "open-to-group", 0775);
  const QString below = FolderWithMode(root, "open-to-group/mine", 0755);
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(group).constData(), &info), 0);
  const uid_t me = ::geteuid();
  const auto isPrivate = [](const QString& Folder, const qz::TAccountBook& Book) {
    return qz::IsPrivateDir(QFile::encodeName(Folder).toStdString(), Book);
  };

  TFakeAccounts alone;
  const qz::TAccountBook aloneBook = alone.Book(me);
  EXPECT_TRUE(isPrivate(group, aloneBook));
  EXPECT_TRUE(isPrivate(groupOnly, aloneBook));
  EXPECT_TRUE(isPrivate(below, aloneBook));
  EXPECT_FALSE(isPrivate(all, aloneBook));
  ASSERT_FALSE(alone.Asked.empty());
  EXPECT_EQ(alone.Asked.front(), info.st_gid) << "the folder's own group is looked up";

  TFakeAccounts shared(TNames{"me", "bob"});
  const qz::TAccountBook sharedBook = shared.Book(me);
  EXPECT_FALSE(isPrivate(group, sharedBook));
  EXPECT_FALSE(isPrivate(groupOnly, sharedBook));
  EXPECT_FALSE(isPrivate(below, sharedBook));
  TFakeAccounts unknown(std::nullopt);
  EXPECT_FALSE(isPrivate(group, unknown.Book(me)));
}

// The system's databases, with groups every Debian machine has: "nogroup" is the primary group of
// "nobody", and "root" (0) that of root alone; a group nobody defined cannot be looked up.
TEST(GroupMembers, TheSystemsAccounts) {
  const uid_t me = ::geteuid();
  const qz::TAccountBook& system = qz::SystemAccounts();
  EXPECT_EQ(system.UserId("root"), std::optional<uid_t>(0));
  EXPECT_EQ(system.UserId("no such user here"), std::nullopt);
  const gid_t nogroup = 65534;
  ASSERT_NE(::getgrgid(nogroup), nullptr);
  if (me != 65534) {
    EXPECT_EQ(system.OtherWithPrimaryGroup(nogroup, me), std::optional<bool>(true));
    EXPECT_TRUE(qz::GroupHasOtherMember(nogroup, me));
  }
  EXPECT_EQ(system.OtherWithPrimaryGroup(0, 0), std::optional<bool>(false));
  EXPECT_EQ(qz::GroupHasOtherMember(0, me), me != 0) << "root's group is root's alone";
  gid_t missing = 0x7ffffff0;
  while (::getgrgid(missing)) --missing;
  EXPECT_EQ(system.ListedMembers(missing), std::nullopt);
  EXPECT_TRUE(qz::GroupHasOtherMember(missing, me));
}

TEST(PrivateFolder, MadeWithoutWriteAccessForOthersWhateverTheUmask) {
  QTemporaryDir root(qztest::TestRoot() + QStringLiteral("/pf-XXXXXX"));
  ASSERT_TRUE(root.isValid());
  ::chmod(QFile::encodeName(root.path()).constData(), 0700);
  const mode_t old = ::umask(0);
  const QString folder = qz::MakePrivateFolder(root.path() + QStringLiteral("/a/b/c/"));
  ::umask(old);
  EXPECT_EQ(folder, root.path() + QStringLiteral("/a/b/c/"));
  EXPECT_TRUE(qz::IsPrivateFolder(folder));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(root.path() + QStringLiteral("/a")).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
}

}  // namespace
