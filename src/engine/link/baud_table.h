// The eight line rates, index 0..7; the module's baud register holds index + 1.
#pragma once
#include <cstdint>

inline constexpr int BaudCount = 8;
inline constexpr int BaudDefaultIndex = 3;  // 9600
inline constexpr int BaudTable[BaudCount] = {1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600};
inline constexpr const char* const BaudText[BaudCount] = {"1200",  "2400",  "4800",  "9600",
                                                          "14400", "19200", "38400", "57600"};
