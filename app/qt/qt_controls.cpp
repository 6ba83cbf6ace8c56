/*
 * Out-of-line Qt adapter methods: a window close deferred to the event loop, and a list's current
 * row scrolled into view or cleared.
 */
#include "app/qt/qt_controls.h"

#include <QTimer>

namespace rendalo::app::qt {

void QtWindowControl::Close() {
  QWidget* window = &window_;
  QTimer::singleShot(0, window, [window] { window->close(); });
}

void QtListControl::SetItemIndex(int index) {
  list_.setCurrentRow(index);
  if (index >= 0) {
    list_.scrollToItem(list_.item(index));
  } else {
    list_.clearSelection();
  }
}

}  // namespace rendalo::app::qt
