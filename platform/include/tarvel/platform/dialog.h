#pragma once
// Dialogs as portable models. A dialog is a list of plain control objects and the events bound to them;
// the program's handlers work on the model alone, so they run the same with or without a window.
// show_modal puts a model on the screen: Win32 builds a real dialog window from it and binds the two
// both ways; POSIX has no window, so the dialog closes at once as if by its close box.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tarvel/platform/message_window.h"

namespace tarvel::platform {

// A colour with red in the lowest byte, then green, then blue, top byte 0, as drawing calls take it.
using ColourValue = std::uint32_t;

// Results of a modal showing, with the values Windows gives them.
constexpr int kModalNone = 0;
constexpr int kModalOk = 1;
constexpr int kModalCancel = 2;

enum class ControlKind {
  Label,       // static text; not a windowed control
  Edit,        // one line of text, optionally masked
  SpinEdit,    // a whole number within bounds, typed as text
  CheckBox,
  Button,      // push button; a modal result closes the dialog after its click
  GroupBox,    // a frame with a caption that other controls sit in
  ListBox,     // items, one selected or none
  RadioGroup,  // a framed set of radio buttons: one item selected or none
  Panel,       // a coloured swatch with a caption, clickable
};

// Position and size in client pixels, relative to the parent group (or the dialog).
struct Bounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

class DialogModel;

class Control {
 public:
  using Handler = std::function<void(Control& sender)>;

  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  ControlKind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  bool windowed() const { return kind_ != ControlKind::Label; }
  Control* parent() const { return parent_; }
  const Bounds& bounds() const { return bounds_; }
  DialogModel& dialog() const { return *dialog_; }

  // Labels, buttons, check boxes, groups, swatches and the frame of a radio group.
  const std::string& caption() const { return caption_; }
  void set_caption(const std::string& caption);

  // Text of an edit or a spin edit. A different text runs on_change, whoever sets it.
  const std::string& text() const { return text_; }
  void set_text(const std::string& text);
  bool masked() const { return masked_; }
  void set_masked(bool masked);

  // Spin edits. The value is the text read as a decimal number, held to the bounds; a text that is no
  // number reads as the lower bound. A value put in from outside the bounds shows as the nearest bound.
  std::int32_t value() const;
  void set_value(std::int32_t value);
  std::int32_t min_value() const { return min_value_; }
  std::int32_t max_value() const { return max_value_; }
  void set_bounds(std::int32_t min_value, std::int32_t max_value);

  // Check boxes. A change of state runs on_click, whoever makes it; the same state runs nothing.
  bool checked() const { return checked_; }
  void set_checked(bool checked);

  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled);
  bool visible() const { return visible_; }
  void set_visible(bool visible);
  // Enabled and visible, and so are all the groups it sits in: what a user can reach.
  bool usable() const;
  bool shown_enabled() const;  // its own state and its groups'

  // List boxes and radio groups. Putting items or a selection runs no event. -1: none selected.
  const std::vector<std::string>& items() const { return items_; }
  void set_items(std::vector<std::string> items);
  void add_item(const std::string& item);
  void set_item(int index, const std::string& item);
  void remove_item(int index);  // the selection goes to none, as a list box's does
  int selected() const { return selected_; }
  void set_selected(int index);
  int columns() const { return columns_; }
  void set_columns(int columns);

  // Swatches: the fill, and the colour of the caption drawn on it. Labels: a caption colour of their own.
  ColourValue background() const { return background_; }
  void set_background(ColourValue colour);
  std::optional<ColourValue> caption_colour() const { return caption_colour_; }
  void set_caption_colour(ColourValue colour);
  bool hand_cursor() const { return hand_cursor_; }
  void set_hand_cursor(bool hand) { hand_cursor_ = hand; }

  // Buttons. Enter clicks the default button, Escape the cancel button.
  int modal_result() const { return modal_result_; }
  void set_modal_result(int result) { modal_result_ = result; }
  bool is_default() const { return default_; }
  void set_default(bool is_default) { default_ = is_default; }
  bool is_cancel() const { return cancel_; }
  void set_cancel(bool is_cancel) { cancel_ = is_cancel; }

  Handler on_click;
  Handler on_change;

  // What a user does, as the views report it. click: a button runs on_click and then closes the
  // dialog with its modal result, a check box changes state, a swatch runs on_click. choose: a list
  // box or radio group item is picked, then on_click runs. type: the text is replaced as by typing.
  // leave: the focus goes elsewhere, so a spin edit brings its text within the bounds.
  void click();
  void choose(int index);
  void type(const std::string& text);
  void leave();

 private:
  friend class DialogModel;
  Control(DialogModel& dialog, ControlKind kind, std::string name, std::string caption, Bounds bounds,
          Control* parent);
  void changed();

  DialogModel* dialog_;
  ControlKind kind_;
  std::string name_;
  std::string caption_;
  Bounds bounds_;
  Control* parent_;
  std::string text_;
  bool masked_ = false;
  std::int32_t min_value_ = 0;
  std::int32_t max_value_ = 100;
  bool checked_ = false;
  bool enabled_ = true;
  bool visible_ = true;
  std::vector<std::string> items_;
  int selected_ = -1;
  int columns_ = 1;
  ColourValue background_ = 0x00C0C0C0;
  std::optional<ColourValue> caption_colour_;
  bool hand_cursor_ = false;
  int modal_result_ = kModalNone;
  bool default_ = false;
  bool cancel_ = false;
};

class DialogModel {
 public:
  DialogModel(std::string caption, int client_width, int client_height);
  DialogModel(const DialogModel&) = delete;
  DialogModel& operator=(const DialogModel&) = delete;

  const std::string& caption() const { return caption_; }
  void set_caption(const std::string& caption);
  int client_width() const { return client_width_; }
  int client_height() const { return client_height_; }

  // Controls are kept in the order added, which is also the order they are drawn and tabbed in.
  // A control's parent must be a group box or radio group of the same dialog, added before it.
  Control& add(ControlKind kind, std::string name, std::string caption, Bounds bounds,
               Control* parent = nullptr);
  Control& control(const std::string& name);  // throws std::out_of_range when there is none
  const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }

  std::function<void()> on_show;
  std::function<void(int result)> on_close;

  // show_modal calls open: the dialog counts as shown and on_show runs. close ends a showing with the
  // result and runs on_close; while not shown it does nothing.
  void open();
  void close(int result);
  bool showing() const { return showing_; }
  int result() const { return result_; }

  // The view that shows the model learns of every change here (null: the caption), at once, so that a
  // long handler that processes messages is drawn as it goes.
  using Observer = std::function<void(const Control* changed)>;
  void set_observer(Observer observer);
  void notify(const Control* changed) const;

 private:
  std::string caption_;
  int client_width_;
  int client_height_;
  std::vector<std::unique_ptr<Control>> controls_;
  bool showing_ = false;
  int result_ = kModalNone;
  Observer observer_;
};

// Shows the model modally, over the owner (disabled meanwhile), and returns the dialog's result. No
// owner: over the active window, as a dialog opened from another one. When the system cannot make the
// dialog's windows, the dialog closes as by its close box and error holds the code. On Win32 an error
// that leaves a handler while the dialog is shown goes into an error box and the dialog goes on. With
// the environment variable TARVEL_DIALOG=close, a Win32 dialog closes at once as by its close box, as
// on POSIX, so automated runs of a whole program need no person.
[[nodiscard]] int show_modal(DialogModel& model, std::error_code& error, WindowHandle owner = nullptr);

// What a dialog may ask of the system while it is shown. The handlers take them injected, so tests
// give their own.
struct DialogServices {
  // A folder chosen by the user, starting at start_folder; nothing when cancelled.
  std::function<std::optional<std::string>(const std::string& caption, const std::string& start_folder)>
      pick_folder;
  // Any colour, the picker fully open, starting at initial; nothing when cancelled.
  std::function<std::optional<ColourValue>(ColourValue initial)> pick_colour;
  std::function<bool()> cursor_busy;             // the hour-glass shows over the program's windows
  std::function<void(bool busy)> set_cursor_busy;
  std::function<int(const std::string& text, const std::string& caption, unsigned type)> message_box;
};

// The system's own: the real pickers, cursor and message box on Win32. POSIX has no pickers, so they
// answer as cancelled; its cursor is a state that nothing draws.
DialogServices system_dialog_services();

}  // namespace tarvel::platform
