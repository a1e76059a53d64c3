#pragma once
// What the dialogs' tests check of a dialog on the screen: texts its view cuts, and its image.
#include <string>
#include <vector>

#include "dialog_script.h"

namespace tarvel::test {

// "name by N pixels" for every control whose text does not fit it as shown.
std::vector<std::string> cut_texts(platform::DialogDriver& driver);

// The image that a dialog script saved, and the size of the dialog's client area when it did.
struct ShownImage {
  bool saved = false;  // false where there is no window to take an image of
  int client_width = 0;
  int client_height = 0;
};
ShownImage save_image(platform::DialogDriver& driver, const std::string& png_path);

// The file is a PNG whose size holds the client area (the frame lies around it).
void expect_image_holds_client_area(const std::string& png_path, const ShownImage& shown);

}  // namespace tarvel::test
