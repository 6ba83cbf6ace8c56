// Text between the window's logic and Qt. The logic's strings are UTF-8: the program's own
// texts are ASCII, the system's (paths, mount points, error messages) are UTF-8, and a
// drive's or a file's bytes have already passed the printable rule (platform/
// printable_text.h) before they reach a control, so nothing here meets raw drive bytes.
#pragma once

#include <QString>

#include <string>

namespace rendalo::app::qt {

inline QString ToQString(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline QString ToQString(const char* text) { return QString::fromUtf8(text); }

inline std::string FromQString(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace rendalo::app::qt
