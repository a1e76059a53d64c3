/*
 * Maps file-name extensions to content types for served files. FromPlatformDefaults fills a table
 * from a fixed list first and the system's registered types second, and MimeTypeOf looks up a
 * name's last extension, falling back to a generic binary type.
 */
#include "plugin/server/mime_table.h"

#include "tarvel/platform/content_types.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {
namespace {

// Help manuals (".chm") have no entry: the browser saves them as files unless the system registers
// a type for them.
const struct {
  const char* extension;
  const char* type;
} kBuiltIn[] = {
    {".zip", "application/x-zip-compressed"},
    {".htm", "text/html"},
    {".html", "text/html"},
    {".css", "text/css"},
    {".js", "application/x-javascript"},
    {".txt", "text/plain"},
    {".xml", "text/xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".bmp", "image/bmp"},
    {".ico", "image/x-icon"},
    {".mp3", "audio/mpeg"},
    {".wav", "audio/x-wav"},
    {".m3u", "audio/x-mpegurl"},
    {".pls", "audio/x-scpls"},
    {".pdf", "application/pdf"},
};

}  // namespace

TMimeTable TMimeTable::FromPlatformDefaults() {
  TMimeTable table;
  for (const auto& entry : kBuiltIn) table.Add(entry.extension, entry.type);
  // Added after the list, so a type the system registers for an extension such as ".js" replaces
  // the built-in one.
  for (const auto& [extension, type] : platform::registered_content_types()) table.Add(extension, type);
  return table;
}

void TMimeTable::Add(const std::string& extension, const std::string& content_type) {
  // Keys are stored in lower case, so ".JPG" and ".jpg" share one entry, and a later Add
  // overwrites it.
  types_[platform::ascii_lower_case(extension)] = content_type;
}

std::string TMimeTable::MimeTypeOf(const std::string& file_name) const {
  const std::size_t dot = file_name.rfind('.');
  if (dot != std::string::npos) {
    // For example, "Cover.JPG" gives ".jpg" and so "image/jpeg", and "a.tar.gz" looks up only
    // ".gz".
    const auto found = types_.find(platform::ascii_lower_case(file_name.substr(dot)));
    if (found != types_.end()) return found->second;
  }
  return "application/octet-stream";
}

}  // namespace tarvel::plugin
