// The helpers every window uses: the font family handed to a scene's texts, the design's face names mapped
// to installed families, and the two ways of centring a window.
#include "uCentring.h"
#include "uFonts.h"

#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>

using namespace qz;

namespace {

TEST(ApplyFontFamily, ChangesTheFamilyOfTextControlsOnly) {
  QWidget Root;
  auto* Label = new QLabel("a", &Root);
  QFont Big(QStringLiteral("DejaVu Sans"), 17, QFont::Bold);
  Label->setFont(Big);
  auto* Group = new QWidget(&Root);
  auto* Box = new QCheckBox("b", Group);
  auto* Inner = new QLabel("c", Box);  // inside a text control: not visited
  Inner->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 8));
  auto* List = new QListWidget(Group);

  ApplyFontFamily(&Root, QFont(QStringLiteral("DejaVu Serif"), 5));
  EXPECT_EQ(Label->font().family(), "DejaVu Serif");
  EXPECT_EQ(Label->font().pointSize(), 17);
  EXPECT_TRUE(Label->font().bold());
  EXPECT_EQ(Box->font().family(), "DejaVu Serif");
  EXPECT_EQ(Inner->font().family(), "DejaVu Sans Mono");
  EXPECT_NE(List->font().family(), "DejaVu Serif");
}

TEST(ApplyFontFamily, LeavesWindowsOfTheirOwnAlone) {
  QWidget Root;
  auto* Window = new QWidget(&Root, Qt::Window);
  auto* Label = new QLabel("a", Window);
  Label->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 8));
  ApplyFontFamily(&Root, QFont(QStringLiteral("DejaVu Serif"), 5));
  EXPECT_EQ(Label->font().family(), "DejaVu Sans Mono");
}

TEST(MapFontFace, AFaceIsInstalledWhenAFamilyItStandsForIs) {
  const QString Face = QStringLiteral("QzNoSuchFace");
  EXPECT_FALSE(SystemHasFont(Face));
  MapFontFace(Face, {QStringLiteral("QzNoSuchFamily")});
  EXPECT_FALSE(SystemHasFont(Face));
  // The CJK font packages are installed wherever the programs run and test.
  MapFontFace(Face);
  EXPECT_EQ(QFont::substitutes(Face).first().toLower(), "qznosuchfamily");  // Qt keeps names in lower case
  EXPECT_TRUE(SystemHasFont(Face));
}

struct TCentreCase {
  const char* Name;
  QRect Area;
  QSize Size;
  TCentring Rule;
  QPoint At;
};

void PrintTo(const TCentreCase& Case, std::ostream* Out) { *Out << Case.Name; }

const TCentreCase kCentreCases[] = {
    {"EvenHalves", QRect(100, 50, 972, 682), QSize(300, 180), TCentring::HalfTheDifference, QPoint(100 + 336, 50 + 251)},
    {"OddHalvesRoundDown", QRect(0, 0, 971, 681), QSize(300, 180), TCentring::HalfTheDifference, QPoint(335, 250)},
    // -29 / 2 is -14, not -15.
    {"LargerWindowRoundsTowardZero", QRect(0, 0, 972, 682), QSize(1001, 701), TCentring::HalfTheDifference,
     QPoint(-14, -9)},
    {"CentrePointsOnAnEvenDesktop", QRect(100, 20, 1280, 1004), QSize(780, 510), TCentring::MatchCentrePoints,
     QPoint(350, 267)},
    // The desktop's centre is (959, 539), the window's (389, 254); half the difference would give (569, 284).
    {"CentrePointsOnAnOddDesktop", QRect(0, 0, 1919, 1079), QSize(780, 510), TCentring::MatchCentrePoints,
     QPoint(570, 285)},
    {"CentrePointsOfALargerWindow", QRect(0, 0, 972, 682), QSize(1001, 701), TCentring::MatchCentrePoints,
     QPoint(-15, -10)},
};

class CentredPositionTest : public ::testing::TestWithParam<TCentreCase> {};

TEST_P(CentredPositionTest, Corner) {
  const TCentreCase& Case = GetParam();
  const QPoint At = CentredPosition(Case.Area, Case.Size, Case.Rule);
  EXPECT_EQ(At.x(), Case.At.x());
  EXPECT_EQ(At.y(), Case.At.y());
}

INSTANTIATE_TEST_SUITE_P(Centring, CentredPositionTest, ::testing::ValuesIn(kCentreCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
