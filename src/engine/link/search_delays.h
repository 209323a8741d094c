// The waits a search probe may be given for its reply, once: the search
// menu's items are built from them, in this order.
#pragma once
#include <cstdint>

inline constexpr uint16_t SearchDelays[] = {100, 150, 200, 250, 300, 350};
inline constexpr int SearchDelayCount = static_cast<int>(sizeof SearchDelays / sizeof SearchDelays[0]);
inline constexpr int SearchDelayDefaultIndex = 1;  // 150 ms
