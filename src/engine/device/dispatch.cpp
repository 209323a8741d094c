/*
 * Picks a reply's handler by function code and PendingOp, then logs and journals the verdict. A
 * handler that rejects the reply leaves PendingOp at OpFailed, which OkUnlessFailed reads
 * afterwards, so it must run last.
 */
#include "engine/device/dispatch.h"

#include "engine/device/parameters.h"
#include "engine/device/service_replies.h"
#include "engine/link/exchange_journal.h"
#include "engine/link/exchange_state.h"
#include "engine/link/traffic_log.h"
#include "texts.h"

namespace {
void Verdict(const char* line, TJournalVerdict kind) {
  LogAdd(QString::fromUtf8(line));
  JournalVerdictIs(kind);
}
void OkUnlessFailed() {
  if (ExchangeState.PendingOp != OpFailed) Verdict(txt::VerdictOk, TJournalVerdict::Ok);
}
}  // namespace

void DispatchReply() {
  TExchangeState& s = ExchangeState;
  switch (s.Frame[1]) {
    case 0x03:
      if (s.PendingOp == OpReadParams) {
        s.PendingOp = ShowParameters();
        OkUnlessFailed();
      } else if (s.PendingOp == OpSearchProbe) {
        s.PendingOp = ShowSearchHit();
        // ShowSearchHit returns OpSearchProbe for a miss too, so this OK does not mean that a
        // module was found.
        Verdict(txt::VerdictOk, TJournalVerdict::Ok);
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
    // Modbus exception replies: the request's function code with its top bit set, as 0x03 + 0x80 =
    // 0x83.
    case 0x83:
    case 0x86:
    case 0x90:
      Verdict(txt::VerdictError, TJournalVerdict::Exception);
      break;
    default:
      break;
  }
}
