// The Win32 view of a form: a real pop-up window without a border, owned by the application window so
// it has no task-bar button of its own. The form paints the panel, the icon and the labels itself;
// each custom part is a child window that paints on a canvas over the part's device context.
#include <windows.h>

#include <exception>
#include <map>
#include <stdexcept>

#include "backend/form_view.h"
#include "procedure_exceptions.h"
#include "tarvel/platform/application.h"

namespace tarvel::platform {

namespace {

// The two window classes are registered once by register_classes before the first form window is
// made.
constexpr char kFormClass[] = "TarvelForm";
constexpr char kPartClass[] = "TarvelFormPart";

HFONT make_font(const std::string& name, int points, bool fixed_pitch) {
  HDC screen = GetDC(nullptr);
  // A negative height asks for the character height rather than the cell height. Points become
  // pixels by the screen's dots per inch: 10 points at 96 gives -MulDiv(10, 96, 72) = -13.
  const int height = -MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  return CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, (fixed_pitch ? FIXED_PITCH : DEFAULT_PITCH) | FF_DONTCARE,
                     name.c_str());
}

// The class library's canvas over a device context: objects made as asked, freed at the end.
class GdiCanvas final : public Canvas {
 public:
  // The canvas does not own the device context, only the pen, brush and font it makes.
  explicit GdiCanvas(HDC dc) : dc_(dc) {}
  ~GdiCanvas() override {
    // The stock objects are selected first so that none of the objects deleted below is still
    // selected into the context.
    SelectObject(dc_, GetStockObject(BLACK_PEN));
    SelectObject(dc_, GetStockObject(WHITE_BRUSH));
    SelectObject(dc_, GetStockObject(SYSTEM_FONT));
    if (pen_) DeleteObject(pen_);
    if (brush_) DeleteObject(brush_);
    if (font_) DeleteObject(font_);
  }

  void set_pen_colour(ColourValue colour) override {
    // The new pen is selected before the old one is deleted, so the deleted pen is never the one
    // in use.
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    SelectObject(dc_, pen);
    if (pen_) DeleteObject(pen_);
    pen_ = pen;
  }
  void set_brush_colour(ColourValue colour) override {
    HBRUSH brush = CreateSolidBrush(colour);
    SelectObject(dc_, brush);
    if (brush_) DeleteObject(brush_);
    brush_ = brush;
    // Kept as the background colour that text_out paints behind its text.
    brush_colour_ = colour;
  }
  void set_font(const std::string& name, int points, bool fixed_pitch) override {
    HFONT font = make_font(name, points, fixed_pitch);
    SelectObject(dc_, font);
    if (font_) DeleteObject(font_);
    font_ = font;
  }
  void rectangle(int left, int top, int right, int bottom) override { Rectangle(dc_, left, top, right, bottom); }
  void text_out(int x, int y, const std::string& text) override {
    SetBkMode(dc_, OPAQUE);
    SetBkColor(dc_, brush_colour_);
    TextOutA(dc_, x, y, text.c_str(), static_cast<int>(text.size()));
  }

 private:
  HDC dc_;
  HPEN pen_ = nullptr;
  HBRUSH brush_ = nullptr;
  HFONT font_ = nullptr;
  ColourValue brush_colour_ = kWhite;
};

// As the class library does with what leaves a handler: the user sees it, the program goes on.
template <class Action> void reporting(Action action) {
  try {
    action();
  } catch (const std::exception& error) {
    report_application_error(error.what());
  } catch (...) {
    report_application_error("Unknown error");
  }
}

class WindowFormView final : public FormView {
 public:
  explicit WindowFormView(Form& form) : form_(form) {
    register_classes();
    font_ = make_font(form.font_name(), form.font_points(), false);
    // this becomes the creation parameter, which form_procedure stores at WM_NCCREATE so that
    // later messages, even during creation, reach the view. With a pop-up window and no border,
    // the window size given equals the client size.
    window_ = CreateWindowExA(0, kFormClass, form.caption().c_str(), WS_POPUP | WS_CLIPCHILDREN, form.left(),
                              form.top(), form.client_width(), form.client_height(),
                              static_cast<HWND>(application_window()), nullptr, GetModuleHandleA(nullptr), this);
    if (!window_) throw std::runtime_error("cannot create the window of the form " + form.caption());
    for (const auto& part : form.parts()) {
      // Only custom parts get a child window; paint() draws every other part on the form itself.
      if (part->kind != FormPartKind::Custom) continue;
      const Bounds& at = part->bounds;
      HWND child = CreateWindowExA(0, kPartClass, part->name.c_str(), WS_CHILD | (part->visible ? WS_VISIBLE : 0),
                                   at.left, at.top, at.width, at.height, window_, nullptr, GetModuleHandleA(nullptr),
                                   part.get());
      // A part whose child could not be made is left out of the map; changed() then only
      // invalidates the form's region for it.
      if (child) children_[part.get()] = child;
    }
  }

  ~WindowFormView() override {
    // The pointer is cleared before destruction, so messages sent while the window goes away take
    // the default path instead of reaching a view that is being destroyed.
    SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
    DeleteObject(font_);
  }

  WindowHandle handle() const override { return window_; }

  void place() override {
    SetWindowPos(window_, nullptr, form_.left(), form_.top(), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void set_shown(bool shown) override { ShowWindow(window_, shown ? SW_SHOW : SW_HIDE); }

  void repaint() override {
    // RDW_UPDATENOW paints before returning, and RDW_ALLCHILDREN includes the custom parts'
    // windows.
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  }

  void changed(const FormPart& part, bool now) override {
    auto child = children_.find(&part);
    if (child != children_.end()) {
      const Bounds& at = part.bounds;
      SetWindowPos(child->second, nullptr, at.left, at.top, at.width, at.height,
                   SWP_NOZORDER | SWP_NOACTIVATE | (part.visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
      InvalidateRect(child->second, nullptr, TRUE);
      // now paints at once; otherwise the part waits for the next WM_PAINT.
      if (now) UpdateWindow(child->second);
      return;
    }
    // A label's new caption may be shorter than the old one: its whole row to the right edge is drawn anew.
    RECT rect{part.bounds.left, part.bounds.top, form_.client_width(),
              part.bounds.top + (part.bounds.height ? part.bounds.height : 16)};
    // A part with height 0 counts as 16 pixels: a label at top 40 repaints the rows from 40 to 56,
    // from its left to the form's right edge.
    InvalidateRect(window_, &rect, TRUE);
    if (now) UpdateWindow(window_);
  }

  void screen_size(int& width, int& height) const override {
    width = GetSystemMetrics(SM_CXSCREEN);
    height = GetSystemMetrics(SM_CYSCREEN);
  }

 private:
  static void register_classes() {
    // Set only after both classes are registered, so a failed registration is tried again by the
    // next view.
    static bool registered = false;
    if (registered) return;
    WNDCLASSEXA form_class{};
    form_class.cbSize = sizeof form_class;
    form_class.style = CS_DBLCLKS;
    form_class.lpfnWndProc = form_procedure;
    form_class.hInstance = GetModuleHandleA(nullptr);
    form_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // The system-colour brush form: the colour index plus one.
    form_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form_class.lpszClassName = kFormClass;
    WNDCLASSEXA part_class = form_class;
    part_class.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    part_class.lpfnWndProc = part_procedure;
    // Parts have no background brush, so only on_paint draws them. CS_HREDRAW and CS_VREDRAW
    // repaint the whole part when its size changes.
    part_class.hbrBackground = nullptr;
    part_class.lpszClassName = kPartClass;
    if (!RegisterClassExA(&form_class) || !RegisterClassExA(&part_class))
      throw std::runtime_error("cannot register the form window classes");
    registered = true;
  }

  static LRESULT CALLBACK form_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    // Null before WM_NCCREATE and after the destructor clears it; such messages take the default
    // path.
    auto* view = reinterpret_cast<WindowFormView*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!view) return DefWindowProcA(window, message, wparam, lparam);
    switch (message) {
      case WM_PAINT:
        return detail::guarded_procedure<LRESULT>(0, [&] { view->paint(); return 0; });
      case WM_LBUTTONDBLCLK:
        // The coordinates go through short so that negative client coordinates keep their sign.
        reporting([&] { view->double_click(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))); });
        return 0;
      case WM_CLOSE:
        // The default handling, which would destroy the window, is never run: the form decides,
        // and the window lasts until the view is destroyed.
        reporting([&] { view->form_.close(); });
        return 0;
      default:
        return DefWindowProcA(window, message, wparam, lparam);
    }
  }

  static LRESULT CALLBACK part_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* part = reinterpret_cast<FormPart*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (part && message == WM_PAINT) {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      {
        GdiCanvas canvas(dc);
        // Without on_paint, BeginPaint and EndPaint still validate the part, and nothing is drawn.
        if (part->on_paint) reporting([&] { part->on_paint(canvas); });
      }
      EndPaint(window, &paint);
      return 0;
    }
    // A double-click on a part without a handler takes the default path.
    if (part && message == WM_LBUTTONDBLCLK && part->on_double_click) {
      reporting([&] { part->on_double_click(); });
      return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
  }

  void paint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window_, &paint);
    // The previous font is selected back before EndPaint, so font_ is never left selected in the
    // context.
    HGDIOBJ previous_font = SelectObject(dc, font_);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    for (const auto& part : form_.parts()) {
      if (!part->visible) continue;
      const Bounds& at = part->bounds;
      RECT rect{at.left, at.top, at.left + at.width, at.top + at.height};
      switch (part->kind) {
        case FormPartKind::Panel:
          FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
          DrawEdge(dc, &rect, BDR_RAISEDINNER, BF_RECT);
          break;
        case FormPartKind::Image: {
          // Icon resource 1 of the executable, or else the system's application icon. It is always
          // drawn at 32 by 32 from the part's top-left corner, whatever the bounds.
          HICON icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1));
          if (!icon) icon = LoadIconA(nullptr, IDI_APPLICATION);
          DrawIconEx(dc, at.left, at.top, icon, 32, 32, 0, nullptr, DI_NORMAL);
          break;
        }
        case FormPartKind::Label: {
          // The same row to the right edge that changed() invalidates for a label.
          RECT text{at.left, at.top, form_.client_width(), at.top + (at.height ? at.height : 16)};
          DrawTextA(dc, part->caption.c_str(), -1, &text, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
          break;
        }
        case FormPartKind::Custom:
          break;  // a child window of its own
      }
    }
    SelectObject(dc, previous_font);
    EndPaint(window_, &paint);
  }

  // The part on top at the point gets the double-click, when it takes one.
  void double_click(int x, int y) {
    const auto& parts = form_.parts();
    // Parts are searched from last to first because later parts lie on top. The first visible part
    // under the point takes the click even when it has no handler, so the parts beneath it never
    // get the click.
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
      const Bounds& at = (*part)->bounds;
      if (!(*part)->visible || x < at.left || y < at.top || x >= at.left + at.width || y >= at.top + at.height)
        continue;
      if ((*part)->on_double_click) (*part)->on_double_click();
      return;
    }
  }

  Form& form_;
  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  std::map<const FormPart*, HWND> children_;
};

}  // namespace

ColourValue system_highlight_colour() { return GetSysColor(COLOR_HIGHLIGHT); }

// The caller owns the view; destroying it destroys the window.
std::unique_ptr<FormView> make_form_view(Form& form) { return std::make_unique<WindowFormView>(form); }

}  // namespace tarvel::platform
