// Reception on the port's thread and the completion of an exchange.
#include "engine/control/completion.h"

#include <QProgressBar>

#include "engine/link/reception.h"
#include "engine/link/exchange_state.h"
#include "engine/link/frame_codec.h"
#include "engine/link/traffic_log.h"
#include "widgets/memo.h"
#include "widgets/menu_bar.h"
#include "widgets/spin_edit.h"
#include "texts.h"
#include "ui/form.h"

void TForm1::ComPort1RxChar(int /*count*/) { Reception.ReceiveOnPortThread(*ComPort1); }

// The port is closed so that the next request opens it anew: while the
// device is gone that open fails with the port error line; once it is back
// the request goes through. An exchange in flight ends by its timeout.
//
// While an exchange is in flight the log's last line is the "RX :"
// placeholder, and the completion replaces the last line by the reply's
// dump (bytes read before the hang-up are still judged). So the lost-port
// line goes above the placeholder: on the last line the dump would
// overwrite it, and the placeholder would stand above the dump.
void TForm1::ComPort1LineLost() {
  if (!ComPort1->Connected()) return;
  ComPort1->Close();
  const QString lost = QString::fromUtf8(txt::VerdictPortLostPrefix) + QString::fromStdString(ComPort1->Port());
  const QString placeholder = QString::fromUtf8(txt::LogRxPlaceholder);
  const int last = TeMemo1->Count() - 1;
  if (Timer_Rx.Enabled() && last >= 0 && TeMemo1->Line(last) == placeholder) {
    TeMemo1->Delete(last);
    TeMemo1->Add(lost);
    TeMemo1->Add(placeholder);
  } else {
    TeMemo1->Add(lost);
  }
}

void EndSearchNotFound() {
  TForm1* f = Form1;
  ExchangeState.Mode = ModeIdle;
  f->TeMemo1->Add(QString::fromUtf8(txt::VerdictNotFound));
  f->TeProgressBar1->hide();
  f->CustomItem5->setText(QString::fromUtf8(txt::MenuStart));
  f->TeSpinEdit1->SetValue(ExchangeState.DevAddr);
  f->TeMenuBar1->setFocus(Qt::OtherFocusReason);
}

void TForm1::Timer_RxTimer() {
  TExchangeState& s = ExchangeState;
  Timer_Rx.SetEnabled(false);
  EndExchange();
  if (s.Mode != ModeSearch) ComPort1->Close();
  TeMemo1->SetTextColor(LogColorDone);

  if (s.RxCount == 0) {
    if (s.Mode != ModeSearch)
      TeMemo1->Add(QString::fromUtf8(txt::VerdictTimeout));
    else if (s.DevAddr >= 247)
      EndSearchNotFound();
  } else if (ReplyCrcOk()) {
    ShowRxDump(TeMemo1);
    // 247 is the last address a search probes: a good reply there that
    // named no known model ends it too (248..255 are reserved, 0 is the
    // broadcast address).
    if (s.Mode == ModeSearch && s.DevAddr >= 247) EndSearchNotFound();
  } else if (s.Mode != ModeSearch) {
    s.PendingOp = OpFailed;
    ShowRxDump(TeMemo1);
    TeMemo1->Add(QString::fromUtf8(txt::VerdictCrcError));
  } else if (s.DevAddr >= 247) {
    EndSearchNotFound();
  }

  // Read again: a search that ended above now counts as idle, and the port
  // it kept open is closed.
  if (s.Mode != ModeSearch) ComPort1->Close();
  s.RxCount = 0;
  s.PendingOp = OpNone;
  s.Busy = 0;

  if (s.Deferred == 1) {
    s.Deferred = 0;
    Timer_Wait.SetEnabled(true);
  } else if (s.Mode != ModeIdle) {
    Timer_Programm.SetEnabled(true);
  }
}
