// The recorder of the traffic log's exchanges (tests/support/log_recorder.h)
// on the real window: each exchange's lines as they stood when the next
// send cleared them, and their verdicts in order.
#include <gtest/gtest.h>

#include "support/live_window.h"
#include "support/log_recorder.h"
#include "ui/form.h"

class LiveLogRecorder : public LiveWindow {};

TEST_F(LiveLogRecorder, KeepsEachExchangeAsItWasLastShown) {
  LogRecorder recorder(Form().TeMemo1);
  const QString ok = QString::fromUtf8("   : ОК."), timeout = QString::fromUtf8("   : TIME OUT.");
  ASSERT_TRUE(Sim().Send("fault next no-reply 1"));
  for (const QString& verdict : {timeout, ok}) {
    Form().TeButton5Click();
    ASSERT_TRUE(WaitLastLine(verdict, 3000)) << Log().join('\n').toStdString();
    ASSERT_TRUE(WaitIdle());
  }
  const std::vector<LogRecorder::Exchange> x = recorder.Exchanges();
  ASSERT_EQ(x.size(), 2u);
  const QString request = QStringLiteral("TX : F7 03 00 00 00 0C 51 59 ");
  EXPECT_EQ(x[0].lines, (QStringList{request, QStringLiteral("RX :"), timeout}));
  ASSERT_EQ(x[1].lines.size(), 4);  // the request, the reply on two lines, the verdict
  EXPECT_EQ(x[1].lines[0], request);
  EXPECT_TRUE(x[1].lines[1].startsWith(QStringLiteral("RX : F7 03 18 ")));
  EXPECT_EQ(x[1].lines[3], ok);
  EXPECT_EQ(x[1].lines, Log()) << "the last exchange is the one shown";
  ASSERT_EQ(x[0].verdicts.size(), 1u);
  ASSERT_EQ(x[1].verdicts.size(), 1u);
  EXPECT_LT(x[0].verdicts[0].first, x[1].verdicts[0].first);
  EXPECT_EQ(recorder.AllLines().size(), 7);
}
