// Size and rate texts, and the choice of the default download folder's file system.
#include <gtest/gtest.h>

#include "CommonRoutines.h"
#include "uPrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <unistd.h>

#include <cstdint>
#include <limits>

using namespace qz;

namespace {

// Every case runs under the C locale; LocaleSeparator checks the others.
class CLocale : public ::testing::Test {
 protected:
  void SetUp() override { QLocale::setDefault(QLocale::c()); }
  void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

struct SizeCase {
  const char* Name;
  quint64 Bytes;
  const char* Text;
};

class FormatSizeCases : public CLocale, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(FormatSizeCases, Text) { EXPECT_EQ(FormatSize(GetParam().Bytes).toStdString(), GetParam().Text); }

constexpr quint64 KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024, TiB = GiB * 1024, PiB = TiB * 1024;

INSTANTIATE_TEST_SUITE_P(
    Table, FormatSizeCases,
    ::testing::Values(SizeCase{"zero", 0, "0 B"}, SizeCase{"below_kib", 1023, "1023 B"},
                      SizeCase{"one_kib", 1024, "1 KB"},
                      SizeCase{"kib_rounds_up_to_1024", MiB - 1, "1024 KB"},  // 1023.999 shown with 2 decimals
                      SizeCase{"one_mib", MiB, "1 MB"}, SizeCase{"one_and_a_half_gib", GiB + GiB / 2, "1.5 GB"},
                      SizeCase{"one_tib", TiB, "1 TB"}, SizeCase{"below_pib", PiB - 1, "1024 TB"},
                      SizeCase{"one_pib", PiB, "-"},
                      SizeCase{"negative_as_unsigned", std::numeric_limits<quint64>::max(), "-"},
                      // 1.125 KB: an exact tie rounds away from zero (printf's "%.2f" would give 1.12)
                      SizeCase{"tie_rounds_up", 1152, "1.13 KB"},
                      // 1.0048828125 KB: below the tie
                      SizeCase{"below_tie_rounds_down", 1029, "1 KB"},
                      SizeCase{"trailing_zero_dropped", 1126, "1.1 KB"},
                      SizeCase{"two_decimals", 2 * MiB + MiB / 4, "2.25 MB"}),
    [](const auto& info) { return std::string(info.param.Name); });

struct RateCase {
  const char* Name;
  qint64 Rate;
  const char* Text;
};

class FormatRateCases : public CLocale, public ::testing::WithParamInterface<RateCase> {};

TEST_P(FormatRateCases, Text) { EXPECT_EQ(FormatRate(GetParam().Rate).toStdString(), GetParam().Text); }

INSTANTIATE_TEST_SUITE_P(
    Table, FormatRateCases,
    ::testing::Values(
        RateCase{"zero", 0, "0 B/s"}, RateCase{"kib_stays_bytes", 1024, "1024 B/s"},
        RateCase{"just_above_kib", 1025, "1 KB/s"}, RateCase{"one_and_a_half_kib", 1536, "1.5 KB/s"},
        RateCase{"mib_stays_kib", 1048576, "1024 KB/s"}, RateCase{"gib_stays_mib", 1073741824, "1024 MB/s"},
        // From 1 GiB/s on the rate is shown in GB/s, not as "0 B/s".
        RateCase{"just_above_gib", 1073741825, "1 GB/s"},
        RateCase{"one_and_a_half_gib", 1610612736, "1.5 GB/s"},
        RateCase{"largest", std::numeric_limits<qint64>::max(), "8589934592 GB/s"},
        RateCase{"minus_one", -1, "-1 B/s"},
        RateCase{"most_negative", std::numeric_limits<qint64>::min(), "-9223372036854775808 B/s"},
        // 1.25 KB/s: an exact tie rounds away from zero (printf's "%.1f" would give 1.2)
        RateCase{"tie_rounds_up", 1280, "1.3 KB/s"}, RateCase{"trailing_zero_dropped", 1126, "1.1 KB/s"}),
    [](const auto& info) { return std::string(info.param.Name); });

struct LocaleCase {
  const char* Name;
  QLocale Locale;
  const char16_t* Point;
};

class LocaleSeparator : public ::testing::TestWithParam<LocaleCase> {
 protected:
  void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

// The decimal separator follows the default locale; digits stay ASCII and no grouping appears.
TEST_P(LocaleSeparator, SizeAndRate) {
  QLocale::setDefault(GetParam().Locale);
  const QString point = QString::fromUtf16(GetParam().Point);
  EXPECT_EQ(FormatSize(1536), QStringLiteral("1") + point + QStringLiteral("5 KB"));
  EXPECT_EQ(FormatSize(1023 * MiB + MiB / 4), QStringLiteral("1023") + point + QStringLiteral("25 MB"));
  EXPECT_EQ(FormatRate(1536), QStringLiteral("1") + point + QStringLiteral("5 KB/s"));
  EXPECT_EQ(FormatRate(1000), QStringLiteral("1000 B/s"));
}

INSTANTIATE_TEST_SUITE_P(Locales, LocaleSeparator,
                         ::testing::Values(LocaleCase{"c", QLocale::c(), u"."},
                                           LocaleCase{"german", QLocale(QLocale::German, QLocale::Germany), u","},
                                           LocaleCase{"arabic", QLocale(QLocale::Arabic, QLocale::Egypt), u"\u066B"}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct DriveCase {
  const char* Name;
  QList<TMountedVolume> Volumes;
  const char* Expected;
};

class ChooseDownloadDriveCases : public ::testing::TestWithParam<DriveCase> {};

TEST_P(ChooseDownloadDriveCases, Choice) {
  EXPECT_EQ(ChooseDownloadDrive(GetParam().Volumes, QStringLiteral("/home/u")).toStdString(), GetParam().Expected);
}

TMountedVolume Fixed(const char* Root, qint64 Free) { return {QString::fromUtf8(Root), true, true, Free}; }

constexpr qint64 GB = 1000000000;

INSTANTIATE_TEST_SUITE_P(
    Table, ChooseDownloadDriveCases,
    ::testing::Values(
        DriveCase{"none_gives_home", {}, "/home/u/"},
        DriveCase{"tie_goes_to_later", {Fixed("/c", 10 * GB), Fixed("/d", 10 * GB)}, "/d/"},
        DriveCase{"most_free_wins", {Fixed("/c", 20 * GB), Fixed("/d", 10 * GB)}, "/c/"},
        DriveCase{"lone_full_volume_still_wins", {Fixed("/e", 0)}, "/e/"},
        DriveCase{"root_keeps_single_slash", {Fixed("/", 5)}, "/"},
        DriveCase{"removable_and_network_only",
                  {TMountedVolume{"/media/stick", false, true, 50 * GB}, TMountedVolume{"/mnt/nfs", false, true, 90 * GB}},
                  "/home/u/"},
        DriveCase{"not_writable_skipped", {Fixed("/c", 1 * GB), TMountedVolume{"/ro", true, false, 90 * GB}}, "/c/"},
        DriveCase{"failed_query_skipped", {Fixed("/c", 1 * GB), Fixed("/broken", -1)}, "/c/"},
        // A root that another user owns or that group or others may write (a /tmp of its own) is no place
        // for files that go onto the phone.
        DriveCase{"shared_roots_skipped",
                  {Fixed("/home/u", 1 * GB), TMountedVolume{"/tmp", true, true, 90 * GB, false},
                   TMountedVolume{"/srv/group", true, true, 80 * GB, false}},
                  "/home/u/"},
        DriveCase{"only_shared_roots_give_home", {TMountedVolume{"/tmp", true, true, 90 * GB, false}}, "/home/u/"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Two reads on one machine while downloads change the free space: a file system counts once, by its first
// candidate (the home folder goes first), so both reads agree. Another disk still competes on free space.
TEST(ChooseDownloadDrive, OneFileSystemCountsOnceSoTwoReadsAgree) {
  const auto on = [](const char* Root, quint64 Disk, qint64 Free) {
    TMountedVolume volume = Fixed(Root, Free);
    volume.FileSystem = Disk;
    return volume;
  };
  const struct {
    const char* Name;
    QList<TMountedVolume> Reads[2];
    const char* Expected;
  } cases[] = {
      {"home on the root file system",
       {{on("/root", 1, 10 * GB + 1), on("/", 1, 10 * GB)}, {on("/root", 1, 10 * GB), on("/", 1, 10 * GB + 1)}},
       "/root/"},
      {"bind mounts of one disk",
       {{on("/home/u", 1, 1 * GB), on("/data", 2, 5 * GB), on("/srv/data", 2, 5 * GB + 1)},
        {on("/home/u", 1, 1 * GB), on("/data", 2, 5 * GB + 1), on("/srv/data", 2, 5 * GB)}},
       "/data/"},
      {"another disk with more room",
       {{on("/home/u", 1, 1 * GB), on("/", 1, 1 * GB + 1), on("/data", 2, 5 * GB)},
        {on("/home/u", 1, 1 * GB + 1), on("/", 1, 1 * GB), on("/data", 2, 4 * GB)}},
       "/data/"},
  };
  for (const auto& c : cases)
    for (const QList<TMountedVolume>& read : c.Reads)
      EXPECT_EQ(ChooseDownloadDrive(read, QStringLiteral("/home/u")).toStdString(), c.Expected) << c.Name;
}

TEST(IsFixedVolume, OnlyLocalBlockDevicesThatAreNotRemovable) {
  const struct {
    const char* Device;
    bool Removable;
    bool Fixed;
  } cases[] = {{"/dev/sda1", false, true},       {"/dev/mapper/vg-home", false, true}, {"/dev/sdb1", true, false},
               {"server:/export", false, false}, {"//host/share", false, false},       {"tmpfs", false, false},
               {"proc", false, false},           {"overlay", false, false},            {"", false, false}};
  for (const auto& c : cases) EXPECT_EQ(IsFixedVolume(QString::fromUtf8(c.Device), c.Removable), c.Fixed) << c.Device;
}

// On this machine: whatever wins is a folder the user can write and nobody else can change, given with a
// trailing "/".
TEST(DefaultDownloadDrive, IsAWritablePrivateFolder) {
  const QString drive = DefaultDownloadDrive();
  ASSERT_TRUE(drive.endsWith(QLatin1Char('/'))) << drive.toStdString();
  EXPECT_TRUE(QFileInfo(drive).isDir()) << drive.toStdString();
  EXPECT_EQ(::access(QFile::encodeName(drive).constData(), W_OK), 0) << drive.toStdString();
  EXPECT_TRUE(IsPrivateFolder(drive)) << drive.toStdString();
  EXPECT_EQ(DefaultDownloadDrive(), drive) << "a second read on the same machine";
}

}  // namespace
