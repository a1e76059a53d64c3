/*
 * Collects what dialog tests check of a shown dialog. cut_texts reads each control of the model
 * back through the driver's view and lists the ones whose text is cut. save_image takes the drawn
 * window's picture and records the model's client size at that moment.
 * expect_image_holds_client_area compares a saved PNG's size against that size, so it reads what
 * save_image wrote to the same path.
 */
#include "dialog_checks.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "window_image.h"


namespace tarvel::test {

std::vector<std::string> cut_texts(platform::DialogDriver& driver) {
  std::vector<std::string> cut;
  for (const auto& control : driver.model().controls()) {
    const int width = driver.shown(control->name()).cut_width;
    if (width > 0) cut.push_back(control->name() + " by " + std::to_string(width) + " pixels");
  }
  return cut;
}

ShownImage save_image(platform::DialogDriver& driver, const std::string& png_path) {
  ShownImage shown;
  shown.saved = save_window_image(driver.drawn_window(), png_path);
  shown.client_width = driver.model().client_width();
  shown.client_height = driver.model().client_height();
  return shown;
}

void expect_image_holds_client_area(const std::string& png_path, const ShownImage& shown) {
  unsigned width = 0, height = 0;
  ASSERT_TRUE(png_size(png_path, width, height)) << "no PNG image at " << png_path;
  EXPECT_GT(shown.client_width, 0);
  EXPECT_GE(width, static_cast<unsigned>(shown.client_width));
  EXPECT_GE(height, static_cast<unsigned>(shown.client_height));
}

}  // namespace tarvel::test
