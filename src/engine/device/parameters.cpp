#include "engine/device/parameters.h"

#include "engine/engine.h"
#include "engine/front_end.h"
#include "engine/device/registers.h"
#include "engine/link/exchange_journal.h"
#include "engine/link/exchange_state.h"
#include "engine/link/frame_codec.h"
#include "engine/link/traffic_log.h"
#include "texts.h"

namespace {

uint16_t Word(const uint8_t* f, uint16_t reg) {
  return static_cast<uint16_t>(f[ReplyHighByte(reg)] * 256 + f[ReplyLowByte(reg)]);
}

// The single of two registers from `reg`, which the module returns least
// significant byte first.
uint32_t Single(const uint8_t* f, uint16_t reg) {
  const uint8_t* b = f + ReplyHighByte(reg);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

}  // namespace

TParameterCheck DecodeParameters(const uint8_t* f, uint16_t count, TParameters* out) {
  // Frame is never cleared: a short reply must not be completed with bytes
  // an earlier exchange left behind, whatever its byte-count byte says.
  if (count < ExpectedReadReplyLen(ParamRegCount) || f[2] != 2 * ParamRegCount) return TParameterCheck::BadLength;
  const uint16_t type = Word(f, RegDeviceType);
  if (type != DeviceTwoLoop && type != DeviceOneLoop) return TParameterCheck::BadDeviceId;

  TParameters p{};
  p.DeviceType = type;
  p.LoopCount = type == DeviceTwoLoop ? 2 : 1;
  // The output-logic register: the outputs' bits in its high byte, the
  // latching mode in its low byte.
  const uint16_t logic = Word(f, RegOutputLogic);
  p.Latching = static_cast<uint8_t>(logic & 0xFF);
  // ШС1's status is the low byte of the status register, ШС2's the high.
  const uint16_t status = Word(f, RegLoopStatus);
  const uint16_t distance[2] = {RegAlarmDistance1, RegAlarmDistance2};
  const uint16_t resistance[2] = {RegResistance1, RegResistance2};
  const uint16_t closed[2] = {LogicLoop1Closed, LogicLoop2Closed};
  for (int i = 0; i < 2; ++i) {
    TLoopParameters& l = p.Loop[i];
    l.Status = static_cast<uint8_t>(i == 0 ? status & 0xFF : status >> 8);
    l.AlarmDistance = Word(f, distance[i]);
    l.Resistance = Single(f, resistance[i]);
    l.OutputClosed = (logic & closed[i]) != 0;
  }
  *out = p;
  return TParameterCheck::Ok;
}

uint8_t ShowParameters() {
  TParameters p;
  switch (DecodeParameters(ExchangeState.Frame, ExchangeState.RxCount, &p)) {
    case TParameterCheck::BadLength:
      LogAdd(QString::fromUtf8(txt::VerdictBadLength));
      JournalVerdictIs(TJournalVerdict::Length);
      return OpFailed;
    case TParameterCheck::BadDeviceId:
      LogAdd(QString::fromUtf8(txt::VerdictBadDeviceId));
      JournalVerdictIs(TJournalVerdict::DeviceId);
      return OpFailed;
    case TParameterCheck::Ok:
      break;
  }
  Engine().FrontEnd->ParametersDecoded(p);
  return OpReadParams;
}
