/*
 * Maps a platform message-box request onto a modal QMessageBox: the style's low nibble picks OK or
 * OK and Cancel, the next nibble picks the icon, and the answer comes back as the platform's
 * button ID.
 */
#include "app/qt/qt_message_boxes.h"

#include <QMessageBox>

#include "app/qt/qt_text.h"

namespace rendalo::app::qt {

int QtMessageBoxes::Show(const std::string& text, const std::string& caption, std::uint32_t style) {
  QMessageBox box;
  // An empty caption gets the title "Error".
  box.setWindowTitle(caption.empty() ? QStringLiteral("Error") : ToQString(caption));
  box.setText(ToQString(text));
  const std::uint32_t icon = style & 0xF0;
  if (icon == platform::kMbIconWarning) {
    box.setIcon(QMessageBox::Warning);
  } else if (icon == platform::kMbIconError) {
    box.setIcon(QMessageBox::Critical);
  }
  if (style & platform::kMbSystemModal) box.setWindowModality(Qt::ApplicationModal);
  if ((style & 0x0F) == platform::kMbOkCancel) {
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    // Escape, the close box and Cancel all yield kIdCancel; only OK yields kIdOk.
    return box.exec() == QMessageBox::Ok ? platform::kIdOk : platform::kIdCancel;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return platform::kIdOk;
}

}  // namespace rendalo::app::qt
