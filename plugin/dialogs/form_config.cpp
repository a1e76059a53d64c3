/*
 * Builds and runs the configuration dialog. LayOut adds every control to the model, and the
 * constructor then binds each named reference by looking the control up, fills the colour swatches
 * and wires each event to its member function. FormShow copies the current settings into the
 * controls each time the dialog is shown, and FormClose asks the services to save. Rebuilding
 * hands the edited media path over, rebuilds under a busy cursor with the windowed controls
 * disabled, then reports how many entries were found. Each colour edit and its swatch are kept in
 * step through ShowColour.
 */
#include "plugin/dialogs/form_config.h"

#include <utility>

#include "tarvel/platform/message_box.h"

namespace tarvel::plugin {
namespace {

using platform::Bounds;
using platform::ControlKind;
using platform::DialogModel;

// The range applies to every spin edit, so both the counts and the ports go from 1 to 65535.
constexpr std::int32_t kSpinMin = 1;
constexpr std::int32_t kSpinMax = 65535;
// The caption colour of the rebuild warning.
constexpr platform::ColourValue kRed = 0x000000FF;

// Returns the control so that a caller can chain more setters, as seDaisyPort does with
// set_enabled.
platform::Control& AddSpin(DialogModel& m, const std::string& name, Bounds bounds, std::int32_t value,
                           platform::Control* parent = nullptr) {
  platform::Control& spin = m.add(ControlKind::SpinEdit, name, "", bounds, parent);
  spin.set_bounds(kSpinMin, kSpinMax);
  spin.set_value(value);
  return spin;
}

// The "..." caption and the hand cursor mark the swatch as clickable. ShowColour later recolours
// the caption to contrast with the background.
platform::Control& AddSwatch(DialogModel& m, const std::string& name, Bounds bounds, platform::Control* parent) {
  platform::Control& swatch = m.add(ControlKind::Panel, name, "...", bounds, parent);
  swatch.set_hand_cursor(true);
  return swatch;
}

// The whole dialog, in drawing and tab order, with the initial values that are also the first-run
// settings.
bool LayOut(DialogModel& m) {
  // Bounds read left, top, width and height: the media path edit spans 78 to 361, and the Browse
  // button starts at 368.
  m.add(ControlKind::Label, "Label1", "Media Path", {8, 12, 66, 13});
  // The first-run media path.
  m.add(ControlKind::Edit, "edMediaPath", "", {78, 8, 283, 21}).set_text("c:\\My Music\\");
  m.add(ControlKind::Button, "bnBrowse", "&Browse", {368, 7, 83, 23});
  m.add(ControlKind::Button, "bnRebuildDB", "Rebuild Database", {8, 34, 113, 25});
  m.add(ControlKind::Label, "Label2", "Warning! Rebuilding can take a long time.", {128, 40, 250, 13})
      .set_caption_colour(kRed);

  m.add(ControlKind::Label, "Label3", "Server Port", {8, 68, 66, 13});
  // The first-run server port is 80.
  AddSpin(m, "seServerPort", {78, 64, 65, 21}, 80);
  m.add(ControlKind::Label, "Label4", "*Changing requires a restart of Winamp", {150, 68, 250, 13});
  AddSpin(m, "seLatestCount", {8, 90, 65, 21}, 20);
  m.add(ControlKind::Label, "Label5", "Number of Latest files to show.", {80, 94, 250, 13});
  AddSpin(m, "seRandom", {8, 116, 65, 21}, 10);
  m.add(ControlKind::Label, "Label6", "Number of Random files to show.", {80, 120, 250, 13});
  m.add(ControlKind::CheckBox, "cbDownloads", "Enable Downloads", {8, 142, 140, 17});
  m.add(ControlKind::Button, "Button1", "&Users...", {8, 165, 83, 23});
  m.add(ControlKind::Label, "Label7", "Adjust user and admin level access.", {98, 170, 250, 13});

  // The font box is as wide as the group lets it be: the first-run font list is long.
  platform::Control& output = m.add(ControlKind::GroupBox, "GroupBox1", "Output", {8, 198, 221, 160});
  // A control with a parent has bounds inside that parent: Label8 at 8,24 sits below the Output
  // group's caption, not at the dialog's top.
  m.add(ControlKind::Label, "Label8", "Font", {8, 24, 32, 13}, &output);
  m.add(ControlKind::Edit, "edAppFont", "", {42, 20, 171, 21}, &output).set_text("Arial, Helvetica, sans-serif");
  struct ColourRow {
    const char* label;
    const char* edit;
    const char* initial;
    const char* swatch;
  };
  // Each row gives the label caption, the edit's name, its first-run text and the swatch's name.
  const ColourRow rows[] = {{"Background Colour", "edBGColour", "#FFFFFF", "Panel1"},
                            {"Text Colour", "edTextColour", "#000000", "Panel2"},
                            {"Link Colour", "edLinkColour", "#0000FF", "Panel3"},
                            {"Visited Colour", "edVLinkColour", "#0080FF", "Panel4"}};
  // The rows sit at 48, 75, 102 and 129. The last ends at 150, inside the group's height of 160.
  int top = 48;
  // The row labels are named Label9 through Label12.
  int label_number = 9;
  for (const ColourRow& row : rows) {
    m.add(ControlKind::Label, "Label" + std::to_string(label_number++), row.label, {8, top + 4, 108, 13}, &output);
    m.add(ControlKind::Edit, row.edit, "", {118, top, 66, 21}, &output).set_text(row.initial);
    AddSwatch(m, row.swatch, {190, top, 23, 21}, &output);
    top += 27;
  }

  platform::Control& daisy = m.add(ControlKind::GroupBox, "GroupBox3", "Daisy Chain Settings", {234, 198, 217, 160});
  // The check box has no parent, so its bounds are in dialog coordinates. It spans 374 to 434 at
  // the top edge of the daisy group, and it stays enabled while the group's controls are off.
  m.add(ControlKind::CheckBox, "cbEnableDaisy", "Enable", {234 + 140, 197, 60, 15});
  // The daisy controls start disabled; cbEnableDaisyClick enables them.
  m.add(ControlKind::Label, "Label16", "Host", {8, 24, 60, 13}, &daisy).set_enabled(false);
  m.add(ControlKind::Edit, "edDaisyHost", "", {72, 20, 137, 21}, &daisy).set_enabled(false);
  m.add(ControlKind::Label, "Label17", "Daisy Port", {8, 52, 60, 13}, &daisy).set_enabled(false);
  AddSpin(m, "seDaisyPort", {72, 48, 65, 21}, 80, &daisy).set_enabled(false);
  // This group is nested inside the daisy group, so its bounds are measured inside that group.
  platform::Control& authorization = m.add(ControlKind::GroupBox, "GroupBox2", "Authorization", {8, 76, 203, 76}, &daisy);
  // Only the group itself is disabled here; its username and password controls are not.
  authorization.set_enabled(false);
  m.add(ControlKind::Label, "Label14", "Username", {8, 22, 58, 13}, &authorization);
  m.add(ControlKind::Edit, "edUsername", "", {68, 18, 127, 21}, &authorization);
  m.add(ControlKind::Label, "Label15", "Password", {8, 48, 58, 13}, &authorization);
  m.add(ControlKind::Edit, "edPassword", "", {68, 44, 127, 21}, &authorization).set_masked(true);

  // The settings folder has a line of its own, the whole width: a player's folder path is long.
  m.add(ControlKind::Label, "LblINILoc", "INI Location", {8, 364, 443, 13});
  platform::Control& ok = m.add(ControlKind::Button, "bnOk", "&Ok", {296, 382, 75, 25});
  ok.set_default(true);
  // The modal result is what the dialog ends with when this button closes it.
  ok.set_modal_result(platform::kModalOk);
  platform::Control& cancel = m.add(ControlKind::Button, "bnCancel", "&Cancel", {376, 382, 75, 25});
  cancel.set_cancel(true);
  cancel.set_modal_result(platform::kModalCancel);
  // Returning a value lets LayOut run in the constructor's initialiser list, before the control
  // references are looked up.
  return true;
}

// Puts things back as they were when it goes out of scope, also when the rebuild throws.
class RebuildScope {
 public:
  // The earlier busy state is recorded first, so the destructor restores it instead of forcing the
  // cursor back to normal.
  RebuildScope(TFormConfig& form, platform::DialogServices& services)
      : form_(form), services_(services), was_busy_(services.cursor_busy()) {
    services_.set_cursor_busy(true);
    // Every windowed control is disabled, so no button can start anything during the rebuild.
    form_.EnableWinControls(false);
  }
  ~RebuildScope() {
    form_.EnableWinControls(true);
    services_.set_cursor_busy(was_busy_);
  }
  RebuildScope(const RebuildScope&) = delete;
  RebuildScope& operator=(const RebuildScope&) = delete;

 private:
  TFormConfig& form_;
  platform::DialogServices& services_;
  bool was_busy_;
};

}  // namespace

// The members are initialised in the order they are declared: services_, model_, laid_out_ and
// then the references. model_ therefore holds every control before control() looks each one up.
// The model is created with the caption "Configuration" and a size of 459 by 411.
TFormConfig::TFormConfig(FormConfigServices services)
    : services_(std::move(services)),
      model_("Configuration", 459, 411),
      laid_out_(LayOut(model_)),
      edMediaPath(model_.control("edMediaPath")),
      bnBrowse(model_.control("bnBrowse")),
      bnRebuildDB(model_.control("bnRebuildDB")),
      seServerPort(model_.control("seServerPort")),
      seLatestCount(model_.control("seLatestCount")),
      seRandom(model_.control("seRandom")),
      cbDownloads(model_.control("cbDownloads")),
      Button1(model_.control("Button1")),
      GroupBox1(model_.control("GroupBox1")),
      edAppFont(model_.control("edAppFont")),
      edBGColour(model_.control("edBGColour")),
      edTextColour(model_.control("edTextColour")),
      edLinkColour(model_.control("edLinkColour")),
      edVLinkColour(model_.control("edVLinkColour")),
      Panel1(model_.control("Panel1")),
      Panel2(model_.control("Panel2")),
      Panel3(model_.control("Panel3")),
      Panel4(model_.control("Panel4")),
      GroupBox3(model_.control("GroupBox3")),
      cbEnableDaisy(model_.control("cbEnableDaisy")),
      Label16(model_.control("Label16")),
      edDaisyHost(model_.control("edDaisyHost")),
      Label17(model_.control("Label17")),
      seDaisyPort(model_.control("seDaisyPort")),
      GroupBox2(model_.control("GroupBox2")),
      edUsername(model_.control("edUsername")),
      edPassword(model_.control("edPassword")),
      LblINILoc(model_.control("LblINILoc")),
      bnOk(model_.control("bnOk")),
      bnCancel(model_.control("bnCancel")) {
  // The swatches show the initial colours before the first showing too.
  ShowColour(HexToColor(edBGColour.text()), Panel1, nullptr);
  // A null edit leaves the first-run texts as they are and only paints the swatches.
  ShowColour(HexToColor(edTextColour.text()), Panel2, nullptr);
  ShowColour(HexToColor(edLinkColour.text()), Panel3, nullptr);
  ShowColour(HexToColor(edVLinkColour.text()), Panel4, nullptr);

  // Each handler captures this. Copying is deleted, so no copy can carry handlers that point at
  // another object.
  model_.on_show = [this] { FormShow(); };
  model_.on_close = [this](int action) { FormClose(action); };
  bnBrowse.on_click = [this](TControl& sender) { bnBrowseClick(sender); };
  bnRebuildDB.on_click = [this](TControl& sender) { bnRebuildDBClick(sender); };
  cbEnableDaisy.on_click = [this](TControl& sender) { cbEnableDaisyClick(sender); };
  Panel1.on_click = [this](TControl& sender) { Panel1Click(sender); };
  Panel2.on_click = [this](TControl& sender) { Panel2Click(sender); };
  Panel3.on_click = [this](TControl& sender) { Panel3Click(sender); };
  Panel4.on_click = [this](TControl& sender) { Panel4Click(sender); };
  edBGColour.on_change = [this](TControl& sender) { edBGColourChange(sender); };
  Button1.on_click = [this](TControl& sender) { Button1Click(sender); };
}

int TFormConfig::ShowModal(platform::WindowHandle owner) {
  // A dialog that cannot be put on the screen closes as by its close box, which is all its caller
  // needs to know.
  std::error_code ignored;
  // The error is dropped, and the caller gets whatever show_modal returns.
  return platform::show_modal(model_, ignored, owner);
}

// Colour texts are returned as typed and are not parsed.
TSettingsValues TFormConfig::ControlValues() const {
  TSettingsValues values;
  values.MediaPath = edMediaPath.text();
  values.ServerPort = seServerPort.value();
  values.LatestCount = seLatestCount.value();
  values.EnableDownloads = cbDownloads.checked();
  values.Font = edAppFont.text();
  values.MaxRandom = seRandom.value();
  values.BGColour = edBGColour.text();
  values.TextColour = edTextColour.text();
  values.LinkColour = edLinkColour.text();
  values.VLinkColour = edVLinkColour.text();
  values.Username = edUsername.text();
  values.Password = edPassword.text();
  values.EnableDaisy = cbEnableDaisy.checked();
  values.DaisyHost = edDaisyHost.text();
  values.DaisyPort = seDaisyPort.value();
  return values;
}

void TFormConfig::FormShow() {
  // The caption is set on each showing, replacing the "Configuration" title that was given at
  // construction.
  model_.set_caption("Tarvel v2.1 Configuration");
  // The settings are fetched once, and every control is filled from that single copy.
  const TSettingsValues settings = services_.current_settings();
  edMediaPath.set_text(settings.MediaPath);
  seServerPort.set_value(settings.ServerPort);
  seLatestCount.set_value(settings.LatestCount);
  cbDownloads.set_checked(settings.EnableDownloads);
  cbEnableDaisy.set_checked(settings.EnableDaisy);
  edDaisyHost.set_text(settings.DaisyHost);
  seDaisyPort.set_value(settings.DaisyPort);
  edAppFont.set_text(settings.Font);
  seRandom.set_value(settings.MaxRandom);
  // The folder ends in a backslash and follows the caption after one blank.
  LblINILoc.set_caption("INI Location " + services_.plugin_folder());
  edBGColour.set_text(settings.BGColour);
  edTextColour.set_text(settings.TextColour);
  edLinkColour.set_text(settings.LinkColour);
  edVLinkColour.set_text(settings.VLinkColour);
  edUsername.set_text(settings.Username);
  edPassword.set_text(settings.Password);
  // Passing the edit rewrites its text as ColorToHex makes it from the parsed colour, so the edit
  // shows the colour that its swatch shows.
  ShowColour(HexToColor(edBGColour.text()), Panel1, &edBGColour);
  ShowColour(HexToColor(edTextColour.text()), Panel2, &edTextColour);
  ShowColour(HexToColor(edLinkColour.text()), Panel3, &edLinkColour);
  ShowColour(HexToColor(edVLinkColour.text()), Panel4, &edVLinkColour);
}

void TFormConfig::FormClose(int) { services_.save_settings(); }

void TFormConfig::bnBrowseClick(TControl&) {
  // An empty result means the picker was cancelled, and the edit keeps its text.
  if (auto folder = services_.dialog.pick_folder("Select Directory", edMediaPath.text())) edMediaPath.set_text(*folder);
}

void TFormConfig::bnRebuildDBClick(TControl&) {
  // The path is handed over first, so the rebuild scans what is in the edit rather than the saved
  // path.
  services_.set_media_path(edMediaPath.text());
  {
    // The scope ends with this block, also when the rebuild throws. The controls and cursor are
    // restored before any message box opens.
    RebuildScope scope(*this, services_.dialog);
    services_.rebuild_database();
  }
  // The path shown is read back from the services after the rebuild, not taken from the edit.
  const std::string media_path = services_.current_settings().MediaPath;
  const std::size_t found = services_.file_count();
  // Zero entries reports an error, and any other count reports information.
  if (found != 0)
    services_.dialog.message_box("There where " + std::to_string(found) + " albums found in: -\r\n" + media_path,
                                 "Information", platform::kMbOk | platform::kMbIconInformation);
  else
    services_.dialog.message_box("Sorry there where no albums found in: -\r\n" + media_path, "Error",
                                 platform::kMbOk | platform::kMbIconError);
}

void TFormConfig::cbEnableDaisyClick(TControl&) {
  const bool on = cbEnableDaisy.checked();
  // The five controls follow the check box together. The username and password edits are not in
  // the list; only their group is switched.
  for (TControl* control : {&edDaisyHost, &Label16, &seDaisyPort, &Label17, &GroupBox2}) control->set_enabled(on);
}

void TFormConfig::PickColour(TControl& swatch, TControl& edit) {
  // The picker starts from the edit's current colour. Cancelling leaves both the swatch and the
  // edit unchanged.
  if (auto colour = services_.dialog.pick_colour(HexToColor(edit.text()))) ShowColour(*colour, swatch, &edit);
}

void TFormConfig::Panel1Click(TControl&) { PickColour(Panel1, edBGColour); }
void TFormConfig::Panel2Click(TControl&) { PickColour(Panel2, edTextColour); }
void TFormConfig::Panel3Click(TControl&) { PickColour(Panel3, edLinkColour); }
void TFormConfig::Panel4Click(TControl&) { PickColour(Panel4, edVLinkColour); }

// Only the background edit has a change handler. The other swatches change only through the picker
// or FormShow.
void TFormConfig::edBGColourChange(TControl&) { ShowColour(HexToColor(edBGColour.text()), Panel1, nullptr); }

void TFormConfig::Button1Click(TControl&) { services_.show_users(); }

void TFormConfig::EnableWinControls(bool enabled) {
  // Every windowed control gets the same state, whatever it held before.
  for (const auto& control : model_.controls())
    if (control->windowed()) control->set_enabled(enabled);
}

void TFormConfig::ShowColour(ColourValue colour, TControl& swatch, TControl* edit) {
  // The edit is written before the swatch is painted. With no edit given, only the swatch changes.
  if (edit) edit->set_text(ColorToHex(colour));
  swatch.set_background(colour);
  swatch.set_caption_colour(ContrastColor(colour));
}

}  // namespace tarvel::plugin
