// The line that says why the port failed, for each kind of failure.
#include <gtest/gtest.h>

#include <QString>

#include "engine/link/senders.h"

namespace {

// Compares the line made from each failure description with its exact text. This helper builds the
// permission failures with a fixed user, owner and group, so that its arguments alone decide
// between joining the group, logging in again, and just showing the device's rights. The other
// kinds come straight from FailureOf, with a system text added for one of them.
PortFailureInfo Access(bool grants, bool member, unsigned mode) {
  PortFailureInfo w = FailureOf(PortFailure::NoPermission);
  w.user = "ivan";
  w.owner = "root";
  w.group = "dialout";
  // Shown in octal, padded to four digits, and only when no group would help: 0 appears as 0000.
  w.mode = mode;
  w.groupGrants = grants;
  w.alreadyMember = member;
  return w;
}

TEST(PortFailureLine, EachKindHasItsLine) {
  PortFailureInfo other = FailureOf(PortFailure::Other);
  // This text ends the line unchanged, without a full stop added.
  other.system = "Too many open files";
  const struct {
    PortFailureInfo why;
    const char* line;
  } cases[] = {
      {Access(true, false, 0660), "   : sudo adduser ivan dialout И ВОЙДИТЕ ЗАНОВО."},
      {Access(true, true, 0660), "   : ivan УЖЕ В ГРУППЕ dialout: ВОЙДИТЕ ЗАНОВО."},
      // No group that would help: the device's rights instead of advice that would not work.
      {Access(false, false, 0600), "   : НЕТ ДОСТУПА К ПОРТУ: ПРАВА 0600, root:dialout."},
      {Access(false, false, 0), "   : НЕТ ДОСТУПА К ПОРТУ: ПРАВА 0000, root:dialout."},
      {FailureOf(PortFailure::Busy), "   : ПОРТ ЗАНЯТ ДРУГОЙ ПРОГРАММОЙ."},
      {FailureOf(PortFailure::NoDevice), "   : НЕТ ТАКОГО УСТРОЙСТВА (ОТКЛЮЧЕНО?)."},
      {FailureOf(PortFailure::NotSerial), "   : ЭТО НЕ ПОСЛЕДОВАТЕЛЬНЫЙ ПОРТ."},
      {FailureOf(PortFailure::SetupFailed), "   : ПОРТ НЕ ПРИНЯЛ НАСТРОЙКИ."},
      {FailureOf(PortFailure::WriteFailed), "   : ЗАПРОС НЕ УДАЛОСЬ ПЕРЕДАТЬ В ПОРТ."},
      {other, "   : СИСТЕМНАЯ ОШИБКА: Too many open files"},
  };
  for (const auto& c : cases) EXPECT_EQ(PortFailureLine(c.why), QString::fromUtf8(c.line));
}

}  // namespace
