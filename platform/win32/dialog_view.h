#pragma once
// The Win32 view of a dialog model: a real top-level dialog window with one real control per model
// control, bound both ways. The model's changes reach the controls at once (through its observer), so
// a handler that processes messages while it runs is drawn as it goes; the user's input reaches the
// model through the controls' notifications. The view runs its own modal loop.
#include <windows.h>

#include <exception>
#include <string>
#include <vector>

#include "tarvel/platform/dialog.h"

namespace tarvel::platform::detail {

constexpr int kFirstControlId = 100;

std::string window_text(HWND window);
void set_window_text(HWND window, const std::string& text);  // only when it differs
// The width of a text drawn in the window's font; with caption, one "&" marks the next letter and is
// not drawn.
int text_width(HWND window, std::string text, bool caption);

class DialogView {
 public:
  DialogView(DialogModel& model, HWND owner);
  ~DialogView();
  DialogView(const DialogView&) = delete;
  DialogView& operator=(const DialogView&) = delete;

  // Shows the window and loops until the model is closed.
  void run();

  DialogModel& model() { return model_; }
  HWND window() const { return window_; }

  // One model control and the windows that show it. item and pump are for a hand that works the real
  // controls as a user would (the tests' driver, through the shown dialog's seam).
  struct Item {
    Control* control = nullptr;
    HWND window = nullptr;           // the control, or the frame of a radio group
    HWND up_down = nullptr;          // spin edits
    std::vector<HWND> radios;        // radio groups
    std::vector<std::string> shown_items;  // list boxes: what the control holds now
  };
  Item& item(const std::string& name);  // throws std::out_of_range when there is none
  void pump();                          // handles what is queued, as the dialog's own loop would

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void command(HWND source, int code, int id);
  void run_seam();
  void create_controls();
  HWND create(const Item& item, const char* window_class, const std::string& text, DWORD style, DWORD ex_style,
              int left, int top, int width, int height);
  POINT origin(const Control& control) const;
  Item* find(HWND window);
  Item* find(const Control* control);
  void push(Item& item);
  void push_all();
  void draw_swatch(const DRAWITEMSTRUCT& draw);
  bool dispatch_dialog_message(MSG& message);

  DialogModel& model_;
  HWND owner_;
  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  std::vector<Item> items_;
  int next_id_ = kFirstControlId;
  bool pushing_ = false;  // the view itself is changing a control: its notifications are no user's
  std::exception_ptr seam_failure_;
};

}  // namespace tarvel::platform::detail
