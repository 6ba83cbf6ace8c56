// RuleReport: what the compatibility rules need of the user's view while they run: a log
// line for a refusal, and the progress bar with pending messages let through during the
// design-marker search. The update session's report port extends it; the rules know
// nothing else of the window.
//
// Contract: calls come from the user-interface thread only and take effect at once.
// None of them fails.
#pragma once

#include <string>

namespace rendalo::image {

class RuleReport {
 public:
  virtual ~RuleReport() = default;
  // Appends a line to the log, draws it at once and selects it.
  virtual void AddLog(const std::string& text) = 0;
  // Sets the progress range; the position is left where it is.
  virtual void SetProgressRange(int min, int max) = 0;
  // Sets the progress position within the range set now.
  virtual void SetProgress(int position) = 0;
  // Lets every pending window message run, then returns.
  virtual void ProcessMessages() = 0;
};

}  // namespace rendalo::image
