// When a read of the serial port waits for the rest of a reply: whether to
// wait for the next byte, or to pause for several at once (gathering). Pure
// arithmetic on the read's counts and moments; linux/com_port.cpp makes the
// waits.
//
// Where bytes come one by one (a pseudo-terminal fed at the line's pace, a
// UART without a deep FIFO), a wake-up per byte costs the port's thread as
// much as the rest of the exchange. While what a read has taken came no
// faster than the line's rate, the rest of what was asked cannot come
// sooner either: the thread may sleep until shortly before the moment the
// last of it could come, read what came meanwhile, and wait for the last
// few bytes one by one, so that the read still returns when its last byte
// comes.
//
// The rules, and what they keep:
//  * Gathering goes on while the bytes have come no faster than the line's
//    rate (one character's slack for the first, which had come before the
//    read began). A read whose first bytes came in a burst (an adapter that
//    holds bytes back) is byte by byte (burst by burst) throughout.
//  * A pause ends the margin (two characters, at least 1 ms, for a wake-up
//    that comes late) before the earliest moment the last asked-for byte
//    can come, and lasts at most kGatherMaxUs; shorter than kGatherMinUs it
//    is not worth making: the rest is waited for byte by byte.
//  * A pause that brings fewer bytes than the line could have brought in it
//    (the reply was shorter than asked, the sender paused, or its bytes
//    come late in bursts) ends gathering for the read: byte by byte from
//    there on.
//  * The silence of 150 ms that ends a short read counts from its last
//    byte. Bytes a pause brought count as come at the line's pace from its
//    start (the n-th of them one character time n after it), at the
//    pause's end at the latest: exact to about a character for a sender
//    that keeps the line's pace until it stops (a module's reply, an
//    exception reply read for a longer one); for one that paused within
//    the pause and then went on, the silence may count from up to the
//    pause's length (10 ms) before its last byte.
#pragma once
#include <cstdint>

namespace read_gathering {

constexpr int64_t kMarginUs = 1000;
constexpr int kMarginChars = 2;
constexpr int64_t kGatherMaxUs = 10000;
constexpr int64_t kGatherMinUs = 500;

// One character on the line at `baud` (start bit, 8 data bits, stop bit), µs;
// 0 for a rate that is not set.
double CharUs(int baud);

// What to do next while gathering: `got` of `count` bytes read, the read's
// first bytes taken `sinceFirstUs` ago, its last `sinceLastUs` ago. The
// pause to make, µs; 0: byte by byte for the rest of this read.
int64_t NextPauseUs(int got, int count, double charUs, int64_t sinceFirstUs, int64_t sinceLastUs);

// Whether a pause of `pausedUs` that brought `brought` bytes kept the
// line's pace (one character's slack for where in a byte it began).
bool KeptPace(int brought, int64_t pausedUs, double charUs);

// When the last of the `brought` bytes of a pause of `pausedUs` counts as
// come, µs after the pause began.
int64_t LastBroughtUs(int brought, int64_t pausedUs, double charUs);

}  // namespace read_gathering
