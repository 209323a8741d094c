/*
 * Lays out request frames and computes their CRC, without keeping any state. Each builder writes
 * its fields most significant byte first and ends with PutCrc, which runs Crc16 over the bytes
 * already in place, so the CRC has to come last. The caller's buffer must have room for the whole
 * frame, 8 or 13 bytes.
 */
#include "engine/link/frame_codec.h"

#include <cstring>

uint16_t Crc16Step(uint16_t crc, uint8_t byte) {
  crc ^= byte;
  for (int bit = 0; bit < 8; ++bit) {
    if (crc & 1)
      crc = static_cast<uint16_t>((crc >> 1) ^ 0xA001);
    else
      crc = static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

uint16_t Crc16(const uint8_t* data, uint16_t length) {
  uint16_t crc = Crc16Start;
  for (uint16_t i = 0; i < length; ++i) crc = Crc16Step(crc, data[i]);
  return crc;
}

uint8_t ExpectedReadReplyLen(uint16_t count) {
  if (count == 0) count = 1;
  // The 5 is address, function, byte count and two CRC bytes: 10 registers give 25. The result
  // fits its uint8_t up to 125 registers, which give 255.
  return static_cast<uint8_t>(2 * count + 5);
}

namespace {
// Writes two bytes behind the `covered` ones, low byte first, unlike the other fields.
void PutCrc(uint8_t* frame, uint16_t covered) {
  const uint16_t crc = Crc16(frame, covered);
  frame[covered] = static_cast<uint8_t>(crc & 0xFF);
  frame[covered + 1] = static_cast<uint8_t>(crc >> 8);
}

void Build8(uint8_t* f, uint8_t addr, uint8_t func, uint16_t a, uint16_t b) {
  f[0] = addr;
  f[1] = func;
  f[2] = static_cast<uint8_t>(a >> 8);
  f[3] = static_cast<uint8_t>(a & 0xFF);
  f[4] = static_cast<uint8_t>(b >> 8);
  f[5] = static_cast<uint8_t>(b & 0xFF);
  PutCrc(f, 6);
}
}  // namespace

void BuildReadRequest(uint8_t* frame, uint8_t addr, uint16_t start, uint16_t count) {
  Build8(frame, addr, 0x03, start, count);
}

void BuildWriteRequest(uint8_t* frame, uint8_t addr, uint16_t reg, uint16_t value) {
  Build8(frame, addr, 0x06, reg, value);
}

void BuildWriteFloatRequest(uint8_t* f, uint8_t addr, uint16_t reg, float value) {
  uint32_t bits;
  // Copies the bit pattern, where a cast would convert the value: 1.0f becomes 0x3F800000 and goes
  // out as 3F 80 00 00.
  std::memcpy(&bits, &value, sizeof bits);
  f[0] = addr;
  f[1] = 0x10;
  f[2] = static_cast<uint8_t>(reg >> 8);
  f[3] = static_cast<uint8_t>(reg & 0xFF);
  // Register count 2 in two bytes, then the count of data bytes, 4.
  f[4] = 0;
  f[5] = 2;
  f[6] = 4;
  f[7] = static_cast<uint8_t>(bits >> 24);
  f[8] = static_cast<uint8_t>(bits >> 16);
  f[9] = static_cast<uint8_t>(bits >> 8);
  f[10] = static_cast<uint8_t>(bits);
  PutCrc(f, 11);
}
