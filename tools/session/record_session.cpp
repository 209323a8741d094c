// Records one scripted session of the real window against the simulator, so
// that two builds of the tool can be compared: what went on the wire, when,
// and what the window showed.
//
//   torv_record_session OUT_DIR
//
// The session, at 9600 and again at 57600: a single read; polling for three
// polls; a bus search (found at address 5, 100 ms per probe); the address
// change to 9 (the tool follows); the resistance write of ШС2; the alarm
// reset; each of the four output-logic buttons; then the module's rate
// change with the question "follow with the PC port?" answered Yes (9600 to
// 57600) or No (57600 to 9600), and a read after it.
//
// OUT_DIR gets: wire.log (the simulator's request log), screens/NN-step.png
// (the window after each step), log.txt (the traffic log after each step).
// Exit status 0 when every step ended in time, 1 otherwise.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPixmap>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <string>

#include "engine/link/exchange_state.h"
#include "support/sim_process.h"
#include "support/system_window.h"
#include "ui/form.h"
#include "ui/ui_procs.h"
#include "widgets/memo.h"
#include "widgets/radio_button.h"
#include "widgets/spin_edit.h"

namespace {

bool answerYes = true;
TForm1* form = nullptr;
SimProcess* sim = nullptr;
QString outDir;
QStringList logDump;
int step = 0;
bool ok = true;

void RunFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

bool WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    RunFor(1);
  }
  return true;
}

// Nothing in flight, nothing parked, no mode running.
bool Quiet() {
  return !form->Timer_Rx.Enabled() && !form->Timer_Wait.Enabled() && !form->Timer_Programm.Enabled() &&
         ExchangeState.Mode == ModeIdle;
}

// Waits for the step's end, lets the window paint, and records it.
void EndStep(const char* name, const std::function<bool()>& done = Quiet, int ms = 10000) {
  if (!WaitFor(done, ms)) {
    std::fprintf(stderr, "step %s did not end in time\n", name);
    ok = false;
  }
  RunFor(150);
  ++step;
  const QString file = QStringLiteral("%1/screens/%2-%3.png").arg(outDir).arg(step, 2, 10, QLatin1Char('0')).arg(name);
  form->grab().save(file);
  logDump << QStringLiteral("== %1 %2").arg(step).arg(QString::fromLatin1(name));
  logDump << form->TeMemo1->Lines();
}

bool SimSend(const std::string& command) {
  if (sim->Send(command)) return true;
  std::fprintf(stderr, "simulator refused: %s\n", command.c_str());
  ok = false;
  return false;
}

void Session(int otherRateIndex, bool followAnswer) {
  form->TeButton5Click();
  EndStep("read");

  const size_t before = sim->Log().size();
  form->TeCheckBox1->setChecked(true);
  form->TeButton5Click();
  WaitFor([&] { return sim->Log().size() >= before + 3; }, 10000);
  form->TeButton5Click();  // "СТОП"
  EndStep("poll");
  form->TeCheckBox1->setChecked(false);

  // The module moves to 5 without the tool knowing; the search finds it.
  SimSend("set addr 5");
  form->CustomItem7Click();  // 100 ms per probe
  form->CustomItem5Click();
  EndStep("search");

  form->TeSpinEdit2->SetValue(9);
  form->TeButton1Click();
  EndStep("address");

  form->A1_Button->SetChecked(true);
  form->TeSpinEdit3->SetValue(0.321);
  form->TeButton2Click();
  EndStep("resistance");
  form->A0_Button->SetChecked(true);

  form->TeButton3Click();
  EndStep("reset");

  // Each button not checked yet sends when it becomes checked.
  TRadioButton* buttons[] = {form->B1_Button, form->C0_Button, form->B0_Button, form->C1_Button};
  const char* names[] = {"logic-B1", "logic-C0", "logic-B0", "logic-C1"};
  for (int i = 0; i < 4; ++i) {
    buttons[i]->SetChecked(true);
    EndStep(names[i]);
  }

  answerYes = followAnswer;
  form->TeSComboBox1->setCurrentIndex(otherRateIndex);
  form->TeSComboBox1Change();
  EndStep(followAnswer ? "rate-followed" : "rate-not-followed");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  outDir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(outDir + "/screens");

  SimProcess simulator;
  sim = &simulator;
  if (!simulator.Start({"--name", "torvsess", "--loop2", "alarm:125", "--logic", "1"})) {
    std::fprintf(stderr, "simulator: %s\n", simulator.Error().c_str());
    return 1;
  }
  form = CreateSystemWindow([](const QString&, bool question) { return question && answerYes; });
  form->show();
  RebuildPortList();
  for (int i = 0; i < PortItemCount(); ++i)
    if (PortItems[i]->text() == QStringLiteral("torvsess")) form->My(PortItems[i]);
  if (form->ComPort1->Port() != "torvsess") {
    std::fprintf(stderr, "simulator port not listed\n");
    return 1;
  }
  RunFor(300);

  Session(7, true);  // 9600, then the module and the PC to 57600
  SimSend("set addr 247");
  ExchangeState.DevAddr = 247;
  form->TeSpinEdit1->SetValue(247);
  Session(3, false);  // 57600, then the module alone to 9600
  form->TeButton5Click();
  EndStep("read-at-the-old-rate");

  DestroyMainWindow();
  QFile::remove(outDir + "/wire.log");
  QFile::copy(QString::fromStdString(simulator.LogPath()), outDir + "/wire.log");
  simulator.Stop();
  QFile f(outDir + "/log.txt");
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) QTextStream(&f) << logDump.join('\n') << '\n';
  return ok ? 0 : 1;
}
