// The lines the tool adds to the traffic log beyond the exchange verdicts:
// Russian and no wider than the log, in the window as it is shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>
#include <QTest>

#include "support/added_log_lines.h"
#include "support/window_fixture.h"
#include "ui/form.h"

namespace {
class LogLines : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    Form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  }
};

TEST_F(LogLines, LinesWeAddAreRussianAndShowWhole) {
  // Latin words allowed: the command to type and the stream to read, and
  // the names filled in.
  const QRegularExpression latinWord("[A-Za-z][A-Za-z0-9/]*");
  const QStringList allowed = {"sudo", "adduser", "engineer", "dialout", "root", "stderr", "ttyUSB0", "Input/output",
                               "error"};
  for (const QString& line : AddedLogLines()) {
    SCOPED_TRACE(line.toStdString());
    auto words = latinWord.globalMatch(line);
    while (words.hasNext()) {
      const QString w = words.next().captured();
      EXPECT_TRUE(allowed.contains(w)) << "English in the log: " << w.toStdString();
    }
    EXPECT_TRUE(ShowsWholeInTheLog(Form().TeMemo1, line));
  }
}

// A refused virtual-port folder at start: the log says so in Russian, and
// shows no horizontal scroll bar.
TEST_F(LogLines, ARefusedPortFolderLeavesTheLogWithoutAHorizontalScrollBar) {
  ports_->problems = {"virtual ports: /run/user/1000/torv-ports may be written by other users; refused, and no "
                      "virtual port is listed until it is mended (chmod go-w /run/user/1000/torv-ports)"};
  Restart();
  Form().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  Form().TeMemo1->Sync();
  QApplication::processEvents();
  EXPECT_EQ(Log().last(), QString::fromUtf8(txt::LogPortListProblem));
  EXPECT_FALSE(Form().TeMemo1->horizontalScrollBar()->isVisible());
}
}  // namespace
