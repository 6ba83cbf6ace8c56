// rendalo-clicker.exe: plays the user for the end-to-end tests under Wine. It runs beside
// rendalo.exe in the same Wine prefix, takes steps from its command line, performs them
// in order and prints what it saw, one line each, so a test compares the whole transcript
// with what the user must see. It exits 1 as soon as a step fails or times out.
//
//   box:CAPTION:BUTTON  waits for a message box captioned CAPTION, prints its caption and
//                       text ("\n" for line breaks), presses BUTTON (OK or Cancel) and
//                       waits until the box is gone
//   see:CAPTION         waits for a message box captioned CAPTION and prints it, leaving
//                       it open
//   main                waits until the main window is shown; prints its caption
//   press:ID            presses the main window's button with control ID (BM_CLICK)
//   log:TEXT            waits until the log holds the line TEXT
//   dump                prints the caption, the status text and every log line
//   windows             prints every visible top-level window: class and caption
//   gone                waits until the main window no longer exists
//   shot:FILE           saves a picture of the main window as a 24-bit BMP
//   reg:KEY:VALUE       prints the type and bytes of a value below HKEY_LOCAL_MACHINE
//   sleep:MS            waits MS milliseconds
//   idle                waits (a few seconds at most) until Start, Exit and the drive list
//                       are all enabled, then prints whether each of them is
//   timeout:MS          every later wait gives up after MS milliseconds (default 120000)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr char kMainClass[] = "TForm1";
constexpr char kBoxClass[] = "#32770";
constexpr int kLogId = 1008;
constexpr int kStatusId = 1001;
constexpr int kDriveListId = 1004;
constexpr int kStartId = 1009;
constexpr int kExitId = 1010;
constexpr DWORD kIdleWaitMs = 5000;
DWORD timeout_ms = 120000;
constexpr DWORD kPollMs = 50;

std::string Text(HWND window) {
  char text[1024] = {};
  ::GetWindowTextA(window, text, sizeof text);
  return text;
}

// A control's text as it answers WM_GETTEXT (GetWindowText does not ask a window of
// another process).
std::string AskedText(HWND window) {
  char text[1024] = {};
  ::SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

std::string Flat(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

[[noreturn]] void Fail(const std::string& why) {
  std::printf("FAILED: %s\n", why.c_str());
  std::fflush(stdout);
  std::exit(1);
}

// Polls `done` until it holds; false after `limit_ms`.
template <typename Predicate>
bool PollFor(DWORD limit_ms, Predicate&& done) {
  const DWORD start = ::GetTickCount();
  while (!done()) {
    if (::GetTickCount() - start > limit_ms) return false;
    ::Sleep(kPollMs);
  }
  return true;
}

template <typename Predicate>
void WaitFor(const std::string& what, Predicate&& done) {
  if (!PollFor(timeout_ms, done)) Fail("timed out waiting for " + what);
}

HWND FindBox(const std::string& caption) {
  HWND box = ::FindWindowA(kBoxClass, caption.c_str());
  return box != nullptr && ::IsWindowVisible(box) ? box : nullptr;
}

HWND MainWindow() {
  HWND window = ::FindWindowA(kMainClass, nullptr);
  return window != nullptr && ::IsWindowVisible(window) ? window : nullptr;
}

// The message text of a box: its static controls that carry text (the icon has none).
std::string BoxText(HWND box) {
  std::string text;
  for (HWND child = ::GetWindow(box, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    char name[32] = {};
    ::GetClassNameA(child, name, sizeof name);
    const std::string content = Text(child);
    if (lstrcmpiA(name, "Static") == 0 && !content.empty()) text += content;
  }
  return text;
}

HWND See(const std::string& caption) {
  HWND box = nullptr;
  WaitFor("the box \"" + caption + "\"", [&] { return (box = FindBox(caption)) != nullptr; });
  ::Sleep(200);  // let it finish drawing, as a person would look before clicking
  std::printf("box [%s] %s\n", caption.c_str(), Flat(BoxText(box)).c_str());
  return box;
}

void Box(const std::string& caption, const std::string& button) {
  HWND box = See(caption);
  const int id = button == "OK" ? IDOK : button == "Cancel" ? IDCANCEL : 0;
  HWND control = id ? ::GetDlgItem(box, id) : nullptr;
  if (control == nullptr) Fail("the box \"" + caption + "\" has no button " + button);
  ::PostMessageA(control, BM_CLICK, 0, 0);
  WaitFor("the box \"" + caption + "\" to close", [&] { return !::IsWindow(box); });
}

std::vector<std::string> LogLines(HWND main) {
  std::vector<std::string> lines;
  HWND log = ::GetDlgItem(main, kLogId);
  const LRESULT count = ::SendMessageW(log, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = ::SendMessageW(log, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    if (length < 0) continue;
    // The wide form: the message crosses into another process, where the list keeps
    // wide characters. The log's texts are plain ASCII.
    std::vector<wchar_t> line(static_cast<std::size_t>(length) + 1, L'\0');
    ::SendMessageW(log, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
    std::string text;
    for (const wchar_t* c = line.data(); *c; ++c) text += static_cast<char>(*c);
    lines.push_back(text);
  }
  return lines;
}

HWND WaitMain() {
  HWND main = nullptr;
  WaitFor("the main window", [&] { return (main = MainWindow()) != nullptr; });
  return main;
}

BOOL CALLBACK PrintWindow(HWND window, LPARAM) {
  if (!::IsWindowVisible(window)) return TRUE;
  char name[64] = {};
  ::GetClassNameA(window, name, sizeof name);
  // Wine's own desktop and tray windows are no part of what the program shows.
  if (std::string(name) == "Shell_TrayWnd" || std::string(name) == "Progman") return TRUE;
  std::printf("window %s [%s]\n", name, Text(window).c_str());
  return TRUE;
}

void Shot(const std::string& file) {
  HWND main = WaitMain();
  ::SetForegroundWindow(main);
  ::RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  ::Sleep(500);
  RECT frame;
  ::GetWindowRect(main, &frame);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
  ::GdiFlush();
  const DWORD stride = static_cast<DWORD>((width * 3 + 3) & ~3);
  const DWORD size = stride * static_cast<DWORD>(height);
  BITMAPFILEHEADER header{};
  header.bfType = 0x4D42;
  header.bfOffBits = sizeof header + sizeof info.bmiHeader;
  header.bfSize = header.bfOffBits + size;
  FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) Fail("cannot write " + file);
  std::fwrite(&header, sizeof header, 1, out);
  std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out);
  std::fwrite(bits, size, 1, out);
  std::fclose(out);
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  std::printf("shot\n");
}

void PrintValue(const std::string& key_path, const std::string& name) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    std::printf("reg %s no key\n", name.c_str());
    return;
  }
  unsigned char data[64] = {};
  DWORD type = 0;
  DWORD size = sizeof data;
  if (::RegQueryValueExA(key, name.c_str(), nullptr, &type, data, &size) != ERROR_SUCCESS) {
    std::printf("reg %s missing\n", name.c_str());
  } else {
    std::printf("reg %s type %lu bytes", name.c_str(), static_cast<unsigned long>(type));
    for (DWORD i = 0; i < size; ++i) std::printf(" %02x", data[i]);
    std::printf("\n");
  }
  ::RegCloseKey(key);
}

void Step(const std::string& step) {
  const auto colon = step.find(':');
  const std::string verb = step.substr(0, colon);
  const std::string rest = colon == std::string::npos ? "" : step.substr(colon + 1);
  if (verb == "box") {
    const auto last = rest.rfind(':');
    if (last == std::string::npos) Fail("box needs CAPTION:BUTTON");
    Box(rest.substr(0, last), rest.substr(last + 1));
  } else if (verb == "see") {
    See(rest);
  } else if (verb == "reg") {
    const auto last = rest.rfind(':');
    if (last == std::string::npos) Fail("reg needs KEY:VALUE");
    PrintValue(rest.substr(0, last), rest.substr(last + 1));
  } else if (verb == "main") {
    std::printf("main [%s]\n", Text(WaitMain()).c_str());
  } else if (verb == "press") {
    HWND main = WaitMain();
    HWND button = ::GetDlgItem(main, std::atoi(rest.c_str()));
    if (button == nullptr) Fail("no button " + rest);
    // A button takes BM_CLICK only while its window is the active one.
    ::SetForegroundWindow(main);
    ::PostMessageA(button, BM_CLICK, 0, 0);
  } else if (verb == "log") {
    HWND main = WaitMain();
    WaitFor("the log line \"" + rest + "\"", [&] {
      for (const std::string& line : LogLines(main)) {
        if (line == rest) return true;
      }
      return false;
    });
  } else if (verb == "dump") {
    HWND main = WaitMain();
    std::printf("caption [%s]\n", Text(main).c_str());
    std::printf("status [%s]\n", AskedText(::GetDlgItem(main, kStatusId)).c_str());
    for (const std::string& line : LogLines(main)) std::printf("log [%s]\n", line.c_str());
  } else if (verb == "windows") {
    ::EnumWindows(PrintWindow, 0);
  } else if (verb == "gone") {
    WaitFor("the main window to close", [] { return ::FindWindowA(kMainClass, nullptr) == nullptr; });
    std::printf("gone\n");
  } else if (verb == "shot") {
    Shot(rest);
  } else if (verb == "idle") {
    HWND main = WaitMain();
    auto enabled = [main](int id) { return ::IsWindowEnabled(::GetDlgItem(main, id)) != FALSE; };
    PollFor(kIdleWaitMs, [&] { return enabled(kStartId) && enabled(kExitId) && enabled(kDriveListId); });
    std::printf("enabled Start %d Exit %d list %d\n", enabled(kStartId), enabled(kExitId),
                enabled(kDriveListId));
  } else if (verb == "timeout") {
    timeout_ms = static_cast<DWORD>(std::atol(rest.c_str()));
  } else if (verb == "sleep") {
    ::Sleep(static_cast<DWORD>(std::atoi(rest.c_str())));
  } else {
    Fail("unknown step " + step);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) Step(argv[i]);
  return 0;
}
