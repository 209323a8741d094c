// The bus journal: every exchange with its time and verdict, counters, the
// last exchanges in memory, and a file the lines go to as they come. The
// engine records into it where an exchange completes and where a port
// fails to open (link/exchange_journal.h), so every front end over the
// engine writes the same journal. Window's thread (the engine's).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/link/journal_record.h"
#include "engine/link/journal_store.h"

class TJournalFile;
struct TFileProblem;

struct TJournalCounters {
  uint64_t Requests = 0;  // requests written to the line
  uint64_t ByVerdict[JournalVerdictCount] = {};  // exchanges by verdict (OpenFailed: the failed opens)
  uint64_t SkippedExchanges = 0;  // exchanges in which echoed or stale bytes were skipped
  uint64_t SkippedBytes = 0;      // those bytes
  uint64_t Of(TJournalVerdict v) const { return ByVerdict[static_cast<int>(v)]; }
};

// The clocks the journal reads; empty ones are the system's (TimerNowUs,
// WallClockNow). Tests give their own.
struct TJournalClocks {
  std::function<int64_t()> MonoUs;
  std::function<TWallTime()> Wall;
};

// What became of a record's line in the file.
enum class TJournalWrite : uint8_t {
  NoFile,     // no file is kept
  Written,    // in the file
  Failed,     // not in the file (or not on the disk), for the reason told before
  FailedNew,  // not in the file (or not on the disk), for a reason not told before
  Recovered,  // in the file, after lines that were not
};

inline constexpr size_t JournalMaxRecords = 100000;
// Beyond this much of their bytes the oldest exchanges go too (a flood of
// garbage can fill every reply with 4 KiB).
inline constexpr size_t JournalMaxBytes = 16u << 20;

class TJournal {
 public:
  explicit TJournal(TJournalClocks clocks = {}, size_t maxRecords = JournalMaxRecords,
                    size_t maxBytes = JournalMaxBytes);
  TJournal(const TJournal&) = delete;
  TJournal& operator=(const TJournal&) = delete;

  // An exchange starts (before its port is opened): its start is stamped on
  // both clocks. One started before and not ended is forgotten.
  void Begin(const std::string& port, uint32_t baud, const uint8_t* request, int length);
  bool InExchange() const { return open_; }
  // A line of the traffic log while the exchange runs: verdict lines (those
  // beginning with "   : ") become its note.
  void NoteLine(const QString& line);
  // What a reply's handler made of a valid reply; the last one told counts.
  void NoteVerdict(TJournalVerdict verdict);
  // The verdict noted for the exchange under way, or `otherwise`.
  TJournalVerdict Noted(TJournalVerdict otherwise) const;
  // Its duration ends now (the completion begins).
  void MarkEnd();
  // The exchange started last is complete (or its port failed): it is kept,
  // counted and written to the file. `received` and `layout` may be null;
  // bytes the layout does not cover count as stale. Returns what became of
  // its line in the file (the problem, if any, in *why).
  TJournalWrite End(TJournalVerdict verdict, const TReplyStream* received, const TStreamLayout* layout,
                    TFileProblem* why);

  // The file the lines go to (not owned; null: none). Its header is written
  // when it is opened (OpenJournalFile with JournalCsvHeader()). The
  // numbering goes on from the file's last line, so that a file appended to
  // run after run keeps its numbers in order.
  void SetFile(TJournalFile* file);
  TJournalFile* File() const { return file_; }

  // The counters since the journal began, and since the PC port was chosen:
  // PortChosen names the port, and the second set starts again when it is
  // another port than the one counted (an exchange on another port does the
  // same).
  const TJournalCounters& SinceStart() const { return sinceStart_; }
  const TJournalCounters& SincePort() const { return sincePort_; }
  const std::string& CountedPort() const { return countedPort_; }
  void PortChosen(const std::string& port);

  // The exchanges in memory, oldest first (see TJournalStore).
  const TJournalStore& Store() const { return store_; }
  // Lets the exchanges in memory go; the counters, the numbering and the
  // file stay.
  void Clear();

  // Called after every change of what is in memory or counted (a record,
  // old ones dropped, a clear, a port chosen).
  void SetOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

 private:
  void Changed() {
    if (onChange_) onChange_();
  }
  TJournalWrite WriteOut(const TJournalRecord& record, TFileProblem* why);

  TJournalClocks clocks_;
  int64_t startUs_;
  TJournalStore store_;
  TJournalCounters sinceStart_;
  TJournalCounters sincePort_;
  std::string countedPort_;
  bool portCounted_ = false;
  TJournalFile* file_ = nullptr;
  bool fileFailing_ = false;
  std::string lastProblem_;
  std::function<void()> onChange_;

  // The exchange under way.
  bool open_ = false;
  TJournalRecord pending_;
  int64_t startMonoUs_ = 0;
  int64_t endMonoUs_ = 0;
  bool ended_ = false;
  bool verdictNoted_ = false;
  TJournalVerdict noted_ = TJournalVerdict::Ok;
};
