/*
 * Connects the exchange procedures to the attached journal and does nothing while there is none.
 * An exchange is opened by JournalExchangeStarts and closed by JournalExchangeEnds or
 * JournalOpenFailed; the stop time and a handler's verdict have to arrive in between. Both closing
 * calls hand the outcome of the file write to Tell, which reports a failure in the traffic log.
 */
#include "engine/link/exchange_journal.h"

#include <cstdio>

#include "engine/engine.h"
#include "engine/link/journal.h"
#include "engine/link/reception.h"
#include "engine/link/traffic_log.h"
#include "os/com_port.h"
#include "os/journal_file.h"
#include "texts.h"

namespace {
TJournal* Journal() { return Engine().Journal; }

const char* LineOf(TFileFailure kind) {
  switch (kind) {
    case TFileFailure::NoSpace: return txt::JournalNoSpace;
    case TFileFailure::TooLarge: return txt::JournalTooLarge;
    case TFileFailure::NoPermission: return txt::JournalNoAccess;
    default: return txt::JournalNotWritten;
  }
}

// A line the file did not take: the log of that exchange says so, under its
// verdict; stderr has the whole reason once for each reason, and hears when
// the file takes lines again. The work goes on; the lines stay in memory.
void Tell(TJournalWrite written, const TFileProblem& why) {
  switch (written) {
    case TJournalWrite::NoFile:
    case TJournalWrite::Written:
      return;
    case TJournalWrite::Recovered:
      // Recovered comes only from a write to a set file, so neither Journal() nor File() is null
      // here.
      std::fprintf(stderr, "torv: journal %s: lines are written again\n", Journal()->File()->Path().c_str());
      return;
    case TJournalWrite::FailedNew:
      std::fprintf(stderr, "torv: journal: %s; the exchanges go on and stay in memory\n", why.system.c_str());
      break;
    case TJournalWrite::Failed:
      break;
  }
  // End has already closed the exchange, so NoteLine would ignore this line and the record's note
  // stays as it was.
  LogAdd(QString::fromUtf8(LineOf(why.kind)));
}

TJournalVerdict VerdictOf(TReplyVerdict judged, const TJournal& j) {
  switch (judged) {
    case TReplyVerdict::NoReply: return TJournalVerdict::Timeout;
    case TReplyVerdict::BadCrc: return TJournalVerdict::Crc;
    case TReplyVerdict::Good: break;
  }
  // A noted verdict counts only for a good frame; after a time-out or a CRC error it is not
  // consulted.
  return j.Noted(TJournalVerdict::Unknown);
}
}  // namespace

void JournalExchangeStarts(const uint8_t* request, int length) {
  TJournal* j = Journal();
  if (!j) return;
  const TComPort& port = *Engine().ComPort1;
  j->Begin(port.Port(), static_cast<uint32_t>(port.BaudRate()), request, length);
}

void JournalExchangeStops() {
  if (TJournal* j = Journal()) j->MarkEnd();
}

void JournalVerdictIs(TJournalVerdict verdict) {
  if (TJournal* j = Journal()) j->NoteVerdict(verdict);
}

void JournalExchangeEnds(TReplyVerdict judged, const TStreamLayout& layout) {
  TJournal* j = Journal();
  // Without an open exchange End would record nothing yet still report Written or NoFile, so it is
  // not called.
  if (!j || !j->InExchange()) return;
  const TReplyStream* received = Engine().Reception ? &Engine().Reception->Received() : nullptr;
  TFileProblem why;
  // `why` reaches Tell by reference, so Tell sees what End stored in it.
  Tell(j->End(VerdictOf(judged, *j), received, &layout, &why), why);
}

void JournalOpenFailed() {
  TJournal* j = Journal();
  if (!j || !j->InExchange()) return;
  TFileProblem why;
  // If the stop was not marked before, End stamps it itself.
  Tell(j->End(TJournalVerdict::OpenFailed, nullptr, nullptr, &why), why);
}

void JournalPortChosen(const std::string& port) {
  if (TJournal* j = Journal()) j->PortChosen(port);
}
