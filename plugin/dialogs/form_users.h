#pragma once
// The users dialog: edits a working copy of the users list, one line per user ("name password (USER)"
// or "(ADMIN)"), and hands it back however it closes. The list shows no password. A name or password
// longer than a log-in takes is refused with an error box, as that user could never log in.
#include <functional>
#include <string>
#include <vector>

#include "tarvel/platform/dialog.h"

namespace tarvel::plugin {

struct FormUsersServices {
  std::function<std::vector<std::string>()> get_users;
  std::function<void(std::vector<std::string> lines)> set_users;
  platform::DialogServices dialog = platform::system_dialog_services();
};

// What the list shows for a users line: its name, a fixed row of masking characters and its level tag.
std::string MaskedUsersLine(const std::string& line);

class TFormUsers {
 public:
  using TControl = platform::Control;

  explicit TFormUsers(FormUsersServices services);
  TFormUsers(const TFormUsers&) = delete;
  TFormUsers& operator=(const TFormUsers&) = delete;

  platform::DialogModel& Model() { return model_; }
  int ShowModal(platform::WindowHandle owner = nullptr);

  // The full users lines behind the list's entries, in list order.
  const std::vector<std::string>& Lines() const { return lines_; }

  void FormShow();
  void FormClose(int action);
  void lbUsersClick(TControl& sender);
  void bnAddClick(TControl& sender);
  void bnUpdateClick(TControl& sender);
  void bnDeleteClick(TControl& sender);
  void bnCloseClick(TControl& sender);

 private:
  std::string EditedLine() const;
  // The edits hold a name and a password that a log-in takes; an error box says what is refused.
  bool EditsAccepted();

  FormUsersServices services_;
  platform::DialogModel model_;
  bool laid_out_;  // every control is in the model before the names below are bound
  std::vector<std::string> lines_;

 public:
  TControl& lbUsers;
  TControl& edUsername;
  TControl& edPassword;
  TControl& rgUserLevel;
  TControl& bnAdd;
  TControl& bnUpdate;
  TControl& bnDelete;
  TControl& bnClose;
};

}  // namespace tarvel::plugin
