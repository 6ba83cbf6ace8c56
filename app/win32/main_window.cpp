#include "app/win32/main_window.h"

#include <stdexcept>
#include <utility>

#include "app/application.h"
#include "app/win32/glyph_button.h"
#include "app/win32/resource.h"

namespace rendalo::app::win32 {
namespace {

constexpr int kClientWidth = 298;
constexpr int kClientHeight = 315;
constexpr int kLeft = 410;
constexpr int kTop = 229;
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int kItemHeight = 13;
constexpr int kDropDownItems = 8;  // entries the drop-down list shows before it scrolls

// Group box contents are placed on the window: their layout position plus the box's.
constexpr POINT kGroupBox1{4, -1};
constexpr POINT kGroupBox2{4, 71};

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
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kMainWindowClass;
  return ::RegisterClassExA(&window_class);
}

}  // namespace

MainWindow::MainWindow(HINSTANCE instance, const FormServices& services,
                       platform::MessageBoxes& boxes, const std::string& caption)
    : boxes_(boxes) {
  INITCOMMONCONTROLSEX common{sizeof common, ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&common);
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof existing;
  if (!::GetClassInfoExA(instance, kMainWindowClass, &existing) &&
      RegisterMainWindowClass(instance, &MainWindow::WindowProc) == 0) {
    throw std::runtime_error("Cannot register the main window class");
  }

  RECT frame{0, 0, kClientWidth, kClientHeight};
  ::AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
  window_ = ::CreateWindowExA(0, kMainWindowClass, caption.c_str(), kWindowStyle, kLeft, kTop,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                              instance, this);
  if (window_ == nullptr) throw std::runtime_error("Cannot create the main window");
  try {
    CreateControls(instance);
  } catch (...) {
    ::DestroyWindow(window_);
    throw;
  }

  window_control_ = std::make_unique<Win32WindowControl>(window_, kCloseRequest);
  sel_device_control_ = std::make_unique<Win32ComboControl>(sel_device_);
  edit1_control_ = std::make_unique<Win32TextControl>(edit1_);
  list_box1_control_ = std::make_unique<Win32ListControl>(list_box1_);
  status_control_ = std::make_unique<Win32StatusControl>(status_bar1_);
  progress_control_ = std::make_unique<Win32ProgressControl>(progress_bar1_);
  bit_btn1_control_ = std::make_unique<Win32ButtonControl>(bit_btn1_);
  bit_btn2_control_ = std::make_unique<Win32ButtonControl>(bit_btn2_);
  bit_btn3_control_ = std::make_unique<Win32ButtonControl>(bit_btn3_);
  controls_ = std::make_unique<FormControls>(FormControls{
      *window_control_, *sel_device_control_, *edit1_control_, *list_box1_control_,
      *status_control_, *progress_control_, *bit_btn1_control_, *bit_btn2_control_,
      *bit_btn3_control_});
  form_ = std::make_unique<TForm1>(*controls_, services);
}

MainWindow::~MainWindow() {
  if (window_ != nullptr && ::IsWindow(window_)) {
    // The window must no longer reach this object while it goes.
    ::SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  if (accelerators_) ::DestroyAcceleratorTable(accelerators_);
  for (HIMAGELIST glyph : {glyph_start_, glyph_exit_, glyph_open_}) {
    if (glyph) ::ImageList_Destroy(glyph);
  }
  if (font_) ::DeleteObject(font_);
}

HWND MainWindow::CreateChild(HINSTANCE instance, const char* window_class, const char* text,
                             DWORD style, DWORD ex_style, int x, int y, int width, int height,
                             HWND parent, int id) {
  HWND child = ::CreateWindowExA(ex_style, window_class, text, WS_CHILD | style, x, y, width, height,
                                 parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 instance, nullptr);
  if (child == nullptr) throw std::runtime_error(std::string("Cannot create the control ") + text);
  ::SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  return child;
}

// The controls in the layout's creation order, which is also their tab order.
void MainWindow::CreateControls(HINSTANCE instance) {
  // "MS Sans Serif", 8 point: 11 pixels high at 96 pixels per inch.
  font_ = ::CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
  ::SendMessageA(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  accelerators_ = ::LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDA_MAIN));
  glyph_start_ = LoadGlyph(instance, IDB_GLYPH_START);
  glyph_exit_ = LoadGlyph(instance, IDB_GLYPH_EXIT);
  glyph_open_ = LoadGlyph(instance, IDB_GLYPH_OPEN);

  status_bar1_ = CreateChild(instance, STATUSCLASSNAMEA, "",
                             WS_VISIBLE | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER, 0, 0,
                             296, kClientWidth, 19, window_, IDC_STATUSBAR1);
  // One text panel, reaching to the bar's right edge.
  int panel_edges[] = {-1};
  ::SendMessageA(status_bar1_, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(panel_edges));
  progress_bar1_ = CreateChild(instance, PROGRESS_CLASSA, "", WS_VISIBLE | PBS_SMOOTH, 0, 169, 2,
                               128, 17, status_bar1_, IDC_PROGRESSBAR1);
  ::SendMessageA(progress_bar1_, PBM_SETRANGE32, 0, 100);
  ::SendMessageA(progress_bar1_, PBM_SETPOS, 0, 0);

  group_box1_ = CreateChild(instance, "BUTTON", "Select Source : ", WS_VISIBLE | BS_GROUPBOX, 0,
                            kGroupBox1.x, kGroupBox1.y, 293, 65, window_, IDC_GROUPBOX1);
  sel_device_ = CreateChild(instance, "COMBOBOX", "",
                            WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0,
                            kGroupBox1.x + 30, kGroupBox1.y + 25, 227,
                            21 + kDropDownItems * kItemHeight + 2, window_, IDC_SELDEVICE);
  ::SendMessageA(sel_device_, CB_SETITEMHEIGHT, 0, kItemHeight);

  group_box2_ = CreateChild(instance, "BUTTON", "Select File : ", WS_VISIBLE | BS_GROUPBOX, 0,
                            kGroupBox2.x, kGroupBox2.y, 293, 50, window_, IDC_GROUPBOX2);
  edit1_ = CreateChild(instance, "EDIT", "", WS_VISIBLE | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL,
                       WS_EX_CLIENTEDGE, kGroupBox2.x + 31, kGroupBox2.y + 16, 226, 21, window_,
                       IDC_EDIT1);
  bit_btn1_ = CreateChild(instance, "BUTTON", "&Open", WS_TABSTOP | BS_OWNERDRAW, 0,
                          kGroupBox2.x + 190, kGroupBox2.y + 16, 75, 25, window_, IDC_BITBTN1);

  list_box1_ = CreateChild(instance, "LISTBOX", "",
                           WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY,
                           WS_EX_CLIENTEDGE, 0, 160, kClientWidth, 136, window_, IDC_LISTBOX1);
  ::SendMessageA(list_box1_, LB_SETITEMHEIGHT, 0, kItemHeight);

  bit_btn2_ = CreateChild(instance, "BUTTON", "&Start", WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0,
                          49, 128, 75, 25, window_, IDC_BITBTN2);
  bit_btn3_ = CreateChild(instance, "BUTTON", "&Exit", WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0,
                          185, 128, 75, 25, window_, IDC_BITBTN3);
}

HWND MainWindow::Control(int id) const {
  if (id == IDC_PROGRESSBAR1) return progress_bar1_;
  return ::GetDlgItem(window_, id);
}

void MainWindow::Show() {
  ::ShowWindow(window_, SW_SHOWNORMAL);
  ::UpdateWindow(window_);
}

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
      return TRUE;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_ACTIVATE:
      OnActivate(wparam);
      return 0;
    case WM_LBUTTONUP:
      OnLeftButtonUp(POINT{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))});
      return 0;
    case WM_CTLCOLORSTATIC:
      return OnControlColourStatic(reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam));
    case WM_CLOSE:
      OnClose();
      return 0;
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
  if (control == nullptr && code == 1) {
    // A keyboard shortcut presses its button only where the user could press it.
    HWND button = ::GetDlgItem(window_, id);
    if (button == nullptr || !::IsWindowVisible(button) || !::IsWindowEnabled(button)) return;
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
  if (header.hwndFrom == status_bar1_ && header.code == static_cast<UINT>(NM_DBLCLK)) {
    Handle([this] { form_->StatusBar1DblClick(); });
  }
  return 0;
}

void MainWindow::OnDrawItem(const DRAWITEMSTRUCT& item) {
  HIMAGELIST glyph = nullptr;
  if (item.hwndItem == bit_btn1_) glyph = glyph_open_;
  if (item.hwndItem == bit_btn2_) glyph = glyph_start_;
  if (item.hwndItem == bit_btn3_) glyph = glyph_exit_;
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
  if (!::IsWindowEnabled(bit_btn3_)) return;
  ::DestroyWindow(window_);
}

void MainWindow::OnLeftButtonUp(POINT point) {
  if (speed_button1_.visible && ::PtInRect(&speed_button1_.bounds, point)) {
    Handle([this] { form_->SpeedButton1Click(); });
  }
}

LRESULT MainWindow::OnControlColourStatic(HDC dc, HWND control) {
  if (control == edit1_) {
    // The read-only edit keeps the window colour of an editable one.
    ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
  }
  return ::DefWindowProcA(window_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                          reinterpret_cast<LPARAM>(control));
}

}  // namespace rendalo::app::win32
