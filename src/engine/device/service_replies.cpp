// Replies that change the tool's own state: the search hit, the confirmed
// new address, the confirmed new baud rate.
//
// Frame is never cleared, so each handler first makes sure that the bytes it
// reads were received in this reply: an echo or probe reply too short to
// hold them is taken as no answer (the search goes on) or rejected.
#include <QAction>
#include <QLabel>
#include <QProgressBar>

#include "engine/device/device_protocol.h"
#include "engine/device/reply_view.h"
#include "engine/device/registers.h"
#include "engine/link/baud_table.h"
#include "engine/link/exchange_state.h"
#include "engine/link/traffic_log.h"
#include "widgets/memo.h"
#include "widgets/menu_bar.h"
#include "widgets/message_box.h"
#include "widgets/spin_edit.h"
#include "widgets/status_bar.h"
#include "texts.h"
#include "ui_text.h"

namespace {

// Address, function, byte count, register 0, CRC.
constexpr uint16_t ProbeReplyMinLen = 7;
// Address, function, register, value, CRC.
constexpr uint16_t EchoReplyLen = 8;
// Slave addresses a module can be given (0 is the broadcast address).
constexpr uint8_t MinSlaveAddress = 1;
constexpr uint8_t MaxSlaveAddress = 247;

// A rejected echo leaves PendingOp at OpFailed, so that no "ОК." follows
// the rejection line.
bool EchoComplete() {
  if (ExchangeState.RxCount >= EchoReplyLen) return true;
  ReplyView().TeMemo1->Add(T(txt::VerdictBadLength));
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
  const uint16_t type = static_cast<uint16_t>(s.Frame[3] * 256 + s.Frame[4]);
  if (type != DeviceTwoLoop && type != DeviceOneLoop) return OpSearchProbe;

  const TReplyView& w = ReplyView();
  s.Mode = ModeIdle;
  w.TeProgressBar1->hide();
  w.CustomItem5->setText(T(txt::MenuStart));
  w.TeMemo1->Add(T(type == DeviceTwoLoop ? txt::VerdictFoundTwoLoop : txt::VerdictFoundOneLoop) +
                 ZeroPadNumber(s.DevAddr, 3));
  // Runs TeSpinEdit1Change when the value differs.
  w.TeSpinEdit1->SetValue(s.DevAddr);
  w.TeMenuBar1->setFocus(Qt::OtherFocusReason);
  return OpSearchProbe;
}

void ApplyNewAddress() {
  if (!EchoComplete()) return;
  TExchangeState& s = ExchangeState;
  const TReplyView& w = ReplyView();
  // The request carried 1..247 (the field's range). An echo naming 0, the
  // broadcast address, or 248..255 is not the echo of it: taken as the new
  // address it would send every later request to all modules on the line,
  // or to none, while the field showed another number.
  if (s.Frame[5] < MinSlaveAddress || s.Frame[5] > MaxSlaveAddress) {
    w.TeMemo1->Add(T(txt::VerdictError));
    s.PendingOp = OpFailed;
    return;
  }
  s.DevAddr = s.Frame[5];
  // Its change handler writes label and panel in its own form first.
  w.TeSpinEdit1->SetValue(s.DevAddr);
  const QString addr = ZeroPadNumber(s.DevAddr, 3);
  w.TeLabel5->setText(T(txt::LabelAddressPrefix) + addr);
  w.TeLabel5->adjustSize();
  w.StatusBar1->SetPanelText(2, T(txt::PanelDevicePrefix) + addr + ";");
  w.StatusBar1->SetPanelText(2, w.StatusBar1->PanelText(2) + T(txt::PanelBaudInfix) + BaudText[s.BaudIndex]);
}

void ApplyNewBaud() {
  if (!EchoComplete()) return;
  TExchangeState& s = ExchangeState;
  const TReplyView& w = ReplyView();
  // The request carried a code of 1..8 (index + 1). An echo naming 0 or
  // 9..255 is not the echo of it and names no rate: taken as 9600 it would
  // move the PC port to a rate the module never confirmed.
  if (s.Frame[5] < 1 || s.Frame[5] > BaudCount) {
    w.TeMemo1->Add(T(txt::VerdictError));
    s.PendingOp = OpFailed;
    return;
  }
  s.BaudIndex = static_cast<uint8_t>(s.Frame[5] - 1);
  // This writer has always used the Cyrillic А and the bare address.
  w.StatusBar1->SetPanelText(2, T(txt::PanelDevicePrefixCyr) + QString::number(s.DevAddr) + ";");
  w.StatusBar1->SetPanelText(2, w.StatusBar1->PanelText(2) + T(txt::PanelBaudInfix) + BaudText[s.BaudIndex]);
  // Modal: the rest of the completion waits for the answer.
  // Yes: the PC port follows as the baud menu would (one check mark,
  // panel 1, the port's rate).
  if (AskYesNo(w.Window, T(txt::AskFollowBaud))) w.ApplyPcBaud(s.BaudIndex);
}
