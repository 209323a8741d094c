// Putting a received reply into the exchange record and handing it to the
// dispatcher the way the completion does, without the port and the clock.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/device/dispatch.h"
#include "engine/link/exchange_state.h"
#include "engine/link/frame_codec.h"
#include "engine/link/reception.h"
#include "engine/link/traffic_log.h"
#include "widgets/memo.h"
#include "support/frame_bytes.h"
#include "ui/form.h"

// Bytes left in Frame by an earlier exchange; RxCount untouched.
inline void LeaveInFrame(const std::vector<uint8_t>& b) {
  std::memcpy(ExchangeState.Frame, b.data(), b.size());
}

// A reply read into Frame from index 0 (and onto the exchange's stream), as
// the reception stores it.
inline void Receive(const std::vector<uint8_t>& b) { StoreReceived(b.data(), static_cast<int>(b.size())); }

// Clears the log, then dispatches `reply` with the given pending operation
// and Busy, as the completion does after a good CRC. Returns the log.
inline QStringList DispatchAs(uint8_t pendingOp, uint8_t busy, const std::vector<uint8_t>& reply) {
  LogClear();
  ExchangeState.PendingOp = pendingOp;
  ExchangeState.Busy = busy;
  Receive(reply);
  DispatchReply();
  return Form1->TeMemo1->Lines();
}
