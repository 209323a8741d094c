// The parameter reply (registers 0..11, 29 bytes) into StatusGrid and the
// output-logic radio buttons.
//
// Checking a radio button from code runs its click handler at once; Busy is
// 1 while a parameter reply is decoded, so those handlers send nothing.
// The buttons are checked in a fixed order per logic value; each checking
// may run a handler, so the order stays as it is.
#include "engine/device/device_protocol.h"
#include "engine/device/reply_view.h"
#include "engine/device/registers.h"
#include "engine/link/exchange_state.h"
#include "engine/link/traffic_log.h"
#include "widgets/memo.h"
#include "widgets/radio_button.h"
#include "widgets/string_grid.h"
#include "texts.h"
#include "ui_text.h"

namespace {

// Address, function, byte count, 24 data bytes, CRC.
constexpr uint16_t ParamReplyLen = 29;
constexpr uint8_t ParamByteCount = 2 * ParamRegCount;

uint16_t Word(const uint8_t* f, int hi) { return static_cast<uint16_t>(f[hi] * 256 + f[hi + 1]); }

void Reject(const char* line) { ReplyView().TeMemo1->Add(T(line)); }

void SetCell(int col, int row, const QString& text) { ReplyView().StatusGrid->SetCell(col, row, text); }

void ShowTwoLoop(const uint8_t* f) {
  const TReplyView& w = ReplyView();
  const char* captions[6] = {txt::CapType,    txt::CapMode,        txt::CapStatus1,
                             txt::CapStatus2, txt::CapResistance1, txt::CapResistance2};
  for (int r = 0; r < 6; ++r) SetCell(0, r, T(captions[r]));
  SetCell(1, 0, T(txt::ModelTwoLoop));

  switch (f[25] & 3) {
    case 0:
      w.B1_Button->SetChecked(true);
      w.C1_Button->SetChecked(true);
      break;
    case 1:
      w.B0_Button->SetChecked(true);
      w.C1_Button->SetChecked(true);
      break;
    case 2:
      w.C0_Button->SetChecked(true);
      w.B1_Button->SetChecked(true);
      break;
    default:
      w.C0_Button->SetChecked(true);
      w.B0_Button->SetChecked(true);
      break;
  }

  SetCell(1, 1, LatchingText(f[26]));
  SetCell(1, 3, LoopStatusText(f[9], Word(f, 13)));
  SetCell(1, 2, LoopStatusText(f[10], Word(f, 11)));
  SetCell(1, 4, ResistanceText(f + 17));
  SetCell(1, 5, ResistanceText(f + 21));
}

void ShowOneLoop(const uint8_t* f) {
  const TReplyView& w = ReplyView();
  SetCell(0, 0, T(txt::CapType));
  SetCell(0, 1, T(txt::CapMode));
  SetCell(0, 2, T(txt::CapStatus1));
  SetCell(0, 3, T(txt::CapResistance1));
  for (int r = 4; r < 6; ++r) {
    SetCell(0, r, QString());
    SetCell(1, r, QString());
  }
  SetCell(1, 0, T(txt::ModelOneLoop));

  if (f[25] & 1)
    w.B0_Button->SetChecked(true);
  else
    w.B1_Button->SetChecked(true);
  w.C0_Button->SetChecked(false);
  w.C1_Button->SetChecked(false);

  SetCell(1, 1, LatchingText(f[26]));
  SetCell(1, 2, LoopStatusText(f[10], Word(f, 11)));
  SetCell(1, 3, ResistanceText(f + 17));
}

}  // namespace

QString LoopStatusText(uint8_t status, uint16_t distance) {
  switch (status) {
    case LoopShort: return T(txt::StatusShort);
    case LoopAlarm: return T(txt::StatusAlarmPrefix) + ZeroPadNumber(distance, 4) + T(txt::StatusAlarmUnit);
    case LoopNormal: return T(txt::StatusNormal);
    case LoopBreak: return T(txt::StatusBreak);
    default: return T(txt::Unknown);
  }
}

QString LatchingText(uint8_t mode) {
  switch (mode) {
    case LatchingOn: return T(txt::LatchingOn);
    case LatchingOff: return T(txt::LatchingOff);
    default: return T(txt::Unknown);
  }
}

uint8_t ShowParameters() {
  const uint8_t* f = ExchangeState.Frame;
  // Frame is never cleared: a short reply must not be completed with bytes
  // an earlier exchange left behind, whatever its byte-count byte says.
  if (ExchangeState.RxCount < ParamReplyLen || f[2] != ParamByteCount) {
    Reject(txt::VerdictBadLength);
    return OpFailed;
  }
  const uint16_t type = Word(f, 3);
  if (type == DeviceTwoLoop) {
    ShowTwoLoop(f);
    return OpReadParams;
  }
  if (type == DeviceOneLoop) {
    ShowOneLoop(f);
    return OpReadParams;
  }
  Reject(txt::VerdictBadDeviceId);
  return OpFailed;
}
