/*
 * Models a dialog apart from any window. A DialogModel owns its controls in creation order, and
 * each Control holds its caption, text, list items, numeric bounds and flags. The setters report
 * through the dialog's observer, passing the control, or null when the dialog's caption changed.
 * User actions (click, choose, type, leave) go through the same setters, so on_change and on_click
 * fire as they would for code. A button with a modal result closes the dialog, and on_close
 * receives that result.
 */
#include "tarvel/platform/dialog.h"

#include <algorithm>
#include <stdexcept>

#include "tarvel/platform/text.h"

namespace tarvel::platform {

Control::Control(DialogModel& dialog, ControlKind kind, std::string name, std::string caption, Bounds bounds,
                 Control* parent)
    : dialog_(&dialog), kind_(kind), name_(std::move(name)), caption_(std::move(caption)), bounds_(bounds),
      parent_(parent) {}

// Every setter ends here, so a view learns which control to redraw.
void Control::changed() { dialog_->notify(this); }

void Control::set_caption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  changed();
}

void Control::set_text(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  changed();
  // on_change runs for any real change of text, whether typed, set by code or by set_value;
  // unchanged text fires nothing.
  if (on_change) on_change(*this);
}

void Control::set_masked(bool masked) {
  if (masked == masked_) return;
  masked_ = masked;
  changed();
}

std::int32_t Control::value() const {
  std::int32_t number = 0;
  // Text that is no number reads as the lower bound; a number outside the bounds is clamped, e.g.
  // "250" with bounds 0 to 100 reads as 100.
  if (!parse_int32(text_, number)) return min_value_;
  return std::clamp(number, min_value_, max_value_);
}

// The value is stored as text, so -5 with bounds 0 to 100 becomes "0".
void Control::set_value(std::int32_t value) { set_text(std::to_string(std::clamp(value, min_value_, max_value_))); }

void Control::set_bounds(std::int32_t min_value, std::int32_t max_value) {
  // Equal bounds are allowed; the current text is not rewritten here, as value() clamps it on
  // reading.
  if (min_value > max_value) throw std::invalid_argument("spin edit bounds out of order: " + name_);
  min_value_ = min_value;
  max_value_ = max_value;
  changed();
}

void Control::set_checked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  changed();
  // on_click fires for a change made by code as well, and click() on a check box also ends here.
  if (on_click) on_click(*this);
}

void Control::set_enabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  changed();
}

void Control::set_visible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  changed();
}

bool Control::shown_enabled() const {
  // Enabled only when this control and each group box above it are enabled.
  for (const Control* control = this; control; control = control->parent_)
    if (!control->enabled_) return false;
  return true;
}

// A hidden or disabled control, or one inside a hidden or disabled group box, cannot be reached by
// Enter or Escape.
bool Control::usable() const {
  for (const Control* control = this; control; control = control->parent_)
    if (!control->enabled_ || !control->visible_) return false;
  return true;
}

void Control::set_items(std::vector<std::string> items) {
  items_ = std::move(items);
  // A selection past the new list's end becomes -1 (none); one still in range stays, though it may
  // now name another item.
  if (selected_ >= static_cast<int>(items_.size())) selected_ = -1;
  changed();
}

void Control::add_item(const std::string& item) {
  items_.push_back(item);
  changed();
}

void Control::set_item(int index, const std::string& item) {
  // at() throws std::out_of_range on a bad index.
  items_.at(static_cast<std::size_t>(index)) = item;
  changed();
}

void Control::remove_item(int index) {
  if (index < 0 || index >= static_cast<int>(items_.size()))
    throw std::out_of_range("no item " + std::to_string(index) + " in " + name_);
  items_.erase(items_.begin() + index);
  // Any removal clears the selection, as the later indices shift by one.
  selected_ = -1;
  changed();
}

void Control::set_selected(int index) {
  // -1 is accepted and means no selection.
  if (index < -1 || index >= static_cast<int>(items_.size()))
    throw std::out_of_range("no item " + std::to_string(index) + " in " + name_);
  if (index == selected_) return;
  selected_ = index;
  changed();
}

void Control::set_columns(int columns) {
  columns_ = std::max(1, columns);
  changed();
}

void Control::set_background(ColourValue colour) {
  if (colour == background_) return;
  background_ = colour;
  changed();
}

void Control::set_caption_colour(ColourValue colour) {
  if (caption_colour_ == colour) return;
  caption_colour_ = colour;
  changed();
}

void Control::click() {
  // The toggle alone suffices: set_checked runs on_click, so it fires once.
  if (kind_ == ControlKind::CheckBox) {
    set_checked(!checked_);
    return;
  }
  if (on_click) on_click(*this);
  // The handler runs first, while the dialog still shows; kModalNone means the button closes
  // nothing.
  if (kind_ == ControlKind::Button && modal_result_ != kModalNone) dialog_->close(modal_result_);
}

void Control::choose(int index) {
  set_selected(index);
  // on_click fires even when the same item is chosen again and set_selected changed nothing.
  if (on_click) on_click(*this);
}

void Control::type(const std::string& text) { set_text(text); }

void Control::leave() {
  if (kind_ != ControlKind::SpinEdit) return;
  std::int32_t number = 0;
  // Only an out-of-range number is rewritten, clamped, e.g. "150" with bounds 0 to 100 becomes
  // "100"; text that is no number stays as typed.
  if (parse_int32(text_, number) && (number < min_value_ || number > max_value_)) set_value(number);
}

DialogModel::DialogModel(std::string caption, int client_width, int client_height)
    : caption_(std::move(caption)), client_width_(client_width), client_height_(client_height) {}

void DialogModel::set_caption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  notify(nullptr);
}

Control& DialogModel::add(ControlKind kind, std::string name, std::string caption, Bounds bounds, Control* parent) {
  // Parent chains stay inside one dialog and pass only through group boxes, as shown_enabled and
  // usable walk them.
  if (parent && (&parent->dialog() != this || parent->kind() != ControlKind::GroupBox))
    throw std::invalid_argument("a control sits only in a group box of its own dialog: " + name);
  for (const auto& control : controls_)
    if (control->name() == name) throw std::invalid_argument("two controls named " + name);
  controls_.push_back(std::unique_ptr<Control>(new Control(*this, kind, std::move(name), std::move(caption),
                                                           bounds, parent)));
  return *controls_.back();
}

Control& DialogModel::control(const std::string& name) {
  for (const auto& control : controls_)
    if (control->name() == name) return *control;
  throw std::out_of_range("no control named " + name);
}

void DialogModel::open() {
  // result_ is reset so that a result from an earlier showing is not read as this one's.
  if (showing_) throw std::logic_error("the dialog is shown already: " + caption_);
  showing_ = true;
  result_ = kModalNone;
  if (on_show) on_show();
}

void DialogModel::close(int result) {
  // A second close is ignored, so the first result stands and on_close fires once per showing.
  if (!showing_) return;
  showing_ = false;
  result_ = result;
  if (on_close) on_close(result);
}

void DialogModel::set_observer(Observer observer) { observer_ = std::move(observer); }

void DialogModel::notify(const Control* changed) const {
  if (observer_) observer_(changed);
}

}  // namespace tarvel::platform
