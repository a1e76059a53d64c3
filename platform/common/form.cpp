/*
 * Holds a window's caption, client size, position, font and named parts, and creates its platform
 * view only when something needs it. Setters for position, parts and repainting forward to the
 * view only if one already exists, while centre_on_screen, handle and show create it through
 * view(). on_show runs before the window is shown, and on_close runs after it is hidden.
 */
#include "tarvel/platform/form.h"

#include <stdexcept>

#include "backend/form_view.h"

namespace tarvel::platform {

Form::Form(std::string caption, int client_width, int client_height)
    : caption_(std::move(caption)), client_width_(client_width), client_height_(client_height) {}

Form::~Form() = default;

void Form::set_font(const std::string& name, int points) {
  font_name_ = name;
  font_points_ = points;
}

FormPart& Form::add(FormPartKind kind, std::string name, Bounds bounds, std::string caption) {
  auto part = std::make_unique<FormPart>();
  part->kind = kind;
  part->name = std::move(name);
  part->bounds = bounds;
  part->caption = std::move(caption);
  parts_.push_back(std::move(part));
  return *parts_.back();
}

FormPart& Form::part(const std::string& name) {
  for (auto& part : parts_)
    if (part->name == name) return *part;
  // Parts are matched by exact name, and the first one added wins on duplicates; no match throws
  // instead of returning a reference.
  throw std::out_of_range("no part " + name + " on the form " + caption_);
}

void Form::changed(FormPart& part, bool now) {
  if (view_) view_->changed(part, now);
}

void Form::set_left(int left) {
  left_ = left;
  if (view_) view_->place();
}

void Form::set_top(int top) {
  top_ = top;
  if (view_) view_->place();
}

void Form::centre_on_screen() {
  int width = 0, height = 0;
  view().screen_size(width, height);
  // For example, a 1920 by 1080 screen and a 400 by 300 client area give left 760 and top 390; a
  // client area larger than the screen gives negative values.
  left_ = (width - client_width_) / 2;
  top_ = (height - client_height_) / 2;
  view().place();
}

FormView& Form::view() {
  if (!view_) view_ = make_form_view(*this);
  return *view_;
}

WindowHandle Form::handle() { return view().handle(); }

void Form::show() {
  if (on_show) on_show();
  visible_ = true;
  view().set_shown(true);
}

void Form::hide() {
  visible_ = false;
  if (view_) view_->set_shown(false);
}

void Form::repaint() {
  if (view_) view_->repaint();
}

void Form::close() {
  hide();
  if (on_close) on_close();
}

}  // namespace tarvel::platform
