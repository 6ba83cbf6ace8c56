// The Qt message boxes as the user meets them: caption, icon and buttons of each request,
// and the answer for each way of ending the box (Escape and the close button count as
// Cancel where there is one, as OK where there is not).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <ostream>
#include <string>

#include "app/qt/qt_message_boxes.h"

namespace rendalo::testing {
namespace {

enum class Ending { kOkButton, kCancelButton, kEscape, kCloseButton };

struct BoxCase {
  const char* name;
  std::uint32_t style;
  const char* caption;
  Ending ending;
  QMessageBox::StandardButtons buttons;
  QMessageBox::Icon icon;
  const char* title;
  int answer;
};

void PrintTo(const BoxCase& row, std::ostream* os) { *os << row.name; }

// What the box showed, read while it was open.
struct SeenBox {
  bool seen = false;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
};

// Waits for the modal box, reads it and ends it the way the row says.
void EndTheBoxWhenItShows(Ending ending, SeenBox& seen) {
  QTimer::singleShot(10, [ending, &seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
      EndTheBoxWhenItShows(ending, seen);
      return;
    }
    seen.seen = true;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.buttons = box->standardButtons();
    switch (ending) {
      case Ending::kOkButton: box->button(QMessageBox::Ok)->click(); break;
      case Ending::kCancelButton: box->button(QMessageBox::Cancel)->click(); break;
      case Ending::kEscape: QTest::keyClick(box, Qt::Key_Escape); break;
      case Ending::kCloseButton: box->close(); break;
    }
  });
}

class MessageBoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxTest, ShowsTheRequestAndAnswersAsTheUserEndedIt) {
  const BoxCase& row = GetParam();
  app::qt::QtMessageBoxes boxes;
  SeenBox seen;
  EndTheBoxWhenItShows(row.ending, seen);

  const int answer = boxes.Show("Do you want to continue ?", row.caption, row.style);

  ASSERT_TRUE(seen.seen);
  EXPECT_EQ(seen.title.toStdString(), row.title);
  EXPECT_EQ(seen.text.toStdString(), "Do you want to continue ?");
  EXPECT_EQ(seen.icon, row.icon);
  EXPECT_EQ(seen.buttons, row.buttons);
  EXPECT_EQ(answer, row.answer);
}

// The system's UTF-8 text in a box (a device note naming a path) shows as written.
TEST(MessageBoxText, ShowsTheSystemsUtf8TextAsWritten) {
  app::qt::QtMessageBoxes boxes;
  SeenBox seen;
  EndTheBoxWhenItShows(Ending::kOkButton, seen);

  boxes.Show("/media/Donn\xC3\xA9" "es cannot be opened", "Drive access", platform::kMbOk);

  ASSERT_TRUE(seen.seen);
  EXPECT_EQ(seen.text, QStringLiteral("/media/Donn") + QChar(0x00E9) + QStringLiteral("es cannot be opened"));
}

constexpr std::uint32_t kQuestion = platform::kMbOkCancel | platform::kMbIconWarning;
constexpr std::uint32_t kNotice = platform::kMbOk | platform::kMbIconError;
const QMessageBox::StandardButtons kOkCancel = QMessageBox::Ok | QMessageBox::Cancel;
const QMessageBox::StandardButtons kOkOnly = QMessageBox::Ok;

INSTANTIATE_TEST_SUITE_P(
    Boxes, MessageBoxTest,
    ::testing::Values(
        BoxCase{"QuestionOk", kQuestion, "WARNING", Ending::kOkButton, kOkCancel, QMessageBox::Warning,
                "WARNING", platform::kIdOk},
        BoxCase{"QuestionCancel", kQuestion, "WARNING", Ending::kCancelButton, kOkCancel,
                QMessageBox::Warning, "WARNING", platform::kIdCancel},
        BoxCase{"QuestionEscape", kQuestion, "WARNING", Ending::kEscape, kOkCancel, QMessageBox::Warning,
                "WARNING", platform::kIdCancel},
        BoxCase{"QuestionCloseButton", kQuestion, "Warning", Ending::kCloseButton, kOkCancel,
                QMessageBox::Warning, "Warning", platform::kIdCancel},
        BoxCase{"QuestionWithoutIcon", platform::kMbOkCancel, "Warning", Ending::kEscape, kOkCancel,
                QMessageBox::NoIcon, "Warning", platform::kIdCancel},
        BoxCase{"NoticeOk", kNotice, "ERROR", Ending::kOkButton, kOkOnly, QMessageBox::Critical, "ERROR",
                platform::kIdOk},
        BoxCase{"NoticeEscape", kNotice, "ERROR", Ending::kEscape, kOkOnly, QMessageBox::Critical, "ERROR",
                platform::kIdOk},
        BoxCase{"NoticeCloseButton", kNotice, "ERROR", Ending::kCloseButton, kOkOnly,
                QMessageBox::Critical, "ERROR", platform::kIdOk},
        BoxCase{"NoticeWithoutCaptionIsCaptionedError", kNotice, "", Ending::kOkButton, kOkOnly,
                QMessageBox::Critical, "Error", platform::kIdOk}),
    [](const ::testing::TestParamInfo<BoxCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace rendalo::testing
