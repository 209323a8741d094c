/*
 * Collects the exchange under way in pending_ and turns it into a numbered record when it ends.
 * Begin resets the record and stamps its start; NoteLine, NoteVerdict and MarkEnd add to it while
 * it is open. End works out duration, stream parts and counters, writes the line to the file and
 * then stores the record in memory. Two sets of counters run side by side, one for the journal's
 * whole life and one for the counted port.
 */
#include "engine/link/journal.h"

#include <algorithm>
#include <cstdint>

#include "engine/link/journal_text.h"
#include "os/journal_file.h"
#include "os/timer.h"
#include "texts.h"

namespace {
// Every stretch of the stream once, in order, from its first byte to its
// last: what the layout leaves out is stale; neighbours of one kind join.
std::vector<TStreamPart> Covering(const TStreamLayout* layout, int n) {
  std::vector<TStreamPart> sorted;
  if (layout) sorted = *layout;
  std::sort(sorted.begin(), sorted.end(), [](const TStreamPart& a, const TStreamPart& b) { return a.Offset < b.Offset; });
  std::vector<TStreamPart> out;
  auto add = [&out](TStreamPartKind kind, int offset, int count) {
    if (count <= 0) return;
    if (!out.empty() && out.back().Kind == kind) {
      // Stretches arrive without gaps between them, so a larger Count is enough to join two.
      out.back().Count += count;
      return;
    }
    out.push_back({kind, offset, count});
  };
  int at = 0;
  for (const TStreamPart& p : sorted) {
    // Clips the part to bytes not yet covered and to the stream's end, so overlapping parts count
    // no byte twice. With `at` 5, a part of 4 bytes at offset 3 yields only bytes 5 and 6.
    const int from = std::max(at, p.Offset);
    const int to = std::min(n, p.Offset + p.Count);
    if (to <= from) continue;
    add(TStreamPartKind::Stale, at, from - at);
    add(p.Kind, from, to - from);
    at = to;
  }
  // The tail behind the last part. For 12 bytes and a reply of 7 at offset 3 the result is 3
  // stale, 7 reply, 2 stale.
  add(TStreamPartKind::Stale, at, n - at);
  // An empty list thus stands for a stream that is all reply, or for no bytes at all.
  if (out.size() == 1 && out[0].Kind == TStreamPartKind::Reply) out.clear();
  return out;
}

void Count(TJournalCounters& c, const TJournalRecord& r, int skipped) {
  // A port that failed to open carried no request, so it counts under its verdict only.
  if (r.Verdict != TJournalVerdict::OpenFailed) ++c.Requests;
  ++c.ByVerdict[static_cast<int>(r.Verdict)];
  if (skipped > 0) {
    ++c.SkippedExchanges;
    c.SkippedBytes += static_cast<uint64_t>(skipped);
  }
}
}  // namespace

TJournal::TJournal(TJournalClocks clocks, size_t maxRecords, size_t maxBytes)
    : clocks_(std::move(clocks)), store_(maxRecords, maxBytes) {
  // Both clocks must be filled in before the first reading below: calling an empty std::function
  // throws.
  if (!clocks_.MonoUs) clocks_.MonoUs = [] { return TimerNowUs(); };
  if (!clocks_.Wall) clocks_.Wall = [] { return WallClockNow(); };
  startUs_ = clocks_.MonoUs();
}

void TJournal::Begin(const std::string& port, uint32_t baud, const uint8_t* request, int length) {
  // Both clocks at once: the wall clock only names the moment, the
  // monotonic one orders and times the exchanges (a wall clock set back
  // moves neither).
  startMonoUs_ = clocks_.MonoUs();
  pending_ = TJournalRecord{};
  pending_.Wall = clocks_.Wall();
  pending_.MonoUs = startMonoUs_ - startUs_;
  pending_.Port = port;
  pending_.Baud = baud;
  if (length > 0) pending_.Request.assign(request, request + length);
  open_ = true;
  ended_ = false;
  verdictNoted_ = false;
}

void TJournal::NoteLine(const QString& line) {
  if (!open_) return;
  const QString lead = QString::fromUtf8(txt::VerdictLead);
  if (!line.startsWith(lead)) return;
  // Several verdict lines of one exchange are joined with "; ", each without its lead.
  if (!pending_.Note.isEmpty()) pending_.Note += QStringLiteral("; ");
  pending_.Note += line.mid(lead.size());
}

void TJournal::NoteVerdict(TJournalVerdict verdict) {
  if (!open_) return;
  verdictNoted_ = true;
  noted_ = verdict;
}

TJournalVerdict TJournal::Noted(TJournalVerdict otherwise) const { return verdictNoted_ ? noted_ : otherwise; }

void TJournal::MarkEnd() {
  if (!open_) return;
  endMonoUs_ = clocks_.MonoUs();
  ended_ = true;
}

TJournalWrite TJournal::End(TJournalVerdict verdict, const TReplyStream* received, const TStreamLayout* layout,
                            TFileProblem* why) {
  if (!open_) return file_ ? TJournalWrite::Written : TJournalWrite::NoFile;
  // Has to come before open_ is cleared, since MarkEnd does nothing on a closed exchange.
  if (!ended_) MarkEnd();
  open_ = false;
  TJournalRecord& r = pending_;
  r.Seq = store_.NextSeq();
  // Held within 0 and UINT32_MAX microseconds: anything beyond about 71 minutes is recorded as
  // that maximum.
  r.DurationUs = static_cast<uint32_t>(std::clamp<int64_t>(endMonoUs_ - startMonoUs_, 0, UINT32_MAX));
  r.Verdict = verdict;
  if (received) {
    r.Received = received->Bytes;
    r.Parts = Covering(layout, static_cast<int>(r.Received.size()));
  }
  const int skipped = JournalSkippedBytes(r);
  // Done before counting, so the first exchange on another port is already in the new set.
  // portCounted_ tells "no port yet" from a port with an empty name.
  if (!portCounted_ || r.Port != countedPort_) {
    portCounted_ = true;
    countedPort_ = r.Port;
    sincePort_ = TJournalCounters{};
  }
  Count(sinceStart_, r, skipped);
  Count(sincePort_, r, skipped);
  const TJournalWrite written = WriteOut(r, why);
  // Runs whatever the file write gave, so a line the file refused is still handed to the store.
  store_.Append(r);
  Changed();
  return written;
}

// A failing file is told once for each reason (and again when it takes
// lines anew); the work goes on, the lines stay in memory.
TJournalWrite TJournal::WriteOut(const TJournalRecord& r, TFileProblem* why) {
  if (!file_) return TJournalWrite::NoFile;
  TFileProblem problem;
  bool ok = file_->Append(JournalCsvLine(r), &problem);
  // A reported sync problem makes this write count as failed although Append took the line.
  if (ok && file_->TakeSyncProblem(&problem)) ok = false;
  if (ok) {
    const bool recovered = fileFailing_;
    fileFailing_ = false;
    lastProblem_.clear();
    return recovered ? TJournalWrite::Recovered : TJournalWrite::Written;
  }
  // Only the last reason is remembered: failures for reasons A, A, B, A give FailedNew, Failed,
  // FailedNew, FailedNew. A good write in between clears it, so the same reason is new again.
  const bool fresh = !fileFailing_ || problem.system != lastProblem_;
  fileFailing_ = true;
  lastProblem_ = problem.system;
  if (why) *why = problem;
  return fresh ? TJournalWrite::FailedNew : TJournalWrite::Failed;
}

void TJournal::SetFile(TJournalFile* file) {
  file_ = file;
  if (!file_) return;
  const std::vector<std::string>& before = file_->LinesBefore();
  // Searched from the end for the last line with a non-zero number; lines giving 0 are passed
  // over. If that number is 41, numbering goes on from 42; if no line has one, the store's
  // numbering stays as it is.
  for (auto line = before.rbegin(); line != before.rend(); ++line)
    if (const uint64_t seq = JournalSeqOf(*line)) {
      store_.NumberFrom(seq + 1);
      break;
    }
}

void TJournal::PortChosen(const std::string& port) {
  // Choosing the counted port again keeps its counters and does not call the listener.
  if (portCounted_ && port == countedPort_) return;
  portCounted_ = true;
  countedPort_ = port;
  sincePort_ = TJournalCounters{};
  Changed();
}

void TJournal::Clear() {
  store_.Clear();
  Changed();
}
