// The completion of an exchange and the port's events. Window's thread.
#pragma once

// Timer_Rx has run out: the exchange is complete. Judges what it received
// (link/reply_stream.h), logs the verdict, hands a good reply to the
// dispatcher, closes the port (kept open through a search), clears the
// exchange's flags and starts whichever timer comes next: Timer_Wait when a
// command is parked, else Timer_Programm while polling or searching.
void CompleteExchange();

// The device under the open port went away (posted from the port's
// thread): the port is closed, the log says so.
void PortLineLost();

// The end of a search that found nobody: idle mode, the not-found line, the
// front end told. The caller closes the port.
void EndSearchNotFound();
