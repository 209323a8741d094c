// The file a bus journal is kept in: lines appended as exchanges complete,
// by one process at a time.
//
// Each line goes in with one write as it comes, so a crash or a kill loses
// at most the line under way; the file's own thread has the system put what
// was written on the disk at least once a second while lines come, so a
// power loss loses at most the last second. The engine's thread never waits
// for the disk.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class TFileFailure : uint8_t {
  Other,         // none of the below: `system` says what
  IsFolder,      // the path names a folder
  NoFolder,      // the folder it would be in does not exist
  NoPermission,  // the user may not create or write it (a read-only disk too)
  NotAJournal,   // a file that is not empty and does not begin with the journal's header
  Locked,        // another running process journals to it
  NoSpace,       // the disk or the device is full
  TooLarge,      // the file is as large as the system lets this process make it
};

struct TFileProblem {
  TFileFailure kind = TFileFailure::Other;
  std::string system;  // the whole reason: what failed, the path, the system's text
};

class TJournalFile {
 public:
  virtual ~TJournalFile() = default;
  // Appends `line`, which ends with its line break, with one write. What
  // the system takes only in part is taken back out, so the file holds
  // whole lines only. False, with *why, when the line is not in the file.
  virtual bool Append(const std::string& line, TFileProblem* why) = 0;
  // Lines appended so far that the system has reported on the disk.
  virtual uint64_t LinesSynced() const = 0;
  // A failure of putting the lines on the disk since the last call; false
  // when there was none.
  virtual bool TakeSyncProblem(TFileProblem* why) = 0;
  // The path it was opened with.
  virtual const std::string& Path() const = 0;
  // The last lines it held when it was opened (the last one last, without
  // their line breaks; at most the last 64 KiB), so that a journal can go
  // on with its numbering. Empty for a new file.
  virtual const std::vector<std::string>& LinesBefore() const = 0;
  // True when `path` names this very file (a link or another spelling of it
  // too).
  virtual bool IsFile(const std::string& path) const = 0;
};

// Opens `path` to append to, creating it when missing, and takes its lock
// (held until the file is destroyed; advisory: it keeps out another copy
// of this tool, not other programs). A new or empty file gets `header`
// (with its line break) first; a file that holds lines must begin with
// it. A line left unfinished at the end (a power loss) is finished with a
// line break, so the lines that follow stand on lines of their own. Null,
// with *why, when the file cannot be used. `path` is the system's own
// spelling (on Windows: UTF-8).
//
// Files that are no regular file (a terminal, a pipe, a device) are written
// as a stream: the header first, no check, nothing taken back, nothing
// synced.
//
// On POSIX systems the process ignores SIGXFSZ from then on, so that a file
// at the size limit fails a write (TooLarge) instead of ending the program.
std::unique_ptr<TJournalFile> OpenJournalFile(const std::string& path, const std::string& header,
                                              TFileProblem* why);

// A file name as the program's command line (argv) gave it, in the
// spelling OpenJournalFile takes: the same bytes on POSIX systems; on
// Windows, argv's code page made UTF-8.
std::string FileNameArgument(const std::string& arg);
