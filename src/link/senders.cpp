// Starting an exchange: log the request, open the port, write, arm Timer_Rx.
#include "link/senders.h"

#include <cstring>

#include "control/reception.h"
#include "link/exchange_state.h"
#include "link/frame_codec.h"
#include "link/traffic_log.h"
#include "platform/memo.h"
#include "texts.h"
#include "ui/form.h"

unsigned ReadTimeoutMs(uint8_t baudIndex) {
  switch (baudIndex) {
    case 0: return 3000;
    case 1: return 1500;
    case 2: return 700;
    default: return 350;
  }
}

namespace {
void LogRequest(TMemo* log, const QStringList& requestLines) {
  log->SetTextColor(LogColorBusy);
  log->Clear();
  for (const QString& l : requestLines) log->Add(l);
  log->Add(QString::fromUtf8(txt::LogRxPlaceholder));
}

// Open, write, ExpectedLen, Timer_Rx. The input is flushed and the new
// exchange opened before the write, so that nothing left on the line from
// an earlier exchange can be taken for this one's reply.
void Transmit(const uint8_t* bytes, int length, uint8_t expected, unsigned timeoutMs, TMemo* log) {
  TComPort& port = *Form1->ComPort1;
  try {
    port.Open();
    BeginExchange(port, expected);
    port.ClearInput();
    port.Write(bytes, length);
    ExchangeState.ExpectedLen = expected;
    Form1->Timer_Rx.SetInterval(timeoutMs);
    Form1->Timer_Rx.SetEnabled(true);
  } catch (const EComPort&) {
    EndExchange();
    log->SetTextColor(LogColorDone);
    log->Add(QString::fromUtf8(txt::VerdictPortErrorPrefix) + QString::fromStdString(port.Port()));
  }
}
}  // namespace

void SendWriteRegister(uint16_t reg, uint16_t value, TMemo* log) {
  uint8_t* f = ExchangeState.Frame;
  BuildWriteRequest(f, ExchangeState.DevAddr, reg, value);
  LogRequest(log, {RequestLine(f)});
  Transmit(f, 8, 8, 350, log);
}

void SendReadRegisters(uint16_t start, uint16_t count, TMemo* log) {
  uint8_t* f = ExchangeState.Frame;
  BuildReadRequest(f, ExchangeState.DevAddr, start, count);
  LogRequest(log, {RequestLine(f)});
  unsigned timeout = ReadTimeoutMs(ExchangeState.BaudIndex);
  if (ExchangeState.Mode == ModeSearch) timeout = ExchangeState.SearchDelay;
  Transmit(f, 8, ExpectedReadReplyLen(count), timeout, log);
}

void SendFrame(const uint8_t* frame, uint8_t length, uint8_t expected, TMemo* log) {
  uint8_t copy[256];
  std::memcpy(copy, frame, sizeof copy);
  LogRequest(log, DumpLines(QString::fromUtf8(txt::LogTxPrefix), copy, length));
  Transmit(copy, length, expected, 350, log);
}
