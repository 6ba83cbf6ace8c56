// The Qt window: its layout, and a whole update pressed through its Start button, on the
// offscreen platform (no display needed).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include "app/qt/main_window.h"
#include "tests/app/form_fixture.h"

namespace rendalo::testing {
namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "main_window_test";
    static char* argv[] = {name, nullptr};
    application_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete application_; }

 private:
  QApplication* application_ = nullptr;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

class MainWindowTest : public ::testing::Test {
 protected:
  app::qt::MainWindow& Create() {
    f_.Start();
    window_ = std::make_unique<app::qt::MainWindow>(
        app::FormServices{*f_.atapi, f_.clock, f_.boxes, f_.registry, f_.restart, f_.firmware}, f_.boxes);
    return *window_;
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

TEST_F(MainWindowTest, LaysOutEveryControlAtItsPlace) {
  f_.host.AddLetterDrive('D', DriveModel("QZT-0108A"));
  app::qt::MainWindow& window = Create();

  EXPECT_EQ(window.size(), QSize(298, 315));
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
  struct Place {
    const char* name;
    QRect geometry;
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
    EXPECT_EQ(widget->geometry(), place.geometry);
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

}  // namespace
}  // namespace rendalo::testing
