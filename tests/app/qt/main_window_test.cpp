// The Qt window on the offscreen platform (no display needed): its layout, a whole update
// pressed through its Start button, the close refused while an update runs, and the
// wiring of its events, keys and repaints to the window's logic.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/qt/main_window.h"
#include "tests/app/form_fixture.h"

namespace rendalo::testing {
namespace {

class MainWindowTest : public ::testing::Test {
 protected:
  app::qt::MainWindow& Create() {
    f_.Start();
    window_ = std::make_unique<app::qt::MainWindow>(
        app::FormServices{*f_.atapi, f_.clock, f_.boxes, f_.registry, f_.restart, f_.firmware, f_.hold,
                          f_.awake},
        f_.boxes);
    return *window_;
  }
  // Created, shown and made the active window, as the user sees it.
  app::qt::MainWindow& Shown() {
    app::qt::MainWindow& window = Create();
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    return window;
  }
  std::vector<std::string> Log() {
    std::vector<std::string> lines;
    QListWidget* log = Child<QListWidget>("ListBox1");
    for (int i = 0; i < log->count(); ++i) lines.push_back(log->item(i)->text().toStdString());
    return lines;
  }
  template <typename T>
  T* Child(const char* name) {
    T* child = window_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  FormFixture f_;
  std::unique_ptr<app::qt::MainWindow> window_;
};

// The layout's places grown by 3/2 (edges rounded half up), the Linux window's scale.
QRect Grown(int left, int top, int width, int height) {
  auto grow = [](int v) { return (3 * v + 1 + (v < 0 ? -1 : 0)) / 2; };
  return QRect(QPoint(grow(left), grow(top)), QPoint(grow(left + width) - 1, grow(top + height) - 1));
}

TEST_F(MainWindowTest, LaysOutEveryControlAtItsPlaceGrownByHalf) {
  f_.host.AddLetterDrive('D', DriveModel("QZT-0108A"));
  app::qt::MainWindow& window = Create();

  EXPECT_EQ(window.size(), Grown(0, 0, 298, 315).size());
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
  struct Place {
    const char* name;
    QRect geometry;  // in the layout's units
    bool visible;
  };
  const Place places[] = {
      {"SpeedButton1", {137, 128, 23, 22}, false}, {"StatusBar1", {0, 296, 298, 19}, true},
      {"ProgressBar1", {169, 2, 128, 17}, true},   {"GroupBox1", {4, -1, 293, 65}, true},
      {"SelDevice", {30, 25, 227, 21}, true},      {"GroupBox2", {4, 71, 293, 50}, true},
      {"Edit1", {31, 16, 226, 21}, true},          {"BitBtn1", {190, 16, 75, 25}, false},
      {"ListBox1", {0, 160, 298, 136}, true},      {"BitBtn2", {49, 128, 75, 25}, true},
      {"BitBtn3", {185, 128, 75, 25}, true},
  };
  window.show();
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    QWidget* widget = Child<QWidget>(place.name);
    ASSERT_NE(widget, nullptr);
    const QRect& g = place.geometry;
    EXPECT_EQ(widget->geometry(), Grown(g.left(), g.top(), g.width(), g.height()));
    EXPECT_EQ(widget->isVisible(), place.visible);
  }
  EXPECT_EQ(Child<QPushButton>("BitBtn2")->text(), "&Start");
  EXPECT_EQ(Child<QPushButton>("BitBtn3")->text(), "&Exit");
  EXPECT_EQ(Child<QPushButton>("BitBtn1")->text(), "&Open");
  EXPECT_FALSE(Child<QPushButton>("BitBtn2")->icon().isNull());
  EXPECT_EQ(Child<QGroupBox>("GroupBox1")->title(), "Select Source : ");
  EXPECT_EQ(Child<QGroupBox>("GroupBox2")->title(), "Select File : ");
  EXPECT_TRUE(Child<QLineEdit>("Edit1")->isReadOnly());
  EXPECT_FALSE(Child<QComboBox>("SelDevice")->isEditable());
  EXPECT_FALSE(Child<QProgressBar>("ProgressBar1")->isTextVisible());
  EXPECT_FALSE(window.windowIcon().isNull());
  EXPECT_EQ(window.windowTitle(), "QZT-0108A Firmware Updater");
}

TEST_F(MainWindowTest, StartRunsTheUpdateAndUnlocksTheWindowAfterIt) {
  f_.host.AddLetterDrive('D', DriveModel("QZT-0108A"));
  app::qt::MainWindow& window = Create();
  window.show();
  f_.boxes.SetDefaultAnswer(platform::kIdCancel);

  Child<QPushButton>("BitBtn2")->click();

  QListWidget* log = Child<QListWidget>("ListBox1");
  ASSERT_GT(log->count(), 0);
  EXPECT_EQ(log->item(log->count() - 1)->text(), "Firmware Verify ok!!");
  EXPECT_EQ(log->currentRow(), log->count() - 1);
  EXPECT_TRUE(Child<QPushButton>("BitBtn2")->isEnabled());
  EXPECT_TRUE(Child<QPushButton>("BitBtn3")->isEnabled());
  EXPECT_TRUE(Child<QComboBox>("SelDevice")->isEnabled());
}

TEST_F(MainWindowTest, WindowWithNothingToUpdateClosesAtItsFirstPaint) {
  app::qt::MainWindow& window = Create();  // no drive at all
  ASSERT_TRUE(window.Form().State().CloseOnPaint);
  window.show();
  for (int i = 0; i < 20 && window.isVisible(); ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, ErrorEscapingAHandlerIsShownAndTheWindowStays) {
  f_.UseAspi();
  sim::DriveConfig config = DriveModel("QZT-0108A");
  config.inquiry_byte39 = 'M';  // the family whose registry value is switched
  f_.host.AddAspiDrive(0, 0, 0, config);
  f_.registry.SetValue("Enum\\SCSI\\VELK____QZT-0108A_______1\\0000", "RevisionLevel", platform::kRegDword,
                       {1, 0, 0, 0});
  app::qt::MainWindow& window = Create();
  window.show();
  f_.boxes.Forget();

  Child<QPushButton>("BitBtn2")->click();

  ASSERT_EQ(f_.boxes.Shown().size(), 1u);
  EXPECT_EQ(f_.boxes.Shown()[0].caption, "Rendalo");
  EXPECT_EQ(f_.boxes.Shown()[0].style, 0x10u);
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(Child<QPushButton>("BitBtn2")->isEnabled());
}

// The ways a window is asked to close. The close box, Alt+F4 and the window manager's
// close all reach the program as the window system's close request; QWindow::close() takes
// that same path through the platform plugin.
struct CloseWay {
  const char* name;
  std::function<void(app::qt::MainWindow&)> close;
};
void PrintTo(const CloseWay& row, std::ostream* os) { *os << row.name; }

class CloseDuringUpdateTest : public MainWindowTest, public ::testing::WithParamInterface<CloseWay> {};

TEST_P(CloseDuringUpdateTest, WindowStaysWhileTheUpdateRunsAndClosesAfterIt) {
  f_.host.AddLetterDrive('D', DriveModel("QZT-0108A"));
  app::qt::MainWindow& window = Shown();
  f_.boxes.SetDefaultAnswer(platform::kIdCancel);
  int tries = 0;
  bool stayed = true;
  // The update lets the window's messages through while it waits: the user closes then.
  f_.clock.on_messages = [&] {
    if (tries++ > 0) return;
    GetParam().close(window);
    QCoreApplication::processEvents();
    stayed = window.isVisible();
  };

  Child<QPushButton>("BitBtn2")->click();
  f_.clock.on_messages = nullptr;

  ASSERT_GT(tries, 0);
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(window.isVisible());
  EXPECT_THAT(Log(), ::testing::Contains("Firmware Verify ok!!"));
  ASSERT_FALSE(f_.boxes.Shown().empty());
  EXPECT_EQ(f_.boxes.Shown().back().text, "Reboot this computer right now ?") << "the restart offer is shown";

  GetParam().close(window);
  QCoreApplication::processEvents();
  EXPECT_FALSE(window.isVisible()) << "with Exit enabled again the window closes";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CloseDuringUpdateTest,
    ::testing::Values(
        CloseWay{"WindowSystemCloseRequest", [](app::qt::MainWindow& w) { w.windowHandle()->close(); }},
        CloseWay{"WidgetClose", [](app::qt::MainWindow& w) { w.close(); }}),
    [](const ::testing::TestParamInfo<CloseWay>& row) { return std::string(row.param.name); });

// The system's UTF-8 text in the log: a mount point whose label is not ASCII shows as the
// user named it, and reads back through the window's control as the same bytes.
TEST_F(MainWindowTest, MountPointWithAUtf8LabelShowsInTheLogAsWritten) {
  f_.host.AddLetterDrive('D', DriveModel("QZT-0108A"));
  Create();
  f_.hold.RefuseAsMounted("/media/ana/Donn\xC3\xA9" "es");

  Child<QPushButton>("BitBtn2")->click();

  QListWidget* log = Child<QListWidget>("ListBox1");
  ASSERT_GT(log->count(), 0);
  const QString expected =
      QStringLiteral("Err:/dev/sr0 is mounted at /media/ana/Donn") + QChar(0x00E9) + QStringLiteral("es, unmount it first !!");
  EXPECT_EQ(log->item(log->count() - 1)->text(), expected);
  app::ListControl& control = window_->Form().Controls().ListBox1;
  EXPECT_EQ(control.Item(control.Count() - 1),
            "Err:/dev/sr0 is mounted at /media/ana/Donn\xC3\xA9" "es, unmount it first !!");
}

// A drive's bytes above 7Fh reach the drive list escaped, even where they would form
// UTF-8 or Latin-1 text, and its control bytes never reach it at all.
TEST_F(MainWindowTest, DriveListShowsADrivesOwnBytesEscaped) {
  f_.host.AddLetterDrive('D', DriveModel("QZT-0108A", "\xC3\xA9"));
  f_.host.AddLetterDrive('E', DriveModel("QZT-0108A", "\x1B[2K"));
  Create();

  auto* list = Child<QComboBox>("SelDevice");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->itemText(0), QStringLiteral("VELK    QZT-0108A        \\xC3\\xA9  "));
  EXPECT_EQ(list->itemText(1), QStringLiteral("VELK    QZT-0108A        \\x1B[2K"));
}

TEST_F(MainWindowTest, ChoosingAnotherDriveMakesItCurrentAndShowsIt) {
  f_.host.AddLetterDrive('D', DriveModel("QZT-0108A"));
  f_.host.AddLetterDrive('E', DriveModel("QZT-0108A", "1.05"));
  Shown();
  auto* list = Child<QComboBox>("SelDevice");
  ASSERT_EQ(list->count(), 2);
  list->setFocus();

  QTest::keyClick(list, Qt::Key_Down);

  EXPECT_EQ(list->currentIndex(), 1);
  EXPECT_EQ(window_->Form().Controls().StatusBar1.PanelText(), "VELK    QZT-0108A        1.05");
  EXPECT_EQ(f_.atapi->CurrentHandle(), f_.atapi->DriveTable(window_->Form().State().DeviceMap[1]).DeviceHandle);
}

TEST_F(MainWindowTest, ActivatingTheWindowLeavesNoLogLineSelected) {
  f_.host.AddLetterDrive('D', DriveModel("QZT-0108A"));
  app::qt::MainWindow& window = Create();
  QListWidget* log = Child<QListWidget>("ListBox1");
  ASSERT_EQ(log->currentRow(), log->count() - 1) << "FormCreate selects its newest line";

  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_TRUE(log->selectedItems().isEmpty());

  // Each later activation too.
  window.Form().AddLog("a line");
  ASSERT_FALSE(log->selectedItems().isEmpty());
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_TRUE(log->selectedItems().isEmpty());
}

TEST_F(MainWindowTest, DoubleClickOnTheStatusBarShowsTheVersionCaption) {
  f_.host.AddLetterDrive('D', DriveModel("QZT-0108A"));
  app::qt::MainWindow& window = Shown();
  ASSERT_EQ(window.windowTitle(), "QZT-0108A Firmware Updater");
  QTest::mouseDClick(Child<QWidget>("StatusBar1"), Qt::LeftButton, {}, QPoint(20, 8));
  EXPECT_EQ(window.windowTitle(), "Rendalo V1.10");
}

TEST_F(MainWindowTest, AltSStartsTheUpdate) {
  f_.host.AddLetterDrive('D', DriveModel("QZT-0108A"));
  app::qt::MainWindow& window = Shown();
  f_.boxes.SetDefaultAnswer(platform::kIdCancel);
  QTest::keyClick(window.windowHandle(), Qt::Key_S, Qt::AltModifier);
  // A shortcut presses its button the way a click does, released by Qt's own timer.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Log().size() > 6; }, 2000));
  EXPECT_THAT(Log(), ::testing::Contains("Firmware Verify ok!!"));
}

TEST_F(MainWindowTest, AltEClosesTheWindowOnlyWhileExitIsEnabled) {
  f_.host.AddLetterDrive('D', DriveModel("QZT-0108A"));
  app::qt::MainWindow& window = Shown();
  Child<QPushButton>("BitBtn3")->setEnabled(false);
  QTest::keyClick(window.windowHandle(), Qt::Key_E, Qt::AltModifier);
  QTest::qWait(500);  // longer than a shortcut's press takes
  EXPECT_TRUE(window.isVisible());

  Child<QPushButton>("BitBtn3")->setEnabled(true);
  QTest::keyClick(window.windowHandle(), Qt::Key_E, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 2000));
}

TEST_F(MainWindowTest, TabGoesFromDriveListToIdentityLogStartAndExit) {
  f_.host.AddLetterDrive('D', DriveModel("QZT-0108A"));
  Shown();
  Child<QComboBox>("SelDevice")->setFocus();
  std::vector<std::string> order;
  for (int i = 0; i < 6; ++i) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    order.push_back(focus->objectName().toStdString());
    QTest::keyClick(focus, Qt::Key_Tab);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"SelDevice", "Edit1", "ListBox1", "BitBtn2", "BitBtn3",
                                             "SelDevice"}));
}

// Counts the paints of a widget and the log's length at the last one.
class PaintWatch : public QObject {
 public:
  PaintWatch(QWidget& watched, const QListWidget& log) : log_(log) { watched.installEventFilter(this); }
  int paints = 0;
  int lines_at_last_paint = -1;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      lines_at_last_paint = log_.count();
    }
    return false;
  }

 private:
  const QListWidget& log_;
};

TEST_F(MainWindowTest, AddLogDrawsTheLineBeforeItReturns) {
  f_.host.AddLetterDrive('D', DriveModel("QZT-0108A"));
  app::qt::MainWindow& window = Shown();
  QListWidget* log = Child<QListWidget>("ListBox1");
  QCoreApplication::processEvents();
  PaintWatch watch(*log->viewport(), *log);

  // No event loop runs between the call and the checks, as in a long operation.
  window.Form().AddLog("Flashing ..");

  EXPECT_GT(watch.paints, 0);
  EXPECT_EQ(watch.lines_at_last_paint, log->count());
}

}  // namespace
}  // namespace rendalo::testing
