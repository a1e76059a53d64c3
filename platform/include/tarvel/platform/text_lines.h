#pragma once
// Text files as lists of lines, the way the programs keep their lists.
#include <string>
#include <system_error>
#include <vector>

namespace tarvel::platform {

// Splits text at CR LF, LF or CR; a line break at the very end gives no empty last line.
std::vector<std::string> split_lines(const std::string& text);

// Each line followed by CR LF.
std::string join_lines(const std::vector<std::string>& lines);

// The file's lines, or none and the code of read_file when it cannot be read.
[[nodiscard]] std::vector<std::string> read_text_lines(const std::string& path, std::error_code& error);

// Replaces the file with the lines, each ending in CR LF (write_file_replacing).
[[nodiscard]] std::error_code write_text_lines(const std::string& path, const std::vector<std::string>& lines);

}  // namespace tarvel::platform
