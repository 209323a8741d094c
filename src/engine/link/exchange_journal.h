// The engine's records into the attached journal (engine.h, link/journal.h):
// the places where an exchange starts, is judged and ends call these.
// Nothing when no journal is attached. Window's thread.
#pragma once
#include <cstdint>
#include <string>

#include "engine/link/journal_record.h"
#include "engine/link/reply_stream.h"

// A request is about to go out (before the port is opened): `length` bytes
// of `request`, to the engine's port at its present rate.
void JournalExchangeStarts(const uint8_t* request, int length);
// The exchange's time ends: its completion begins, or its port has failed.
void JournalExchangeStops();
// What a reply's handler made of a valid reply (the last one told counts;
// none told: a reply of a function the tool does not handle).
void JournalVerdictIs(TJournalVerdict verdict);
// The completion is done: the exchange is recorded with the verdict the
// judging (`judged`) and the handlers gave it and the stream it received,
// laid out as `layout` says.
void JournalExchangeEnds(TReplyVerdict judged, const TStreamLayout& layout);
// The port could not be opened, or the request not written: recorded with
// the lines the log got for it.
void JournalOpenFailed();
// The PC port chosen (the counters since the port was chosen start again
// when it is another).
void JournalPortChosen(const std::string& port);
