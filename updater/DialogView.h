// What the run shows: the dialog window on Windows, a headless stand-in that
// records the same updates natively.
#pragma once

#include <string>

class DialogView {
 public:
  virtual ~DialogView() = default;
  // Out of sight: no size, not on screen, not in the task bar.
  virtual void Hide() = 0;
  virtual void SetControlText(int id, const std::string& text) = 0;
  virtual void SetProgress(int position) = 0;
  virtual int GetProgress() = 0;
  // A plain message box with an OK button and the program's title.
  virtual void ShowMessage(const std::string& text) = 0;
  // Asks the dialog to close, from any thread, as the close message would.
  virtual void PostClose() = 0;
};
