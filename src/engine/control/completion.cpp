#include "engine/control/completion.h"

#include "engine/device/dispatch.h"
#include "engine/engine.h"
#include "engine/front_end.h"
#include "engine/link/exchange_journal.h"
#include "engine/link/exchange_state.h"
#include "engine/link/reception.h"
#include "engine/link/reply_stream.h"
#include "engine/link/traffic_log.h"
#include "os/com_port.h"
#include "os/timer.h"
#include "texts.h"

// The port is closed so that the next request opens it anew: while the
// device is gone that open fails with the port error line; once it is back
// the request goes through. An exchange in flight ends by its timeout.
//
// While an exchange is in flight the log's last line is the "RX :"
// placeholder, and the completion replaces the last line by the reply's
// dump (bytes read before the hang-up are still judged). So the lost-port
// line goes above the placeholder: on the last line the dump would
// overwrite it, and the placeholder would stand above the dump.
void PortLineLost() {
  const TEngine& e = Engine();
  if (!e.ComPort1 || !e.ComPort1->Connected()) return;
  e.ComPort1->Close();
  const QString lost = QString::fromUtf8(txt::VerdictPortLostPrefix) + QString::fromStdString(e.ComPort1->Port());
  const QString placeholder = QString::fromUtf8(txt::LogRxPlaceholder);
  const QStringList& lines = LogLines();
  if (e.Timer_Rx->Enabled() && !lines.isEmpty() && lines.last() == placeholder) {
    LogDeleteLast();
    LogAdd(lost);
    LogAdd(placeholder);
  } else {
    LogAdd(lost);
  }
}

void EndSearchNotFound() {
  ExchangeState.Mode = ModeIdle;
  LogAdd(QString::fromUtf8(txt::VerdictNotFound));
  Engine().FrontEnd->SearchEnded(TSearchEnd::NotFound, ExchangeState.DevAddr, 0);
}

void CompleteExchange() {
  TExchangeState& s = ExchangeState;
  const TEngine& e = Engine();
  e.Timer_Rx->SetEnabled(false);
  JournalExchangeStops();
  EndExchange();
  if (s.Mode != ModeSearch) e.ComPort1->Close();
  LogSetColour(TLogColour::Done);

  TStreamLayout layout;
  const TReplyVerdict judged = JudgeReply(e.Reception->Received(), &layout);
  switch (judged) {
    case TReplyVerdict::NoReply:
      if (s.Mode != ModeSearch)
        LogAdd(QString::fromUtf8(txt::VerdictTimeout));
      else if (s.DevAddr >= 247)
        EndSearchNotFound();
      break;
    case TReplyVerdict::Good:
      ShowRxDump();
      DispatchReply();
      // 247 is the last address a search probes: a good reply there that
      // named no known model ends it too (248..255 are reserved, 0 is the
      // broadcast address).
      if (s.Mode == ModeSearch && s.DevAddr >= 247) EndSearchNotFound();
      break;
    case TReplyVerdict::BadCrc:
      if (s.Mode != ModeSearch) {
        s.PendingOp = OpFailed;
        ShowRxDump();
        DispatchReply();
        LogAdd(QString::fromUtf8(txt::VerdictCrcError));
      } else if (s.DevAddr >= 247) {
        EndSearchNotFound();
      }
      break;
  }

  // Read again: a search that ended above now counts as idle, and the port
  // it kept open is closed.
  if (s.Mode != ModeSearch) e.ComPort1->Close();
  s.RxCount = 0;
  s.PendingOp = OpNone;
  s.Busy = 0;

  if (s.Deferred == 1) {
    s.Deferred = 0;
    e.Timer_Wait->SetEnabled(true);
  } else if (s.Mode != ModeIdle) {
    e.Timer_Programm->SetEnabled(true);
  }
  JournalExchangeEnds(judged, layout);
}
