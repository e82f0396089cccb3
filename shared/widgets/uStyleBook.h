#pragma once
// The style book: the named resources the Qt programs' windows take their look from.
//
//   brushes       colours by name ("Brush_BG2Fill" -> #FF4AA5EC)
//   bitmaps       pictures by name ("BG_DownBtn1")
//   style sheets  Qt style sheet fragments by style name ("MetroButtonStyle"); in a fragment "&" stands for
//                 the selector of every widget whose StyleLookup property names that style, and "@Name"
//                 for the colour of brush Name, so a skin that changes a brush recolours every sheet.
//
// A book starts with the built-in style. A skin file replaces the resources it names and leaves the
// others as the built-in style has them. Windows attach themselves: each attached window gets the
// composed sheet now and again at every Apply, after which Applied fires so windows can take brushes
// into controls that draw themselves.
//
// Skin files (".vgstyle") are UTF-8 JSON texts of ours:
//   { "QzStyle": 1,
//     "Brushes": { "Brush_BG2Fill": "#FF4AA5EC", ... },     colours as #AARRGGBB or #RRGGBB
//     "Bitmaps": { "BG_DownBtn1": "<base64 of a PNG>", ... },
//     "Styles":  { "ButtonStyle": "& { ... } &:hover { ... }", ... } }
// Limits keep a hostile file small in memory: see the k* constants.
//
// Main thread only.

#include <QColor>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <initializer_list>
#include <stdexcept>

namespace qz {

// A skin file that cannot be read or is not a style file of ours.
class EStyleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The dynamic property through which a widget names its style.
inline constexpr char kStyleLookupProperty[] = "StyleLookup";

// Gives Widget the style Name (before or after it is shown).
void SetStyleLookup(QWidget* Widget, const QString& Name);

class TStyleBook : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;
  static constexpr int kMaxEntries = 512;          // per kind
  static constexpr int kMaxNameLength = 64;        // letters, digits and "_"
  static constexpr int kMaxSheetLength = 64 * 1024;
  static constexpr int kMaxBitmapSide = 2048;

  // Starts with the built-in style.
  explicit TStyleBook(QObject* Parent = nullptr);

  // Invalid colour, null image or empty text when the name is unknown.
  QColor Brush(const QString& Name) const;
  QImage Bitmap(const QString& Name) const;
  QString Sheet(const QString& Name) const;
  QStringList BrushNames() const { return m_Brushes.keys(); }
  QStringList BitmapNames() const { return m_Bitmaps.keys(); }
  QStringList SheetNames() const { return m_Sheets.keys(); }

  // Change the book; Apply makes the windows show the change.
  void SetBrush(const QString& Name, const QColor& Color);
  void SetBitmap(const QString& Name, const QImage& Image);
  void SetSheet(const QString& Name, const QString& Fragment);
  // Back to the built-in style (without Apply).
  void ResetToBuiltIn();

  // Every style sheet fragment with its "&" and "@Brush" placeholders filled in, in name order.
  QString ComposedSheet() const;

  // The book as a skin file text, and back. FromText throws EStyleError and leaves the book unchanged
  // when the text is not a valid skin; otherwise the book becomes the built-in style with the text's
  // resources over it.
  QByteArray ToText() const;
  void FromText(const QByteArray& Text);

  // File forms of the above. SaveToFile writes atomically and throws EStyleError when it cannot;
  // LoadFromFile throws EStyleError for a missing, oversized or invalid file and then changes nothing,
  // otherwise it loads and applies.
  void SaveToFile(const QString& FileName) const;
  void LoadFromFile(const QString& FileName);

  // Window takes the composed sheet now and at every Apply; it is dropped when destroyed.
  void Attach(QWidget* Window);
  // Gives every attached window the composed sheet, then fires Applied.
  void Apply();

 signals:
  // The style was applied (at Apply and after a successful LoadFromFile).
  void Applied();

 private:
  QMap<QString, QColor> m_Brushes;
  QMap<QString, QImage> m_Bitmaps;
  QMap<QString, QString> m_Sheets;
  QList<QPointer<QWidget>> m_Windows;
};

// A program's own style: a style name and its sheet fragment, both Latin-1.
struct TSheetEntry {
  const char* Name;
  const char* Fragment;
};

// Sets each of Entries as a sheet of Book (without Apply); later entries win over earlier ones of the same
// name.
void SetSheets(TStyleBook& Book, std::initializer_list<TSheetEntry> Entries);

// "#AARRGGBB" in upper case, the colour text of skin files.
QString ColorText(const QColor& Color);

// Fills Book with the built-in style, or with the red skin that ships beside it.
void FillBuiltInStyle(TStyleBook& Book);
void FillRedStyle(TStyleBook& Book);

}  // namespace qz
