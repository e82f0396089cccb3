// The style book: skin files written and read back, bad files refused without harm, and attached windows
// recoloured on apply. (The skins the phone manager ships are checked with its skins window.)
#include "uStyleBook.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace qz;

namespace {

// Draws a solid green image of the given size, saves it as PNG into an in-memory buffer and
// returns the PNG base64-encoded, so it can sit inside a JSON string of a skin text.
QByteArray PngBase64(int Width, int Height) {
  QImage Image(Width, Height, QImage::Format_ARGB32);
  Image.fill(Qt::green);
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  Image.save(&Buffer, "PNG");
  return Bytes.toBase64();
}

// Wraps Body in a version-1 skin object, e.g. Skin("\"A\": 1") gives {"QzStyle": 1, "A": 1}; Body
// must hold at least one member, or the trailing comma leaves text that is not JSON.
QByteArray Skin(const char* Body) { return QByteArray("{\"QzStyle\": 1, ") + Body + "}"; }

}  // namespace

// A fresh book, with nothing loaded, must already hold every brush, bitmap and sheet name the
// windows ask for.
TEST(StyleBook, BuiltInStyleCarriesTheNamesTheWindowsLookUp) {
  TStyleBook Book;
  EXPECT_EQ(ColorText(Book.Brush("Brush_BG2Fill")), "#FF4AA5EC");
  EXPECT_EQ(ColorText(Book.Brush("Brush_BG2Stroke")), "#FFA0D0F5");
  EXPECT_EQ(ColorText(Book.Brush("Brush_BGStroke")), "#FF455C6E");
  EXPECT_FALSE(Book.Bitmap("BG_DownBtn1").isNull());
  EXPECT_FALSE(Book.Bitmap("BG_DownBtn2").isNull());
  // The two download-button bitmaps must differ, so one cannot be a copy of the other.
  EXPECT_NE(Book.Bitmap("BG_DownBtn1"), Book.Bitmap("BG_DownBtn2"));
  // Each name must resolve to a non-empty sheet; the names are looked up exactly as written, mixed
  // case included.
  for (const char* Name : {"CheckBoxStyle", "SkinPreviewListBoxItemStyle", "Rectangle", "DownloadItemStyle",
                           "progressbarstyle", "ButtonStyle", "scrollbarstyle", "scrollbarleftbutton",
                           "scrollbarhtrackstyle", "scrollbarrightbutton", "scrollbarvtrackstyle", "scrollbartopbutton",
                           "scrollbarbottombutton", "vthumbstyle", "DownloadedItemStyle", "AppItemStyle",
                           "ListBoxStyle", "SmallScrollBarStyle", "backgroundstyle", "ListBoxStyle2",
                           "LeftMenuItemStyle", "textboxstyle", "MetroButtonStyle", "listboxitemstyle",
                           "bitmapbuttonstyle", "radiobuttonstyle", "ButtonStyle2", "CloseButtonStyle"})
    EXPECT_FALSE(Book.Sheet(Name).isEmpty()) << Name;
}

// Writing a book out as text and reading it back must give the same brushes, bitmaps and composed
// sheet, including a sheet added after the built-in ones.
TEST(StyleBook, TextRoundTripKeepsEveryResource) {
  TStyleBook Book;
  FillRedStyle(Book);
  Book.SetSheet("ExtraStyle", "& { color: @Brush_BG2Fill; }");
  TStyleBook Copy;
  Copy.FromText(Book.ToText());
  EXPECT_EQ(Copy.BrushNames(), Book.BrushNames());
  for (const QString& Name : Book.BrushNames()) EXPECT_EQ(Copy.Brush(Name), Book.Brush(Name)) << Name.toStdString();
  // Both sides are converted to ARGB32 so that an image decoded from PNG in another pixel format
  // is still compared by its pixels.
  for (const QString& Name : Book.BitmapNames())
    EXPECT_EQ(Copy.Bitmap(Name).convertToFormat(QImage::Format_ARGB32),
              Book.Bitmap(Name).convertToFormat(QImage::Format_ARGB32))
        << Name.toStdString();
  // The composed sheet covers every sheet with its brushes filled in, so equal text shows that the
  // sheets and their brush references survived.
  EXPECT_EQ(Copy.ComposedSheet(), Book.ComposedSheet());
}

// Loading a skin overlays it on the built-in style: named entries are replaced, everything else
// keeps its built-in value.
TEST(StyleBook, SkinReplacesWhatItNamesAndKeepsTheBuiltInRest) {
  TStyleBook Book;
  Book.FromText(Skin(R"("Brushes": {"Brush_BG2Fill": "#80112233"}, "Styles": {"ButtonStyle": "& { color: red; }"})"));
  EXPECT_EQ(ColorText(Book.Brush("Brush_BG2Fill")), "#80112233");
  EXPECT_EQ(ColorText(Book.Brush("Brush_BG2Stroke")), "#FFA0D0F5");
  EXPECT_EQ(Book.Sheet("ButtonStyle"), "& { color: red; }");
  EXPECT_FALSE(Book.Sheet("MetroButtonStyle").isEmpty());
  EXPECT_FALSE(Book.Bitmap("BG_DownBtn1").isNull());

  // A second skin starts again from the built-in style, not from the first skin.
  Book.FromText(Skin(R"("Brushes": {"Brush_BGStroke": "#FF000000"})"));
  // Brush_BG2Fill is back to its built-in value although the second skin does not name it, so each
  // load starts over from the built-in style.
  EXPECT_EQ(ColorText(Book.Brush("Brush_BG2Fill")), "#FF4AA5EC");
}

TEST(StyleBook, BadSkinTextsAreRefusedAndChangeNothing) {
  // A quoted JSON string one character longer than the sheet limit allows.
  const QByteArray LongSheet = "\"" + QByteArray(TStyleBook::kMaxSheetLength + 1, 'x') + "\"";
  // A quoted PNG one pixel wider than the bitmap side limit, one pixel high.
  const QByteArray BigBitmap = "\"" + PngBase64(TStyleBook::kMaxBitmapSide + 1, 1) + "\"";
  // Each case is a skin text that must be refused; the last two are one unit over their limits, so
  // they test the boundaries exactly.
  const struct {
    const char* Case;
    QByteArray Text;
  } kCases[] = {
      {"not json", "Brushes = red"},
      {"json array", "[1, 2]"},
      {"no version", R"({"Brushes": {}})"},
      {"other version", R"({"QzStyle": 2})"},
      {"brushes not an object", Skin(R"("Brushes": ["#FF000000"])")},
      {"colour without hash", Skin(R"("Brushes": {"Brush_BG2Fill": "FF000000"})")},
      {"colour of 7 digits", Skin(R"("Brushes": {"Brush_BG2Fill": "#FF00000"})")},
      {"colour name", Skin(R"("Brushes": {"Brush_BG2Fill": "red"})")},
      {"colour as number", Skin(R"("Brushes": {"Brush_BG2Fill": 4278190080})")},
      {"name with a blank", Skin(R"("Brushes": {"Brush BG": "#FF000000"})")},
      {"name with a brace", Skin(R"("Styles": {"a{b": "& {}"})")},
      {"bitmap not base64 png", Skin(R"("Bitmaps": {"BG_DownBtn1": "aGVsbG8="})")},
      {"bitmap too large", Skin(("\"Bitmaps\": {\"BG_DownBtn1\": " + BigBitmap + "}").constData())},
      {"sheet too long", Skin(("\"Styles\": {\"ButtonStyle\": " + LongSheet + "}").constData())},
  };
  // Each case gets a fresh book, so one refused load cannot affect the next.
  for (const auto& Case : kCases) {
    TStyleBook Book;
    const QByteArray Before = Book.ToText();
    EXPECT_THROW(Book.FromText(Case.Text), EStyleError) << Case.Case;
    // The text after the refusal must equal the snapshot: a failed load leaves no entry
    // half-applied.
    EXPECT_EQ(Book.ToText(), Before) << Case.Case;
  }
}

// A file that does not exist and a file one byte over kMaxFileBytes must both be refused.
TEST(StyleBook, LoadFromFileRefusesMissingAndOversizedFiles) {
  QTemporaryDir Dir;
  TStyleBook Book;
  EXPECT_THROW(Book.LoadFromFile(Dir.filePath("absent.vgstyle")), EStyleError);
  QFile Big(Dir.filePath("big.vgstyle"));
  ASSERT_TRUE(Big.open(QIODevice::WriteOnly));
  // Resizing the empty file gives it kMaxFileBytes + 1 bytes without writing any content; the size
  // alone must cause the refusal.
  Big.resize(TStyleBook::kMaxFileBytes + 1);
  Big.close();
  // The spy is made only after the missing-file attempt, so it counts the oversized attempt alone;
  // no Applied signal may fire for a refused file.
  QSignalSpy Applied(&Book, &TStyleBook::Applied);
  EXPECT_THROW(Book.LoadFromFile(Big.fileName()), EStyleError);
  EXPECT_EQ(Applied.count(), 0);
}

// Composing turns each "&" into an attribute selector on the sheet's name and replaces each
// "@Brush" with that brush's colour.
TEST(StyleBook, ComposedSheetFillsSelectorsAndBrushes) {
  TStyleBook Book;
  // 0x80102030 is ARGB: alpha 0x80 = 128, red 0x10 = 16, green 0x20 = 32, blue 0x30 = 48, which
  // the composed text must show as rgba(16, 32, 48, 128).
  Book.SetBrush("Brush_X", QColor::fromRgba(0x80102030));
  Book.SetSheet("ButtonStyle", "& { color: @Brush_X; border-color: @Brush_Missing; } &:hover { background: @Brush_X; }");
  const QString Sheet = Book.ComposedSheet();
  // An unknown brush (@Brush_Missing) stays as written, and the text around it is left unchanged.
  EXPECT_TRUE(Sheet.contains(R"(*[StyleLookup="ButtonStyle"] { color: rgba(16, 32, 48, 128); border-color: @Brush_Missing; })"))
      << Sheet.toStdString();
  // A second "&" rule with a pseudo-state becomes its own rule with the same selector.
  EXPECT_TRUE(Sheet.contains(R"(*[StyleLookup="ButtonStyle"]:hover { background: rgba(16, 32, 48, 128); })"));
}

// Attaching a window applies the current composed sheet to it at once; loading a style file later
// recolours every window still alive and emits Applied once.
TEST(StyleBook, LoadingRecoloursAttachedWindowsAndSignalsIt) {
  QTemporaryDir Dir;
  TStyleBook Red;
  FillRedStyle(Red);
  Red.SaveToFile(Dir.filePath("Red.vgstyle"));

  TStyleBook Book;
  auto Window = std::make_unique<QWidget>();
  auto Gone = std::make_unique<QWidget>();
  Book.Attach(Window.get());
  Book.Attach(Gone.get());
  // The window is destroyed after it was attached; the load below must skip it rather than touch
  // freed memory.
  Gone.reset();  // a destroyed window is dropped, not touched
  // #FF4AA5EC, the built-in Brush_BG2Fill, appears in the window's sheet as rgba(74, 165, 236,
  // 255) before anything is loaded.
  EXPECT_TRUE(Window->styleSheet().contains("rgba(74, 165, 236, 255)"));

  QSignalSpy Applied(&Book, &TStyleBook::Applied);
  Book.LoadFromFile(Dir.filePath("Red.vgstyle"));
  // One load gives exactly one Applied signal, however many windows are attached.
  EXPECT_EQ(Applied.count(), 1);
  EXPECT_TRUE(Window->styleSheet().contains("rgba(164, 2, 2, 255)"));
  // The old colour must be gone, so the sheet is replaced rather than appended to.
  EXPECT_FALSE(Window->styleSheet().contains("rgba(74, 165, 236, 255)"));
}
