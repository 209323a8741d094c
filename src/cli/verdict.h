// What an exchange came to, read from the verdict lines the engine wrote
// into the traffic log (texts.h), and the exit status each stands for.
#pragma once
#include <QStringList>

enum class TVerdict {
  Ok,         // "ОК."
  Exception,  // "ОШИБКА.": the module refused the request
  Timeout,    // "TIME OUT."
  Crc,        // "CRC ERROR."
  BadLength,  // "НЕВЕРНАЯ ДЛИНА ОТВЕТА."
  BadId,      // "НЕВЕРНЫЙ ID УСТРОЙСТВА."
  Invalid,    // a reply the engine gave no verdict (another function's)
  Port,       // the port could not be opened or written, or was lost
};

// The verdict of one exchange's log. Where several lines stand, the worst
// counts: a lost or failed port over no valid reply over a refusal over
// "ОК." (an exception reply with a bad CRC is a CRC error).
TVerdict VerdictOf(const QStringList& log);

// 0 ОК., 1 the module answered with an error, 3 no valid reply, 4 the port.
int ExitStatusOf(TVerdict verdict);

// The verdict in --json: "ok", "exception", "timeout", "crc", "length",
// "id", "invalid", "port".
const char* VerdictToken(TVerdict verdict);

// The log's verdict lines without their "   : " lead, one after another
// ("TIME OUT.", "ОШИБКА ОТКРЫТИЯ ПОРТА ttyS0; ПОРТ ЗАНЯТ ДРУГОЙ ПРОГРАММОЙ.").
QString VerdictText(const QStringList& log);

// Whether the exchange skipped bytes that were no reply of it (the log's
// stale-bytes line), or learnt that the adapter echoes (its echo line).
bool SkippedStaleBytes(const QStringList& log);
bool LearntEcho(const QStringList& log);
