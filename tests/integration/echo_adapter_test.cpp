// Behind a two-wire adapter that echoes what the PC sends (the simulator's
// --echo), on the real window over the pseudo-terminal: every command gets
// the verdict it gets on a line that does not echo, the log says once that
// the echo is set aside; with no module behind the adapter every command
// ends as no reply and a search finds nothing.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "engine/link/exchange_state.h"
#include "support/combo_choice.h"
#include "support/e2e_helpers.h"
#include "support/log_recorder.h"
#include "ui/form.h"
#include "widgets/memo.h"
#include "widgets/radio_button.h"
#include "widgets/spin_edit.h"
#include "widgets/status_bar.h"

namespace {
const QString kOk = QString::fromUtf8("   : ОК.");
const QString kTimeout = QString::fromUtf8("   : TIME OUT.");
const QString kEcho = QString::fromUtf8("   : АДАПТЕР ВОЗВРАЩАЕТ ПЕРЕДАННОЕ; ЭХО ОТБРАСЫВАЕТСЯ.");
std::string Text(const QStringList& l) { return l.join('\n').toStdString(); }
}  // namespace

class EchoAdapter : public E2eWindow {
 protected:
  // The module as the simulator starts it.
  void ModuleAsAtStart() {
    for (const char* c : {"set addr 247", "set baud 9600", "set res 1 0.598", "set res 2 0.161", "set logic 0",
                          "set module on"})
      SimCmd(c);
  }
  // Runs `issue` and waits for its exchange to complete.
  void Run(const std::function<void()>& issue) {
    const size_t before = completions_.size();
    issue();
    ASSERT_TRUE(PumpCompletions(before + 1, 3000)) << "no completion";
    ASSERT_TRUE(PumpQuiet());
  }
  // Every kind of exchange once: reads, each write, the address and the
  // rate followed, polling, a search that finds the module. Returns each
  // exchange's log lines as they were last shown.
  std::vector<QStringList> Session() {
    LogRecorder recorder(Form().TeMemo1);
    answerYes_ = true;
    Run([&] { Form().TeButton5Click(); });
    Run([&] { Form().TeButton3Click(); });                      // alarm reset
    Run([&] { Form().B0_Button->click(); });                    // output logic
    Run([&] { Form().TeButton2Click(); });                      // resistance
    Form().TeSpinEdit2->SetValue(10);
    Run([&] { Form().TeButton1Click(); });                      // address, followed
    Run([&] { Form().TeButton5Click(); });
    Run([&] { ChooseInList(Form().TeSComboBox1, 5); });         // 19200, followed
    Run([&] { Form().TeButton5Click(); });
    Form().TeCheckBox1->setChecked(true);
    const size_t polled = completions_.size();
    Form().TeButton5Click();
    EXPECT_TRUE(Pump([&] { return completions_.size() >= polled + 3; }, 5000));
    Form().TeButton5Click();  // stop
    EXPECT_TRUE(PumpQuiet());
    Form().TeCheckBox1->setChecked(false);
    Form().CustomItem5Click();  // search from address 1: the module is at 10
    EXPECT_TRUE(Pump([&] { return ExchangeState.Mode == ModeIdle; }, 5000));
    EXPECT_TRUE(PumpQuiet());
    EXPECT_EQ(ExchangeState.DevAddr, 10);
    std::vector<QStringList> out;
    for (const LogRecorder::Exchange& x : recorder.Exchanges()) out.push_back(x.lines);
    return out;
  }
};

// The same session on a line that does not echo and behind the adapter:
// exchange by exchange the same lines (the request, the reply's dump, the
// verdicts), but for the one line that says the echo is set aside.
TEST_F(EchoAdapter, EveryCommandGetsTheVerdictItGetsWithoutTheEcho) {
  const std::vector<QStringList> plain = Session();
  ASSERT_TRUE(ReopenWindow(nullptr));
  completions_.clear();
  StampCompletions();
  ModuleAsAtStart();
  SimCmd("set echo on");
  std::vector<QStringList> echoed = Session();

  ASSERT_EQ(echoed.size(), plain.size());
  int said = 0;
  for (QStringList& x : echoed) said += x.removeAll(kEcho);
  EXPECT_EQ(said, 1) << "said once for the port";
  for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(echoed[i], plain[i]) << "exchange " << i << "\n" << Text(echoed[i]);
  for (const QStringList& x : plain) EXPECT_FALSE(x.contains(kEcho));
  EXPECT_EQ(plain.back().value(plain.back().size() - 2), QString::fromUtf8("   : ОБНАРУЖЕН ПРИБОР <ТОРВ-2И(EX)> ПО АДРЕСУ 010"));
  EXPECT_EQ(Form().ComPort1->BaudRate(), 19200);
  // The module took every write behind the adapter too.
  std::string state;
  ASSERT_TRUE(Sim().Send("get", &state));
  EXPECT_NE(state.find(" addr=10 "), std::string::npos) << state;
  EXPECT_NE(state.find(" rate=19200 "), std::string::npos) << state;
}

// Nothing behind the adapter: the tool's own bytes come back and nothing
// else. Every command ends as no reply, none is followed, and a search
// finds nothing.
TEST_F(EchoAdapter, WithNoModuleEveryCommandEndsAsNoReply) {
  SimCmd("set echo on");
  SimCmd("set module off");
  answerYes_ = true;
  const std::vector<std::function<void()>> commands = {
      [&] { Form().TeButton5Click(); },
      [&] { Form().TeButton3Click(); },
      [&] { Form().B0_Button->click(); },
      [&] { Form().TeButton2Click(); },
      [&] {
        Form().TeSpinEdit2->SetValue(10);
        Form().TeButton1Click();
      },
      [&] { ChooseInList(Form().TeSComboBox1, 5); },
  };
  int said = 0;
  for (size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(i);
    Run(commands[i]);
    EXPECT_EQ(LastLine(), kTimeout) << Text(Log());
    EXPECT_EQ(Log().value(1), QStringLiteral("RX :")) << Text(Log());
    said += Log().count(kEcho);
  }
  EXPECT_EQ(said, 1);
  EXPECT_EQ(ExchangeState.DevAddr, 247);
  EXPECT_EQ(ExchangeState.BaudIndex, 3);
  EXPECT_EQ(Form().ComPort1->BaudRate(), 9600);
  EXPECT_EQ(Form().TeSComboBox1->currentIndex(), 3) << "the rate box shows the module's rate";
  EXPECT_TRUE(boxes_.isEmpty()) << "no question to follow a rate never confirmed";

  Form().CustomItem5Click();
  Form().TeSpinEdit1->SetValue(240);  // the next probe goes to 241
  ASSERT_TRUE(Pump([&] { return ExchangeState.Mode == ModeIdle; }, 5000));
  EXPECT_EQ(LastLine(), QString::fromUtf8("   : ПРИБОР <ТОРВ-1И(2И)> НЕ ОБНАРУЖЕН...")) << Text(Log());
}

// The first exchange on the port is a write and nothing but its copy comes
// back: at 9600 the copy's first byte comes about one character after the
// write, long before the module could have begun to answer (the request
// alone is 8.3 ms on the wire), so it is the echo: no reply, never "ОК.".
TEST_F(EchoAdapter, AFirstWriteAnsweredByItsCopyAloneAt9600IsNoReply) {
  SimCmd("set echo on");
  SimCmd("set module off");
  Run([&] { Form().TeButton3Click(); });
  std::vector<SimLogEntry> log;
  ASSERT_TRUE(PumpLog(2, &log));
  const std::vector<SimLogEntry> echoes = SimEntries(log, "echo");
  ASSERT_EQ(echoes.size(), 1u);
  // The rule's margin is the request's wire time less one character; a
  // simulator held up for most of it sent the echo as late as a module's
  // reply, which no rule can tell apart.
  const double firstUs = static_cast<double>(echoes[0].txFirstUs - echoes[0].rxUs);
  if (firstUs > 6 * 10e6 / 9600) GTEST_SKIP() << "the simulator sent the echo " << firstUs << " us late";
  EXPECT_EQ(Log(), QStringList({DumpLine("TX : ", echoes[0].rx, 0, 8), "RX :", kEcho, kTimeout}));
}
