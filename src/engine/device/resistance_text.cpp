// Resistance per metre as shown in the status table.
//
// The module returns the single least significant byte first. The value is
// widened exactly and rounded to three decimals with a half going away from
// zero; the rounding is done on the exact binary value in integers, so that
// 0.3125 gives 0.313 (printf would round that tie to even) and no value is
// rounded twice.
//
// Magnitudes of 1e36 and more (only a corrupt reply carries them; the
// module's range is well below 1) are written in scientific form with four
// significant digits, a half away from zero: "    1.000E+36",
// "    -3.403E+38". A fixed-point text of up to 39 digits would overrun the
// cell and read as noise; the exponent form stays short and exact enough.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/device/status_texts.h"
#include "texts.h"

namespace {

using u128 = unsigned __int128;

std::string DecimalText(u128 v) {
  if (v == 0) return "0";
  std::string s;
  while (v != 0) {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return s;
}

// |value| = mantissa * 2^exponent, with a 24-bit mantissa (denormals
// included).
void Decompose(uint32_t bits, uint32_t* mantissa, int* exponent) {
  const uint32_t biased = (bits >> 23) & 0xFF;
  const uint32_t fraction = bits & 0x7FFFFF;
  if (biased == 0) {
    *mantissa = fraction;
    *exponent = -149;
  } else {
    *mantissa = fraction | 0x800000;
    *exponent = static_cast<int>(biased) - 150;
  }
}

// Fixed point with three decimals of mantissa * 2^exponent (< 1e36).
std::string FixedText(uint32_t mantissa, int exponent) {
  if (exponent >= 0) return DecimalText(static_cast<u128>(mantissa) << exponent) + ".000";
  // thousandths = round(mantissa * 1000 / 2^k), half up on the magnitude.
  const int k = -exponent;
  const uint64_t scaled = static_cast<uint64_t>(mantissa) * 1000u;  // < 2^34
  uint64_t thousandths = 0;
  if (k < 64) {
    thousandths = scaled >> k;
    const uint64_t remainder = scaled - (thousandths << k);
    if (remainder >= (uint64_t{1} << (k - 1))) ++thousandths;
  }
  std::string frac = std::to_string(thousandths % 1000);
  frac.insert(0, 3 - frac.size(), '0');
  return std::to_string(thousandths / 1000) + "." + frac;
}

// d.ddd E+xx of an integer of at least 37 digits.
std::string ScientificText(uint32_t mantissa, int exponent) {
  const std::string digits = DecimalText(static_cast<u128>(mantissa) << exponent);
  int exp10 = static_cast<int>(digits.size()) - 1;
  std::string lead = digits.substr(0, 4);
  if (digits[4] >= '5') {
    int i = 3;
    while (i >= 0 && lead[i] == '9') lead[i--] = '0';
    if (i >= 0) {
      ++lead[i];
    } else {
      lead = "1000";
      ++exp10;
    }
  }
  return lead.substr(0, 1) + "." + lead.substr(1) + "E+" + std::to_string(exp10);
}

}  // namespace

QString ResistanceText(const uint8_t* lsbFirst) {
  return ResistanceText(static_cast<uint32_t>(lsbFirst[0]) | static_cast<uint32_t>(lsbFirst[1]) << 8 |
                        static_cast<uint32_t>(lsbFirst[2]) << 16 | static_cast<uint32_t>(lsbFirst[3]) << 24);
}

QString ResistanceText(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  const QString indent = QString::fromUtf8(txt::ValueIndent);
  if (std::isnan(value)) return indent + "Nan";
  if (std::isinf(value)) return indent + (value > 0 ? "+Inf" : "-Inf");

  uint32_t mantissa;
  int exponent;
  Decompose(bits, &mantissa, &exponent);
  const bool large = std::fabs(static_cast<double>(value)) >= 1e36;
  std::string text = large ? ScientificText(mantissa, exponent) : FixedText(mantissa, exponent);
  // Any value below zero carries its sign, also one that rounds to 0.000;
  // a negative zero is not below zero.
  const bool negative = value < 0;
  return indent + (negative ? "-" : "") + QString::fromStdString(text);
}
