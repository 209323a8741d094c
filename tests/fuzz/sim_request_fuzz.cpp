// The simulator's side of the line: any byte stream from a master, cut into
// bursts, framed, answered by the module model and passed through a fault.
//
// Input: byte 0 picks the burst lengths (bits 0-3: 1..16 bytes, 0 = the
// whole stream at once) and whether the line falls silent after each burst
// (bit 4); byte 1 is the module's address (0 and 248..255 as 247), bit 7 of
// byte 2 the one-loop model, bits 0-3 of byte 2 the fault for each reply
// (FaultKind order, values past the last as None); the rest is the stream.
//
// What must hold: every byte that goes in comes out exactly once, as part
// of a frame or of garbage, or stays buffered; every frame has a correct
// CRC and a length the request allows; every reply has a correct CRC (a
// fault may break it on purpose), comes from the module's address and
// fits in a MODBUS-RTU frame.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/device/registers.h"
#include "faults.h"
#include "module_model.h"
#include "request_framer.h"

namespace {

#define FUZZ_CHECK(cond)                                                                \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      std::fprintf(stderr, "sim_request_fuzz: %s:%d: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)

struct Run {
  ModuleModel model;
  FaultPlan faults;
  FaultSettings settings;
  FaultKind fault = FaultKind::None;
  size_t out = 0;  // bytes that came out of the framer

  void Handle(const std::vector<FramerPiece>& pieces) {
    for (const FramerPiece& p : pieces) {
      FUZZ_CHECK(!p.bytes.empty());
      out += p.bytes.size();
      if (!p.frame) continue;
      FUZZ_CHECK(FrameCrcOk(p.bytes.data(), p.bytes.size()));
      const uint8_t fc = p.bytes[1];
      if (fc == 0x03 || fc == 0x06) FUZZ_CHECK(p.bytes.size() == 8);
      if (fc == 0x10) FUZZ_CHECK(p.bytes.size() == 9u + p.bytes[6]);

      const uint8_t addressBefore = model.address;
      const RequestOutcome o = model.Handle(p.bytes.data(), p.bytes.size());
      if (o.kind == RequestOutcome::Kind::Reply || o.kind == RequestOutcome::Kind::Exception) {
        FUZZ_CHECK(!o.reply.empty());
        FUZZ_CHECK(o.reply.size() <= 256);
        FUZZ_CHECK(FrameCrcOk(o.reply.data(), o.reply.size()));
        FUZZ_CHECK(o.reply[0] == addressBefore);
        if (o.kind == RequestOutcome::Kind::Exception) FUZZ_CHECK(o.reply.size() == 5 && (o.reply[1] & 0x80));
      } else {
        FUZZ_CHECK(o.reply.empty());
      }
      if (fault != FaultKind::None) faults.AddNext(fault, 1);
      const FaultKind k = faults.Choose(o);
      const WireReply w = faults.Apply(k, o, settings);
      FUZZ_CHECK(w.splitAt <= w.bytes.size());
      if (k == FaultKind::None || k == FaultKind::Late || k == FaultKind::Split) FUZZ_CHECK(w.bytes == o.reply);
      model.ApplyDeferred(o);
      FUZZ_CHECK(model.address >= 1 && model.address <= 247);
      FUZZ_CHECK(model.baudCode >= 1 && model.baudCode <= 8);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const unsigned burst = data[0] & 0x0F;
  const bool silentAfterBurst = (data[0] & 0x10) != 0;
  Run r;
  r.model.address = (data[1] >= 1 && data[1] <= 247) ? data[1] : 247;
  if (data[2] & 0x80) r.model.deviceType = DeviceOneLoop;
  const std::vector<FaultKind> kinds = AllFaultKinds();
  const unsigned fk = data[2] & 0x0F;
  r.fault = fk < kinds.size() ? kinds[fk] : FaultKind::None;

  const uint8_t* stream = data + 3;
  const size_t n = size - 3;
  RequestFramer framer;
  size_t in = 0;
  while (in < n) {
    const size_t chunk = burst == 0 ? n - in : std::min<size_t>(burst, n - in);
    framer.Add(stream + in, chunk);
    in += chunk;
    r.Handle(framer.Take(silentAfterBurst));
  }
  r.Handle(framer.Take(true));
  std::vector<uint8_t> rest = framer.Drain();
  FUZZ_CHECK(rest.empty());  // a silent line leaves nothing undecided
  FUZZ_CHECK(r.out + rest.size() == n);
  return 0;
}
