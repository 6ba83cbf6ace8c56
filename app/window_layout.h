// The main window's layout as one table: the window's own place, size and font, and per
// control its kind, parent, place, size, caption, glyph, visibility and tab order. Both
// views (app/qt, app/win32) build their widgets from these rows and from nothing else, so
// the window is spelt once.
//
// Units are pixels at 96 pixels per inch, as the layout was drawn for its font (11 pixels
// high); a view that draws with another font may scale every place and size by one
// factor, which keeps the layout. Places are relative to the parent's client area.
#pragma once

#include <array>
#include <cstddef>
#include <optional>

namespace rendalo::app::layout {

// The controls, in creation order (the order of the rows below).
enum class Control {
  kSpeedButton1,
  kStatusBar1,
  kProgressBar1,
  kGroupBox1,
  kSelDevice,
  kGroupBox2,
  kEdit1,
  kBitBtn1,
  kListBox1,
  kBitBtn2,
  kBitBtn3,
};

enum class Kind {
  kSpeedButton,   // drawn on its parent, no window of its own
  kStatusBar,     // docked at the bottom, one text panel reaching to its right edge
  kProgressBar,   // smooth, no text
  kGroupBox,      // a captioned frame around its children
  kDropDownList,  // pick only, no typing
  kReadOnlyEdit,  // single line
  kGlyphButton,   // a push button with a two-state glyph left of its caption
  kListBox,
};

enum class Glyph { kNone, kStart, kExit, kOpen };

struct Rect {
  int left, top, width, height;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct ControlRow {
  Control id;
  const char* name;  // the control's layout name
  Kind kind;
  std::optional<Control> parent;  // none: the window
  Rect place;
  const char* caption;  // "&" marks the Alt shortcut letter; "" for none
  Glyph glyph;
  bool visible;
  int tab;          // tab order within the parent; -1: not in the tab order
  int item_height;  // list entries' height; 0 where the control has none
};

struct WindowRow {
  const char* name;
  const char* caption;  // the layout's placeholder; the window's logic sets the real one
  int left, top;        // on the screen
  int client_width, client_height;
  const char* font_face;
  int font_height;  // pixels, character height without internal leading
};

inline constexpr WindowRow kWindow{"Form1", "Form1", 410, 229, 298, 315, "MS Sans Serif", 11};

inline constexpr std::array<ControlRow, 11> kControls{{
    {Control::kSpeedButton1, "SpeedButton1", Kind::kSpeedButton, std::nullopt, {137, 128, 23, 22}, "",
     Glyph::kNone, false, -1, 0},
    {Control::kStatusBar1, "StatusBar1", Kind::kStatusBar, std::nullopt, {0, 296, 298, 19}, "",
     Glyph::kNone, true, -1, 0},
    {Control::kProgressBar1, "ProgressBar1", Kind::kProgressBar, Control::kStatusBar1, {169, 2, 128, 17},
     "", Glyph::kNone, true, -1, 0},
    {Control::kGroupBox1, "GroupBox1", Kind::kGroupBox, std::nullopt, {4, -1, 293, 65},
     "Select Source : ", Glyph::kNone, true, 1, 0},
    {Control::kSelDevice, "SelDevice", Kind::kDropDownList, Control::kGroupBox1, {30, 25, 227, 21}, "",
     Glyph::kNone, true, 0, 13},
    {Control::kGroupBox2, "GroupBox2", Kind::kGroupBox, std::nullopt, {4, 71, 293, 50}, "Select File : ",
     Glyph::kNone, true, 2, 0},
    {Control::kEdit1, "Edit1", Kind::kReadOnlyEdit, Control::kGroupBox2, {31, 16, 226, 21}, "",
     Glyph::kNone, true, 0, 0},
    {Control::kBitBtn1, "BitBtn1", Kind::kGlyphButton, Control::kGroupBox2, {190, 16, 75, 25}, "&Open",
     Glyph::kOpen, false, 1, 0},
    {Control::kListBox1, "ListBox1", Kind::kListBox, std::nullopt, {0, 160, 298, 136}, "", Glyph::kNone,
     true, 3, 13},
    {Control::kBitBtn2, "BitBtn2", Kind::kGlyphButton, std::nullopt, {49, 128, 75, 25}, "&Start",
     Glyph::kStart, true, 4, 0},
    {Control::kBitBtn3, "BitBtn3", Kind::kGlyphButton, std::nullopt, {185, 128, 75, 25}, "&Exit",
     Glyph::kExit, true, 5, 0},
}};

constexpr const ControlRow& Row(Control id) { return kControls[static_cast<std::size_t>(id)]; }

// A control's place on the window's client area: its own place moved by its parents'.
constexpr Rect PlaceOnWindow(Control id) {
  Rect place = Row(id).place;
  for (auto parent = Row(id).parent; parent; parent = Row(*parent).parent) {
    place.left += Row(*parent).place.left;
    place.top += Row(*parent).place.top;
  }
  return place;
}

// Whether a control of this kind takes the keyboard focus (a group box only passes it on
// to its children; the status bar, its progress bar and the speed button never take it).
constexpr bool TakesFocus(Kind kind) {
  return kind == Kind::kDropDownList || kind == Kind::kReadOnlyEdit || kind == Kind::kGlyphButton ||
         kind == Kind::kListBox;
}

// The controls that take the focus, in the order Tab visits them: siblings by their tab
// order, and a group box's children where the box stands. Hidden controls are included;
// a view skips them as it skips any hidden control.
struct TabSequence {
  std::array<Control, kControls.size()> controls{};
  std::size_t count = 0;
};

namespace detail {
constexpr void AppendTabChildren(std::optional<Control> parent, TabSequence& sequence) {
  for (int tab = 0; tab < static_cast<int>(kControls.size()); ++tab) {
    for (const ControlRow& row : kControls) {
      if (row.parent != parent || row.tab != tab) continue;
      if (TakesFocus(row.kind)) sequence.controls[sequence.count++] = row.id;
      AppendTabChildren(row.id, sequence);
    }
  }
}
}  // namespace detail

constexpr TabSequence TabOrder() {
  TabSequence sequence;
  detail::AppendTabChildren(std::nullopt, sequence);
  return sequence;
}

static_assert([] {
  for (std::size_t i = 0; i < kControls.size(); ++i) {
    if (static_cast<std::size_t>(kControls[i].id) != i) return false;
  }
  return true;
}(), "the rows are in the order of the Control enumeration");

}  // namespace rendalo::app::layout
