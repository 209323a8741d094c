// Replies that change the tool's own state: the search hit, the confirmed
// new address, the confirmed new baud rate. Called by DispatchReply.
#pragma once
#include <cstdint>

// A probe reply naming a known model ends the search there. Returns
// OpSearchProbe.
uint8_t ShowSearchHit();
// The module's echo of an address change: DevAddr follows it.
void ApplyNewAddress();
// The module's echo of a rate change: BaudIndex follows it, and the front
// end is asked whether the PC port should follow too.
void ApplyNewBaud();
