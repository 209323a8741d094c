// The end of a search that found nobody: idle mode, the not-found line,
// progress bar hidden, "Start", the address entry at DevAddr, focus to the
// menu bar. The caller closes the port.
#pragma once
void EndSearchNotFound();
