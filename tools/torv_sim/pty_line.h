// The module's end of the line: the master side of a pseudo-terminal.
#pragma once
#include <string>

struct PtyLine {
  int master = -1;
  // Held open for the whole run: with no slave descriptor open, the master
  // reports a hang-up as soon as the tool closes its side.
  int slave = -1;
  std::string path;  // the slave's device, e.g. /dev/pts/7
};

// Opens the pair, sets the slave side raw (8N1, no echo, no translation) at
// `rate`, the master non-blocking. False with *error set on failure.
bool OpenPtyLine(PtyLine* line, int rate, std::string* error);
void ClosePtyLine(PtyLine* line);

// Rates are read and set through the platform's serial line helpers
// (serial_line::LineRate on the master gives the rate the other side set:
// the terminal's settings are shared by both sides).
