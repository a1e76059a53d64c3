/*
 * Checks how a TMimeTable picks a content type from a file name. It takes the text after the last
 * dot, compared in any letter case, and gives application/octet-stream for anything not added. The
 * second test builds the table from the platform defaults and expects each built-in extension to
 * give the system's registered type where the system lists one, and the built-in type otherwise.
 */
#include "plugin/server/mime_table.h"

#include <map>

#include <gtest/gtest.h>

#include "tarvel/platform/content_types.h"

namespace tarvel::plugin {
namespace {

TEST(MimeTable, TheTypeOfTheNamesLastExtensionInAnyLetterCase) {
  TMimeTable table;
  table.Add(".zip", "application/x-zip-compressed");
  // Added in capitals, so the lookups of "page.htm" and "page.Htm" show that case is folded on
  // both the added and the looked-up side.
  table.Add(".HTM", "text/html");
  const struct {
    const char* name;
    const char* type;
  } cases[] = {
      {"Best.zip", "application/x-zip-compressed"},
      {"BEST.ZIP", "application/x-zip-compressed"},
      {"Best.Of.zip", "application/x-zip-compressed"},
      {".zip", "application/x-zip-compressed"},
      {"page.htm", "text/html"},  // added in upper case
      {"page.Htm", "text/html"},
      {"Tarvel - User Manual (Guest).chm", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {"archive.zip.part", "application/octet-stream"},
      {"name.", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  // "archive.zip.part" and "name." show that only the last extension counts; a name without one,
  // or with an empty one, falls back to application/octet-stream.
  for (const auto& c : cases) EXPECT_EQ(table.MimeTypeOf(c.name), c.type) << c.name;
}

TEST(MimeTable, TheBuiltInListWithTheSystemsTypesOverIt) {
  std::map<std::string, std::string> registered;
  for (const auto& [extension, type] : platform::registered_content_types()) {
    // Every registered extension must start with its dot, the same form the built-in cases below
    // are written in.
    EXPECT_EQ(extension.front(), '.');
    registered[extension] = type;
  }
  const struct {
    const char* extension;
    const char* built_in;
  } cases[] = {
      {".zip", "application/x-zip-compressed"}, {".htm", "text/html"},      {".html", "text/html"},
      {".css", "text/css"},                     {".txt", "text/plain"},     {".png", "image/png"},
      {".jpg", "image/jpeg"},                   {".gif", "image/gif"},      {".mp3", "audio/mpeg"},
      {".m3u", "audio/x-mpegurl"},
      // Help manuals have no entry of their own.
      {".chm", "application/octet-stream"},
  };
  const TMimeTable table = TMimeTable::FromPlatformDefaults();
  for (const auto& c : cases) {
    const auto found = registered.find(c.extension);
    // Where the system registers the extension, its type wins over the built-in one; only
    // unregistered extensions fall back to the built-in list.
    EXPECT_EQ(table.MimeTypeOf(std::string("file") + c.extension), found == registered.end() ? c.built_in : found->second)
        << c.extension;
  }
#ifndef _WIN32
  // Outside Windows nothing is registered, so there every case checks the built-in type.
  EXPECT_TRUE(registered.empty());
#endif
}

}  // namespace
}  // namespace tarvel::plugin
