#pragma once
// The hands of a test on the layer's dialogs and message boxes, on both backends: a script acts on a
// shown dialog as the user would, through its view, and another answers the message boxes. Only tests
// link these; the shipped programs show the system's own.
#include <functional>
#include <string>
#include <vector>

#include "tarvel/platform/dialog.h"
#include "tarvel/platform/message_box.h"

namespace tarvel::platform {

// What the view shows of a control, read back from it (Win32: from the real control).
struct ShownControl {
  std::string text;  // edits and spin edits: their text; others: their caption
  bool enabled = false;
  bool masked = false;
  bool checked = false;
  int selected = -1;
  std::vector<std::string> items;
  // Pixels of the text or caption, or of the widest item, that do not fit in the control as drawn in
  // its font (0 when all of it shows). POSIX draws nothing: always 0.
  int cut_width = 0;
};

// The hands of a test on a shown dialog. Every action goes through the view as the user's would and
// throws std::logic_error when the control cannot be reached (disabled or hidden).
class DialogDriver {
 public:
  virtual ~DialogDriver() = default;
  virtual DialogModel& model() = 0;
  virtual void type(const std::string& control, const std::string& text) = 0;
  virtual void leave(const std::string& control) = 0;
  virtual void click(const std::string& control) = 0;
  virtual void choose(const std::string& control, int index) = 0;
  virtual void press_enter() = 0;
  virtual void press_escape() = 0;
  virtual void close_box() = 0;
  virtual ShownControl shown(const std::string& control) = 0;
  // The dialog's window, drawn in full now, for a picture of what the screen shows; none on POSIX.
  virtual WindowHandle drawn_window() = 0;
};

// Runs inside every show_modal until reset with an empty function, once the dialog is on the screen
// (it wins over TARVEL_DIALOG=close). A dialog that is still open when the script returns is closed as
// by its close box; an error of the script closes the dialog the same way and leaves show_modal.
using DialogScript = std::function<void(DialogDriver& driver)>;
void set_dialog_script(DialogScript script);

// Replaces every box until it is reset with an empty function: the function sees the box and answers.
using MessageBoxScript = std::function<int(const std::string& text, const std::string& caption, unsigned type)>;
void set_message_box_script(MessageBoxScript script);

}  // namespace tarvel::platform
