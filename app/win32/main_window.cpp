/*
 * Builds the Win32 main window from the layout tables and drives the form logic from its messages.
 * The constructor creates the window, then the child controls, then an adapter per control, then
 * TForm1 over those adapters; WindowProc reaches the object through GWLP_USERDATA, set at
 * WM_NCCREATE, and sends everything to DefWindowProc until form_ exists. OnMessage dispatches
 * commands, notifications, painting, activation and clicks on the windowless speed button to form
 * handlers, each wrapped by Handle so exceptions are shown rather than thrown into the system.
 * PreTranslate must see each queued message first for shortcuts and Tab to work.
 */
#include "app/win32/main_window.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/application.h"
#include "app/win32/glyph_button.h"
#include "app/win32/resource.h"

namespace rendalo::app::win32 {
namespace {

using layout::Control;
using layout::Kind;

// No thick frame and no maximize box, so the window keeps the layout's size.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int kDropDownItems = 8;  // entries the drop-down list shows before it scrolls

// Each control's resource.h ID; SpeedButton1 has no window and no ID.
int ResourceId(Control id) {
  switch (id) {
    case Control::kStatusBar1: return IDC_STATUSBAR1;
    case Control::kProgressBar1: return IDC_PROGRESSBAR1;
    case Control::kGroupBox1: return IDC_GROUPBOX1;
    case Control::kSelDevice: return IDC_SELDEVICE;
    case Control::kGroupBox2: return IDC_GROUPBOX2;
    case Control::kEdit1: return IDC_EDIT1;
    case Control::kBitBtn1: return IDC_BITBTN1;
    case Control::kListBox1: return IDC_LISTBOX1;
    case Control::kBitBtn2: return IDC_BITBTN2;
    case Control::kBitBtn3: return IDC_BITBTN3;
    case Control::kSpeedButton1: break;
  }
  // Zero is both the missing-ID answer and the menu handle CreateWindowExA gets for a control
  // without one.
  return 0;
}

int GlyphResource(layout::Glyph glyph) {
  switch (glyph) {
    case layout::Glyph::kStart: return IDB_GLYPH_START;
    case layout::Glyph::kExit: return IDB_GLYPH_EXIT;
    case layout::Glyph::kOpen: return IDB_GLYPH_OPEN;
    case layout::Glyph::kNone: break;
  }
  return 0;
}

// The window class and the styles of each kind of control.
struct ControlClass {
  const char* window_class;
  DWORD style;
  DWORD ex_style;
};

ControlClass ClassOf(Kind kind) {
  switch (kind) {
    case Kind::kStatusBar:
      // NORESIZE and NOPARENTALIGN keep the status bar at its layout place instead of docking to
      // the parent's bottom edge.
      return {STATUSCLASSNAMEA, CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER, 0};
    case Kind::kProgressBar: return {PROGRESS_CLASSA, PBS_SMOOTH, 0};
    case Kind::kGroupBox: return {"BUTTON", BS_GROUPBOX, 0};
    case Kind::kDropDownList: return {"COMBOBOX", WS_VSCROLL | CBS_DROPDOWNLIST, 0};
    case Kind::kReadOnlyEdit: return {"EDIT", ES_READONLY | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
    case Kind::kGlyphButton: return {"BUTTON", BS_OWNERDRAW, 0};
    case Kind::kListBox:
      return {"LISTBOX", WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY, WS_EX_CLIENTEDGE};
    case Kind::kSpeedButton: break;
  }
  // The speed button never reaches CreateControl; this fallback only keeps the switch total.
  return {"STATIC", 0, 0};
}

// A group box is a frame drawn on the window, not a parent: its BUTTON window would not
// pass its children's notifications on. Its children sit on the window, moved by the
// box's place. Other parents (the status bar) are real parent windows.
std::optional<Control> WindowParent(const layout::ControlRow& row, layout::Rect& place) {
  place = row.place;
  std::optional<Control> parent = row.parent;
  // A control at (8, 20) in a group box at (10, 30) that sits on the window ends at (18, 50) with
  // no parent; nested group boxes add up the same way.
  while (parent && layout::Row(*parent).kind == Kind::kGroupBox) {
    place.left += layout::Row(*parent).place.left;
    place.top += layout::Row(*parent).place.top;
    parent = layout::Row(*parent).parent;
  }
  return parent;
}

ATOM RegisterMainWindowClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hIcon = static_cast<HICON>(
      ::LoadImageA(instance, MAKEINTRESOURCEA(IDI_RENDALO), IMAGE_ICON, 32, 32, 0));
  window_class.hIconSm = static_cast<HICON>(::LoadImageA(
      instance, MAKEINTRESOURCEA(IDI_RENDALO), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
      ::GetSystemMetrics(SM_CYSMICON), 0));
  window_class.hCursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  // The +1 is the Win32 convention for giving a system colour index where a brush is expected.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kMainWindowClass;
  return ::RegisterClassExA(&window_class);
}

}  // namespace

MainWindow::MainWindow(HINSTANCE instance, const FormServices& services,
                       platform::MessageBoxes& boxes, const std::string& caption)
    : boxes_(boxes) {
  // The status bar and progress bar classes exist only after this registration.
  INITCOMMONCONTROLSEX common{sizeof common, ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&common);
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof existing;
  // The class is registered only if this instance does not have it yet, so a second main window
  // reuses it.
  if (!::GetClassInfoExA(instance, kMainWindowClass, &existing) &&
      RegisterMainWindowClass(instance, &MainWindow::WindowProc) == 0) {
    throw std::runtime_error("Cannot register the main window class");
  }

  const layout::WindowRow& form = layout::kWindow;
  // AdjustWindowRectEx grows the client size by the caption and borders, so the client area is
  // exactly the layout's size.
  RECT frame{0, 0, form.client_width, form.client_height};
  ::AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
  window_ = ::CreateWindowExA(0, kMainWindowClass, caption.c_str(), kWindowStyle, form.left, form.top,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                              instance, this);
  if (window_ == nullptr) throw std::runtime_error("Cannot create the main window");
  // The destructor never runs when the constructor throws, so the window is destroyed here before
  // the exception goes on; with form_ still null, its WM_DESTROY takes WindowProc's fallback and
  // posts a quit message.
  try {
    CreateControls(instance);
  } catch (...) {
    ::DestroyWindow(window_);
    throw;
  }

  // The adapters need the control windows, so they come after CreateControls; they are declared to
  // outlive form_controls_, which holds references to them.
  window_control_ = std::make_unique<Win32WindowControl>(window_, kCloseRequest);
  sel_device_control_ = std::make_unique<Win32ComboControl>(Hwnd(layout::Control::kSelDevice));
  edit1_control_ = std::make_unique<Win32TextControl>(Hwnd(layout::Control::kEdit1));
  list_box1_control_ = std::make_unique<Win32ListControl>(Hwnd(layout::Control::kListBox1));
  status_control_ = std::make_unique<Win32StatusControl>(Hwnd(layout::Control::kStatusBar1));
  progress_control_ = std::make_unique<Win32ProgressControl>(Hwnd(layout::Control::kProgressBar1));
  bit_btn1_control_ = std::make_unique<Win32ButtonControl>(Hwnd(layout::Control::kBitBtn1));
  bit_btn2_control_ = std::make_unique<Win32ButtonControl>(Hwnd(layout::Control::kBitBtn2));
  bit_btn3_control_ = std::make_unique<Win32ButtonControl>(Hwnd(layout::Control::kBitBtn3));
  form_controls_ = std::make_unique<FormControls>(FormControls{
      *window_control_, *sel_device_control_, *edit1_control_, *list_box1_control_,
      *status_control_, *progress_control_, *bit_btn1_control_, *bit_btn2_control_,
      *bit_btn3_control_});
  // Created last: once form_ is set, WindowProc starts passing messages to OnMessage, and every
  // control and adapter is already in place.
  form_ = std::make_unique<TForm1>(*form_controls_, services);
}

MainWindow::~MainWindow() {
  if (window_ != nullptr && ::IsWindow(window_)) {
    // The window must no longer reach this object while it goes.
    ::SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  // The font is deleted only after the windows using it are gone; WM_SETFONT gave them the handle
  // without handing it over.
  if (accelerators_) ::DestroyAcceleratorTable(accelerators_);
  for (HIMAGELIST glyph : glyphs_) {
    if (glyph) ::ImageList_Destroy(glyph);
  }
  if (font_) ::DeleteObject(font_);
}

HWND MainWindow::CreateControl(HINSTANCE instance, const layout::ControlRow& row) {
  layout::Rect place{};
  const std::optional<layout::Control> parent = WindowParent(row, place);
  const ControlClass control_class = ClassOf(row.kind);
  DWORD style = WS_CHILD | control_class.style;
  if (row.visible) style |= WS_VISIBLE;
  // WS_TABSTOP is what IsDialogMessage looks for when Tab moves the focus.
  if (layout::TakesFocus(row.kind)) style |= WS_TABSTOP;
  // A drop-down list's window reaches down over its open list.
  int height = place.height;
  // With an item height of 16, the window is 8 * 16 + 2 = 130 pixels taller than its closed box.
  if (row.kind == Kind::kDropDownList) height += kDropDownItems * row.item_height + 2;

  HWND control = ::CreateWindowExA(
      control_class.ex_style, control_class.window_class, row.caption, style, place.left, place.top,
      place.width, height, parent ? Hwnd(*parent) : window_,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(ResourceId(row.id))), instance, nullptr);
  if (control == nullptr) throw std::runtime_error(std::string("Cannot create the control ") + row.name);
  ::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);

  switch (row.kind) {
    case Kind::kStatusBar: {
      // One text panel, reaching to the bar's right edge.
      int panel_edges[] = {-1};
      ::SendMessageA(control, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(panel_edges));
      break;
    }
    // A 0 to 100 range until the form sets its own.
    case Kind::kProgressBar:
      ::SendMessageA(control, PBM_SETRANGE32, 0, 100);
      ::SendMessageA(control, PBM_SETPOS, 0, 0);
      break;
    case Kind::kDropDownList:
      ::SendMessageA(control, CB_SETITEMHEIGHT, 0, row.item_height);
      break;
    case Kind::kListBox:
      ::SendMessageA(control, LB_SETITEMHEIGHT, 0, row.item_height);
      break;
    default:
      break;
  }
  return control;
}

// The controls in the layout's creation order; then Tab's order, which Win32 takes from
// the windows' Z order.
void MainWindow::CreateControls(HINSTANCE instance) {
  const layout::WindowRow& form = layout::kWindow;
  // A negative height asks for that character height, excluding internal leading, in logical
  // units.
  font_ = ::CreateFontA(-form.font_height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, form.font_face);
  ::SendMessageA(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  for (const layout::Glyph glyph : {layout::Glyph::kStart, layout::Glyph::kExit, layout::Glyph::kOpen}) {
    // Glyph slots are indexed by the Glyph enum's value; OnDrawItem reads them the same way.
    glyphs_[static_cast<std::size_t>(glyph)] = LoadGlyph(instance, GlyphResource(glyph));
  }

  for (const layout::ControlRow& row : layout::kControls) {
    if (row.kind == Kind::kSpeedButton) {
      const layout::Rect place = layout::PlaceOnWindow(row.id);
      // Bounds are stored in window client coordinates, the coordinates WM_LBUTTONUP reports.
      speed_button1_ = {{place.left, place.top, place.left + place.width, place.top + place.height},
                        row.visible};
      continue;
    }
    controls_[static_cast<std::size_t>(row.id)] = CreateControl(instance, row);
  }

  const layout::TabSequence tab = layout::TabOrder();
  // Each control goes to the bottom of the Z order in turn, so the first in the tab sequence ends
  // on top and Tab visits them in sequence order.
  for (std::size_t i = 0; i < tab.count; ++i) {
    ::SetWindowPos(Hwnd(tab.controls[i]), HWND_BOTTOM, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  CreateAccelerators();
}

// Alt and the letter that a button's caption marks with "&" press that button.
void MainWindow::CreateAccelerators() {
  std::vector<ACCEL> keys;
  for (const layout::ControlRow& row : layout::kControls) {
    if (row.kind != Kind::kGlyphButton) continue;
    const char* mark = std::strchr(row.caption, '&');
    // A caption without "&", or ending in it, gets no shortcut.
    if (mark == nullptr || mark[1] == '\0') continue;
    keys.push_back(ACCEL{FALT | FVIRTKEY,
                         static_cast<WORD>(std::toupper(static_cast<unsigned char>(mark[1]))),
                         static_cast<WORD>(ResourceId(row.id))});
  }
  accelerators_ = ::CreateAcceleratorTableA(keys.data(), static_cast<int>(keys.size()));
}

HWND MainWindow::Control(int id) const {
  if (id == IDC_PROGRESSBAR1) return Hwnd(layout::Control::kProgressBar1);
  // GetDlgItem searches only the window's direct children, so the progress bar is looked up
  // through the layout instead.
  return ::GetDlgItem(window_, id);
}

void MainWindow::Show() {
  ::ShowWindow(window_, SW_SHOWNORMAL);
  ::UpdateWindow(window_);
}

// Returns true when the message was consumed, and the loop must then skip TranslateMessage and
// DispatchMessage; after the window is gone nothing is consumed.
bool MainWindow::PreTranslate(MSG& msg) {
  if (window_ == nullptr || !::IsWindow(window_)) return false;
  if (accelerators_ && ::TranslateAcceleratorA(window_, accelerators_, &msg)) return true;
  return ::IsDialogMessageA(window_, &msg) != FALSE;
}

template <typename Handler>
void MainWindow::Handle(Handler&& handler) {
  // Nothing may escape into the system's code that called the window procedure.
  RunHandler(boxes_, std::forward<Handler>(handler));
}

LRESULT CALLBACK MainWindow::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
    auto* self = static_cast<MainWindow*>(create->lpCreateParams);
    // window_ is set here, before CreateWindowExA returns, so handlers reached during creation
    // already see it.
    self->window_ = window;
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self == nullptr || self->form_ == nullptr) {
    if (message == WM_DESTROY && self != nullptr) ::PostQuitMessage(0);
    return ::DefWindowProcA(window, message, wparam, lparam);
  }
  return self->OnMessage(message, wparam, lparam);
}

LRESULT MainWindow::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam));
      return 0;
    case WM_NOTIFY:
      return OnNotify(*reinterpret_cast<const NMHDR*>(lparam));
    case WM_DRAWITEM:
      OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      // TRUE tells the system the item was drawn.
      return TRUE;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_ACTIVATE:
      OnActivate(wparam);
      return 0;
    case WM_LBUTTONUP:
      // The casts to short keep coordinates left of or above the client area negative.
      OnLeftButtonUp(POINT{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))});
      return 0;
    case WM_CTLCOLORSTATIC:
      return OnControlColourStatic(reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam));
    case WM_CLOSE:
      OnClose();
      return 0;
    // Destroys the window at once, without the Exit-enabled test that WM_CLOSE goes through.
    case kCloseRequest:
      ::DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcA(window_, message, wparam, lparam);
  }
}

void MainWindow::OnCommand(int id, int code, HWND control) {
  // A WM_COMMAND from an accelerator has no control handle and notification code 1.
  if (control == nullptr && code == 1) {
    // A keyboard shortcut presses its button only where the user could press it.
    HWND button = ::GetDlgItem(window_, id);
    if (button == nullptr || !::IsWindowVisible(button) || !::IsWindowEnabled(button)) return;
    // Turned into a click so the switch below handles shortcut and mouse alike.
    code = BN_CLICKED;
  }
  switch (id) {
    case IDC_SELDEVICE:
      if (code == CBN_SELCHANGE) Handle([this] { form_->SelDeviceChange(); });
      break;
    case IDC_BITBTN1:
      if (code == BN_CLICKED) Handle([this] { form_->BitBtn1Click(); });
      break;
    case IDC_BITBTN2:
      if (code == BN_CLICKED) Handle([this] { form_->BitBtn2Click(); });
      break;
    case IDC_BITBTN3:
      if (code == BN_CLICKED) Handle([this] { form_->BitBtn3Click(); });
      break;
    default:
      break;
  }
}

LRESULT MainWindow::OnNotify(const NMHDR& header) {
  // NM_DBLCLK is a negative constant, hence the cast before comparing with the unsigned code.
  if (header.hwndFrom == Hwnd(layout::Control::kStatusBar1) && header.code == static_cast<UINT>(NM_DBLCLK)) {
    Handle([this] { form_->StatusBar1DblClick(); });
  }
  return 0;
}

void MainWindow::OnDrawItem(const DRAWITEMSTRUCT& item) {
  HIMAGELIST glyph = nullptr;
  for (const layout::ControlRow& row : layout::kControls) {
    // Only glyph buttons are owner-drawn, so only they send WM_DRAWITEM; a row without a glyph
    // indexes the kNone slot.
    if (item.hwndItem == Hwnd(row.id)) glyph = glyphs_[static_cast<std::size_t>(row.glyph)];
  }
  DrawGlyphButton(item, glyph);
}

void MainWindow::OnPaint() {
  PAINTSTRUCT paint;
  ::BeginPaint(window_, &paint);
  ::EndPaint(window_, &paint);
  Handle([this] { form_->FormPaint(); });
}

void MainWindow::OnActivate(WPARAM state) {
  if (LOWORD(state) == WA_INACTIVE) {
    // Remembered so the focus comes back to the same control on reactivation.
    last_focus_ = ::GetFocus();
    return;
  }
  // Back to the control that had the keyboard, or the first in tab order.
  HWND focus = last_focus_;
  if (focus == nullptr || !::IsWindowEnabled(focus) || !::IsWindowVisible(focus)) {
    focus = ::GetNextDlgTabItem(window_, nullptr, FALSE);
  }
  if (focus != nullptr) ::SetFocus(focus);
  Handle([this] { form_->FormActivate(); });
}

void MainWindow::OnClose() {
  // The close box does what Exit does, and only when Exit could be pressed: while an
  // update runs, Exit is disabled and the window stays.
  if (!::IsWindowEnabled(Hwnd(layout::Control::kBitBtn3))) return;
  ::DestroyWindow(window_);
}

void MainWindow::OnLeftButtonUp(POINT point) {
  // The speed button has no window, so its click is a button-up on the main window inside its
  // stored bounds.
  if (speed_button1_.visible && ::PtInRect(&speed_button1_.bounds, point)) {
    Handle([this] { form_->SpeedButton1Click(); });
  }
}

LRESULT MainWindow::OnControlColourStatic(HDC dc, HWND control) {
  // A read-only edit asks its parent for colours with WM_CTLCOLORSTATIC rather than
  // WM_CTLCOLOREDIT, and would otherwise get the grey face.
  if (control == Hwnd(layout::Control::kEdit1)) {
    // The read-only edit keeps the window colour of an editable one.
    ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    // A system colour brush is owned by the system and must not be deleted.
    return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
  }
  return ::DefWindowProcA(window_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                          reinterpret_cast<LPARAM>(control));
}

}  // namespace rendalo::app::win32
