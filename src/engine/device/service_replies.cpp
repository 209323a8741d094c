// Frame is never cleared, so each handler first makes sure that the bytes it
// reads were received in this reply: an echo or probe reply too short to
// hold them is taken as no answer (the search goes on) or rejected.
#include "engine/device/service_replies.h"

#include "engine/engine.h"
#include "engine/front_end.h"
#include "engine/device/registers.h"
#include "engine/link/baud_table.h"
#include "engine/link/exchange_journal.h"
#include "engine/link/exchange_state.h"
#include "engine/link/pc_port.h"
#include "engine/link/traffic_log.h"
#include "texts.h"
#include "ui_text.h"

namespace {

// Address, function, byte count, register 0, CRC.
constexpr uint16_t ProbeReplyMinLen = 7;
// Address, function, register, value, CRC; the value's low byte is the one
// that counts.
constexpr uint16_t EchoReplyLen = 8;
constexpr int EchoValueLowByte = 5;
// Slave addresses a module can be given (0 is the broadcast address).
constexpr uint8_t MinSlaveAddress = 1;
constexpr uint8_t MaxSlaveAddress = 247;

// A rejected echo leaves PendingOp at OpFailed, so that no "ОК." follows
// the rejection line.
bool EchoComplete() {
  if (ExchangeState.RxCount >= EchoReplyLen) return true;
  LogAdd(T(txt::VerdictBadLength));
  JournalVerdictIs(TJournalVerdict::Length);
  ExchangeState.PendingOp = OpFailed;
  return false;
}

}  // namespace

uint8_t ShowSearchHit() {
  TExchangeState& s = ExchangeState;
  if (s.RxCount < ProbeReplyMinLen) return OpSearchProbe;
  // Only the probed address can answer a probe. A slow module's reply to the
  // previous probe may arrive while this one is out (the port stays open
  // through a search); taken as a hit it would name the wrong address.
  if (s.Frame[0] != s.DevAddr) return OpSearchProbe;
  const uint16_t type =
      static_cast<uint16_t>(s.Frame[ReplyHighByte(RegDeviceType)] * 256 + s.Frame[ReplyLowByte(RegDeviceType)]);
  if (type != DeviceTwoLoop && type != DeviceOneLoop) return OpSearchProbe;

  s.Mode = ModeIdle;
  LogAdd(T(type == DeviceTwoLoop ? txt::VerdictFoundTwoLoop : txt::VerdictFoundOneLoop) + ZeroPadNumber(s.DevAddr, 3));
  Engine().FrontEnd->SearchEnded(TSearchEnd::Found, s.DevAddr, type);
  return OpSearchProbe;
}

void ApplyNewAddress() {
  if (!EchoComplete()) return;
  TExchangeState& s = ExchangeState;
  const uint8_t address = s.Frame[EchoValueLowByte];
  // The request carried 1..247 (the field's range). An echo naming 0, the
  // broadcast address, or 248..255 is not the echo of it: taken as the new
  // address it would send every later request to all modules on the line,
  // or to none, while the field showed another number.
  if (address < MinSlaveAddress || address > MaxSlaveAddress) {
    LogAdd(T(txt::VerdictError));
    JournalVerdictIs(TJournalVerdict::Rejected);
    s.PendingOp = OpFailed;
    return;
  }
  s.DevAddr = address;
  Engine().FrontEnd->DeviceAddressConfirmed(s.DevAddr, s.BaudIndex);
}

void ApplyNewBaud() {
  if (!EchoComplete()) return;
  TExchangeState& s = ExchangeState;
  const int index = BaudIndexOfCode(s.Frame[EchoValueLowByte]);
  // The request carried a code of 1..8 (index + 1). An echo naming 0 or
  // 9..255 is not the echo of it and names no rate: taken as 9600 it would
  // move the PC port to a rate the module never confirmed.
  if (index < 0) {
    LogAdd(T(txt::VerdictError));
    JournalVerdictIs(TJournalVerdict::Rejected);
    s.PendingOp = OpFailed;
    return;
  }
  s.BaudIndex = static_cast<uint8_t>(index);
  TFrontEnd& front = *Engine().FrontEnd;
  front.DeviceBaudConfirmed(s.DevAddr, s.BaudIndex);
  // The rest of the completion waits for the answer.
  if (front.FollowWithPcPort(s.BaudIndex)) SetPcBaud(s.BaudIndex);
}
