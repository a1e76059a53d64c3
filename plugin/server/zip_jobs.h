#pragma once
// Album downloads, the zip side: a zip request takes an album of the media lists, and its job waits
// among the album archives (album_archives.h) until the player's user-interface thread runs it
// (WM_ZIPJOB). A job starts Kofter from the data folder and waits for Kofter's lock file to appear in
// the temporary folder and to go again, handling window messages meanwhile.
//
// Jobs run one after the other, in the order they were asked for. Each round of a wait handles the
// pending window messages and then sleeps until the next message or a short time-out, so the thread
// does not spin. A wait ends early when Kofter's process has ended, and at quit: a job cut short counts
// as ended. A job whose start fails (memory, most likely) ends as one whose Kofter made nothing, and
// the next one runs. The quit also ends every Kofter that still runs, the job's and any that outlived
// its own job (one whose lock file never came, one that still shows its failure), and waits for them a
// bounded time, so that nothing a job makes appears after the player has ended.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "plugin/library/folder_listing.h"
#include "plugin/library/media_database.h"
#include "plugin/pages/download_pages.h"
#include "plugin/sessions/album_archives.h"
#include "tarvel/platform/http_server.h"
#include "tarvel/platform/program_start.h"

namespace tarvel::plugin {

// The playlist's name up to, not including, its first "." ("Best.Of.m3u" gives "Best").
std::string ZipAlbumName(const std::string& playlist_name);

// Kofter's command line after its program: the album, the output folder and the album's folder, each
// in double quotes, and recursion on.
std::string KofterParameters(const std::string& album, const std::string& output, const std::string& folder);

// Starts the program with the shell's "open" and keeps its process for watching; the code of the
// failure when it could not be started.
[[nodiscard]] std::error_code ShellOpen(const std::string& program, const std::string& parameters,
                          platform::StartedProgram& started);

// The album and folder of the entry that the query's index names (LatestList when latest is set, else
// FileList). False, with no job to take, when the index names no entry.
bool StartZip(const TMediaLists& lists, const platform::HttpRequest& request, bool latest, std::string& album,
              std::string& folder);

// Why a zip of the album's folder cannot work, looked at anew when the zip is asked for: a name that
// Kofter's command line cannot carry inside its double quotes (a double quote would end its quoted
// stretch and let a name add words of its own; a control character), or that no archive can have (none
// at all, a character Windows refuses in a file name, a device's name); files of 4 GiB or more, as
// ListFiles found them; or an album folder that is, or lies below, a link or a junction inside the
// media folder, which would pack what lies elsewhere. None when it can work.
TZipRefusal ZipRefusal(const std::string& album, const std::string& folder, const std::vector<ListedFile>& files);

// How long the quit waits for the Kofters it ends.
constexpr std::chrono::seconds kKofterEndLimit{5};

// How long a job gives Kofter to make its lock file, and then between two of its touches, before it
// ends Kofter and itself.
constexpr std::chrono::seconds kKofterSignLimit{60};

// The jobs' runner. Everything runs on the player's user-interface thread; the job's state is the
// archives' (album_archives.h), so no flag of its own says that a job runs.
class TZipJobRunner {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;
  // The archives hold the jobs and are told when each begins and ends; a job's wait tells by the
  // clock how long Kofter has shown no sign of progress.
  TZipJobRunner(TAlbumArchives& archives, TClock now);
  ~TZipJobRunner();  // cuts short as CutShort does

  // User-interface thread: runs the queued jobs in order. When a job already runs further up the
  // stack, that loop takes the queued ones after it.
  void WMZipJob();

  // The plug-in is going: a job waiting further up the stack ends at its next look, cut short, and
  // every Kofter still running is ended and waited for (at most kKofterEndLimit each), so that the
  // temporary folder can go. User-interface thread.
  void CutShort();

 private:
  struct TWaitState {
    std::atomic<bool> cut_short{false};
    // The Kofters started that may still run; user-interface thread only.
    std::vector<std::shared_ptr<platform::StartedProgram>> kofters;
  };

  // How a job ended. After CutShort (the quit) nothing of the plug-in may be used.
  enum class TJobEnd { Made, MadeNothing, CutShort };
  TJobEnd RunZipJob(const std::string& album, const std::string& folder);
  // Starts Kofter and waits for it to end. The wait has a clock of its own: the runner may be freed
  // under it.
  static TJobEnd WaitForKofter(const std::shared_ptr<TWaitState>& state, TClock now, const std::string& album,
                               const std::string& folder);

  TAlbumArchives& archives_;
  const TClock now_;
  // Shared with the waits, which still look at it when the runner is freed under them.
  std::shared_ptr<TWaitState> wait_state_ = std::make_shared<TWaitState>();
};

}  // namespace tarvel::plugin
