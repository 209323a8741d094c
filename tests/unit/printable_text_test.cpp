// Text from outside made safe to print: what is escaped and what stays.
#include <gtest/gtest.h>

#include <string>

#include "os/printable_text.h"

namespace {
// Runs each raw string through PrintableText and compares the bytes that come out. A refused
// character is escaped byte by byte, each as a backslash, an x and two upper-case hex digits, so
// C2 9B gives two escapes.
TEST(PrintableText, ControlsAndWhatIsNoUtf8AreEscapedTheRestStays) {
  const struct {
    const char* name;
    // A std::string, as a plain pointer would end at the first NUL: "a\0b\x7f" with length 4 keeps
    // all four bytes. Some literals are split because a hex escape would swallow the digits that
    // follow it.
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "sim0: /dev/pts/3", "sim0: /dev/pts/3"},
      {"Cyrillic stays", "порт-1", "порт-1"},
      {"empty", "", ""},
      {"a new line cannot start a line of its own", "x\ntorv: virtual port ok", "x\\x0Atorv: virtual port ok"},
      {"carriage return, tab, escape", "a\rb\tc\x1b[2Jd", "a\\x0Db\\x09c\\x1B[2Jd"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7F"},
      {"a backslash is doubled, so no escape can be forged", "\\x0A", "\\\\x0A"},
      {"C1 control (CSI) in UTF-8", "a\xc2\x9b" "31m", "a\\xC2\\x9B31m"},
      {"a lone C1 byte is no UTF-8", "a\x9b" "31m", "a\\x9B31m"},
      {"line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9", "a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9"},
      {"right-to-left override", "abc\xe2\x80\xaetxt.exe", "abc\\xE2\\x80\\xAEtxt.exe"},
      {"isolate", "\xe2\x81\xa6x", "\\xE2\\x81\\xA6x"},
      {"overlong slash", "\xc0\xaf", "\\xC0\\xAF"},
      {"surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"cut short at the end", "ok\xd0", "ok\\xD0"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"four bytes, valid", "\xf0\x9f\x94\x8c", "\xf0\x9f\x94\x8c"},
  };
  // The row's name identifies a failure even where the input itself cannot be read.
  for (const auto& c : cases) EXPECT_EQ(PrintableText(c.in), c.out) << c.name;
}
}  // namespace
