// Which web addresses are trusted, and which folders only this user can change.
#include <gtest/gtest.h>

#include "QtTestSupport.h"
#include "uPrivateFolder.h"
#include "uWebAddress.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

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
                      AddressCase{"ftp://127.0.0.1/", false}, AddressCase{"file:///etc/passwd", false},
                      AddressCase{"https:///nohost", false}, AddressCase{"", false}));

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
  EXPECT_FALSE(qz::IsPrivateFolder(FolderWithMode(root, "group", 0775)));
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
