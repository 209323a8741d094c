// The whole road once: the real window reads the simulator over a pty.
#include <gtest/gtest.h>

#include "engine/link/exchange_state.h"
#include "support/live_window.h"
#include "ui/form.h"

class LiveSmoke : public LiveWindow {};

TEST_F(LiveSmoke, SingleReadAt9600) {
  const double t0 = NowMs();
  Form().TeButton5Click();
  ASSERT_TRUE(WaitLastLine(QString::fromUtf8("   : ОК."), 2000)) << Log().join('\n').toStdString();
  EXPECT_LT(NowMs() - t0, 200.0);
  EXPECT_FALSE(Form().ComPort1->Connected());
  EXPECT_EQ(ExchangeState.Busy, 0);
  std::vector<SimLogEntry> log;
  ASSERT_TRUE(Sim().WaitForLog(1, &log));
  EXPECT_EQ(HexText(log[0].rx), "F7 03 00 00 00 0C 51 59");
  EXPECT_EQ(log[0].tx.size(), 29u);
}
