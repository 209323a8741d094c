// Starting an exchange: open the engine's port, write, arm its reply timer,
// log the request.
#include "engine/link/senders.h"

#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "engine/link/baud_table.h"
#include "engine/link/exchange_journal.h"
#include "engine/link/exchange_state.h"
#include "engine/link/frame_codec.h"
#include "engine/link/reception.h"
#include "engine/link/traffic_log.h"
#include "os/com_port.h"
#include "os/timer.h"
#include "texts.h"

unsigned ReadTimeoutMs(uint8_t baudIndex) {
  return baudIndex < BaudCount ? BaudTable[baudIndex].ReadTimeoutMs : BaudTable[BaudCount - 1].ReadTimeoutMs;
}

QString PortFailureLine(const PortFailureInfo& why) {
  auto t = [](const char* s) { return QString::fromUtf8(s); };
  auto q = [](const std::string& s) { return QString::fromStdString(s); };
  switch (why.kind) {
    case PortFailure::NoPermission:
      if (why.groupGrants && why.alreadyMember) return t(txt::WhyNoAccessRelogin).arg(q(why.group), q(why.user));
      if (why.groupGrants) return t(txt::WhyNoAccessJoin).arg(q(why.group), q(why.user));
      return t(txt::WhyNoAccessMode)
          .arg(QStringLiteral("%1").arg(why.mode, 4, 8, QLatin1Char('0')), q(why.owner), q(why.group));
    case PortFailure::Busy: return t(txt::WhyBusy);
    case PortFailure::NoDevice: return t(txt::WhyNoDevice);
    case PortFailure::NotSerial: return t(txt::WhyNotSerial);
    case PortFailure::SetupFailed: return t(txt::WhySetupFailed);
    case PortFailure::WriteFailed: return t(txt::WhyWriteFailed);
    case PortFailure::Other: break;
  }
  return t(txt::WhyOther).arg(q(why.system));
}

namespace {
// The reply time-out of a write (function 06 or 16), whatever the rate.
constexpr unsigned WriteTimeoutMs = 350;

void LogRequest(const QStringList& requestLines) {
  LogSetColour(TLogColour::Busy);
  LogClear();
  for (const QString& l : requestLines) LogAdd(l);
  LogAdd(QString::fromUtf8(txt::LogRxPlaceholder));
}

// Open, write, ExpectedLen, Timer_Rx. The input is flushed and the new
// exchange opened before the write, so that nothing left on the line from
// an earlier exchange can be taken for this one's reply. False when the
// port could not be opened or written, with *why set.
bool Transmit(const uint8_t* bytes, int length, uint8_t expected, unsigned timeoutMs, PortFailureInfo* why) {
  TComPort& port = *Engine().ComPort1;
  try {
    port.Open();
    BeginExchange(port, expected);
    port.ClearInput();
    port.Write(bytes, length);
    ExchangeState.ExpectedLen = expected;
    Engine().Timer_Rx->SetInterval(timeoutMs);
    Engine().Timer_Rx->SetEnabled(true);
    return true;
  } catch (const EComPort& e) {
    EndExchange();
    *why = e.Why();
    if (why->kind == PortFailure::Other && why->system.empty()) why->system = e.what();
    // The full reason, device path and system text, for whoever reads the
    // terminal or the journal.
    std::fprintf(stderr, "torv: %s\n", e.what());
    return false;
  }
}

// The request goes on the wire first and into the log after: the log is
// not seen before the handler returns, while its work would delay the
// request (and so the whole exchange) by a few tenths of a millisecond.
// The log ends the same: the request lines and the placeholder, or the
// request lines, the port error line and the line that says why.
void TransmitAndLog(const uint8_t* bytes, int length, uint8_t expected, unsigned timeoutMs,
                    const QStringList& requestLines) {
  PortFailureInfo why;
  JournalExchangeStarts(bytes, length);
  const bool sent = Transmit(bytes, length, expected, timeoutMs, &why);
  if (!sent) JournalExchangeStops();
  LogRequest(requestLines);
  if (sent) return;
  LogSetColour(TLogColour::Done);
  LogAdd(QString::fromUtf8(txt::VerdictPortErrorPrefix) + QString::fromStdString(Engine().ComPort1->Port()));
  LogAdd(PortFailureLine(why));
  JournalOpenFailed();
}
}  // namespace

void SendWriteRegister(uint16_t reg, uint16_t value) {
  uint8_t* f = ExchangeState.Frame;
  BuildWriteRequest(f, ExchangeState.DevAddr, reg, value);
  TransmitAndLog(f, 8, 8, WriteTimeoutMs, {RequestLine(f)});
}

void SendReadRegisters(uint16_t start, uint16_t count) {
  uint8_t* f = ExchangeState.Frame;
  BuildReadRequest(f, ExchangeState.DevAddr, start, count);
  unsigned timeout = ReadTimeoutMs(ExchangeState.BaudIndex);
  if (ExchangeState.Mode == ModeSearch) timeout = ExchangeState.SearchDelay;
  TransmitAndLog(f, 8, ExpectedReadReplyLen(count), timeout, {RequestLine(f)});
}

void SendFrame(const uint8_t* frame, uint8_t length, uint8_t expected) {
  uint8_t copy[256];
  std::memcpy(copy, frame, sizeof copy);
  TransmitAndLog(copy, length, expected, WriteTimeoutMs, DumpLines(QString::fromUtf8(txt::LogTxPrefix), copy, length));
}
