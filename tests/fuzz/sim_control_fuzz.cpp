// The simulator's control language: any text, one command per line, as a
// test or a user sends it on the control channel or standard input.
//
// What must hold: every line gets one answer starting with "ok" or "error";
// the module stays a module (address 1..247, baud code 1..8) whatever the
// commands set; and it still answers a parameter read with a frame whose
// CRC holds, also through the fault the commands chose.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "control_commands.h"
#include "faults.h"
#include "module_model.h"

namespace {

#define FUZZ_CHECK(cond)                                                                \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      std::fprintf(stderr, "sim_control_fuzz: %s:%d: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)

bool StartsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SimState st;
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t pos = 0;
  int lines = 0;
  while (pos <= text.size() && lines < 64) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const CommandResult r = RunCommand(text.substr(pos, end - pos), &st);
    FUZZ_CHECK(StartsWith(r.reply, "ok") || StartsWith(r.reply, "error"));
    FUZZ_CHECK(r.reply.find('\n') == std::string::npos);
    FUZZ_CHECK(st.model.address >= 1 && st.model.address <= 247);
    FUZZ_CHECK(st.model.baudCode >= 1 && st.model.baudCode <= 8);
    FUZZ_CHECK(r.streamMs >= 0);
    pos = end + 1;
    ++lines;
  }
  std::vector<uint8_t> read = {st.model.address, 0x03, 0x00, 0x00, 0x00, 0x0C};
  AppendCrc(&read);
  const RequestOutcome o = st.model.Handle(read.data(), read.size());
  FUZZ_CHECK(o.kind == RequestOutcome::Kind::Reply && o.reply.size() == 29);
  FUZZ_CHECK(FrameCrcOk(o.reply.data(), o.reply.size()));
  const FaultKind k = st.faults.Choose(o);
  const WireReply w = st.faults.Apply(k, o, st.faultSettings);
  FUZZ_CHECK(w.splitAt <= w.bytes.size());
  FUZZ_CHECK(w.extraDelayMs >= 0 && w.gapMs >= 0);
  return 0;
}
