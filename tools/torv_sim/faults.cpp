/*
 * Picks at most one fault per reply and alters the reply bytes or their timing to match. Choose
 * tries the scripted queue first, then the seeded random setting, and FaultFits keeps out kinds
 * that the reply at hand cannot show. Apply then works on a copy, so the outcome itself stays as
 * the module produced it.
 */
#include "faults.h"

#include <algorithm>

#include "engine/device/registers.h"

namespace {
struct NamedKind {
  FaultKind kind;
  const char* name;
};
constexpr NamedKind Names[] = {
    {FaultKind::None, "none"},           {FaultKind::NoReply, "no-reply"},
    {FaultKind::BadCrc, "bad-crc"},      {FaultKind::Truncated, "truncated"},
    {FaultKind::Extra, "extra"},         {FaultKind::Split, "split"},
    {FaultKind::Late, "late"},           {FaultKind::WrongAddr, "wrong-addr"},
    {FaultKind::WrongCount, "wrong-count"}, {FaultKind::UnknownType, "unknown-type"},
    {FaultKind::Exception, "exception"}, {FaultKind::Garbage, "garbage"},
};

// Drops the old two CRC bytes and computes new ones, so that only the altered field is wrong. The
// frame must hold at least two bytes.
void ReplaceCrc(std::vector<uint8_t>* b) {
  b->resize(b->size() - 2);
  AppendCrc(b);
}

// Seven bytes is the shortest read reply: address, function, byte count, one register and the CRC.
// Apply relies on this when it writes b[2] to b[4].
bool IsNormalRead(const RequestOutcome& o) {
  return o.kind == RequestOutcome::Kind::Reply && o.function == 0x03 && o.reply.size() >= 7;
}
}  // namespace

const char* FaultName(FaultKind kind) {
  for (const NamedKind& n : Names)
    if (n.kind == kind) return n.name;
  return "?";
}

// The match is exact, and "none" is accepted. For an unknown name *kind keeps its value.
bool ParseFaultKind(const std::string& name, FaultKind* kind) {
  for (const NamedKind& n : Names)
    if (name == n.name) {
      *kind = n.kind;
      return true;
    }
  return false;
}

std::vector<FaultKind> AllFaultKinds() {
  std::vector<FaultKind> all;
  for (const NamedKind& n : Names)
    if (n.kind != FaultKind::None) all.push_back(n.kind);
  return all;
}

bool FaultFits(FaultKind kind, const RequestOutcome& o) {
  switch (kind) {
    case FaultKind::WrongCount: return IsNormalRead(o);
    case FaultKind::UnknownType: return IsNormalRead(o) && o.start == RegDeviceType;
    default: return !o.reply.empty();
  }
}

FaultPlan::FaultPlan() : choice_(1), bytes_(1) {}

// A scripted None is useful too: it fits any reply and uses up one entry, so that reply goes out
// unchanged.
void FaultPlan::AddNext(FaultKind kind, int count) {
  for (int i = 0; i < count; ++i) next_.push_back(kind);
}

void FaultPlan::SetRandom(double probability, uint32_t seed, std::vector<FaultKind> kinds) {
  probability_ = probability;
  randomKinds_ = std::move(kinds);
  choice_.seed(seed);
  bytes_.seed(seed ^ 0x5A5A5A5Au);
}

// The generators keep their position; only SetRandom seeds them again.
void FaultPlan::Clear() {
  next_.clear();
  probability_ = 0;
  randomKinds_.clear();
}

std::string FaultPlan::Describe() const {
  std::string s = "next=";
  if (next_.empty()) s += "-";
  for (size_t i = 0; i < next_.size(); ++i) {
    if (i) s += ",";
    s += FaultName(next_[i]);
  }
  s += " random=" + std::to_string(probability_);
  return s;
}

uint8_t FaultPlan::RandomByte() { return static_cast<uint8_t>(bytes_() >> 24); }

FaultKind FaultPlan::Choose(const RequestOutcome& o) {
  if (o.reply.empty()) return FaultKind::None;
  for (auto it = next_.begin(); it != next_.end(); ++it) {
    if (!FaultFits(*it, o)) continue;
    const FaultKind k = *it;
    // The entries passed over keep their order. With "wrong-count, no-reply" queued, a write reply
    // takes no-reply and wrong-count waits for the next read.
    next_.erase(it);
    return k;
  }
  if (probability_ <= 0 || randomKinds_.empty()) return FaultKind::None;
  // Raw generator output only: the same seed gives the same faults with any
  // standard library.
  const double u = choice_() / 4294967296.0;
  // Drawn before the probability test, so a request uses two values whether or not it gets a
  // fault. Otherwise a changed probability would shift all later choices.
  const uint32_t pick = choice_();
  if (u >= probability_) return FaultKind::None;
  std::vector<FaultKind> fitting;
  for (FaultKind k : randomKinds_)
    if (FaultFits(k, o)) fitting.push_back(k);
  if (fitting.empty()) return FaultKind::None;
  return fitting[pick % fitting.size()];
}

WireReply FaultPlan::Apply(FaultKind kind, const RequestOutcome& o, const FaultSettings& s) {
  WireReply w;
  w.bytes = o.reply;
  std::vector<uint8_t>& b = w.bytes;
  const size_t n = b.size();
  switch (kind) {
    case FaultKind::None: break;
    case FaultKind::NoReply: b.clear(); break;
    case FaultKind::BadCrc: b[n - 1] ^= 0xFF; break;
    // An 8-byte reply keeps 4 bytes; at least one byte is always left.
    case FaultKind::Truncated: b.resize(std::max<size_t>(1, n / 2)); break;
    case FaultKind::Extra:
      for (int i = 0; i < 3; ++i) b.push_back(RandomByte());
      break;
    case FaultKind::Split:
      w.splitAt = n / 2;
      w.gapMs = s.gapMs;
      break;
    case FaultKind::Late: w.extraDelayMs = s.lateMs; break;
    case FaultKind::WrongAddr:
      // Maps 1..247 onto itself without a fixed point: 5 gives 6, and 247 wraps to 1.
      b[0] = static_cast<uint8_t>(b[0] % 247 + 1);
      ReplaceCrc(&b);
      break;
    case FaultKind::WrongCount:
      b[2] = static_cast<uint8_t>(b[2] + 2);
      ReplaceCrc(&b);
      break;
    case FaultKind::UnknownType:
      b[3] = static_cast<uint8_t>(s.badType >> 8);
      b[4] = static_cast<uint8_t>(s.badType & 0xFF);
      ReplaceCrc(&b);
      break;
    case FaultKind::Exception: b = ExceptionReply(b[0], o.function, s.exceptionCode); break;
    case FaultKind::Garbage:
      for (uint8_t& x : b) x = RandomByte();
      if (FrameCrcOk(b.data(), b.size())) b[n - 1] ^= 0xFF;  // garbage must not pass as a reply
      break;
  }
  return w;
}
