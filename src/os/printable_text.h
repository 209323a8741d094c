// Text from outside the program (a file name, a line of a file) made safe to
// print: on a terminal or in a log it stays on its line and shows what it
// holds, so that a crafted name cannot forge a line of its own, move the
// cursor or turn the text around.
#pragma once
#include <cstdint>
#include <string>

// Control characters (U+0000..U+001F, U+007F, U+0080..U+009F), characters
// that break a line or reorder it (U+2028, U+2029, the direction marks
// U+061C, U+200E, U+200F and the embeddings, overrides and isolates
// U+202A..U+202E, U+2066..U+2069) and bytes that are no UTF-8 are written
// as \xNN, one per byte; a backslash as \\. Everything else, Cyrillic
// included, stays as it is.
inline std::string PrintableText(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  auto escape = [&](size_t from, size_t count) {
    for (size_t k = from; k < from + count; ++k) {
      const auto b = static_cast<uint8_t>(text[k]);
      out += "\\x";
      out += digits[b >> 4];
      out += digits[b & 15];
    }
  };
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<uint8_t>(text[i]);
    // The sequence's length and the code point it stands for; 0 when the
    // byte starts no well-formed sequence (a stray continuation byte, an
    // overlong form, a surrogate, beyond U+10FFFF, cut short).
    size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
    if (len == 0 || i + len > text.size()) len = 0;
    for (size_t k = 1; k < len; ++k) {
      const auto c = static_cast<uint8_t>(text[i + k]);
      if ((c & 0xC0) != 0x80) {
        len = 0;
        break;
      }
      cp = (cp << 6) | (c & 0x3Fu);
    }
    static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (len > 1 && (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) len = 0;
    if (len == 0) {
      escape(i, 1);
      ++i;
      continue;
    }
    const bool hidden = cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
                        cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
                        (cp >= 0x2066 && cp <= 0x2069);
    if (hidden)
      escape(i, len);
    else if (cp == '\\')
      out += "\\\\";
    else
      out.append(text, i, len);
    i += len;
  }
  return out;
}
