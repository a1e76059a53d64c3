#pragma once
// A program's own top-level window (a form) as a portable model: its size, place and shown state and
// the parts drawn on it (a raised panel, the program's icon, labels, and custom parts that paint
// themselves on a canvas). The view draws the model: on Win32 a real window, owned by the application
// window, without a border; on POSIX the window is a model too (see top_level_windows.h), and custom
// parts paint only when a test asks, on a canvas of its own.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tarvel/platform/dialog.h"
#include "tarvel/platform/message_window.h"

namespace tarvel::platform {

// What a custom part paints with, as the class library's canvas: a pen for outlines, a brush for fills
// (and behind text), a font.
class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual void set_pen_colour(ColourValue colour) = 0;
  virtual void set_brush_colour(ColourValue colour) = 0;
  virtual void set_font(const std::string& name, int points, bool fixed_pitch) = 0;
  // Outlined with the pen and filled with the brush; right and bottom are outside, as in Win32.
  virtual void rectangle(int left, int top, int right, int bottom) = 0;
  // Text from its top left corner, on the brush's colour.
  virtual void text_out(int x, int y, const std::string& text) = 0;
};

constexpr ColourValue kWhite = 0x00FFFFFF;
// The system's highlight colour (COLOR_HIGHLIGHT; on POSIX the classic navy blue).
ColourValue system_highlight_colour();

enum class FormPartKind {
  Panel,   // raised, in the button colour, under everything else
  Image,   // the program's icon, 32 x 32
  Label,   // its caption, in the form's font
  Custom,  // painted by on_paint
};

struct FormPart {
  FormPartKind kind = FormPartKind::Label;
  std::string name;
  Bounds bounds;
  std::string caption;
  bool visible = true;
  std::function<void()> on_double_click;
  std::function<void(Canvas& canvas)> on_paint;  // Custom parts, with the canvas the part's size
};

class FormView;

class Form {
 public:
  Form(std::string caption, int client_width, int client_height);
  ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const std::string& caption() const { return caption_; }
  int client_width() const { return client_width_; }
  int client_height() const { return client_height_; }
  // The font of the labels; "MS Sans Serif" at 8 points until set.
  void set_font(const std::string& name, int points);
  const std::string& font_name() const { return font_name_; }
  int font_points() const { return font_points_; }

  // Parts are drawn in the order added; names are the program's own.
  FormPart& add(FormPartKind kind, std::string name, Bounds bounds, std::string caption = {});
  FormPart& part(const std::string& name);  // throws std::out_of_range when there is none
  const std::vector<std::unique_ptr<FormPart>>& parts() const { return parts_; }
  // A changed caption, place or visibility of a part reaches the screen: at once with now, else with
  // the next painting.
  void changed(FormPart& part, bool now);

  int left() const { return left_; }
  int top() const { return top_; }
  void set_left(int left);
  void set_top(int top);
  void centre_on_screen();

  // The window, made when first asked for (on Win32 a real window, still hidden).
  WindowHandle handle();
  // Showing runs on_show first, then shows the window; hiding hides it.
  void show();
  void hide();
  bool visible() const { return visible_; }
  // Paints the whole window now.
  void repaint();
  // Hides the window and runs on_close. A program's main form quits the loop there.
  void close();

  std::function<void()> on_show;
  std::function<void()> on_close;

 private:
  FormView& view();

  std::string caption_;
  int client_width_;
  int client_height_;
  std::string font_name_ = "MS Sans Serif";
  int font_points_ = 8;
  int left_ = 0;
  int top_ = 0;
  bool visible_ = false;
  std::vector<std::unique_ptr<FormPart>> parts_;
  std::unique_ptr<FormView> view_;
};

}  // namespace tarvel::platform
