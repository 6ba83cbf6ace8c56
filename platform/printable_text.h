// PrintableText: the one rule for showing bytes this program did not write itself on a
// terminal, in a log line or in a message box.
//
// A drive's INQUIRY fields, bytes read from a container file and the system's own texts
// (device paths, mount points, error messages) can hold anything, and a terminal acts on
// what it is sent: an ESC sequence retitles the window, a CR with an erase-line overwrites
// what was printed before. Every such text goes through PrintableText before it is joined
// into an output line; the program's own fixed texts do not need to.
//
// The rule:
//  - The bytes 20h-7Eh (printable ASCII, the backslash included) pass unchanged, so an
//    ordinary drive's identity and every plain ASCII path print exactly as before.
//  - Every other byte is shown as a backslash, 'x' and two upper-case hexadecimal digits:
//    ESC becomes "\x1B", CR "\x0D", NUL "\x00", DEL "\x7F", 0xE9 "\xE9". A backslash
//    from the input is not doubled, so the rule is for reading, not for decoding back.
//  - kSystemUtf8 text (the system's own texts, which are UTF-8) additionally keeps each
//    well-formed UTF-8 sequence of a character from U+00A0 up, so "/media/Données" shows
//    as written. The C1 controls U+0080-U+009F, overlong forms, surrogates and any byte
//    that is not part of a well-formed sequence are escaped byte by byte as above. The
//    result is always valid UTF-8 free of control characters.
// A drive's bytes are always kDriveBytes: a drive may send bytes above 7Fh that happen
// to form UTF-8, and they are shown escaped like any other byte it should not send.
//
// Pure functions: no state, no allocation beyond the returned string, never throws
// anything but std::bad_alloc.
#pragma once

#include <string>
#include <string_view>

namespace rendalo::platform {

enum class TextOrigin {
  kDriveBytes,  // bytes a drive reported or a file held: printable ASCII only
  kSystemUtf8,  // the system's UTF-8 text: printable ASCII and well-formed characters
};

std::string PrintableText(std::string_view text, TextOrigin origin = TextOrigin::kDriveBytes);

}  // namespace rendalo::platform
