// Frames as tests write them: hex text to bytes and back, the CRC appended
// or checked (low byte first, as on the wire).
#pragma once
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/link/frame_codec.h"

// "F7 03 00 00" -> bytes: hex digits taken in pairs, anything else skipped
// (blanks optional).
inline std::vector<uint8_t> HexBytes(const std::string& text) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// Bytes -> "F7 03 00".
inline std::string HexText(const std::vector<uint8_t>& bytes) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) s += ' ';
    s += d[bytes[i] >> 4];
    s += d[bytes[i] & 15];
  }
  return s;
}

// The bytes with their CRC appended.
inline std::vector<uint8_t> WithCrc(std::vector<uint8_t> b) {
  const uint16_t crc = Crc16(b.data(), static_cast<uint16_t>(b.size()));
  b.push_back(static_cast<uint8_t>(crc & 0xFF));
  b.push_back(static_cast<uint8_t>(crc >> 8));
  return b;
}

// A frame of at least one byte before a CRC that matches it.
inline bool CrcOk(const std::vector<uint8_t>& f) {
  if (f.size() < 3) return false;
  const uint16_t crc = Crc16(f.data(), static_cast<uint16_t>(f.size() - 2));
  return f[f.size() - 2] == (crc & 0xFF) && f[f.size() - 1] == (crc >> 8);
}
