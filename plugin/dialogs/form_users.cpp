/*
 * Edits the list of users. lines_ holds each full line, "name password (LEVEL)", and the list box
 * shows a masked copy of each line at the same index. FormShow loads the lines from the services.
 * Add, Update and Delete change lines_ and the list box together, so the indices stay equal.
 * FormClose hands lines_ back through set_users. Clicking a list entry splits its line into the
 * edits and the level buttons.
 */
#include "plugin/dialogs/form_users.h"

#include <utility>

#include "plugin/settings/settings.h"
#include "tarvel/platform/message_box.h"

namespace tarvel::plugin {
namespace {

using platform::ControlKind;
using platform::DialogModel;

// Every password is shown as eight stars, whatever its length.
constexpr char kMask[] = "********";
// These are indices into the radio group's items, "User" then "Admin".
constexpr int kUser = 0;
constexpr int kAdmin = 1;

bool EndsWith(const std::string& text, const std::string& tail) {
  // The size test comes first, so the subtraction cannot wrap for a short text.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool LayOut(DialogModel& m) {
  m.add(ControlKind::ListBox, "lbUsers", "", {8, 8, 273, 207});
  m.add(ControlKind::Label, "Label1", "Username", {288, 8, 80, 13});
  m.add(ControlKind::Edit, "edUsername", "", {288, 24, 162, 21});
  m.add(ControlKind::Label, "Label2", "Password", {288, 50, 80, 13});
  m.add(ControlKind::Edit, "edPassword", "", {288, 66, 162, 21}).set_masked(true);
  platform::Control& level = m.add(ControlKind::RadioGroup, "rgUserLevel", "User Level", {288, 94, 162, 41});
  level.set_items({"User", "Admin"});
  level.set_columns(2);
  level.set_selected(kUser);
  m.add(ControlKind::Button, "bnAdd", "Add", {288, 144, 50, 25});
  m.add(ControlKind::Button, "bnUpdate", "Update", {344, 144, 50, 25});
  m.add(ControlKind::Button, "bnDelete", "Delete", {400, 144, 50, 25});
  m.add(ControlKind::Button, "bnClose", "Close", {375, 190, 75, 25});
  return true;
}

}  // namespace

// "bob secret (ADMIN)" becomes "bob ******** (ADMIN)". "bob" with no blank becomes the bare mask.
// The level tag is kept only where the line ends with it.
std::string MaskedUsersLine(const std::string& line) {
  if (line.empty()) return line;
  std::size_t blank = line.find(' ');
  if (blank == std::string::npos) return kMask;
  std::string shown = line.substr(0, blank) + " " + kMask;
  for (const char* tag : {"(USER)", "(ADMIN)"})
    if (EndsWith(line, tag)) shown += std::string(" ") + tag;
  return shown;
}

TFormUsers::TFormUsers(FormUsersServices services)
    : services_(std::move(services)),
      model_("Users", 458, 223),
      laid_out_(LayOut(model_)),
      lbUsers(model_.control("lbUsers")),
      edUsername(model_.control("edUsername")),
      edPassword(model_.control("edPassword")),
      rgUserLevel(model_.control("rgUserLevel")),
      bnAdd(model_.control("bnAdd")),
      bnUpdate(model_.control("bnUpdate")),
      bnDelete(model_.control("bnDelete")),
      bnClose(model_.control("bnClose")) {
  model_.on_show = [this] { FormShow(); };
  model_.on_close = [this](int action) { FormClose(action); };
  lbUsers.on_click = [this](TControl& sender) { lbUsersClick(sender); };
  bnAdd.on_click = [this](TControl& sender) { bnAddClick(sender); };
  bnUpdate.on_click = [this](TControl& sender) { bnUpdateClick(sender); };
  bnDelete.on_click = [this](TControl& sender) { bnDeleteClick(sender); };
  bnClose.on_click = [this](TControl& sender) { bnCloseClick(sender); };
}

int TFormUsers::ShowModal(platform::WindowHandle owner) {
  // A dialog that cannot be put on the screen closes as by its close box, which is all its caller
  // needs to know.
  std::error_code ignored;
  return platform::show_modal(model_, ignored, owner);
}

void TFormUsers::FormShow() {
  model_.set_caption("Tarvel v2.1 Users");
  // Both lists are cleared together, so the list box index stays the index into lines_.
  lines_.clear();
  lbUsers.set_items({});
  for (const std::string& line : services_.get_users()) {
    lines_.push_back(line);
    lbUsers.add_item(MaskedUsersLine(line));
  }
  if (!lines_.empty()) {
    lbUsers.set_selected(0);
    // The first entry is selected, and its fields are filled as though it had been clicked.
    lbUsersClick(lbUsers);
  }
}

void TFormUsers::FormClose(int) { services_.set_users(lines_); }

void TFormUsers::lbUsersClick(TControl&) {
  const int index = lbUsers.selected();
  // An empty line leaves the edits as they were.
  if (index < 0 || lines_[static_cast<std::size_t>(index)].empty()) return;
  const std::string& line = lines_[static_cast<std::size_t>(index)];
  // "(ADMIN)" anywhere in the line selects Admin.
  rgUserLevel.set_selected(line.find("(ADMIN)") != std::string::npos ? kAdmin : kUser);
  const std::size_t blank = line.find(' ');
  // "bob secret (USER)" gives the username "bob", and the rest "secret (USER)" gives the password
  // "secret". A line with no blank gives an empty username and the whole line as the password.
  edUsername.set_text(blank == std::string::npos ? std::string() : line.substr(0, blank));
  const std::string rest = blank == std::string::npos ? line : line.substr(blank + 1);
  edPassword.set_text(rest.substr(0, rest.find(' ')));
}

std::string TFormUsers::EditedLine() const {
  // This is the form that lbUsersClick splits and MaskedUsersLine masks.
  return edUsername.text() + " " + edPassword.text() + " " +
         (rgUserLevel.selected() == kAdmin ? "(ADMIN)" : "(USER)");
}

bool TFormUsers::EditsAccepted() {
  // The username is checked first, so only one refusal is shown.
  const char* refused = edUsername.text().size() > kCredentialLimit   ? "username"
                        : edPassword.text().size() > kCredentialLimit ? "password"
                                                                      : nullptr;
  if (refused == nullptr) return true;
  services_.dialog.message_box(std::string("Sorry the ") + refused + " is too long: -\r\nno more than " +
                                   std::to_string(kCredentialLimit) + " characters can log in.",
                               "Error", platform::kMbOk | platform::kMbIconError);
  return false;
}

void TFormUsers::bnAddClick(TControl&) {
  // Empty fields are ignored without any message.
  if (edUsername.text().empty() || edPassword.text().empty() || !EditsAccepted()) return;
  lines_.push_back(EditedLine());
  lbUsers.add_item(MaskedUsersLine(lines_.back()));
}

void TFormUsers::bnUpdateClick(TControl&) {
  const int index = lbUsers.selected();
  if (index < 0 || edUsername.text().empty() || edPassword.text().empty() || !EditsAccepted()) return;
  lines_[static_cast<std::size_t>(index)] = EditedLine();
  // The masked entry is replaced at the same index, so the two lists stay aligned.
  lbUsers.set_item(index, MaskedUsersLine(lines_[static_cast<std::size_t>(index)]));
}

void TFormUsers::bnDeleteClick(TControl&) {
  const int index = lbUsers.selected();
  if (index < 0) return;
  // Both lists lose the same index.
  lines_.erase(lines_.begin() + index);
  lbUsers.remove_item(index);
}

// The dialog closes with the cancel result.
void TFormUsers::bnCloseClick(TControl&) { model_.close(platform::kModalCancel); }

}  // namespace tarvel::plugin
