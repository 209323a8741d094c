#include "request_framer.h"

#include "module_model.h"

namespace {
// More than any request can hold: a master that never pauses cannot make the
// buffer grow without bound.
constexpr size_t MaxBuffered = 512;
}  // namespace

void RequestFramer::Add(const uint8_t* data, size_t count) { buffer_.insert(buffer_.end(), data, data + count); }

std::vector<uint8_t> RequestFramer::Drain() {
  std::vector<uint8_t> out;
  out.swap(buffer_);
  return out;
}

std::vector<FramerPiece> RequestFramer::Take(bool lineSilent) {
  const bool ended = lineSilent || buffer_.size() > MaxBuffered;
  std::vector<FramerPiece> out;
  std::vector<uint8_t> garbage;
  auto flushGarbage = [&] {
    if (garbage.empty()) return;
    out.push_back({false, garbage});
    garbage.clear();
  };
  size_t pos = 0;
  while (pos < buffer_.size()) {
    const size_t rem = buffer_.size() - pos;
    const uint8_t* p = buffer_.data() + pos;
    // Frame length: > 0 known, 0 not yet known (too few bytes), -1 unknown function.
    long need = 0;
    if (rem >= 2) {
      const uint8_t fc = p[1];
      if (fc == 0x03 || fc == 0x06)
        need = 8;
      else if (fc == 0x10)
        need = rem >= 7 ? 9 + p[6] : 0;
      else
        need = -1;
    }
    if (need > 0 && rem >= static_cast<size_t>(need)) {
      if (FrameCrcOk(p, need)) {
        flushGarbage();
        out.push_back({true, std::vector<uint8_t>(p, p + need)});
        pos += need;
      } else {
        garbage.push_back(*p);
        ++pos;
      }
      continue;
    }
    if (!ended) {
      // Wait for the rest of the burst. Bytes already found to be garbage
      // stay in front, to be reported in one piece with what follows.
      pos -= garbage.size();
      garbage.clear();
      break;
    }
    if (need < 0 && rem >= 4 && FrameCrcOk(p, rem)) {
      flushGarbage();
      out.push_back({true, std::vector<uint8_t>(p, p + rem)});
      pos = buffer_.size();
      break;
    }
    garbage.push_back(*p);
    ++pos;
  }
  flushGarbage();
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(pos));
  return out;
}
