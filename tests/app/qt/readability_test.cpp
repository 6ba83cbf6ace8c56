// The Linux window is readable: every line the program writes into its log fits the log's
// width in the window's font (no line cut off, no sideways scrolling), the font is one
// that every Debian desktop has, and the identity field sits inside its group box's frame,
// clear of the frame's line. A screenshot of the window with the widest lines is kept as
// an artifact.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QStyle>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/qt/main_window.h"
#include "tests/app/form_fixture.h"

namespace rendalo::testing {
namespace {

// The lines the updater writes besides the notice (which the window writes itself at
// start-up), "{}" standing for a byte printed with "%x".
const char* const kLogLines[] = {
    "Flashing ..",
    "Flash Complete!!",
    "Firmware Verify ok!!",
    "Err:File Error !!",
    "Err:Flash Fail.",
    "Err:Flash Fail!!",
    "Err:Change Setting Error.",
    "Err:Verify NG !!",
    "Err: Cannot update this device use this update file!!",
    "The Firmware doesn't support this device !!(3)",
    "This firmware doesn't support !!(10)",
    "Err:The firmware is not support this device!!(4)",
    "Err:The firmware is not support this device!!(11)",
    "Status:0x{} ; Err:Flash command(M) has problems.",
    "Status:{};SenseCode:{} : {} : {} (01);",
    "Status:{};SenseCode:{} : {} : {};",
    "Time Out Status:{};Debug:Trigger_SenseCode:{} : {} : {};",
    "Time Out Status:{};Status:{};Debug:Trigger_SenseCode:{} : {} : {};",
    "Err:Flash error,time out 120 Sec",
};

// The byte whose "%x" text is widest in this font.
QString WidestByte(const QFontMetrics& metrics) {
  QString widest;
  for (int value = 0; value < 256; ++value) {
    char text[4];
    std::snprintf(text, sizeof text, "%x", value);
    const QString candidate = QString::fromLatin1(text);
    if (metrics.horizontalAdvance(candidate) > metrics.horizontalAdvance(widest)) widest = candidate;
  }
  return widest;
}

class ReadabilityTest : public ::testing::Test {
 protected:
  app::qt::MainWindow& Shown() {
    f_.host.AddLetterDrive('D', DriveModel("QZT-0108A"));
    f_.Start();
    window_ = std::make_unique<app::qt::MainWindow>(
        app::FormServices{*f_.atapi, f_.clock, f_.boxes, f_.registry, f_.restart, f_.firmware, f_.hold,
                          f_.awake},
        f_.boxes);
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return *window_;
  }
  FormFixture f_;
  std::unique_ptr<app::qt::MainWindow> window_;
};

TEST_F(ReadabilityTest, EveryLogLineFitsTheLogInFull) {
  app::qt::MainWindow& window = Shown();
  auto* log = window.findChild<QListWidget*>(QStringLiteral("ListBox1"));
  ASSERT_NE(log, nullptr);
  ASSERT_GE(log->count(), 6) << "the notice is in the log";
  EXPECT_EQ(QFontInfo(log->font()).family(), QStringLiteral("DejaVu Sans"))
      << "the font must be installed (fonts-dejavu-core), not a fallback";

  const QFontMetrics metrics(log->font());
  const QString byte = WidestByte(metrics);
  for (const char* line : kLogLines) {
    QString text = QString::fromLatin1(line);
    text.replace(QStringLiteral("{}"), byte);
    window.Form().AddLog(text.toStdString());
  }
  QCoreApplication::processEvents();
  ASSERT_TRUE(log->verticalScrollBar()->isVisible()) << "measured with the log's scroll bar taking its room";

  // Item views leave a text margin on each side of an entry.
  const int margin = log->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, log) + 1;
  const int room = log->viewport()->width() - 2 * margin;
  int widest = 0;
  int widest_row = 0;
  for (int i = 0; i < log->count(); ++i) {
    const QString text = log->item(i)->text();
    SCOPED_TRACE(text.toStdString());
    const int width = metrics.horizontalAdvance(text);
    EXPECT_LE(width, room);
    if (width > widest) {
      widest = width;
      widest_row = i;
    }
  }
  EXPECT_EQ(log->horizontalScrollBar()->maximum(), 0) << "nothing to scroll sideways";
  std::printf("widest line %d px of %d px: %s\n", widest, room,
              log->item(widest_row)->text().toLatin1().constData());

  // The picture shows the widest line.
  log->scrollToItem(log->item(widest_row), QAbstractItemView::PositionAtCenter);
  QCoreApplication::processEvents();
  QDir().mkpath(QStringLiteral(RENDALO_QT_ARTIFACTS));
  const QString shot = QStringLiteral(RENDALO_QT_ARTIFACTS "/linux-window-log-lines.png");
  EXPECT_TRUE(window.grab().save(shot));
  std::printf("screenshot: %s\n", shot.toLatin1().constData());
}

TEST_F(ReadabilityTest, IdentityFieldSitsInsideItsGroupBoxClearOfTheFrame) {
  app::qt::MainWindow& window = Shown();
  auto* box = window.findChild<QGroupBox*>(QStringLiteral("GroupBox2"));
  auto* edit = window.findChild<QLineEdit*>(QStringLiteral("Edit1"));
  ASSERT_NE(box, nullptr);
  ASSERT_NE(edit, nullptr);

  // The box as the window's style draws it, without its children: along a column and a
  // row through the field's centre, the frame's lines are the outermost pixels that
  // differ from the window's background outside the box.
  QImage image(box->size(), QImage::Format_RGB32);
  image.fill(box->palette().color(QPalette::Window));
  box->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  const QRgb outside = image.pixel(image.width() / 2, 0);
  const QRect field = edit->geometry();
  const int column = field.center().x();
  const int row = field.center().y();
  auto differs = [&](int x, int y) { return image.pixel(x, y) != outside; };
  int top = 0;
  while (top < image.height() && !differs(column, top)) ++top;
  int bottom = image.height() - 1;
  while (bottom > 0 && !differs(column, bottom)) --bottom;
  int left = 0;
  while (left < image.width() && !differs(left, row)) ++left;
  int right = image.width() - 1;
  while (right > 0 && !differs(right, row)) --right;
  std::printf("frame lines top %d bottom %d left %d right %d; Edit1 (%d,%d)-(%d,%d)\n", top, bottom, left,
              right, field.left(), field.top(), field.right(), field.bottom());

  ASSERT_LT(top, field.top()) << "a frame line above the field";
  // At least two clear pixels between the frame's lines and the field on every side.
  EXPECT_GE(field.top(), top + 3);
  EXPECT_LE(field.bottom(), bottom - 3);
  EXPECT_GE(field.left(), left + 3);
  EXPECT_LE(field.right(), right - 3);
}

}  // namespace
}  // namespace rendalo::testing
