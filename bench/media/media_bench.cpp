// The media library's two costly steps beside a tool that does the same work: the rebuild's scan of a
// large tree beside `find -name '*.m3u'`, and a library search over 100 000 entries beside
// `grep -i -F -c` over the same display names. Each is printed as a ratio (ours / theirs).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "plugin/library/folder_scanner.h"
#include "plugin/library/media_database.h"
#include "plugin/library/media_search.h"
#include "tarvel/platform/paths.h"

namespace {

namespace fs = std::filesystem;
using namespace tarvel;

double Milliseconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

double BestOf(int runs, const std::function<void()>& work) {
  double best = 1e300;
  for (int run = 0; run < runs; ++run) best = std::min(best, Milliseconds(work));
  return best;
}

struct Spread {
  double min = 0;
  double median = 0;
};

Spread SpreadOf(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return {times.front(), times[times.size() / 2]};
}

// Rounds that take ours and theirs in turn, so that whatever else the machine does weighs on both.
void Interleaved(const char* what, int rounds, const std::function<void()>& ours, const std::function<double()>& theirs,
                 const char* tool) {
  std::vector<double> our_times, their_times;
  for (int round = 0; round < rounds; ++round) {
    our_times.push_back(Milliseconds(ours));
    their_times.push_back(theirs());
  }
  const Spread a = SpreadOf(our_times), b = SpreadOf(their_times);
  std::cout << what << ": ours min " << a.min << " ms, median " << a.median << " ms; " << tool << " min " << b.min
            << " ms, median " << b.median << " ms; ratio of the medians " << a.median / b.median << "\n";
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string Capture(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  for (int c; (c = std::fgetc(pipe)) != EOF;) output.push_back(static_cast<char>(c));
  ::pclose(pipe);
  return output;
}

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::cerr << "failed: " << command << "\n";
}

// Album folders in groups of a thousand, each with its playlist and a track.
void MakeTree(const fs::path& root, int folders) {
  for (int i = 0; i < folders; ++i) {
    const fs::path album = root / ("Artist " + std::to_string(i / 1000)) / ("Album " + std::to_string(i));
    fs::create_directories(album);
    std::ofstream(album / ("Album " + std::to_string(i) + ".m3u")) << "01 Track.mp3\n";
    std::ofstream(album / "01 Track.mp3") << "x";
  }
}

void BenchScan(const fs::path& work, int folders) {
  const fs::path root = work / "Music";
  fs::remove_all(root);
  std::cout << "making " << folders << " album folders under " << root.string() << " ..." << std::endl;
  MakeTree(root, folders);

  const std::string find = "find " + Quoted(root.string()) + " -name '*.m3u'";
  plugin::TSearchFolders scanner;  // as the rebuild sets it up
  scanner.FileMask = "*.m3u";
  scanner.ScanOptions = plugin::TScanOptions::soSpecifiedDir;
  scanner.ScanDir = platform::windows_path(root.string());
  scanner.Messages = true;
  scanner.RunScan();  // warms the caches for both
  const std::string listed = Capture(find);
  const auto found_by_find = std::count(listed.begin(), listed.end(), '\n');

  std::cout << "scan of " << folders << " folders: " << scanner.CountFiles() << " playlists; find: " << found_by_find
            << "\n";
  Interleaved("scan", 5, [&] { scanner.RunScan(); }, [&] { return Milliseconds([&] { Run(find + " > /dev/null"); }); },
              "find");
  fs::remove_all(root);
}

void BenchSearch(const fs::path& work, int entries) {
  std::vector<plugin::TFilePackPtr> packs;
  packs.reserve(static_cast<std::size_t>(entries));
  std::ofstream names(work / "names.txt");
  for (int i = 0; i < entries; ++i) {
    const std::string shown = "Artist " + std::to_string(i % 977) + " - Album of the year " + std::to_string(i);
    packs.push_back(plugin::TFilePack::Create(shown + ".m3u", "Z:\\Music\\A" + std::to_string(i) + "\\", 100, 0,
                                              130000000000000000ULL + static_cast<std::uint64_t>(i) * 7919));
    names << shown << "\n";
  }
  names.close();

  plugin::TMediaListsPtr lists;
  const double sorting = BestOf(1, [&] { lists = plugin::BuildMediaLists(packs); });
  const std::string term = "artist 97 - album";
  std::size_t hits = 0;
  // grep's matching lines come through a pipe, as ours come into a list: into /dev/null GNU grep stops at
  // the first match. Its start-up, timed on an empty file, is taken off, as ours has none.
  const std::string grep = "grep -i -F " + Quoted(term) + " ";
  const std::string names_file = Quoted((work / "names.txt").string());
  std::ofstream(work / "empty.txt").close();
  const std::string empty_file = Quoted((work / "empty.txt").string());
  std::size_t grep_hits = 0;
  std::cout << "lists of " << entries << " entries sorted in " << sorting << " ms\n";
  Interleaved("search", 7,
              [&] { hits = plugin::SearchFileList(*lists, term).size(); },
              [&] {
                const double start_up = Milliseconds([&] { Capture(grep + empty_file); });
                std::string lines;
                const double whole = Milliseconds([&] { lines = Capture(grep + names_file); });
                grep_hits = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
                return std::max(whole - start_up, 0.0);
              },
              "grep -i -F through a pipe, less its start-up");
  std::cout << "search over " << entries << " entries: " << hits << " found; grep: " << grep_hits << "\n";
  fs::remove(work / "empty.txt");
  fs::remove(work / "names.txt");
}

}  // namespace

int main(int argc, char** argv) {
  const int folders = argc > 1 ? std::atoi(argv[1]) : 100000;
  const fs::path work = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "tarvel-media-bench";
  fs::create_directories(work);
  BenchScan(work, folders);
  BenchSearch(work, 100000);
  fs::remove_all(work);
  return 0;
}
