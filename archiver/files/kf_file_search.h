#pragma once
// Finding files by wildcard masks and mask lists, and what a search tells of one file: whether it is a
// folder, its size, its attributes and its 8.3 form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archiver/runtime/kf_file_attributes.h"
#include "tarvel/platform/file_details.h"
#include "tarvel/platform/files.h"

namespace tarvel::archiver {

// Appends the full paths of the files that match the mask, a folder's own before those of its
// subfolders when recurse is set. File links are left out, wherever they lead, and linked folders are
// not entered.
void KfCollectFiles(const std::string& mask, std::uint32_t attributes, std::vector<std::string>& list, bool recurse);
// The masks of a list separated by ";", each trimmed of blanks and control characters; an empty one
// stays (as between two ";" in a row), and a ";" at the very end adds none.
std::vector<std::string> split_mask_list(const std::string& masks);
// KfCollectFiles for each mask of the list.
void KfCollectFilesForMasks(const std::string& masks, std::uint32_t attributes, std::vector<std::string>& list,
                            bool recurse);
// The name from its index against the pattern from its index (both from 0).
bool KfWildcardMatch(const std::string& name, std::size_t name_index, const std::string& pattern,
                     std::size_t pattern_index);
// The attributes of an entry of the folder's listing; a link's are those of what it leads to, with
// kAttrReparsePoint kept. False for a link that leads nowhere.
bool listed_attributes(const std::string& folder, const platform::FileEntry& entry, std::uint32_t& attributes);
bool KfFolderExists(const std::string& path);
std::int64_t KfSizeOfFile(const std::string& path);  // -1 when nothing is found
std::int64_t KfReadFileAttr(const std::string& path);  // -1 when the file cannot be queried
std::uint32_t KfWriteFileAttr(const std::string& path, std::uint32_t attributes);  // 0 or the system's code
// Every part of the path in its 8.3 form (EKfException "Path not found" for a missing folder,
// EKfFileNotFound for a missing file).
std::string KfShortPathOf(const std::string& path);
std::string KfPreferShortName(const platform::FoundEntry& entry);

}  // namespace tarvel::archiver
