#pragma once
// The configuration dialog: where the user edits the settings, rebuilds the media database and opens
// the users dialog. Its controls are also where the settings are saved from: closing the dialog, by
// any means, saves what they hold; before the first showing they hold the first-run settings.
#include <cstddef>
#include <functional>
#include <string>

#include "plugin/settings/colours.h"
#include "plugin/settings/settings_values.h"
#include "tarvel/platform/dialog.h"

namespace tarvel::plugin {

struct FormConfigServices {
  std::function<TSettingsValues()> current_settings;
  std::function<std::string()> plugin_folder;  // the settings file's folder, ending in "\"
  std::function<void()> save_settings;
  std::function<void(const std::string& media_path)> set_media_path;
  std::function<void()> rebuild_database;
  std::function<std::size_t()> file_count;  // entries of the media list
  std::function<void()> show_users;
  platform::DialogServices dialog = platform::system_dialog_services();
};

class TFormConfig {
 public:
  using TControl = platform::Control;

  explicit TFormConfig(FormConfigServices services);
  TFormConfig(const TFormConfig&) = delete;
  TFormConfig& operator=(const TFormConfig&) = delete;

  platform::DialogModel& Model() { return model_; }
  int ShowModal(platform::WindowHandle owner = nullptr);

  // What every setting control holds: spin edit values, check states, texts as typed.
  TSettingsValues ControlValues() const;

  // The dialog's and the controls' events, named after the control and the event.
  void FormShow();             // the controls take the current settings
  void FormClose(int action);  // any way of closing saves the settings
  void bnBrowseClick(TControl& sender);
  void bnRebuildDBClick(TControl& sender);
  void cbEnableDaisyClick(TControl& sender);
  void Panel1Click(TControl& sender);  // a click on a colour swatch opens the colour picker for its edit
  void Panel2Click(TControl& sender);
  void Panel3Click(TControl& sender);
  void Panel4Click(TControl& sender);
  void edBGColourChange(TControl& sender);  // the background swatch follows what is typed
  void Button1Click(TControl& sender);      // the "Users..." button opens the users dialog

  // Every control but the labels.
  void EnableWinControls(bool enabled);
  // The colour on the swatch, its caption in the contrasting colour, and its text in the edit if given.
  void ShowColour(ColourValue colour, TControl& swatch, TControl* edit);

 private:
  void PickColour(TControl& swatch, TControl& edit);

  FormConfigServices services_;
  platform::DialogModel model_;
  bool laid_out_;  // every control is in the model before the names below are bound

 public:
  TControl& edMediaPath;
  TControl& bnBrowse;
  TControl& bnRebuildDB;
  TControl& seServerPort;
  TControl& seLatestCount;
  TControl& seRandom;
  TControl& cbDownloads;
  TControl& Button1;  // "&Users...", opens the users dialog
  TControl& GroupBox1;  // "Output"
  TControl& edAppFont;
  TControl& edBGColour;
  TControl& edTextColour;
  TControl& edLinkColour;
  TControl& edVLinkColour;
  // The colour swatches beside the background, text, link and visited-link edits.
  TControl& Panel1;
  TControl& Panel2;
  TControl& Panel3;
  TControl& Panel4;
  TControl& GroupBox3;  // "Daisy Chain Settings"
  TControl& cbEnableDaisy;
  TControl& Label16;  // "Host"
  TControl& edDaisyHost;
  TControl& Label17;  // "Daisy Port"
  TControl& seDaisyPort;
  TControl& GroupBox2;  // "Authorization"
  TControl& edUsername;
  TControl& edPassword;
  TControl& LblINILoc;  // where the settings file lies
  TControl& bnOk;
  TControl& bnCancel;
};

}  // namespace tarvel::plugin
