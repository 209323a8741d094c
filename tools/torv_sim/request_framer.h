// Cuts the byte stream from the master into requests.
//
// A pseudo-terminal has no timing: a request arrives in one burst, and a
// burst may hold less than a request or more than one. Frames are therefore
// found by their known lengths (8 bytes for 03 and 06, 9 + byte count for
// 16) and a correct CRC, so a complete request is answered without waiting
// for the line to fall silent. Bytes that start no valid frame are dropped
// one at a time (resynchronisation). Only when the line has been silent for
// 3.5 characters are the remaining bytes judged: a frame with an unknown
// function code (length unknown) is accepted if its CRC holds, the rest is
// garbage.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct FramerPiece {
  bool frame;  // false: bytes that made no valid frame
  std::vector<uint8_t> bytes;
};

class RequestFramer {
 public:
  void Add(const uint8_t* data, size_t count);
  // Takes out what can be decided now; `lineSilent` once 3.5 characters of
  // silence have followed the last byte.
  std::vector<FramerPiece> Take(bool lineSilent);
  bool Empty() const { return buffer_.empty(); }
  // Everything still buffered, as garbage (a burst at the wrong rate
  // destroys a request that was under way).
  std::vector<uint8_t> Drain();

 private:
  std::vector<uint8_t> buffer_;
};
