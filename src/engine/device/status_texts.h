// The status table's texts, rendered from a decoded parameter reply: the
// rows the window's grid shows, and what a front end without a grid prints.
#pragma once
#include <QString>
#include <cstdint>

struct TParameters;

inline constexpr int StatusRows = 6;

// Caption (column 0) and value (column 1) of each row, by model: the
// two-loop model fills all six rows, the one-loop model the first four and
// leaves rows 4 and 5 empty in both columns.
struct TStatusTable {
  QString Cell[StatusRows][2];
};
TStatusTable StatusTable(const TParameters& parameters);

// Value texts of the status table.
QString LoopStatusText(uint8_t status, uint16_t distance);
QString LatchingText(uint8_t mode);
// Four blanks and the single (given least significant byte first) with three
// decimals, a half away from zero; "Nan", "+Inf", "-Inf".
QString ResistanceText(const uint8_t* lsbFirst);
QString ResistanceText(uint32_t bits);
