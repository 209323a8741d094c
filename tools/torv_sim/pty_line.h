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

// The rate the other side has set, read through the master (the terminal's
// settings are shared by both sides). 0 when it cannot be read.
int LineRate(int fd);
// Sets the rate by number (any rate, 14400 included). False on failure.
bool SetLineRateNumber(int fd, int rate);
