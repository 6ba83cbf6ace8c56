/*
 * Holds the main window's logic. The constructor ties the report, the registry auto-insert and the
 * shared state into one updater context. FormCreate has the user accept each firmware image's
 * identity and lists the matching drives, with DeviceMap giving each entry's drive-table index;
 * later handlers select through that map, start the flash sequence or close. A refusal or an empty
 * list sets CloseOnPaint, so closing waits for the first paint.
 */
#include "app/form.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "flash/update_sequence.h"
#include "platform/printable_text.h"
#include "update/active_container.h"

namespace rendalo::app {
namespace {

const char* const kNoticeLines[] = {
    "Important Notice: ",
    "1. Before flashing, ensure that there is no media in the drive.",
    "2. Do not restart or shut down your system until it prompts you",
    "    to do so.",
    "    Turning off your system in the midst of flashing will damage",
    "    your drive.",
};

// Equal over the first 24 characters, ending early only where both texts end.
bool SameIdentity(const std::string& a, const std::string& b) {
  return std::strncmp(a.c_str(), b.c_str(), drive::kIdentityLength) == 0;
}

std::string DriveEntryText(const drive::TDriveRecord& record) {
  return std::string(record.IdentityText) + " " + record.RevisionText;
}

// One box for the drives that exist but could not be opened, each named with the reason
// and the fix, so that a user without access to a drive learns why it is not offered.
void ShowOpenFailures(platform::MessageBoxes& boxes, const std::vector<std::string>& notes) {
  if (notes.empty()) return;
  std::string text;
  for (const std::string& note : notes) {
    // Notes are joined by a blank line, with none before the first: notes "a" and "b" give
    // "a\n\nb".
    text += (text.empty() ? "" : "\n\n") + platform::PrintableText(note, platform::TextOrigin::kSystemUtf8);
  }
  boxes.Show(text, "Drive access", platform::kMbOk | platform::kMbIconWarning);
}

std::string ProductName(const std::string& identity) {
  // An identity too short to reach the product field gives an empty name, so the caption reads
  // only " Firmware Updater".
  if (identity.size() <= drive::kProductOffset) return {};
  std::string product = identity.substr(drive::kProductOffset, drive::kProductLength);
  const auto space = product.find(' ');
  // Only the text before the first space is kept: "ABC 123" becomes "ABC".
  if (space != std::string::npos) product.resize(space);
  return product;
}

}  // namespace

// Members are built in declaration order, so state_ and report_ exist before auto_insert_ and
// context_ take references to them; reordering the fields would pass unbuilt objects.
TForm1::TForm1(FormControls& controls, const FormServices& services)
    : controls_(controls),
      atapi_(services.Atapi),
      report_(controls, services.Clock),
      auto_insert_(services.Registry, services.Boxes, services.Atapi, controls.SelDevice, state_),
      context_{services.Atapi, services.Clock,    services.Boxes, report_,         report_,
               state_,         services.Firmware, auto_insert_,   services.Restart,
               services.Hold,  services.Awake} {}

void TForm1::FormCreate() {
  controls_.Form.SetCaption(kVersionCaption);
  const int filled = update::CountContainers(context_);
  controls_.SelDevice.Clear();

  for (int slot = 0; slot < filled; ++slot) {
    update::LoadActiveHeader(context_, slot);
    update::ScanImageIdentity(context_);
    const std::string identity = controls_.Edit1.Text();
    const std::string shown = identity.substr(0, drive::kIdentityLength);
    char text[128];
    // The identity is cut to kIdentityLength characters, and snprintf truncates the whole message
    // to 127 characters rather than overrunning the buffer.
    std::snprintf(text, sizeof text, "This flash tool only supports\n\n %s \n\nDo you want to continue ?",
                  shown.c_str());
    // Any answer but OK ends start-up; the window is not yet shown, so the close is left to
    // FormPaint.
    if (context_.Boxes.Show(text, "WARNING", platform::kMbOkCancel | platform::kMbIconWarning) !=
        platform::kIdOk) {
      state_.CloseOnPaint = true;
      return;
    }
    int listed = 0;
    for (int n = 0; n < atapi_.DriveCount(); ++n) {
      const std::string entry = DriveEntryText(atapi_.DriveTable(n));
      // The drive list maps at most kDeviceMapSize entries; further matches are not listed.
      if (!SameIdentity(entry, identity) || listed >= update::kDeviceMapSize) continue;
      // With drives 0 and 2 matching, DeviceMap becomes {0, 2} and list entries 0 and 1 stand for
      // them.
      state_.DeviceMap[listed++] = n;
      // Matched on the drive's bytes as they came; listed by the printable rule.
      controls_.SelDevice.Add(platform::PrintableText(entry));
    }
    // The first slot with any matching drive wins; otherwise the next slot's identity is put to
    // the user in turn.
    if (listed > 0) break;
  }

  // Open failures are reported whether or not a drive was listed.
  ShowOpenFailures(context_.Boxes, atapi_.OpenFailures());
  // On an empty list this index is out of range and ignored.
  controls_.SelDevice.SetItemIndex(0);
  if (controls_.SelDevice.Count() == 0) {
    context_.Boxes.Show("Can't find the device to upgrade !!", "ERROR",
                        platform::kMbOk | platform::kMbIconError);
    state_.CloseOnPaint = true;
    return;
  }
  atapi_.SelectDrive(state_.DeviceMap[0]);
  controls_.StatusBar1.SetPanelText(controls_.SelDevice.ItemText(controls_.SelDevice.ItemIndex()));
  controls_.Form.SetCaption(ProductName(controls_.Edit1.Text()) + " Firmware Updater");
  for (const char* line : kNoticeLines) AddLog(line);
}

void TForm1::FormActivate() { controls_.ListBox1.SetItemIndex(-1); }

void TForm1::FormPaint() {
  if (state_.CloseOnPaint) controls_.Form.Close();
}

void TForm1::SelDeviceChange() {
  // An empty first entry means no drive was listed, since an out-of-range index reads as empty
  // text.
  if (controls_.SelDevice.ItemText(0).empty()) return;
  const int item = controls_.SelDevice.ItemIndex();
  // Guards DeviceMap's bounds, including -1 for no selection.
  if (item < 0 || item >= update::kDeviceMapSize) return;
  atapi_.SelectDrive(state_.DeviceMap[item]);
  controls_.StatusBar1.SetPanelText(controls_.SelDevice.ItemText(item));
}

void TForm1::BitBtn1Click() { update::ScanImageIdentity(context_); }

void TForm1::BitBtn2Click() { flash::BitBtn2Click(context_); }

void TForm1::BitBtn3Click() { controls_.Form.Close(); }

void TForm1::SpeedButton1Click() { atapi_.EjectTray(); }

void TForm1::StatusBar1DblClick() { controls_.Form.SetCaption(kVersionCaption); }

}  // namespace rendalo::app
