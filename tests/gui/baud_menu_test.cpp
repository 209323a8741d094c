// "Connection" > "BaudRate" on the real window: the PC port's rate, its
// check mark and panel 1 change together; the module's rate does not.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>

#include "engine/link/baud_table.h"
#include "engine/link/exchange_state.h"
#include "widgets/status_bar.h"
#include "support/window_fixture.h"
#include "ui/form.h"
#include "ui/ui_procs.h"

namespace {

class BaudMenu : public WindowFixture {
 protected:
  std::vector<int> CheckedIndexes() {
    std::vector<int> out;
    for (int i = 0; i < BaudCount; ++i)
      if (Form().BaudItem(i)->isChecked()) out.push_back(i);
    return out;
  }
  void ExpectPcRate(int index) {
    EXPECT_EQ(CheckedIndexes(), std::vector<int>{index});
    EXPECT_EQ(Form().StatusBar1->PanelText(1), QString("BaudRate = ") + BaudTable[index].Text);
    EXPECT_EQ(Port().BaudRate(), BaudTable[index].Rate);
  }
};

TEST_F(BaudMenu, ClickSetsThePcRateOnly) {
  ExpectPcRate(3);
  Form().BR_19200->trigger();
  ExpectPcRate(5);
  EXPECT_EQ(Form().StatusBar1->PanelText(2), "DEVICE : A = 247; Baud = 9600");
  EXPECT_EQ(ExchangeState.BaudIndex, 3);
  EXPECT_EQ(Form().TeSComboBox1->currentText(), "9600");
}

TEST_F(BaudMenu, ExactlyOneItemCheckedAfterAnySequence) {
  // Repeats included: a click on the checked item keeps it checked.
  const int clicks[] = {5, 5, 0, 7, 7, 7, 3, 4, 1, 2, 6, 6, 0, 4, 3, 3};
  for (int i : clicks) {
    Form().BaudItem(i)->trigger();
    ExpectPcRate(i);
  }
  UncheckBaudItems();
  EXPECT_TRUE(CheckedIndexes().empty());
  ApplyPcBaud(2);
  ExpectPcRate(2);
  ApplyPcBaud(8);  // no such row: nothing changes
  ExpectPcRate(2);
}

TEST_F(BaudMenu, NewRateAppliesToTheOpenPortAtOnce) {
  Port().Open();
  Form().BR_38400->trigger();
  EXPECT_TRUE(Port().Connected()) << "the rate changes without a reopen";
  const uint8_t b[2] = {1, 2};
  Port().Write(b, 2);
  const auto written = Port().TakeWritten();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].baud, 38400);
}

}  // namespace
