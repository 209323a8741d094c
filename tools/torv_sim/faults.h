// Faults on demand: a script of the next requests' faults and/or a seeded
// random choice, and how each fault changes a reply on its way out.
#pragma once
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "module_model.h"

enum class FaultKind {
  None,
  NoReply,      // nothing is sent (the request still takes effect)
  BadCrc,       // the CRC's high byte is inverted
  Truncated,    // only the first half of the reply
  Extra,        // three random bytes after the reply
  Split,        // the reply's second half follows after a gap
  Late,         // the reply starts after an extra delay
  WrongAddr,    // another slave address, CRC correct
  WrongCount,   // byte count + 2 in a read reply, CRC correct
  UnknownType,  // device type register replaced, CRC correct (reads from register 0)
  Exception,    // an exception reply instead of the normal one
  Garbage,      // random bytes of the reply's length instead of it
};

const char* FaultName(FaultKind kind);
bool ParseFaultKind(const std::string& name, FaultKind* kind);
// Every kind but None, in declaration order.
std::vector<FaultKind> AllFaultKinds();

struct FaultSettings {
  double gapMs = 200;       // Split: longer than the tool's 150 ms read interval
  double lateMs = 500;      // Late: beyond the tool's 350 ms time-out at 9600
  uint8_t exceptionCode = 4;
  uint16_t badType = 5;
};

// The reply as it goes on the wire: its bytes, an extra delay before the
// first byte, and a gap before byte `splitAt`.
struct WireReply {
  std::vector<uint8_t> bytes;
  double extraDelayMs = 0;
  size_t splitAt = 0;  // 0: no gap
  double gapMs = 0;
};

class FaultPlan {
 public:
  FaultPlan();
  void AddNext(FaultKind kind, int count);
  void SetRandom(double probability, uint32_t seed, std::vector<FaultKind> kinds);
  void Clear();
  std::string Describe() const;

  // The fault for a request that the module answers: the first scripted
  // fault that fits this reply (a fault that does not fit waits for one
  // that does), else a random one, else None.
  FaultKind Choose(const RequestOutcome& outcome);
  WireReply Apply(FaultKind kind, const RequestOutcome& outcome, const FaultSettings& s);
  uint8_t RandomByte();

 private:
  std::deque<FaultKind> next_;
  double probability_ = 0;
  std::vector<FaultKind> randomKinds_;
  std::mt19937 choice_;  // which requests and which kind
  std::mt19937 bytes_;   // contents of random bytes, apart so choices stay reproducible
};

bool FaultFits(FaultKind kind, const RequestOutcome& outcome);
