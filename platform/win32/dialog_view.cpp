/*
 * Shows a DialogModel as a real Win32 window. DialogView creates one native control per model
 * control, or several for spin edits and radio groups, pushes the model's state into them and
 * turns their notifications back into model calls. The observer set at the end of the constructor
 * pushes each changed control, and pushing_ is raised around pushes so the notifications they
 * cause are not fed back. run shows the window modally over its owner and pumps messages until the
 * model stops showing. show_modal wraps construction and run and closes the model with
 * kModalCancel on every failure.
 */
#include "dialog_view.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "backend/native_errors.h"
#include "dialog_views.h"
#include "system_pickers.h"
#include "tarvel/platform/message_box.h"
#include "tarvel/platform/test_switches.h"
#include "test_seams.h"

namespace tarvel::platform::detail {
namespace {

constexpr char kWindowClass[] = "TarvelDialog";
// A private message that run posts so the seam starts only once the message loop is running; it is
// numbered in the WM_APP range so it cannot clash with a system message.
constexpr UINT kRunSeam = WM_APP + 1;
constexpr char kPasswordChar = '*';
// Example: a widest entry 200 pixels wide gives a horizontal extent of 206.
constexpr int kEntryMargins = 6;  // a list box entry's text begins a few pixels inside its row

void error_box(const std::string& text, const std::string& caption, HWND owner) {
  message_box(text, caption, kMbOk | kMbIconError, owner);
}

// Automated runs of a whole program (the stand-in player under Wine) have no person to close a dialog.
bool closes_at_once() {
  // Only the exact value "close" counts; an unset variable or any other value leaves the dialog to
  // the user.
  const char* setting = std::getenv(kDialogSwitch);
  return setting && std::string(setting) == "close";
}

// Only the first call registers, and its procedure is the one the class keeps; the up-down class
// is initialised first so spin edits can be created, and a failed registration throws with the
// native error.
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
  // By Win32 convention a system colour index plus one stands for that colour's brush.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kWindowClass;
  if (!RegisterClassExA(&window_class))
    throw std::system_error(last_native_error(), "cannot register the dialog window class");
  registered = true;
}

HWND owning_window(WindowHandle owner) {
  if (owner) return static_cast<HWND>(owner);
  // Like the class library: a dialog shown from another one is modal over it.
  HWND active = GetActiveWindow();
  // A disabled active window is not used as the owner.
  return active && IsWindowEnabled(active) ? active : nullptr;
}

}  // namespace

std::string window_text(HWND window) {
  int length = GetWindowTextLengthA(window);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  // The buffer has room for the terminating null, and the string is cut to the count actually
  // copied, which may be shorter than the length first reported.
  text.resize(static_cast<std::size_t>(GetWindowTextA(window, text.data(), length + 1)));
  return text;
}

void set_window_text(HWND window, const std::string& text) {
  // Setting only when the text differs keeps an unchanged push from raising EN_CHANGE or
  // repainting.
  if (window_text(window) != text) SetWindowTextA(window, text.c_str());
}

int text_width(HWND window, std::string text, bool caption) {
  if (caption) {
    const std::size_t mark = text.find('&');
    // Only the first '&' is dropped, since the mnemonic marker is not drawn: "&Open" is measured
    // as "Open".
    if (mark != std::string::npos) text.erase(mark, 1);
  }
  if (text.empty()) return 0;
  HDC dc = GetDC(window);
  // The control's own font is selected so the width matches what the control draws; the previous
  // object is put back before the DC is released.
  HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(window, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &size);
  SelectObject(dc, previous);
  ReleaseDC(window, dc);
  return size.cx;
}

DialogView::DialogView(DialogModel& model, HWND owner) : model_(model), owner_(owner) {
  register_window_class(window_procedure);
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  const DWORD ex_style = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  // The window's outer size comes from the model's client size, enlarged by the caption and frame
  // that the style adds.
  RECT frame{0, 0, model.client_width(), model.client_height()};
  AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  int width = frame.right - frame.left, height = frame.bottom - frame.top;
  RECT work{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  // The window is centred in the work area but never starts left of or above it: in a 1920-pixel
  // work area a 400-pixel window starts at 760, and a 2000-pixel one at 0.
  int left = work.left + std::max(0L, (work.right - work.left - width) / 2);
  int top = work.top + std::max(0L, (work.bottom - work.top - height) / 2);
  // Passing this lets window_procedure store the view on WM_NCCREATE, before any other message
  // needs it.
  window_ = CreateWindowExA(ex_style, kWindowClass, model.caption().c_str(), style, left, top, width, height, owner,
                            nullptr, GetModuleHandleA(nullptr), this);
  if (!window_) throw std::system_error(last_native_error(), "cannot create the dialog window: " + model.caption());
  // font_ must be set before create_controls, because create gives each control this font.
  font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  // Creating controls with their initial text raises notifications; with pushing_ raised, command
  // ignores them until the first full push is done.
  pushing_ = true;
  try {
    create_controls();
  } catch (...) {
    // The destructor does not run for an object whose constructor failed.
    DestroyWindow(window_);
    throw;
  }
  push_all();
  pushing_ = false;
  // A null control means the dialog's caption changed.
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
  // The observer goes first, so a model change made after this point cannot reach a view that is
  // being destroyed.
  model_.set_observer(nullptr);
  // The owner is re-enabled here as well, for a view destroyed before run finished.
  if (owner_) EnableWindow(owner_, TRUE);
  if (window_) {
    // Clearing the stored pointer before DestroyWindow sends the destruction messages to
    // DefWindowProcA instead of this half-destroyed view.
    SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

// Bounds are relative to the enclosing group, so the offsets of every group up the chain are
// added: a control at (10,20) in a group at (100,50) lands at (110,70).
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
  // Each child gets the next id from next_id_ as its control id.
  HWND control = CreateWindowExA(ex_style, window_class, text.c_str(), WS_CHILD | WS_VISIBLE | style, left, top, width,
                                 height, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(next_id_++)),
                                 GetModuleHandleA(nullptr), nullptr);
  if (!control) throw std::system_error(last_native_error(), "cannot create control " + item.control->name());
  // FALSE skips the redraw, since the control has not been painted yet.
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
  // Frames of group boxes and radio groups are kept aside so they can be sent below every other
  // control at the end.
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
        // The up-down is created with no size; UDM_SETBUDDY with UDS_ALIGNRIGHT places it on the
        // edit's right edge, and UDS_SETBUDDYINT makes it write its value into the edit as text.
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
                             LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | WS_GROUP,
                             WS_EX_CLIENTEDGE, at.x, at.y, size.width, size.height);
        break;
      case ControlKind::RadioGroup: {
        item.window = create(item, "BUTTON", control.caption(), BS_GROUPBOX | WS_GROUP | WS_CLIPSIBLINGS, 0, at.x,
                             at.y, size.width, size.height);
        frames.push_back(item.window);
        const int count = static_cast<int>(control.items().size());
        const int columns = control.columns();
        // Radios fill column by column: 5 items in 2 columns with a width of 216 and a height of
        // 80 give 3 rows, columns 100 wide and rows 20 high, so item 3 sits in column 1, row 0, at
        // x+108, y+16.
        const int rows = std::max(1, (count + columns - 1) / columns);
        const int column_width = (size.width - 16) / columns;
        const int row_height = std::max(16, (size.height - 20) / rows);
        for (int i = 0; i < count; ++i) {
          int column = i / rows, row = i % rows;
          // Only the first radio starts a group and takes a tab stop, so the set is one tab stop
          // and the arrow keys move between its radios.
          DWORD style = BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0);
          item.radios.push_back(create(item, "BUTTON", control.items()[static_cast<std::size_t>(i)], style, 0,
                                       at.x + 8 + column * column_width, at.y + 16 + row * row_height,
                                       column_width, 17));
        }
        break;
      }
      case ControlKind::Panel:
        // A Panel is an owner-drawn button, painted by draw_swatch on WM_DRAWITEM.
        item.window = create(item, "BUTTON", control.caption(), BS_OWNERDRAW, 0, at.x, at.y, size.width, size.height);
        break;
    }
    // Frames stay out of the tab chain here; their z-order is set after the loop.
    if (!frames.empty() && frames.back() == item.window) {
      // Frames lie under everything, so what sits on their edge is drawn over them.
    } else {
      keep_order(item.window);
      if (item.up_down) keep_order(item.up_down);
      for (HWND radio : item.radios) keep_order(radio);
    }
    // items_ ends up in the same order as model_.controls(), the order that run searches for the
    // first focusable control.
    items_.push_back(std::move(item));
  }
  // The outermost frame lowest, so a group inside another is not hidden by it.
  for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame)
    SetWindowPos(*frame, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Looks up the model's control by name, then its Item by that control's address.
DialogView::Item& DialogView::item(const std::string& name) {
  Control* control = &model_.control(name);
  return *find(control);
}

// Matching the up-down and every radio too lets a notification from any piece reach the one item
// that owns it.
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
  // The earlier state is restored at the end, so a push nested inside another push, for example
  // through the observer, leaves pushing_ raised for the outer one.
  const bool was_pushing = pushing_;
  pushing_ = true;
  switch (control.kind()) {
    case ControlKind::Edit:
    case ControlKind::SpinEdit: {
      set_window_text(item.window, control.text());
      const WPARAM mask = control.masked() ? kPasswordChar : 0;
      // The password character changes only when the masking differs, and the control is
      // invalidated because changing it does not repaint the text by itself.
      if (static_cast<WPARAM>(SendMessageA(item.window, EM_GETPASSWORDCHAR, 0, 0)) != mask) {
        SendMessageA(item.window, EM_SETPASSWORDCHAR, mask, 0);
        InvalidateRect(item.window, nullptr, TRUE);
      }
      // The range is sent again on each push because the model's minimum and maximum may have
      // changed.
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
      // The list is rebuilt only when the items differ from the copy last shown, so an unchanged
      // push keeps the scroll position.
      if (item.shown_items != control.items()) {
        SendMessageA(item.window, LB_RESETCONTENT, 0, 0);
        int widest = 0;
        for (const std::string& text : control.items()) {
          SendMessageA(item.window, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
          widest = std::max(widest, text_width(item.window, text, false));
        }
        // An entry wider than the box (a long user name) can be scrolled to whole; the bar shows only
        // while one is. The margins that the box draws an entry in come on top of the text.
        SendMessageA(item.window, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest ? widest + kEntryMargins : 0), 0);
        item.shown_items = control.items();
      }
      // LB_GETCURSEL gives -1 when nothing is selected, and sending -1 as the selection clears it,
      // so a model selection of -1 is shown as no selection.
      if (SendMessageA(item.window, LB_GETCURSEL, 0, 0) != control.selected())
        SendMessageA(item.window, LB_SETCURSEL, static_cast<WPARAM>(control.selected()), 0);
      break;
    case ControlKind::RadioGroup:
      set_window_text(item.window, control.caption());
      for (std::size_t i = 0; i < item.radios.size(); ++i) {
        // Radios were created once, so only texts with a radio to show them are pushed, and a
        // selection of -1 leaves every radio unchecked.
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
  // A control shows only if it and every group around it is visible.
  for (const Control* at = &control; at; at = at->parent()) visible = visible && at->visible();
  const BOOL enabled = control.shown_enabled() ? TRUE : FALSE;
  std::vector<HWND> windows{item.window};
  if (item.up_down) windows.push_back(item.up_down);
  windows.insert(windows.end(), item.radios.begin(), item.radios.end());
  for (HWND window : windows) {
    if ((IsWindowEnabled(window) != FALSE) != (enabled != FALSE)) EnableWindow(window, enabled);
    // SW_SHOWNA shows the control without activating it; both states change only when they differ
    // from what is shown.
    if ((IsWindowVisible(window) != FALSE) != visible) ShowWindow(window, visible ? SW_SHOWNA : SW_HIDE);
  }
  pushing_ = was_pushing;
}

void DialogView::draw_swatch(const DRAWITEMSTRUCT& draw) {
  Item* item = find(draw.hwndItem);
  if (!item) return;
  const Control& control = *item->control;
  RECT rect = draw.rcItem;
  // A new brush is made and deleted on each paint; the edge looks sunken while the panel is
  // pressed.
  HBRUSH fill = CreateSolidBrush(control.background());
  FillRect(draw.hDC, &rect, fill);
  DeleteObject(fill);
  DrawEdge(draw.hDC, &rect, (draw.itemState & ODS_SELECTED) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  SetBkMode(draw.hDC, TRANSPARENT);
  // With no caption colour the text is drawn black, and DT_NOPREFIX draws any '&' as it stands.
  SetTextColor(draw.hDC, control.caption_colour().value_or(0));
  HGDIOBJ previous = SelectObject(draw.hDC, font_);
  DrawTextA(draw.hDC, control.caption().c_str(), -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(draw.hDC, previous);
}

LRESULT CALLBACK DialogView::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_NCCREATE is the first message that carries the create parameters, so the view pointer is
  // stored before anything else needs it.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* view = reinterpret_cast<DialogView*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  // While CreateWindowExA runs, window_ is still null, so messages during creation and after the
  // destructor cleared the pointer get default handling.
  if (!view || !view->window_) return DefWindowProcA(window, message, wparam, lparam);
  try {
    return view->handle(message, wparam, lparam);
  } catch (const std::exception& error) {
    // As the class library does with what leaves a handler: the user sees it, the dialog goes on.
    error_box(error.what(), view->model_.caption(), window);
  } catch (...) {
    error_box("unknown error", view->model_.caption(), window);
  }
  // After the error is shown, the message counts as handled with 0.
  return 0;
}

LRESULT DialogView::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      // A control's notification carries its window in lparam, its notification code in the high
      // word and its id in the low word; without lparam, IDOK and IDCANCEL come from
      // IsDialogMessageA for Enter and Escape.
      if (lparam) {
        command(reinterpret_cast<HWND>(lparam), HIWORD(wparam), LOWORD(wparam));
      } else if (LOWORD(wparam) == IDOK) {
        press_enter(model_);
      } else if (LOWORD(wparam) == IDCANCEL) {
        press_escape(model_);
      }
      return 0;
    case WM_CLOSE:
      // Closing only cancels the model, which ends run's loop; the window itself is destroyed by
      // the destructor.
      model_.close(kModalCancel);
      return 0;
    case WM_DRAWITEM:
      draw_swatch(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      // TRUE tells the system the item has been drawn.
      return TRUE;
    case WM_CTLCOLORSTATIC: {
      Item* item = find(reinterpret_cast<HWND>(lparam));
      // Only enabled labels that have a caption colour are coloured, so a disabled label keeps the
      // system's look; the returned brush paints the label's background in the button face colour.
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
      // The wait cursor covers the whole dialog; the hand cursor is shown only over the client
      // area of a control that asks for it, the control under the cursor coming in wparam.
      if (cursor_busy()) {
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
    case kRunSeam:
      run_seam();
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window_, message, wparam, lparam);
}

void DialogView::command(HWND source, int code, int) {
  // Notifications raised by the view's own pushes must not travel back into the model.
  if (pushing_) return;
  Item* item = find(source);
  if (!item) return;
  Control& control = *item->control;
  switch (control.kind()) {
    case ControlKind::Edit:
    case ControlKind::SpinEdit:
      // The up-down writes into its edit, so its changes also arrive as EN_CHANGE from the edit
      // itself.
      if (code == EN_CHANGE && source == item->window) {
        control.type(window_text(item->window));
      } else if (code == EN_KILLFOCUS) {
        control.leave();
      }
      break;
    case ControlKind::CheckBox:
      // The auto check box has already toggled itself, so its new state is read back and passed to
      // the model.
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
        // Clicking the radio that is already selected does not call choose again.
        if (at != item->radios.end() && index != control.selected()) control.choose(index);
      }
      break;
    case ControlKind::ListBox:
      // The list box's new selection, -1 when there is none, is passed to the model.
      if (code == LBN_SELCHANGE) control.choose(static_cast<int>(SendMessageA(source, LB_GETCURSEL, 0, 0)));
      break;
    default:
      break;
  }
}

void DialogView::run_seam() {
  if (const ShownDialogSeam seam = shown_dialog_seam()) {
    try {
      seam(model_, this);
    } catch (...) {
      // The failure is kept and rethrown by run after the loop, so it never passes back through
      // the window procedure.
      seam_failure_ = std::current_exception();
    }
  }
  model_.close(kModalCancel);  // left open: the close box
}

bool DialogView::dispatch_dialog_message(MSG& message) {
  if (message.message == WM_QUIT) return false;
  // IsDialogMessageA handles Tab, the arrow keys, Enter and Escape; every other message is
  // translated and dispatched as usual.
  if (!IsDialogMessageA(window_, &message)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return true;
}

void DialogView::pump() {
  MSG message;
  // Drains the queued messages without waiting; on WM_QUIT the quit is posted again so a loop
  // further out still sees it.
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (!dispatch_dialog_message(message)) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
  }
}

void DialogView::run() {
  // Disabling the owner makes the dialog modal over it.
  if (owner_) EnableWindow(owner_, FALSE);
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
  UpdateWindow(window_);
  // Focus goes to the first usable control in creation order that is neither a label nor a group
  // box.
  for (const Item& item : items_)
    if (item.control->kind() != ControlKind::Label && item.control->kind() != ControlKind::GroupBox &&
        item.control->usable()) {
      SetFocus(item.window);
      break;
    }
  // The seam, or the immediate close, runs from inside the loop below, once the window is shown.
  if (shown_dialog_seam() || closes_at_once()) PostMessageA(window_, kRunSeam, 0, 0);
  MSG message;
  while (model_.showing()) {
    BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got <= 0) {
      // The program is quitting: the loop around this one must see the quit too.
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      // A GetMessageA error (-1) also cancels the dialog, but posts no quit.
      model_.close(kModalCancel);
      break;
    }
    dispatch_dialog_message(message);
  }
  if (owner_) {
    // The owner is enabled again before being activated, so the activation returns to it rather
    // than to another window.
    EnableWindow(owner_, TRUE);
    SetActiveWindow(owner_);
  }
  if (seam_failure_) std::rethrow_exception(seam_failure_);
}

}  // namespace tarvel::platform::detail

namespace tarvel::platform {

int show_modal(DialogModel& model, std::error_code& error, WindowHandle owner) {
  error.clear();
  // An explicit owner wins; without one, the enabled active window, if any, owns the dialog.
  HWND owning = detail::owning_window(owner);
  model.open();
  std::optional<detail::DialogView> view;
  try {
    view.emplace(model, owning);
  } catch (const std::system_error& failure) {
    // No window to show it in: the dialog closes as by its close box.
    error = failure.code();
    // A system_error while building the view becomes the returned error code, and the result is
    // that of a cancelled model.
    model.close(kModalCancel);
    return model.result();
  } catch (...) {
    model.close(kModalCancel);
    throw;
  }
  try {
    view->run();
  } catch (...) {
    // Any failure in run, a rethrown seam failure among them, cancels the model before the
    // exception leaves.
    model.close(kModalCancel);
    throw;
  }
  return model.result();
}

}  // namespace tarvel::platform
