// Routing a judged reply by its function code and PendingOp. Window's thread.
#pragma once

// Hands the reply in Frame to its handler (parameters.h, service_replies.h)
// and writes the verdict line. The completion calls it after the reply's
// dump, for a good reply and for one with a bad CRC outside a search (then
// with PendingOp at OpFailed, so that no handler runs).
void DispatchReply();
