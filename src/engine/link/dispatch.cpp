// Routing a checked reply by its function code and PendingOp.
#include "engine/device/device_protocol.h"
#include "engine/link/exchange_state.h"
#include "engine/link/link.h"
#include "engine/link/senders.h"
#include "widgets/memo.h"
#include "texts.h"

namespace {
void Verdict(const char* line) { Link().Log->Add(QString::fromUtf8(line)); }
// Reads PendingOp after the handler has run, so a handler that leaves OpFailed there suppresses
// the OK line.
void OkUnlessFailed() {
  if (ExchangeState.PendingOp != OpFailed) Verdict(txt::VerdictOk);
}
}  // namespace

// Relies on the caller having checked the frame; only the function code in Frame[1] is looked at
// here. An exception reply carries the request's code with the top bit set, so a refused 0x03
// arrives as 0x83. Any other code adds no verdict line.
void DispatchReply() {
  TExchangeState& s = ExchangeState;
  switch (s.Frame[1]) {
    case 0x03:
      if (s.PendingOp == OpReadParams) {
        s.PendingOp = ShowParameters();
        OkUnlessFailed();
      } else if (s.PendingOp == OpSearchProbe) {
        s.PendingOp = ShowSearchHit();
        // No OpFailed test is needed: ShowSearchHit returns OpSearchProbe.
        Verdict(txt::VerdictOk);
      } else {
        OkUnlessFailed();
      }
      break;
    case 0x06:
      if (s.PendingOp == OpSetAddress) {
        ApplyNewAddress();
        OkUnlessFailed();
      } else if (s.PendingOp == OpSetBaud) {
        ApplyNewBaud();
        OkUnlessFailed();
      } else {
        OkUnlessFailed();
      }
      break;
    case 0x10:
      OkUnlessFailed();
      break;
    case 0x83:
    case 0x86:
    case 0x90:
      Verdict(txt::VerdictError);
      break;
    default:
      break;
  }
}
