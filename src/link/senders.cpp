// Starting an exchange: open the link's port, write, arm its reply timer,
// log the request.
#include "link/senders.h"

#include <cstring>

#include "link/link.h"
#include "link/reception.h"
#include "link/exchange_state.h"
#include "link/frame_codec.h"
#include "link/traffic_log.h"
#include "platform/com_port.h"
#include "platform/memo.h"
#include "platform/timer.h"
#include "texts.h"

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
// an earlier exchange can be taken for this one's reply. False when the
// port could not be opened or written.
bool Transmit(const uint8_t* bytes, int length, uint8_t expected, unsigned timeoutMs) {
  TComPort& port = *Link().Port;
  try {
    port.Open();
    BeginExchange(port, expected);
    port.ClearInput();
    port.Write(bytes, length);
    ExchangeState.ExpectedLen = expected;
    Link().ReplyTimer->SetInterval(timeoutMs);
    Link().ReplyTimer->SetEnabled(true);
    return true;
  } catch (const EComPort&) {
    EndExchange();
    return false;
  }
}

// The request goes on the wire first and into the log after: the log is
// not seen before the handler returns, while its work would delay the
// request (and so the whole exchange) by a few tenths of a millisecond.
// The log ends the same: the request lines and the placeholder, or the
// request lines and the port error line.
void TransmitAndLog(const uint8_t* bytes, int length, uint8_t expected, unsigned timeoutMs, TMemo* log,
                    const QStringList& requestLines) {
  const bool sent = Transmit(bytes, length, expected, timeoutMs);
  LogRequest(log, requestLines);
  if (sent) return;
  log->SetTextColor(LogColorDone);
  log->Add(QString::fromUtf8(txt::VerdictPortErrorPrefix) + QString::fromStdString(Link().Port->Port()));
}
}  // namespace

void SendWriteRegister(uint16_t reg, uint16_t value, TMemo* log) {
  uint8_t* f = ExchangeState.Frame;
  BuildWriteRequest(f, ExchangeState.DevAddr, reg, value);
  TransmitAndLog(f, 8, 8, 350, log, {RequestLine(f)});
}

void SendReadRegisters(uint16_t start, uint16_t count, TMemo* log) {
  uint8_t* f = ExchangeState.Frame;
  BuildReadRequest(f, ExchangeState.DevAddr, start, count);
  unsigned timeout = ReadTimeoutMs(ExchangeState.BaudIndex);
  if (ExchangeState.Mode == ModeSearch) timeout = ExchangeState.SearchDelay;
  TransmitAndLog(f, 8, ExpectedReadReplyLen(count), timeout, log, {RequestLine(f)});
}

void SendFrame(const uint8_t* frame, uint8_t length, uint8_t expected, TMemo* log) {
  uint8_t copy[256];
  std::memcpy(copy, frame, sizeof copy);
  TransmitAndLog(copy, length, expected, 350, log, DumpLines(QString::fromUtf8(txt::LogTxPrefix), copy, length));
}
