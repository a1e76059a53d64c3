// The hands of a test on a shown Win32 dialog: every action goes through the real controls as the
// user's would, and what is shown is read back from them.
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "dialog_drivers.h"
#include "dialog_view.h"

namespace tarvel::platform {
namespace {

using detail::DialogView;
using detail::text_width;
using detail::window_text;

// Width of the client area in pixels; the rectangle starts zeroed, so a failed GetClientRect gives
// 0.
int client_width(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return client.right - client.left;
}

// What the control leaves unseen of its text: its room is its client area less the margins, the check
// mark or the frame that the system draws there.
int cut_width(const DialogView::Item& item) {
  HWND window = item.window;
  int room = client_width(window);
  // Each kind takes off what the system draws beside its text; edits and list boxes return here,
  // and the others fall through to the caption measure below.
  switch (item.control->kind()) {
    case ControlKind::Edit:
    case ControlKind::SpinEdit: {
      // A masked field shows mask characters rather than its text, so it reports no cut.
      if (item.control->masked()) return 0;
      const auto margins = static_cast<DWORD>(SendMessageA(window, EM_GETMARGINS, 0, 0));
      room -= LOWORD(margins) + HIWORD(margins) + 2;  // and the caret beside the last letter
      // Example: a client width of 100 with margins of 2 and 2 leaves 94, so text 120 pixels wide
      // reports a cut of 26.
      return std::max(0, text_width(window, window_text(window), false) - room);
    }
    case ControlKind::CheckBox:
      room -= GetSystemMetrics(SM_CXMENUCHECK) + 4;
      break;
    case ControlKind::Button:
      room -= 4 * GetSystemMetrics(SM_CXEDGE);
      break;
    case ControlKind::GroupBox:
    case ControlKind::RadioGroup:
      room -= 16;  // the frame's line on either side of the caption
      break;
    case ControlKind::ListBox: {
      // What the horizontal scroll bar reaches is shown: the box's extent, where it has a bar.
      room -= GetSystemMetrics(SM_CXVSCROLL);
      // With a horizontal bar, the room grows to the extent the bar can scroll to.
      if ((GetWindowLongA(window, GWL_STYLE) & WS_HSCROLL) != 0)
        room = std::max(room, static_cast<int>(SendMessageA(window, LB_GETHORIZONTALEXTENT, 0, 0)));
      int widest = 0;
      for (const std::string& text : item.shown_items) widest = std::max(widest, text_width(window, text, false));
      return std::max(0, widest - room);
    }
    default:
      break;
  }
  int cut = std::max(0, text_width(window, window_text(window), true) - room);
  // Each radio button is measured against its own width less its check mark, and the largest cut
  // of the caption and the buttons is returned.
  for (HWND radio : item.radios)
    cut = std::max(cut, text_width(radio, window_text(radio), true) -
                            (client_width(radio) - GetSystemMetrics(SM_CXMENUCHECK) - 4));
  return cut;
}

// Each action works through messages on the real window, then pumps the view so the dialog's
// handlers have run before the call returns.
class WindowDriver final : public DialogDriver {
 public:
  explicit WindowDriver(DialogView& view) : view_(view) {}

  DialogModel& model() override { return view_.model(); }

  void type(const std::string& name, const std::string& text) override {
    DialogView::Item& item = reachable(name);
    ControlKind kind = item.control->kind();
    if (kind != ControlKind::Edit && kind != ControlKind::SpinEdit) throw std::logic_error("cannot type into " + name);
    // Focus comes first, as a user's click would give it; the text then replaces the whole content
    // rather than being typed after it.
    SetFocus(item.window);
    SetWindowTextA(item.window, text.c_str());
    view_.pump();
  }

  void leave(const std::string& name) override {
    DialogView::Item& item = reachable(name);
    // The control takes focus first when it lacks it, so moving focus to the dialog always makes
    // the control lose focus.
    if (GetFocus() != item.window) SetFocus(item.window);
    SetFocus(view_.window());
    view_.pump();
  }

  void click(const std::string& name) override {
    DialogView::Item& item = reachable(name);
    switch (item.control->kind()) {
      case ControlKind::Button:
      case ControlKind::CheckBox:
      case ControlKind::Panel:
        SendMessageA(item.window, BM_CLICK, 0, 0);
        break;
      default:
        throw std::logic_error("nothing to click on " + name);
    }
    view_.pump();
  }

  void choose(const std::string& name, int index) override {
    DialogView::Item& item = reachable(name);
    // The index is checked against the model's items before any message is sent.
    if (index < 0 || index >= static_cast<int>(item.control->items().size()))
      throw std::logic_error("no item " + std::to_string(index) + " to choose in " + name);
    if (item.control->kind() == ControlKind::RadioGroup) {
      SendMessageA(item.radios.at(static_cast<std::size_t>(index)), BM_CLICK, 0, 0);
    } else if (item.control->kind() == ControlKind::ListBox) {
      // A click on the item, as the mouse makes it.
      SendMessageA(item.window, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
      RECT rect{};
      SendMessageA(item.window, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect));
      // The click lands in the item's centre: a rectangle from (0,32) to (80,48) gives (40,40) in
      // the box's client coordinates.
      LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
      SendMessageA(item.window, WM_LBUTTONDOWN, MK_LBUTTON, at);
      SendMessageA(item.window, WM_LBUTTONUP, 0, at);
    } else {
      throw std::logic_error("nothing to choose in " + name);
    }
    view_.pump();
  }

  void press_escape() override { press_key(VK_ESCAPE); }
  void press_enter() override { press_key(VK_RETURN); }

  void close_box() override {
    // The system close command, as the title bar's close button sends it.
    SendMessageA(view_.window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    view_.pump();
  }

  ShownControl shown(const std::string& name) override {
    // Reads through item rather than reachable, so controls that fail require_usable can still be
    // read.
    DialogView::Item& item = view_.item(name);
    ShownControl shown;
    shown.text = window_text(item.window);
    shown.enabled = IsWindowEnabled(item.window) != FALSE;
    shown.cut_width = cut_width(item);
    switch (item.control->kind()) {
      case ControlKind::Edit:
      case ControlKind::SpinEdit:
        shown.masked = SendMessageA(item.window, EM_GETPASSWORDCHAR, 0, 0) != 0;
        break;
      case ControlKind::CheckBox:
        shown.checked = SendMessageA(item.window, BM_GETCHECK, 0, 0) == BST_CHECKED;
        break;
      case ControlKind::ListBox: {
        int count = static_cast<int>(SendMessageA(item.window, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
          // Room for the length plus the terminating NUL; the string is then cut to the length
          // LB_GETTEXT returns.
          std::string text(static_cast<std::size_t>(SendMessageA(item.window, LB_GETTEXTLEN, i, 0)) + 1, '\0');
          text.resize(static_cast<std::size_t>(
              SendMessageA(item.window, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()))));
          shown.items.push_back(text);
        }
        shown.selected = static_cast<int>(SendMessageA(item.window, LB_GETCURSEL, 0, 0));
        break;
      }
      case ControlKind::RadioGroup:
        for (std::size_t i = 0; i < item.radios.size(); ++i) {
          shown.items.push_back(window_text(item.radios[i]));
          if (SendMessageA(item.radios[i], BM_GETCHECK, 0, 0) == BST_CHECKED) shown.selected = static_cast<int>(i);
        }
        break;
      default:
        break;
    }
    return shown;
  }

  WindowHandle drawn_window() override {
    HWND window = view_.window();
    // Repaints the dialog, its frame and all its children at once, so the screen shows the
    // controls' current state.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
    view_.pump();
    return window;
  }

 private:
  // type, leave, click and choose come through here, so require_usable is applied before they send
  // anything.
  DialogView::Item& reachable(const std::string& name) {
    DialogView::Item& item = view_.item(name);
    require_usable(*item.control);
    return item;
  }

  // Posted as the keyboard would, so the dialog's own key handling decides what the key does.
  void press_key(WPARAM key) {
    HWND target = GetFocus();
    // The focused window gets the key only when it is the dialog or lies inside it; otherwise the
    // dialog gets it.
    if (!target || (target != view_.window() && !IsChild(view_.window(), target))) target = view_.window();
    // Posted rather than sent, so the messages queue and run in pump; the key-up's lParam sets
    // repeat count 1 and the previous-state and transition bits, as a released key's does.
    PostMessageA(target, WM_KEYDOWN, key, 1);
    PostMessageA(target, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
    view_.pump();
  }

  DialogView& view_;
};

}  // namespace

// The driver is built on the view alone, which must not be null.
std::unique_ptr<DialogDriver> make_dialog_driver(DialogModel&, DialogView* view) {
  return std::make_unique<WindowDriver>(*view);
}

}  // namespace tarvel::platform
