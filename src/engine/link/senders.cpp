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
#include "engine/link/port_opening.h"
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

// The longest the port's open may take: then the request is given up.
constexpr unsigned OpenBoundMs = 2000;
// How long the window's thread waits for the port's open before it goes on
// and lets the open end later (the usual open takes well under 1 ms).
constexpr int OpenWaitMs = 20;

// What a failure of the open or the write leaves: the exchange closed, the
// reason for the log in *why, the full text on stderr (device path and
// system text, for whoever reads the terminal or the journal).
void Failed(const EComPort& e, PortFailureInfo* why) {
  EndExchange();
  *why = e.Why();
  if (why->kind == PortFailure::Other && why->system.empty()) why->system = e.what();
  std::fprintf(stderr, "torv: %s\n", e.what());
}

void LogFailure(const PortFailureInfo& why) {
  LogSetColour(TLogColour::Done);
  LogAdd(QString::fromUtf8(txt::VerdictPortErrorPrefix) + QString::fromStdString(Engine().ComPort1->Port()));
  LogAdd(PortFailureLine(why));
}

// Write, ExpectedLen, Timer_Rx, on the open port. The input is flushed and
// the new exchange opened before the write, so that nothing left on the
// line from an earlier exchange can be taken for this one's reply.
void WriteRequest(const uint8_t* bytes, int length, uint8_t expected, unsigned timeoutMs) {
  TComPort& port = *Engine().ComPort1;
  BeginExchange(port, bytes, length, expected);
  port.ClearInput();
  // The request's echo is told by when it comes back: no byte of the
  // request can be on the line before the write begins.
  const int64_t writeStartUs = TimerNowUs();
  port.Write(bytes, length);
  if (TReception* r = Engine().Reception) r->Sent(writeStartUs, TimerNowUs(), port.BaudRate());
  ExchangeState.ExpectedLen = expected;
  Engine().Timer_Rx->SetInterval(timeoutMs);
  Engine().Timer_Rx->SetEnabled(true);
}

enum class TStart { Sent, Opening, Failed };

// Open (when closed), then the write. An open that does not end within
// OpenWaitMs goes on off the window's thread (Opening): the request waits
// for it, and Timer_Rx, armed with the open's bound, keeps the exchange in
// flight meanwhile (the command gate parks commands behind it).
TStart Transmit(const uint8_t* bytes, int length, uint8_t expected, unsigned timeoutMs, PortFailureInfo* why) {
  TComPort& port = *Engine().ComPort1;
  try {
    if (!port.Connected()) {
      TDeviceOpener opener = port.DeviceOpener();
      TPortOpening* opening = Engine().Opening;
      if (!opener || !opening) {
        port.Open();
      } else {
        const int64_t startUs = TimerNowUs();
        std::unique_ptr<TOpenedDevice> device;
        if (!opening->Start(std::move(opener), OpenWaitMs, &device)) {
          TWaitingRequest& w = opening->Request;
          std::memcpy(w.Bytes, bytes, static_cast<size_t>(length));
          w.Length = length;
          w.Expected = expected;
          w.TimeoutMs = timeoutMs;
          Engine().Timer_Rx->SetEnabled(true);
          Engine().Timer_Rx->SetIntervalFrom(OpenBoundMs, startUs);
          return TStart::Opening;
        }
        port.Adopt(std::move(device));
      }
    }
    WriteRequest(bytes, length, expected, timeoutMs);
    return TStart::Sent;
  } catch (const EComPort& e) {
    Failed(e, why);
    return TStart::Failed;
  }
}

// The request goes on the wire first and into the log after: the log is
// not seen before the handler returns, while its work would delay the
// request (and so the whole exchange) by a few tenths of a millisecond.
// The log ends the same: the request lines and the placeholder, or the
// request lines, the port error line and the line that says why.
bool TransmitAndLog(const uint8_t* bytes, int length, uint8_t expected, unsigned timeoutMs,
                    const QStringList& requestLines) {
  PortFailureInfo why;
  JournalExchangeStarts(bytes, length);
  const TStart start = Transmit(bytes, length, expected, timeoutMs, &why);
  if (start == TStart::Failed) JournalExchangeStops();
  LogRequest(requestLines);
  if (start != TStart::Failed) return true;
  LogFailure(why);
  JournalOpenFailed();
  return false;
}
}  // namespace

bool SendWriteRegister(uint16_t reg, uint16_t value) {
  uint8_t* f = ExchangeState.Frame;
  BuildWriteRequest(f, ExchangeState.DevAddr, reg, value);
  return TransmitAndLog(f, 8, 8, WriteTimeoutMs, {RequestLine(f)});
}

bool SendReadRegisters(uint16_t start, uint16_t count) {
  uint8_t* f = ExchangeState.Frame;
  BuildReadRequest(f, ExchangeState.DevAddr, start, count);
  unsigned timeout = ReadTimeoutMs(ExchangeState.BaudIndex);
  if (ExchangeState.Mode == ModeSearch) timeout = ExchangeState.SearchDelay;
  return TransmitAndLog(f, 8, ExpectedReadReplyLen(count), timeout, {RequestLine(f)});
}

bool SendFrame(const uint8_t* frame, uint8_t length, uint8_t expected) {
  uint8_t copy[256];
  std::memcpy(copy, frame, sizeof copy);
  return TransmitAndLog(copy, length, expected, WriteTimeoutMs,
                        DumpLines(QString::fromUtf8(txt::LogTxPrefix), copy, length));
}

bool SendWhenOpened() {
  TPortOpening& opening = *Engine().Opening;
  PortFailureInfo why;
  try {
    Engine().ComPort1->Adopt(opening.Take());
    const TWaitingRequest& w = opening.Request;
    WriteRequest(w.Bytes, w.Length, w.Expected, w.TimeoutMs);
    return true;
  } catch (const EComPort& e) {
    Failed(e, &why);
  }
  JournalExchangeStops();
  LogFailure(why);
  JournalOpenFailed();
  return false;
}

void GiveUpOpening() {
  Engine().Opening->GiveUp();
  EndExchange();
  const std::string name = Engine().ComPort1->Port();
  std::fprintf(stderr, "torv: cannot open %s: it did not open within %u ms\n", name.c_str(), OpenBoundMs);
  LogSetColour(TLogColour::Done);
  LogAdd(QString::fromUtf8(txt::VerdictPortErrorPrefix) + QString::fromStdString(name));
  LogAdd(QString::fromUtf8(txt::WhyOpenTimedOut));
  JournalOpenFailed();
}
