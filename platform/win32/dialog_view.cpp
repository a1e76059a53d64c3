// The Win32 view of a dialog model: a real top-level dialog window with one real control per model
// control, bound both ways. The model's changes reach the controls at once (through its observer), so
// a handler that processes messages while it runs is drawn as it goes; the user's input reaches the
// model through the controls' notifications. The view runs its own modal loop.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

#include "dialog_views.h"
#include "tarvel/platform/dialog.h"
#include "tarvel/platform/message_box.h"
#include "tarvel/platform/window_image.h"

namespace tarvel::platform {
namespace {

constexpr char kWindowClass[] = "TarvelDialog";
constexpr UINT kRunScript = WM_APP + 1;
constexpr int kFirstControlId = 100;
constexpr char kPasswordChar = '*';

bool cursor_is_busy = false;

std::string window_text(HWND window) {
  int length = GetWindowTextLengthA(window);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  text.resize(static_cast<std::size_t>(GetWindowTextA(window, text.data(), length + 1)));
  return text;
}

void set_window_text(HWND window, const std::string& text) {
  if (window_text(window) != text) SetWindowTextA(window, text.c_str());
}

void error_box(const std::string& text, const std::string& caption, HWND owner) {
  message_box(text, caption, kMbOk | kMbIconError, owner);
}

// Automated runs of a whole program (the stand-in player under Wine) have no person to close a dialog.
bool closes_at_once() {
  const char* setting = std::getenv("TARVEL_DIALOG");
  return setting && std::string(setting) == "close";
}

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

  // One model control and the windows that show it.
  struct Item {
    Control* control = nullptr;
    HWND window = nullptr;           // the control, or the frame of a radio group
    HWND up_down = nullptr;          // spin edits
    std::vector<HWND> radios;        // radio groups
    std::vector<std::string> shown_items;  // list boxes: what the control holds now
  };
  Item& item(const std::string& name);
  void pump();

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void command(HWND source, int code, int id);
  void run_script();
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
  std::exception_ptr script_failure_;
};

class WindowDriver final : public DialogDriver {
 public:
  explicit WindowDriver(DialogView& view) : view_(view) {}

  DialogModel& model() override { return view_.model(); }

  void type(const std::string& name, const std::string& text) override {
    DialogView::Item& item = reachable(name);
    ControlKind kind = item.control->kind();
    if (kind != ControlKind::Edit && kind != ControlKind::SpinEdit) throw std::logic_error("cannot type into " + name);
    SetFocus(item.window);
    SetWindowTextA(item.window, text.c_str());
    view_.pump();
  }

  void leave(const std::string& name) override {
    DialogView::Item& item = reachable(name);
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
    if (index < 0 || index >= static_cast<int>(item.control->items().size()))
      throw std::logic_error("no item " + std::to_string(index) + " to choose in " + name);
    if (item.control->kind() == ControlKind::RadioGroup) {
      SendMessageA(item.radios.at(static_cast<std::size_t>(index)), BM_CLICK, 0, 0);
    } else if (item.control->kind() == ControlKind::ListBox) {
      // A click on the item, as the mouse makes it.
      SendMessageA(item.window, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
      RECT rect{};
      SendMessageA(item.window, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect));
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
    SendMessageA(view_.window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    view_.pump();
  }

  ShownControl shown(const std::string& name) override {
    DialogView::Item& item = view_.item(name);
    ShownControl shown;
    shown.text = window_text(item.window);
    shown.enabled = IsWindowEnabled(item.window) != FALSE;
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

  bool save_image(const std::string& png_path) override {
    HWND window = view_.window();
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
    view_.pump();
    return save_window_image(window, png_path);
  }

 private:
  DialogView::Item& reachable(const std::string& name) {
    DialogView::Item& item = view_.item(name);
    detail::require_usable(*item.control);
    return item;
  }

  // Posted as the keyboard would, so the dialog's own key handling decides what the key does.
  void press_key(WPARAM key) {
    HWND target = GetFocus();
    if (!target || (target != view_.window() && !IsChild(view_.window(), target))) target = view_.window();
    PostMessageA(target, WM_KEYDOWN, key, 1);
    PostMessageA(target, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
    view_.pump();
  }

  DialogView& view_;
};

void register_window_class(WNDPROC procedure) {
  static bool registered = false;
  if (registered) return;
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kWindowClass;
  if (!RegisterClassExA(&window_class)) throw std::runtime_error("cannot register the dialog window class");
  registered = true;
}

DialogView::DialogView(DialogModel& model, HWND owner) : model_(model), owner_(owner) {
  register_window_class(window_procedure);
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  const DWORD ex_style = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  RECT frame{0, 0, model.client_width(), model.client_height()};
  AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  int width = frame.right - frame.left, height = frame.bottom - frame.top;
  RECT work{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  int left = work.left + std::max(0L, (work.right - work.left - width) / 2);
  int top = work.top + std::max(0L, (work.bottom - work.top - height) / 2);
  window_ = CreateWindowExA(ex_style, kWindowClass, model.caption().c_str(), style, left, top, width, height, owner,
                            nullptr, GetModuleHandleA(nullptr), this);
  if (!window_) throw std::runtime_error("cannot create the dialog window: " + model.caption());
  font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  pushing_ = true;
  create_controls();
  push_all();
  pushing_ = false;
  model_.set_observer([this](const Control* changed) {
    if (!changed) {
      set_window_text(window_, model_.caption());
    } else if (changed->kind() == ControlKind::GroupBox) {
      push_all();  // what sits in the group follows its state
    } else if (Item* item = find(changed)) {
      push(*item);
    }
  });
}

DialogView::~DialogView() {
  model_.set_observer(nullptr);
  if (owner_) EnableWindow(owner_, TRUE);
  if (window_) {
    SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

POINT DialogView::origin(const Control& control) const {
  POINT at{control.bounds().left, control.bounds().top};
  for (const Control* group = control.parent(); group; group = group->parent()) {
    at.x += group->bounds().left;
    at.y += group->bounds().top;
  }
  return at;
}

HWND DialogView::create(const Item& item, const char* window_class, const std::string& text, DWORD style,
                        DWORD ex_style, int left, int top, int width, int height) {
  HWND control = CreateWindowExA(ex_style, window_class, text.c_str(), WS_CHILD | WS_VISIBLE | style, left, top, width,
                                 height, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(next_id_++)),
                                 GetModuleHandleA(nullptr), nullptr);
  if (!control) throw std::runtime_error("cannot create control " + item.control->name());
  SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  return control;
}

void DialogView::create_controls() {
  HWND previous = HWND_TOP;
  auto keep_order = [&previous](HWND control) {
    // Tab order is window order: every control after the one before it.
    SetWindowPos(control, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    previous = control;
  };
  std::vector<HWND> frames;
  for (const auto& owned : model_.controls()) {
    Control& control = *owned;
    Item item;
    item.control = &control;
    POINT at = origin(control);
    const Bounds& size = control.bounds();
    switch (control.kind()) {
      case ControlKind::Label:
        item.window = create(item, "STATIC", control.caption(), SS_LEFTNOWORDWRAP | WS_GROUP, 0, at.x, at.y,
                             size.width, size.height);
        break;
      case ControlKind::Edit:
        item.window = create(item, "EDIT", control.text(), ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, WS_EX_CLIENTEDGE,
                             at.x, at.y, size.width, size.height);
        break;
      case ControlKind::SpinEdit:
        item.window = create(item, "EDIT", control.text(), ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, WS_EX_CLIENTEDGE,
                             at.x, at.y, size.width, size.height);
        item.up_down = create(item, UPDOWN_CLASSA, "",
                              UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0, 0, 0, 0, 0);
        SendMessageA(item.up_down, UDM_SETBUDDY, reinterpret_cast<WPARAM>(item.window), 0);
        SendMessageA(item.up_down, UDM_SETRANGE32, static_cast<WPARAM>(control.min_value()),
                     static_cast<LPARAM>(control.max_value()));
        break;
      case ControlKind::CheckBox:
        item.window = create(item, "BUTTON", control.caption(), BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 0, at.x,
                             at.y, size.width, size.height);
        break;
      case ControlKind::Button:
        item.window = create(item, "BUTTON", control.caption(),
                             (control.is_default() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP | WS_GROUP, 0,
                             at.x, at.y, size.width, size.height);
        break;
      case ControlKind::GroupBox:
        item.window = create(item, "BUTTON", control.caption(), BS_GROUPBOX | WS_GROUP | WS_CLIPSIBLINGS, 0, at.x,
                             at.y, size.width, size.height);
        frames.push_back(item.window);
        break;
      case ControlKind::ListBox:
        item.window = create(item, "LISTBOX", "",
                             LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP | WS_GROUP,
                             WS_EX_CLIENTEDGE, at.x, at.y, size.width, size.height);
        break;
      case ControlKind::RadioGroup: {
        item.window = create(item, "BUTTON", control.caption(), BS_GROUPBOX | WS_GROUP | WS_CLIPSIBLINGS, 0, at.x,
                             at.y, size.width, size.height);
        frames.push_back(item.window);
        const int count = static_cast<int>(control.items().size());
        const int columns = control.columns();
        const int rows = std::max(1, (count + columns - 1) / columns);
        const int column_width = (size.width - 16) / columns;
        const int row_height = std::max(16, (size.height - 20) / rows);
        for (int i = 0; i < count; ++i) {
          int column = i / rows, row = i % rows;
          DWORD style = BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0);
          item.radios.push_back(create(item, "BUTTON", control.items()[static_cast<std::size_t>(i)], style, 0,
                                       at.x + 8 + column * column_width, at.y + 16 + row * row_height,
                                       column_width, 17));
        }
        break;
      }
      case ControlKind::Panel:
        item.window = create(item, "BUTTON", control.caption(), BS_OWNERDRAW, 0, at.x, at.y, size.width, size.height);
        break;
    }
    if (!frames.empty() && frames.back() == item.window) {
      // Frames lie under everything, so what sits on their edge is drawn over them.
    } else {
      keep_order(item.window);
      if (item.up_down) keep_order(item.up_down);
      for (HWND radio : item.radios) keep_order(radio);
    }
    items_.push_back(std::move(item));
  }
  // The outermost frame lowest, so a group inside another is not hidden by it.
  for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame)
    SetWindowPos(*frame, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

DialogView::Item& DialogView::item(const std::string& name) {
  Control* control = &model_.control(name);
  return *find(control);
}

DialogView::Item* DialogView::find(HWND window) {
  for (Item& item : items_) {
    if (item.window == window || item.up_down == window) return &item;
    if (std::find(item.radios.begin(), item.radios.end(), window) != item.radios.end()) return &item;
  }
  return nullptr;
}

DialogView::Item* DialogView::find(const Control* control) {
  for (Item& item : items_)
    if (item.control == control) return &item;
  return nullptr;
}

void DialogView::push_all() {
  for (Item& item : items_) push(item);
}

void DialogView::push(Item& item) {
  const Control& control = *item.control;
  const bool was_pushing = pushing_;
  pushing_ = true;
  switch (control.kind()) {
    case ControlKind::Edit:
    case ControlKind::SpinEdit: {
      set_window_text(item.window, control.text());
      const WPARAM mask = control.masked() ? kPasswordChar : 0;
      if (static_cast<WPARAM>(SendMessageA(item.window, EM_GETPASSWORDCHAR, 0, 0)) != mask) {
        SendMessageA(item.window, EM_SETPASSWORDCHAR, mask, 0);
        InvalidateRect(item.window, nullptr, TRUE);
      }
      if (item.up_down)
        SendMessageA(item.up_down, UDM_SETRANGE32, static_cast<WPARAM>(control.min_value()),
                     static_cast<LPARAM>(control.max_value()));
      break;
    }
    case ControlKind::CheckBox:
      set_window_text(item.window, control.caption());
      SendMessageA(item.window, BM_SETCHECK, control.checked() ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    case ControlKind::ListBox:
      if (item.shown_items != control.items()) {
        SendMessageA(item.window, LB_RESETCONTENT, 0, 0);
        for (const std::string& text : control.items())
          SendMessageA(item.window, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        item.shown_items = control.items();
      }
      if (SendMessageA(item.window, LB_GETCURSEL, 0, 0) != control.selected())
        SendMessageA(item.window, LB_SETCURSEL, static_cast<WPARAM>(control.selected()), 0);
      break;
    case ControlKind::RadioGroup:
      set_window_text(item.window, control.caption());
      for (std::size_t i = 0; i < item.radios.size(); ++i) {
        if (i < control.items().size()) set_window_text(item.radios[i], control.items()[i]);
        bool on = static_cast<int>(i) == control.selected();
        SendMessageA(item.radios[i], BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
      }
      break;
    case ControlKind::Panel:
      set_window_text(item.window, control.caption());
      InvalidateRect(item.window, nullptr, TRUE);
      break;
    default:
      set_window_text(item.window, control.caption());
      InvalidateRect(item.window, nullptr, TRUE);
      break;
  }
  bool visible = true;
  for (const Control* at = &control; at; at = at->parent()) visible = visible && at->visible();
  const BOOL enabled = control.shown_enabled() ? TRUE : FALSE;
  std::vector<HWND> windows{item.window};
  if (item.up_down) windows.push_back(item.up_down);
  windows.insert(windows.end(), item.radios.begin(), item.radios.end());
  for (HWND window : windows) {
    if ((IsWindowEnabled(window) != FALSE) != (enabled != FALSE)) EnableWindow(window, enabled);
    if ((IsWindowVisible(window) != FALSE) != visible) ShowWindow(window, visible ? SW_SHOWNA : SW_HIDE);
  }
  pushing_ = was_pushing;
}

void DialogView::draw_swatch(const DRAWITEMSTRUCT& draw) {
  Item* item = find(draw.hwndItem);
  if (!item) return;
  const Control& control = *item->control;
  RECT rect = draw.rcItem;
  HBRUSH fill = CreateSolidBrush(control.background());
  FillRect(draw.hDC, &rect, fill);
  DeleteObject(fill);
  DrawEdge(draw.hDC, &rect, (draw.itemState & ODS_SELECTED) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  SetBkMode(draw.hDC, TRANSPARENT);
  SetTextColor(draw.hDC, control.caption_colour().value_or(0));
  HGDIOBJ previous = SelectObject(draw.hDC, font_);
  DrawTextA(draw.hDC, control.caption().c_str(), -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(draw.hDC, previous);
}

LRESULT CALLBACK DialogView::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* view = reinterpret_cast<DialogView*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!view || !view->window_) return DefWindowProcA(window, message, wparam, lparam);
  try {
    return view->handle(message, wparam, lparam);
  } catch (const std::exception& error) {
    // As the class library does with what leaves a handler: the user sees it, the dialog goes on.
    error_box(error.what(), view->model_.caption(), window);
  } catch (...) {
    error_box("unknown error", view->model_.caption(), window);
  }
  return 0;
}

LRESULT DialogView::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      if (lparam) {
        command(reinterpret_cast<HWND>(lparam), HIWORD(wparam), LOWORD(wparam));
      } else if (LOWORD(wparam) == IDOK) {
        detail::press_enter(model_);
      } else if (LOWORD(wparam) == IDCANCEL) {
        detail::press_escape(model_);
      }
      return 0;
    case WM_CLOSE:
      model_.close(kModalCancel);
      return 0;
    case WM_DRAWITEM:
      draw_swatch(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      return TRUE;
    case WM_CTLCOLORSTATIC: {
      Item* item = find(reinterpret_cast<HWND>(lparam));
      if (item && item->control->kind() == ControlKind::Label && item->control->caption_colour() &&
          item->control->shown_enabled()) {
        HDC dc = reinterpret_cast<HDC>(wparam);
        SetTextColor(dc, *item->control->caption_colour());
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      }
      break;
    }
    case WM_SETCURSOR:
      if (cursor_is_busy) {
        SetCursor(LoadCursorA(nullptr, IDC_WAIT));
        return TRUE;
      }
      if (LOWORD(lparam) == HTCLIENT) {
        Item* item = find(reinterpret_cast<HWND>(wparam));
        if (item && item->control->hand_cursor()) {
          SetCursor(LoadCursorA(nullptr, IDC_HAND));
          return TRUE;
        }
      }
      break;
    case kRunScript:
      run_script();
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window_, message, wparam, lparam);
}

void DialogView::command(HWND source, int code, int) {
  if (pushing_) return;
  Item* item = find(source);
  if (!item) return;
  Control& control = *item->control;
  switch (control.kind()) {
    case ControlKind::Edit:
    case ControlKind::SpinEdit:
      if (code == EN_CHANGE && source == item->window) {
        control.type(window_text(item->window));
      } else if (code == EN_KILLFOCUS) {
        control.leave();
      }
      break;
    case ControlKind::CheckBox:
      if (code == BN_CLICKED) control.set_checked(SendMessageA(source, BM_GETCHECK, 0, 0) == BST_CHECKED);
      break;
    case ControlKind::Button:
    case ControlKind::Panel:
      if (code == BN_CLICKED) control.click();
      break;
    case ControlKind::RadioGroup:
      if (code == BN_CLICKED) {
        auto at = std::find(item->radios.begin(), item->radios.end(), source);
        int index = static_cast<int>(at - item->radios.begin());
        if (at != item->radios.end() && index != control.selected()) control.choose(index);
      }
      break;
    case ControlKind::ListBox:
      if (code == LBN_SELCHANGE) control.choose(static_cast<int>(SendMessageA(source, LB_GETCURSEL, 0, 0)));
      break;
    default:
      break;
  }
}

void DialogView::run_script() {
  DialogScript script = detail::current_dialog_script();
  if (script) {
    WindowDriver driver(*this);
    try {
      script(driver);
    } catch (...) {
      script_failure_ = std::current_exception();
    }
  }
  model_.close(kModalCancel);  // a script that left the dialog open: the close box
}

bool DialogView::dispatch_dialog_message(MSG& message) {
  if (message.message == WM_QUIT) return false;
  if (!IsDialogMessageA(window_, &message)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return true;
}

void DialogView::pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (!dispatch_dialog_message(message)) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
  }
}

void DialogView::run() {
  if (owner_) EnableWindow(owner_, FALSE);
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
  UpdateWindow(window_);
  for (const Item& item : items_)
    if (item.control->kind() != ControlKind::Label && item.control->kind() != ControlKind::GroupBox &&
        item.control->usable()) {
      SetFocus(item.window);
      break;
    }
  if (detail::current_dialog_script() || closes_at_once()) PostMessageA(window_, kRunScript, 0, 0);
  MSG message;
  while (model_.showing()) {
    BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got <= 0) {
      // The program is quitting: the loop around this one must see the quit too.
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      model_.close(kModalCancel);
      break;
    }
    dispatch_dialog_message(message);
  }
  if (owner_) {
    EnableWindow(owner_, TRUE);
    SetActiveWindow(owner_);
  }
  if (script_failure_) std::rethrow_exception(script_failure_);
}

HWND owning_window(WindowHandle owner) {
  if (owner) return static_cast<HWND>(owner);
  // Like the class library: a dialog shown from another one is modal over it.
  HWND active = GetActiveWindow();
  return active && IsWindowEnabled(active) ? active : nullptr;
}

int CALLBACK browse_started(HWND window, UINT message, LPARAM, LPARAM start) {
  if (message == BFFM_INITIALIZED && start) SendMessageA(window, BFFM_SETSELECTIONA, TRUE, start);
  return 0;
}

std::optional<std::string> pick_folder(const std::string& caption, const std::string& start_folder) {
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::string start = start_folder;
  if (start.size() > 3 && start.back() == '\\') start.pop_back();
  BROWSEINFOA browse{};
  browse.hwndOwner = GetActiveWindow();
  browse.lpszTitle = caption.c_str();
  browse.ulFlags = BIF_RETURNONLYFSDIRS;
  browse.lpfn = browse_started;
  browse.lParam = reinterpret_cast<LPARAM>(start.c_str());
  std::optional<std::string> chosen;
  if (LPITEMIDLIST list = SHBrowseForFolderA(&browse)) {
    char path[MAX_PATH] = {};
    if (SHGetPathFromIDListA(list, path)) chosen = std::string(path);
    CoTaskMemFree(list);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return chosen;
}

std::optional<ColourValue> pick_colour(ColourValue initial) {
  static COLORREF custom_colours[16] = {};
  CHOOSECOLORA choose{};
  choose.lStructSize = sizeof(choose);
  choose.hwndOwner = GetActiveWindow();
  choose.rgbResult = initial & 0x00FFFFFF;
  choose.lpCustColors = custom_colours;
  choose.Flags = CC_FULLOPEN | CC_RGBINIT | CC_ANYCOLOR;
  if (!ChooseColorA(&choose)) return std::nullopt;
  return static_cast<ColourValue>(choose.rgbResult & 0x00FFFFFF);
}

}  // namespace

int show_modal(DialogModel& model, WindowHandle owner) {
  HWND owning = owning_window(owner);
  model.open();
  try {
    DialogView view(model, owning);
    view.run();
  } catch (...) {
    model.close(kModalCancel);
    throw;
  }
  return model.result();
}

DialogServices system_dialog_services() {
  DialogServices services;
  services.pick_folder = pick_folder;
  services.pick_colour = pick_colour;
  services.cursor_busy = [] { return cursor_is_busy; };
  services.set_cursor_busy = [](bool busy) {
    cursor_is_busy = busy;
    SetCursor(LoadCursorA(nullptr, busy ? IDC_WAIT : IDC_ARROW));
  };
  services.message_box = [](const std::string& text, const std::string& caption, unsigned type) {
    return message_box(text, caption, type, GetActiveWindow());
  };
  return services;
}

}  // namespace tarvel::platform
