// The traffic-log lines the tool writes beyond the exchange verdicts,
// with names as long as users' usually are, and the check that a line
// shows whole in the log.
#pragma once
#include <QApplication>
#include <QScrollBar>
#include <QString>
#include <QStringList>

#include "engine/link/senders.h"
#include "texts.h"
#include "widgets/memo.h"

inline QStringList AddedLogLines() {
  auto access = [](bool grants, bool member, unsigned mode) {
    PortFailureInfo w = FailureOf(PortFailure::NoPermission);
    w.user = "engineer";
    w.owner = "root";
    w.group = "dialout";
    w.mode = mode;
    w.groupGrants = grants;
    w.alreadyMember = member;
    return w;
  };
  PortFailureInfo other = FailureOf(PortFailure::Other);
  other.system = "Input/output error";
  QStringList lines;
  for (const PortFailureInfo& why :
       {access(true, false, 0660), access(true, true, 0660), access(false, false, 0600),
        FailureOf(PortFailure::Busy), FailureOf(PortFailure::NoDevice), FailureOf(PortFailure::NotSerial),
        FailureOf(PortFailure::SetupFailed), FailureOf(PortFailure::WriteFailed), other})
    lines << PortFailureLine(why);
  lines << QString::fromUtf8(txt::VerdictPortLostPrefix) + "ttyUSB0"
        << QString::fromUtf8(txt::LogPortListProblem) << QString::fromUtf8(txt::LogStaleBytes).arg(4096)
        << QString::fromUtf8(txt::LogEchoDiscarded) << QString::fromUtf8(txt::WhyOpenTimedOut)
        << QString::fromUtf8(txt::JournalNoSpace) << QString::fromUtf8(txt::JournalTooLarge)
        << QString::fromUtf8(txt::JournalNoAccess) << QString::fromUtf8(txt::JournalNotWritten);
  return lines;
}

// Whether `line`, in a log full enough for its vertical scroll bar (the
// narrowest its view gets), shows without a horizontal one.
inline bool ShowsWholeInTheLog(TMemo* log, const QString& line) {
  log->Clear();
  for (int i = 0; i < 12; ++i) log->Add(QStringLiteral("RX :"));
  log->Add(line);
  log->Sync();
  QApplication::processEvents();
  return log->verticalScrollBar()->isVisible() && !log->horizontalScrollBar()->isVisible();
}
