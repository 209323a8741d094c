// The completion of an exchange and the port's events. Window's thread.
#pragma once

// Timer_Rx has run out: the exchange is complete (or the port's open under
// way has taken longer than its bound, and the request never went out). Judges what it received
// (link/reply_stream.h), logs the verdict, hands a good reply to the
// dispatcher, closes the port (kept open through a search), clears the
// exchange's flags and starts whichever timer comes next: Timer_Wait when a
// command is parked, else Timer_Programm while polling or searching.
void CompleteExchange();

// A request that did not go out (its port could not be opened or written;
// the sender has logged why): the exchange ends at once, as a completion
// ends it, without a verdict of its own. So a single read or a command
// leaves the tool idle, not busy; polling tries its next poll at the usual
// interval (a second program's brief open, an adapter pulled and plugged
// back, stop only that one poll); a search cannot go on and ends where it
// is. The caller has set PendingOp.
void EndUnsentExchange();

// The port's open that went on off the window's thread has ended in time
// (TPortOpening's OnDone): the request waiting for it goes out, or the
// exchange ends at once when the open or the write failed.
void PortOpened();

// The device under the open port went away (posted from the port's
// thread): the port is closed, the log says so.
void PortLineLost();

// The end of a search that found nobody: idle mode, the not-found line, the
// front end told. The caller closes the port.
void EndSearchNotFound();
