// Any bytes as a received reply, completed the way Timer_Rx's expiry does it
// (CRC verdict, dump, dispatch by function code and PendingOp, the decoders)
// on the real window, offscreen, with the fake clock and a fake port.
//
// Input: the reply (up to 255 bytes, RxCount never exceeds ExpectedLen),
// then three control bytes, when there are at least three:
//   op    bits 0-2: PendingOp (None, SetAddress, SetBaud, ReadParams, Write,
//                   WriteResistance, SearchProbe, Failed); bits 3-7: n, the
//                   reply length awaited is 8 n (n = 0: the reply's own
//                   length); a longer reply through the port is read in two
//   mode  bits 0-1: Mode (idle, search, cyclic, idle); bits 2-7: DevAddr - 2
//   flags bit 0: put the correct CRC into the reply's last two bytes
//         bit 1: answer Yes to questions
//         bit 2: deliver through the port and the reception hand-over instead
//                of setting Frame / RxCount directly
//         bits 3-5: BaudIndex
//         bit 6: bytes past the reply are 0xFF instead of 0x00 (stale Frame)
//         bit 7: DevAddr 247 (the last address a search probes)
//
// After every completion the exchange must be over: RxCount, PendingOp and
// Busy 0, Timer_Rx stopped, nothing written, the port closed unless a search
// still runs.
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/link/reception.h"
#include "engine/link/exchange_state.h"
#include "engine/link/frame_codec.h"
#include "engine/link/traffic_log.h"
#include "support/fake_clock.h"
#include "support/fake_com_port.h"
#include "widgets/memo.h"
#include "widgets/message_box.h"
#include "os/port_registry.h"
#include "ui/form.h"
#include "ui/look.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

#define FUZZ_CHECK(cond)                                                          \
  do {                                                                            \
    if (!(cond)) {                                                                \
      std::fprintf(stderr, "reply_fuzz: %s:%d: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                               \
    }                                                                             \
  } while (0)

class OnePortRegistry : public TPortRegistry {
 public:
  bool OpenKey() override { return true; }
  std::vector<std::string> GetValueNames() override { return {"ttyS0"}; }
  std::string ReadString(const std::string&) override { return "COM1"; }
};

FakeComPort* port = nullptr;
bool answerYes = false;

const uint8_t kOps[8] = {OpNone,  OpSetAddress,      OpSetBaud,     OpReadParams,
                         OpWrite, OpWriteResistance, OpSearchProbe, OpFailed};
const uint8_t kModes[4] = {ModeIdle, ModeSearch, ModeCyclic, ModeIdle};

void StopEverything() {
  TForm1& f = *Form1;
  f.Timer_Rx.SetEnabled(false);
  f.Timer_Programm.SetEnabled(false);
  f.Timer_Wait.SetEnabled(false);
  EndExchange();
  f.ComPort1->Close();
  port->TakeWritten();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "torv_fuzz_reply";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  ApplyLook(app);
  UseFakeClock(true);
  SetMessageBoxResponder([](const QString&, bool question) { return question && answerYes; });
  TWindowParts parts;
  parts.MakePortRegistry = [] { return std::unique_ptr<TPortRegistry>(new OnePortRegistry); };
  parts.MakeComPort = [] {
    auto p = std::make_unique<FakeComPort>();
    port = p.get();
    return std::unique_ptr<TComPort>(std::move(p));
  };
  CreateMainWindow(std::move(parts));
  // One accepted parameter reply first: the fonts and the grid's texts make
  // their one-time allocations here, not inside the first input.
  static const uint8_t warmUp[] = {0xF7, 0x03, 0x18, 0x00, 0x03, 0x00, 0xF7, 0x00, 0x04, 0x02, 0x04,
                                   0x00, 0x00, 0x00, 0x7D, 0x00, 0x00, 0x87, 0x16, 0x19, 0x3F, 0x2F,
                                   0xDD, 0x24, 0x3E, 0x01, 0x00, 0xC9, 0x44, 0x03, 0x00, 0x00};
  LLVMFuzzerTestOneInput(warmUp, sizeof warmUp);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TForm1& f = *Form1;
  TExchangeState& s = ExchangeState;
  uint8_t op = 0, mode = 0, flags = 0;
  size_t len = size;
  if (size >= 3) {
    op = data[size - 3];
    mode = data[size - 2];
    flags = data[size - 1];
    len = size - 3;
  }
  if (len > 255) len = 255;

  uint8_t reply[256];
  std::memcpy(reply, data, len);
  if ((flags & 1) && len >= 2) {
    const uint16_t crc = Crc16(reply, static_cast<uint16_t>(len - 2));
    reply[len - 2] = static_cast<uint8_t>(crc & 0xFF);
    reply[len - 1] = static_cast<uint8_t>(crc >> 8);
  }
  answerYes = (flags & 2) != 0;

  StopEverything();
  s.Mode = kModes[mode & 3];
  s.PendingOp = kOps[op & 7];
  s.Busy = (s.PendingOp == OpReadParams || s.PendingOp == OpSetAddress || s.PendingOp == OpSetBaud) ? 1 : 0;
  s.Deferred = 0;
  s.BaudIndex = static_cast<uint8_t>((flags >> 3) & 7);
  s.DevAddr = (flags & 0x80) ? 247 : static_cast<uint8_t>(2 + (mode >> 2));
  const size_t awaited = (op >> 3) ? 8u * (op >> 3) : (len == 0 ? 255 : len);
  // Set directly, RxCount never exceeds ExpectedLen (the reception's read
  // asks for ExpectedLen bytes at most).
  s.ExpectedLen = static_cast<uint8_t>((flags & 4) ? awaited : std::max(awaited, len));
  std::memset(s.Frame, (flags & 0x40) ? 0xFF : 0x00, sizeof s.Frame);
  // What a send leaves in the log.
  LogClear();
  LogAdd(QStringLiteral("TX : F7 03 00 00 00 0C 51 59 "));
  LogAdd(QStringLiteral("RX :"));
  f.ComPort1->Open();
  // The request the reply answers: its first six bytes, the function's
  // exception bit cleared, so that a reply of any function, a write's
  // register and value too, can be this request's reply.
  uint8_t request[8] = {};
  for (size_t i = 0; i < 6 && i < len; ++i) request[i] = reply[i];
  request[1] = static_cast<uint8_t>(request[1] & 0x7F);
  const uint16_t rcrc = Crc16(request, 6);
  request[6] = static_cast<uint8_t>(rcrc & 0xFF);
  request[7] = static_cast<uint8_t>(rcrc >> 8);

  if (flags & 4) {
    // As a send does it: the exchange opened, the timeout armed; then the
    // bytes arrive on the line and the reception hands them over.
    BeginExchange(*f.ComPort1, request, 8, s.ExpectedLen);
    f.Timer_Rx.SetInterval(350);
    f.Timer_Rx.SetEnabled(true);
    if (len > 0) port->Inject(std::vector<uint8_t>(reply, reply + len));
    for (int t = 0; t < 400 && f.Timer_Rx.Enabled(); ++t) AdvanceClock(1);
    FUZZ_CHECK(!f.Timer_Rx.Enabled());
  } else {
    // The exchange opened (nothing received yet), the reply stored as the
    // reception's hand-over stores it.
    BeginExchange(*f.ComPort1, request, 8, s.ExpectedLen);
    StoreReceived(reply, static_cast<int>(len));
    f.Timer_Rx.SetInterval(5);
    f.Timer_Rx.SetEnabled(true);
    f.Timer_RxTimer();
  }

  FUZZ_CHECK(s.RxCount == 0);
  FUZZ_CHECK(s.PendingOp == OpNone);
  FUZZ_CHECK(s.Busy == 0);
  FUZZ_CHECK(!f.Timer_Rx.Enabled());
  FUZZ_CHECK(s.Mode == ModeIdle || s.Mode == ModeSearch || s.Mode == ModeCyclic);
  FUZZ_CHECK(s.BaudIndex < 8);
  FUZZ_CHECK(s.DevAddr >= 1 && s.DevAddr <= 247);
  FUZZ_CHECK(port->WrittenFrames().empty());  // a completion never sends
  FUZZ_CHECK(s.Mode == ModeSearch || !f.ComPort1->Connected());
  FUZZ_CHECK(f.TeMemo1->Count() >= 2);
  // No event loop runs here: Qt's own posted events (layout, palette,
  // deferred deletes) would pile up.
  QCoreApplication::sendPostedEvents();
  // That also brought the log box up to its lines.
  FUZZ_CHECK(f.TeMemo1->toPlainText() == f.TeMemo1->Lines().join(QLatin1Char('\n')));
  // The engine's lines are the lines it gave the window.
  FUZZ_CHECK(LogLines() == f.TeMemo1->Lines());
  return 0;
}
