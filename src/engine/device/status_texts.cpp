/*
 * Builds the caption and value strings of the status grid from one decoded parameter record.
 * StatusTable chooses the captions and the row layout by model, then fills the values through
 * LoopStatusText, LatchingText and ResistanceText. The text functions depend on their arguments
 * alone, and a status or mode without a case of its own gives the Unknown text.
 */
#include "engine/device/status_texts.h"

#include "engine/device/parameters.h"
#include "engine/device/registers.h"
#include "engine/link/traffic_log.h"
#include "texts.h"
#include "ui_text.h"

TStatusTable StatusTable(const TParameters& p) {
  TStatusTable t;
  const TLoopParameters& l1 = p.Loop[0];
  const TLoopParameters& l2 = p.Loop[1];
  const bool two = p.DeviceType == DeviceTwoLoop;
  // Indexed by `two`: false picks the one-loop captions, true the two-loop ones. Their order must
  // match the value assignments below: loop 1's resistance sits in row 3 for one loop and in row 4
  // for two.
  const char* const captions[2][StatusRows] = {
      {txt::CapType, txt::CapMode, txt::CapStatus1, txt::CapResistance1, "", ""},
      {txt::CapType, txt::CapMode, txt::CapStatus1, txt::CapStatus2, txt::CapResistance1, txt::CapResistance2}};
  for (int r = 0; r < StatusRows; ++r) t.Cell[r][0] = T(captions[two][r]);
  t.Cell[0][1] = T(two ? txt::ModelTwoLoop : txt::ModelOneLoop);
  t.Cell[1][1] = LatchingText(p.Latching);
  t.Cell[2][1] = LoopStatusText(l1.Status, l1.AlarmDistance);
  if (two) {
    t.Cell[3][1] = LoopStatusText(l2.Status, l2.AlarmDistance);
    t.Cell[4][1] = ResistanceText(l1.Resistance);
    t.Cell[5][1] = ResistanceText(l2.Resistance);
  } else {
    t.Cell[3][1] = ResistanceText(l1.Resistance);
  }
  return t;
}

QString LoopStatusText(uint8_t status, uint16_t distance) {
  switch (status) {
    case LoopShort: return T(txt::StatusShort);
    // The distance is shown for an alarm only; the other states ignore the argument.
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
