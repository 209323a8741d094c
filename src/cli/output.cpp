/*
 * Turns what an exchange left behind into output, either aligned text or a compact JSON object.
 * ReadingJson and WriteJson both start from Place, which fills the fields they share; ReadingJson
 * then adds the decoded reply. The builders only return values, so nothing reaches a stream until
 * a caller hands the result to WriteText or WriteJsonLine.
 */
#include "cli/output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

#include "engine/device/registers.h"
#include "engine/device/status_texts.h"
#include "os/console.h"
#include "texts.h"

namespace {
QString T(const char* s) { return QString::fromUtf8(s); }

// A caption, then blanks up to `column`.
QString Padded(const QString& caption, int column) {
  // At least one blank is kept: a caption of 10 characters with column 8 gets 1, not a negative
  // count.
  return caption + QString(std::max<int>(1, column - static_cast<int>(caption.size())), QLatin1Char(' '));
}

const char* StatusToken(uint8_t status) {
  switch (status) {
    case LoopShort: return "short";
    case LoopAlarm: return "alarm";
    case LoopNormal: return "normal";
    case LoopBreak: return "break";
    default: return "unknown";
  }
}

const char* ModeToken(uint8_t mode) {
  switch (mode) {
    case LatchingOn: return "latching";
    case LatchingOff: return "non-latching";
    default: return "unknown";
  }
}

// The value the grid shows, three decimals, as a number; null for the
// patterns that are none (Nan, +Inf, -Inf).
QJsonValue ResistanceValue(uint32_t bits) {
  bool ok = false;
  // Parsing the grid's text back gives the JSON the rounding the grid shows, not the full value
  // behind the bits.
  const double v = ResistanceText(bits).trimmed().toDouble(&ok);
  return ok ? QJsonValue(v) : QJsonValue(QJsonValue::Null);
}

QJsonObject Place(const TExchangePlace& place, const TCliExchange& seen, TVerdict verdict) {
  QJsonObject o;
  // A record made without an exchange, as for a search's result, has an invalid sent time and gets
  // the present one.
  o.insert("time", IsoTime(seen.sent.isValid() ? seen.sent : QDateTime::currentDateTime()));
  o.insert("command", place.command);
  o.insert("port", place.port);
  o.insert("address", place.address);
  o.insert("baud", place.baud);
  o.insert("verdict", VerdictToken(verdict));
  o.insert("log", QJsonArray::fromStringList(seen.log));
  return o;
}
}  // namespace

void WriteText(std::FILE* to, const QString& text) { ConsoleWrite(to, text.toStdString()); }

void WriteJsonLine(std::FILE* to, const QJsonObject& object) {
  // Compact output holds no line breaks and those inside strings are escaped, so the one added
  // here ends the object.
  WriteText(to, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
}

QString StatusTableText(const TParameters& p) {
  const TStatusTable table = StatusTable(p);
  int column = 0;
  // The longest caption plus two blanks sets where values start: 20 characters put them at column
  // 22, for the logic lines too.
  for (int r = 0; r < StatusRows; ++r) column = std::max<int>(column, static_cast<int>(table.Cell[r][0].size()));
  column += 2;
  QString out;
  for (int r = 0; r < StatusRows; ++r) {
    if (table.Cell[r][0].isEmpty() && table.Cell[r][1].isEmpty()) continue;
    out += Padded(table.Cell[r][0], column) + table.Cell[r][1] + QLatin1Char('\n');
  }
  out += QLatin1Char('\n') + QStringLiteral("  ") + T(txt::GroupLogic).trimmed() + QLatin1Char('\n');
  const char* loops[2] = {txt::LabelLoop1, txt::LabelLoop2};
  // The second bound keeps a LoopCount above 2 from reading past loops.
  for (int i = 0; i < p.LoopCount && i < 2; ++i)
    out += Padded(QStringLiteral("  ") + T(loops[i]), column) + T(txt::ValueIndent) +
           T(p.Loop[i].OutputClosed ? txt::LabelClosed : txt::LabelOpen) + QLatin1Char('\n');
  return out;
}

// Qt writes no offset for plain local time; a fixed-offset copy makes it appear, such as +03:00.
QString IsoTime(const QDateTime& t) { return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs); }

QJsonObject ReadingJson(const TExchangePlace& place, const TCliExchange& seen, TVerdict verdict) {
  QJsonObject o = Place(place, seen, verdict);
  QJsonArray loops;
  // Both are needed: without a decoded reply the parameters are only defaults.
  if (verdict == TVerdict::Ok && seen.decoded) {
    const TParameters& p = seen.parameters;
    o.insert("model", T(p.DeviceType == DeviceTwoLoop ? txt::ModelTwoLoop : txt::ModelOneLoop).trimmed());
    o.insert("device_type", p.DeviceType);
    o.insert("mode", ModeToken(p.Latching));
    for (int i = 0; i < p.LoopCount && i < 2; ++i) {
      const TLoopParameters& l = p.Loop[i];
      QJsonObject loop;
      loop.insert("loop", i + 1);
      loop.insert("status", StatusToken(l.Status));
      loop.insert("status_code", l.Status);
      // The distance is given only in the alarm state; otherwise the key stays, with null.
      loop.insert("alarm_distance_m", l.Status == LoopAlarm ? QJsonValue(l.AlarmDistance) : QJsonValue());
      loop.insert("resistance_ohm_per_m", ResistanceValue(l.Resistance));
      loop.insert("logic", l.OutputClosed ? "closed" : "open");
      loops.append(loop);
    }
  } else {
    o.insert("model", QJsonValue());
    o.insert("device_type", QJsonValue());
    o.insert("mode", QJsonValue());
  }
  o.insert("loops", loops);
  return o;
}

QJsonObject WriteJson(const TExchangePlace& place, const TCliExchange& seen, TVerdict verdict) {
  // Callers may add keys or insert one again to replace its value, as a write does with "address".
  return Place(place, seen, verdict);
}
