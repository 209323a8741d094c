#include "engine/control/completion.h"

#include "engine/device/dispatch.h"
#include "engine/engine.h"
#include "engine/front_end.h"
#include "engine/link/exchange_journal.h"
#include "engine/link/exchange_state.h"
#include "engine/link/port_opening.h"
#include "engine/link/reception.h"
#include "engine/link/reply_stream.h"
#include "engine/link/senders.h"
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

namespace {

// The judging of what the exchange received (link/reply_stream.h), what it
// taught of the line, and the reply put into Frame / RxCount. A copy of the
// request at the start that proved to be the echo makes the port known to
// echo. A reply to a read or a function-16 write (never a copy of its
// request) without the copy before it shows that the line does not echo;
// coming sooner than a wire allows, that there is no wire to time.
TReplyJudgement JudgeExchange() {
  TReception& r = *Engine().Reception;
  const TReplyJudgement j = JudgeStream(r.Request(), r.Received(), r.Line());
  const bool unambiguous = r.Request().Bytes[1] != 0x06;
  if (j.Echo == TEchoProof::Content || j.Echo == TEchoProof::Timing) {
    r.LearnEcho(true);
  } else if (unambiguous && j.Verdict == TReplyVerdict::Good && j.Echo == TEchoProof::None) {
    if (r.EchoKnown()) r.LearnEcho(false);
    if (CameSoonerThanAWireAllows(r.Request(), r.Received(), j)) r.LearnUntimed();
  }
  TakeReply(r.Received(), j);
  Engine().FrontEnd->ExchangeJudged({r.Request(), r.Received(), j});
  return j;
}

// Under the reply's dump (or the placeholder): the echo, once for the port
// chosen, and the bytes of no reply of this request.
void LogLineNotes(const TReplyJudgement& j) {
  TReception& r = *Engine().Reception;
  if (j.EchoCount > 0 && !r.EchoReported()) {
    LogAdd(QString::fromUtf8(txt::LogEchoDiscarded));
    r.SetEchoReported();
  }
  if (j.StaleCount > 0) LogAdd(QString::fromUtf8(txt::LogStaleBytes).arg(j.StaleCount));
}

// The end of every exchange, completed or never sent: the flags cleared and
// whichever timer comes next started.
void EndOfExchange() {
  TExchangeState& s = ExchangeState;
  const TEngine& e = Engine();
  s.RxCount = 0;
  s.PendingOp = OpNone;
  s.Busy = 0;
  if (s.Deferred == 1) {
    s.Deferred = 0;
    e.Timer_Wait->SetEnabled(true);
  } else if (s.Mode != ModeIdle) {
    e.Timer_Programm->SetEnabled(true);
  }
}

}  // namespace

void CompleteExchange() {
  TExchangeState& s = ExchangeState;
  const TEngine& e = Engine();
  if (e.Opening && e.Opening->Pending()) {
    // The port has not opened within its bound: the request never went out.
    GiveUpOpening();
    EndUnsentExchange();
    return;
  }
  e.Timer_Rx->SetEnabled(false);
  JournalExchangeStops();
  EndExchange();
  if (s.Mode != ModeSearch) e.ComPort1->Close();
  LogSetColour(TLogColour::Done);

  const uint8_t op = s.PendingOp;
  const TReplyJudgement j = JudgeExchange();
  switch (j.Verdict) {
    case TReplyVerdict::NoReply:
      if (s.Mode != ModeSearch) {
        LogLineNotes(j);
        LogAdd(QString::fromUtf8(txt::VerdictTimeout));
      } else if (s.DevAddr >= e.SearchLast) {
        EndSearchNotFound();
      }
      break;
    case TReplyVerdict::Good:
      ShowRxDump();
      LogLineNotes(j);
      DispatchReply();
      // The last address a search probes (247 unless the front end chose a
      // shorter range): a good reply there that named no known model ends
      // it too (248..255 are reserved, 0 is the broadcast address).
      if (s.Mode == ModeSearch && s.DevAddr >= e.SearchLast) EndSearchNotFound();
      break;
    case TReplyVerdict::BadCrc:
      if (s.Mode != ModeSearch) {
        s.PendingOp = OpFailed;
        ShowRxDump();
        LogLineNotes(j);
        DispatchReply();
        LogAdd(QString::fromUtf8(txt::VerdictCrcError));
      } else if (s.DevAddr >= e.SearchLast) {
        EndSearchNotFound();
      }
      break;
  }
  // The rate box shows what the user chose; a change the module did not
  // confirm leaves the module at the rate it had.
  const bool baudConfirmed = j.Verdict == TReplyVerdict::Good && s.Frame[1] == 0x06 && s.PendingOp == OpSetBaud;
  if (op == OpSetBaud && !baudConfirmed) e.FrontEnd->ModuleBaudKept(s.BaudIndex);

  // Read again: a search that ended above now counts as idle, and the port
  // it kept open is closed.
  if (s.Mode != ModeSearch) e.ComPort1->Close();
  EndOfExchange();
  JournalExchangeEnds(j.Verdict, StreamLayout(j, static_cast<int>(e.Reception->Received().Bytes.size())));
}

void EndUnsentExchange() {
  TExchangeState& s = ExchangeState;
  const TEngine& e = Engine();
  e.Timer_Rx->SetEnabled(false);
  EndExchange();
  const uint8_t op = s.PendingOp;
  if (op == OpSetBaud) e.FrontEnd->ModuleBaudKept(s.BaudIndex);
  if (s.Mode == ModeSearch) {
    // Nothing can be found on a port that cannot be used: the search ends
    // where it is, the port's error lines in the log.
    s.Mode = ModeIdle;
    e.FrontEnd->SearchEnded(TSearchEnd::PortFailed, s.DevAddr, 0);
  }
  // A write that failed leaves the port open; nothing keeps it open now.
  e.ComPort1->Close();
  EndOfExchange();
}

void PortOpened() {
  if (!SendWhenOpened()) EndUnsentExchange();
}
