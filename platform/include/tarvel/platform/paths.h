#pragma once
// Windows path syntax is used everywhere in the programs. Only the layer turns a path into what the
// operating system takes: on POSIX the drive Z: is the root "/", and no other drive exists.
#include <string>
#include <vector>

namespace tarvel::platform {

// The operating system's form of a Windows path; empty when the path names no place that exists here
// (on POSIX: any drive but Z:, or a share). Unchanged on Win32.
std::string native_path(const std::string& windows_path);

// The Windows form of an operating-system path ("/home/ann" gives "Z:\home\ann"). Unchanged on Win32.
std::string windows_path(const std::string& native_path);

// The part of a Windows path that names its place: a share's "\\server\share" (the whole path when it
// holds no more), or a drive's "X:"; empty for a path with neither.
std::string path_root(const std::string& path);

// The folders and the name of a path without its root, in order: the pieces between backslashes,
// empty and "." pieces left out, and each ".." taking away the piece before it. A ".." with nothing
// before it is kept for a relative path (it leads out of a folder not known here), and dropped for one
// below a root, above which nothing lies.
std::vector<std::string> path_parts(const std::string& path, bool relative);

// A name that Windows takes for a device in any folder, whatever extension follows it: CON, PRN, AUX,
// NUL, COM1 to COM9 and LPT1 to LPT9 (also with the superscript digits 1 to 3), in any letter case,
// with blanks allowed before the extension ("nul .zip").
bool is_device_name(const std::string& name);

// The running program's file (the executable, never a library it loaded) as a full path; empty when
// the system does not say.
std::string program_file();

// Folder of program_file(), ending in "\".
std::string program_folder();

// Makes program_folder() answer the given folder from now on (tests); empty text undoes it.
void set_program_folder(const std::string& folder);

}  // namespace tarvel::platform
