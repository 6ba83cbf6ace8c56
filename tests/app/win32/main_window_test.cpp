// The native window over a virtual host: its layout, tab order and shortcuts, the events
// its window procedure forwards to TForm1's handlers, the close box during an update, the
// close at the first paint, and errors escaping a handler.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "app/registry_auto_insert.h"
#include "app/win32/main_window.h"
#include "app/win32/resource.h"
#include "image/carried_firmware.h"
#include "sim/memory_registry.h"
#include "sim/scripted_boxes.h"
#include "sim/virtual_drive_hold.h"
#include "sim/virtual_host.h"
#include "sim/virtual_sleep_inhibitor.h"

namespace rendalo::testing {
namespace {

using app::win32::MainWindow;

// Counts restart requests instead of restarting, so tests can run the update to its end on this
// machine.
class NoRestart : public platform::SystemRestart {
 public:
  void AcquireRestartRight() override {}
  void RequestRestart() override { ++requests; }
  int requests = 0;
};

// A window over one virtual drive, created the way the entry creates it.
class WindowTest : public ::testing::Test {
 protected:
  // C is a fixed disk and D carries the virtual drive built from the default config. Tests change
  // config only for drives they add later.
  void SetUp() override {
    host.SetDriveType('C', platform::kDriveFixed);
    drive = &host.AddLetterDrive('D', config);
  }
  // The window is destroyed first, then every message still queued for it, including WM_QUIT, is
  // drained so nothing reaches the next test.
  void TearDown() override {
    window.reset();
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  // Builds drive access and the window and runs FormCreate; the notice is answered OK
  // unless a test scripted otherwise.
  void Create() {
    // The drive layer gets the scripted boxes, so its messages are answered by the script and
    // recorded with the window's own.
    facilities = std::make_unique<platform::DriveHost>(host.Host(boxes));
    atapi = std::make_unique<drive::TAtapi>(*facilities);
    // atapi must exist before the window, which is handed references to it and to every service
    // below.
    window = std::make_unique<MainWindow>(
        ::GetModuleHandleA(nullptr),
        app::FormServices{*atapi, clock, boxes, registry, restart, image::CarriedFirmware(), hold,
                          awake},
        boxes,
        "Rendalo");
    // FormCreate lists the drives and shows the notice, answered OK unless a test scripted another
    // answer.
    window->Form().FormCreate();
  }

  HWND Control(int id) { return window->Control(id); }
  std::vector<std::string> Log() {
    std::vector<std::string> lines;
    for (int i = 0; i < window->Form().Controls().ListBox1.Count(); ++i) {
      lines.push_back(window->Form().Controls().ListBox1.Item(i));
    }
    return lines;
  }
  std::string Caption() { return app::win32::WindowText(window->Handle()); }

  // Lets the window's messages run until it is gone or `ms` have passed.
  void Pump(DWORD ms) {
    const DWORD start = ::GetTickCount();
    MSG msg;
    // The loop also stops once the window is destroyed, so a closing test does not wait the full
    // time.
    while (::GetTickCount() - start < ms && ::IsWindow(window->Handle())) {
      while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // WM_QUIT is only recorded: the loop keeps going, so messages still queued after it also
        // run.
        if (msg.message == WM_QUIT) {
          quit_seen = true;
          continue;
        }
        // PreTranslate gets every message first, as in the entry's loop; only what it refuses goes
        // on to TranslateMessage and DispatchMessage.
        if (!window->PreTranslate(msg)) {
          ::TranslateMessage(&msg);
          ::DispatchMessageA(&msg);
        }
      }
      ::Sleep(5);
    }
  }

  // Alt held and a letter pressed, as the keyboard delivers it to the window's loop.
  bool PressAlt(char letter) {
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    BYTE held[256];
    std::copy(std::begin(keys), std::end(keys), held);
    // 0x80 is the "key down" bit of a keyboard state byte; both the generic and the left Alt are
    // marked held.
    held[VK_MENU] = 0x80;
    held[VK_LMENU] = 0x80;
    ::SetKeyboardState(held);
    MSG msg{};
    msg.hwnd = window->Handle();
    msg.message = WM_SYSKEYDOWN;
    msg.wParam = static_cast<WPARAM>(letter);
    // Bit 29 is the context code that marks Alt as down, and the low word is a repeat count of 1.
    msg.lParam = 0x20000001;  // context code: Alt is down
    const bool handled = window->PreTranslate(msg);
    ::SetKeyboardState(keys);
    return handled;
  }

  // Declaration order matters: clock comes before host, and host before hold and awake, which take
  // them. window is declared last, so it is destroyed before the atapi and facilities it refers
  // to.
  sim::DriveConfig config{};
  sim::VirtualClock clock;
  sim::VirtualHost host{clock};
  sim::VirtualDrive* drive = nullptr;
  sim::ScriptedBoxes boxes;
  sim::MemoryRegistry registry;
  NoRestart restart;
  sim::VirtualDriveHold hold{host};
  sim::VirtualSleepInhibitor awake{host};
  std::unique_ptr<platform::DriveHost> facilities;
  std::unique_ptr<drive::TAtapi> atapi;
  std::unique_ptr<MainWindow> window;
  bool quit_seen = false;
};

// left and top are client coordinates of the main window, or of the group box's place plus the
// offset inside it.
struct Place {
  int id;
  const char* name;
  int left, top, width, height;
  bool visible;
};

TEST_F(WindowTest, EveryControlSitsAtItsPlaceOfTheLayout) {
  Create();
  RECT client;
  ::GetClientRect(window->Handle(), &client);
  // The client area is 298 by 315 and the frame's top-left corner sits at (410, 229) on the
  // screen.
  EXPECT_EQ(client.right, 298);
  EXPECT_EQ(client.bottom, 315);
  RECT frame;
  ::GetWindowRect(window->Handle(), &frame);
  EXPECT_EQ(frame.left, 410);
  EXPECT_EQ(frame.top, 229);

  // Group box contents as the layout gives them, moved by their box's place (4,-1), (4,71).
  const Place places[] = {
      {IDC_STATUSBAR1, "StatusBar1", 0, 296, 298, 19, true},
      {IDC_GROUPBOX1, "GroupBox1", 4, -1, 293, 65, true},
      {IDC_SELDEVICE, "SelDevice", 4 + 30, -1 + 25, 227, 21, true},
      {IDC_GROUPBOX2, "GroupBox2", 4, 71, 293, 50, true},
      {IDC_EDIT1, "Edit1", 4 + 31, 71 + 16, 226, 21, true},
      {IDC_BITBTN1, "BitBtn1", 4 + 190, 71 + 16, 75, 25, false},
      {IDC_LISTBOX1, "ListBox1", 0, 160, 298, 136, true},
      {IDC_BITBTN2, "BitBtn2", 49, 128, 75, 25, true},
      {IDC_BITBTN3, "BitBtn3", 185, 128, 75, 25, true},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    HWND control = Control(place.id);
    ASSERT_NE(control, nullptr);
    RECT rect;
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(nullptr, window->Handle(), reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, place.left);
    EXPECT_EQ(rect.top, place.top);
    EXPECT_EQ(rect.right - rect.left, place.width);
    EXPECT_EQ(rect.bottom - rect.top, place.height);
    // BitBtn1 has its place in the layout but is created without WS_VISIBLE.
    EXPECT_EQ((::GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE) != 0, place.visible);
  }

  HWND progress = Control(IDC_PROGRESSBAR1);
  // The progress bar is a child of the status bar, so its place is measured in the status bar's
  // coordinates.
  EXPECT_EQ(::GetParent(progress), Control(IDC_STATUSBAR1));
  RECT bar;
  ::GetWindowRect(progress, &bar);
  ::MapWindowPoints(nullptr, Control(IDC_STATUSBAR1), reinterpret_cast<POINT*>(&bar), 2);
  EXPECT_EQ(bar.left, 169);
  EXPECT_EQ(bar.top, 2);
  EXPECT_EQ(bar.right - bar.left, 128);
  EXPECT_EQ(bar.bottom - bar.top, 17);
}

TEST_F(WindowTest, WindowIsFixedWithSystemMenuAndMinimiseBoxOnly) {
  Create();
  const LONG style = ::GetWindowLongA(window->Handle(), GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  // The low two bits of a combo box style select its kind, and the drive list must be a drop-down
  // list that cannot be typed into.
  EXPECT_EQ(::GetWindowLongA(Control(IDC_SELDEVICE), GWL_STYLE) & 3, CBS_DROPDOWNLIST);
  EXPECT_TRUE(::GetWindowLongA(Control(IDC_EDIT1), GWL_STYLE) & ES_READONLY);
  LOGFONTA font{};
  ::GetObjectA(reinterpret_cast<HFONT>(::SendMessageA(Control(IDC_LISTBOX1), WM_GETFONT, 0, 0)),
               sizeof font, &font);
  EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");
  // -11 is a character height in logical units, not a cell height.
  EXPECT_EQ(font.lfHeight, -11);
}

TEST_F(WindowTest, TabGoesFromDriveListToIdentityLogStartAndExit) {
  Create();
  std::vector<int> order;
  HWND control = Control(IDC_SELDEVICE);
  // Six steps are taken so the walk wraps back to SelDevice, which proves the tab cycle has
  // exactly five stops.
  for (int i = 0; i < 6; ++i) {
    order.push_back(::GetDlgCtrlID(control));
    control = ::GetNextDlgTabItem(window->Handle(), control, FALSE);
  }
  EXPECT_EQ(order, (std::vector<int>{IDC_SELDEVICE, IDC_EDIT1, IDC_LISTBOX1, IDC_BITBTN2,
                                     IDC_BITBTN3, IDC_SELDEVICE}));
}

TEST_F(WindowTest, CreatingTheWindowListsTheDriveAndWritesTheNotice) {
  Create();
  EXPECT_EQ(Caption(), "QZT-0108A Firmware Updater");
  // The identity field shows the revision of the carried firmware, 1.10, while the status bar
  // shows the drive's own 1.00.
  EXPECT_EQ(app::win32::WindowText(Control(IDC_EDIT1)), "VELK    QZT-0108A       1.10");
  EXPECT_EQ(window->Form().Controls().StatusBar1.PanelText(), "VELK    QZT-0108A        1.00");
  EXPECT_EQ(::SendMessageA(Control(IDC_SELDEVICE), CB_GETCOUNT, 0, 0), 1);
  EXPECT_EQ(::SendMessageA(Control(IDC_SELDEVICE), CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(Log().size(), 6u);
  // FormCreate writes six log lines and selects the last one, index 5.
  EXPECT_EQ(::SendMessageA(Control(IDC_LISTBOX1), LB_GETCURSEL, 0, 0), 5) << "newest line selected";
}

TEST_F(WindowTest, ActivatingTheWindowLeavesNoLogLineSelected) {
  Create();
  ASSERT_EQ(::SendMessageA(Control(IDC_LISTBOX1), LB_GETCURSEL, 0, 0), 5);
  ::SendMessageA(window->Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
  // Activation clears the selection; LB_ERR means no item is selected.
  EXPECT_EQ(::SendMessageA(Control(IDC_LISTBOX1), LB_GETCURSEL, 0, 0), LB_ERR);
}

TEST_F(WindowTest, AltSStartsTheUpdateWhichRunsToItsEnd) {
  Create();
  window->Show();
  // PreTranslate runs the whole update inside the handler, so the log and the commit count are
  // final as soon as it returns.
  EXPECT_TRUE(PressAlt('S'));
  EXPECT_THAT(Log(), ::testing::Contains("Firmware Verify ok!!"));
  EXPECT_EQ(drive->Commits(), 1);
  EXPECT_TRUE(::IsWindowEnabled(Control(IDC_BITBTN2))) << "Start enabled again";
  EXPECT_TRUE(::IsWindowEnabled(Control(IDC_BITBTN3))) << "Exit enabled again";
}

TEST_F(WindowTest, ShortcutsDoNothingForADisabledOrHiddenButton) {
  Create();
  window->Show();
  // Clears the commands that FormCreate sent, so only ones caused by the shortcut would show.
  drive->ForgetCommands();
  ::EnableWindow(Control(IDC_BITBTN2), FALSE);
  PressAlt('S');
  EXPECT_EQ(Log().size(), 6u);
  EXPECT_TRUE(drive->Commands().empty());

  ::SetWindowTextA(Control(IDC_EDIT1), "untouched");
  PressAlt('O');  // BitBtn1 is never visible
  EXPECT_EQ(app::win32::WindowText(Control(IDC_EDIT1)), "untouched");
}

// Alt+E is handled at once, but the window is destroyed only when Pump runs the close that was
// queued, and a WM_QUIT follows it.
TEST_F(WindowTest, AltEClosesTheWindowOnceTheLoopGetsToIt) {
  Create();
  window->Show();
  EXPECT_TRUE(PressAlt('E'));
  Pump(2000);
  EXPECT_FALSE(::IsWindow(window->Handle()));
  EXPECT_TRUE(quit_seen);
}

TEST_F(WindowTest, CloseBoxIsRefusedWhileExitIsDisabled) {
  Create();
  window->Show();
  ::EnableWindow(Control(IDC_BITBTN3), FALSE);
  ::SendMessageA(window->Handle(), WM_CLOSE, 0, 0);
  // While Exit is disabled, WM_CLOSE is swallowed and the window stays open.
  EXPECT_TRUE(::IsWindow(window->Handle()));
  ::EnableWindow(Control(IDC_BITBTN3), TRUE);
  ::SendMessageA(window->Handle(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(::IsWindow(window->Handle()));
}

TEST_F(WindowTest, StatusBarDoubleClickShowsTheVersionCaption) {
  Create();
  ::SendMessageA(Control(IDC_STATUSBAR1), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(20, 8));
  EXPECT_EQ(Caption(), "Rendalo V1.10");
}

TEST_F(WindowTest, ChoosingAnotherDriveMakesItCurrentAndShowsIt) {
  config.revision = "1.05";
  host.AddLetterDrive('E', config);
  Create();
  ASSERT_EQ(::SendMessageA(Control(IDC_SELDEVICE), CB_GETCOUNT, 0, 0), 2);
  ::SendMessageA(Control(IDC_SELDEVICE), CB_SETCURSEL, 1, 0);
  ::SendMessageA(window->Handle(), WM_COMMAND, MAKEWPARAM(IDC_SELDEVICE, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(Control(IDC_SELDEVICE)));
  EXPECT_EQ(window->Form().Controls().StatusBar1.PanelText(), "VELK    QZT-0108A        1.05");
  // The newly chosen drive's handle becomes the current one for later commands.
  EXPECT_EQ(atapi->CurrentHandle(), atapi->DriveTable(1).DeviceHandle);
}

TEST_F(WindowTest, ClickAtTheHiddenSpeedButtonsPlaceSendsNothingToTheDrive) {
  Create();
  drive->ForgetCommands();
  ::SendMessageA(window->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(145, 135));
  ::SendMessageA(window->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(145, 135));
  EXPECT_TRUE(drive->Commands().empty());
}

TEST_F(WindowTest, WindowClosesAtItsFirstPaintWhenTheNoticeWasCancelled) {
  // Cancel on the notice lets FormCreate finish, and the window closes at its first paint.
  boxes.Answer(platform::kIdCancel);
  Create();
  ASSERT_TRUE(::IsWindow(window->Handle()));
  window->Show();
  Pump(3000);
  EXPECT_FALSE(::IsWindow(window->Handle()));
  EXPECT_TRUE(quit_seen);
}

TEST_F(WindowTest, ErrorEscapingAHandlerIsShownAndTheWindowGoesOn) {
  // The ASPI path, a drive of the family whose auto-insert switch the flash needs, and
  // its value stored as a number: the registry layer refuses it with an error.
  host.SetPlatformId(platform::kPlatformWin32Windows);
  // Together with the Win32 Windows platform and an ASPI drive, these settings pick the drive
  // family whose flash needs the auto-insert switch.
  config.inquiry_byte39 = 'M';
  config.kind = sim::DriveKind::kCdRw;
  host.AddAspiDrive(0, 1, 0, config);
  drive::TDriveRecord record{};
  std::copy_n("VELK    QZT-0108A       ", 24, record.IdentityText);
  std::copy_n("1.00", 4, record.RevisionText);
  // The instance key is built from the same identity and revision as the drive, so its
  // RevisionLevel matches.
  const std::string instance = app::DeviceKeyPath(record) + "\\0000";
  registry.SetString(instance, "RevisionLevel", "1.00");
  // The switch is stored as a DWORD instead of a single byte, which the registry layer refuses by
  // throwing.
  registry.SetValue(instance, "AutoInsertNotification", platform::kRegDword, {1, 0, 0, 0});
  Create();
  boxes.Forget();

  ::SendMessageA(window->Handle(), WM_COMMAND, MAKEWPARAM(IDC_BITBTN2, BN_CLICKED),
                 reinterpret_cast<LPARAM>(Control(IDC_BITBTN2)));
  ASSERT_EQ(boxes.Shown().size(), 1u);
  // The escaped error is shown in one box with OK and the error icon, and both buttons are enabled
  // again afterwards.
  EXPECT_EQ(boxes.Shown()[0].text, "Invalid data type for 'AutoInsertNotification'");
  EXPECT_EQ(boxes.Shown()[0].caption, "Rendalo");
  EXPECT_EQ(boxes.Shown()[0].style, platform::kMbOk | platform::kMbIconError);
  EXPECT_TRUE(::IsWindowEnabled(Control(IDC_BITBTN2)));
  EXPECT_TRUE(::IsWindowEnabled(Control(IDC_BITBTN3)));

  ::SendMessageA(Control(IDC_STATUSBAR1), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(20, 8));
  EXPECT_EQ(Caption(), "Rendalo V1.10") << "later events still reach their handlers";
}

// The share of a button's face in the glyph's bright green (the Start arrow's fill).
double GreenShare(HWND button) {
  RECT rect;
  ::GetClientRect(button, &rect);
  // WM_PRINTCLIENT makes the button paint its client area into the memory bitmap, whatever is
  // covering it on the screen.
  HDC screen = ::GetDC(button);
  HDC memory = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, rect.right, rect.bottom);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::SendMessageA(button, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
  int green = 0;
  for (int y = 0; y < rect.bottom; ++y) {
    for (int x = 0; x < rect.right; ++x) {
      if (::GetPixel(memory, x, y) == RGB(0, 255, 0)) ++green;
    }
  }
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(button, screen);
  // The count of pixels in pure green divided by the client area, so 0.02 means 2 % of the button
  // face.
  return static_cast<double>(green) / (rect.right * rect.bottom);
}

TEST_F(WindowTest, StartShowsItsNormalGlyphWhileEnabledAndItsDisabledOneOtherwise) {
  Create();
  window->Show();
  // The enabled glyph shows green over more than 2 % of the face, while the disabled glyph has no
  // pure green at all.
  EXPECT_GT(GreenShare(Control(IDC_BITBTN2)), 0.02);
  ::EnableWindow(Control(IDC_BITBTN2), FALSE);
  EXPECT_EQ(GreenShare(Control(IDC_BITBTN2)), 0.0);
}

}  // namespace
}  // namespace rendalo::testing
