// "Connection" > "Port" on the real window: built from a supplied port list
// at start and at every press on the menu bar; the choice of a port.
// The preferred name (the machine's first on-board port) is set to "COM1"
// here, so that the lists can read as the users' lists do.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include "engine/link/exchange_state.h"
#include "widgets/menu_bar.h"
#include "os/port_registry.h"
#include "widgets/status_bar.h"
#include "support/window_fixture.h"
#include "texts.h"
#include "ui/form.h"
#include "ui/ui_procs.h"

namespace {

class PortList : public WindowFixture {
 protected:
  void SetUp() override {
    preferredPort_ = "COM1";
    WindowFixture::SetUp();
  }
  void TearDown() override {
    WindowFixture::TearDown();
    EXPECT_EQ(ListRegistry::Alive(), 0) << "every port list reader was released";
  }

  // The list as the system would give it: (device, port name) per port.
  void Registered(const QStringList& ports) {
    ports_->values.clear();
    for (int i = 0; i < ports.size(); ++i)
      ports_->values.push_back({"dev" + std::to_string(i), ports[i].toStdString()});
  }
  QStringList Items() const {
    QStringList out;
    for (QAction* a : form()->PORT1->actions()) out << a->text();
    return out;
  }
  // The captions of the checked items.
  QStringList Checked() const {
    QStringList out;
    for (QAction* a : form()->PORT1->actions())
      if (a->isChecked()) out << a->text();
    return out;
  }
  QString PortName() { return QString::fromStdString(Port().Port()); }
  QString Panel0() { return Form().StatusBar1->PanelText(0); }
  void Press(Qt::MouseButton b = Qt::LeftButton) { Form().TeMenuBar1MouseDown(b); }
  QAction* Item(const QString& caption) const {
    for (QAction* a : form()->PORT1->actions())
      if (a->text() == caption) return a;
    return nullptr;
  }
  // Chooses an item as a click does (it toggles itself, then My runs).
  void Click(const QString& caption) {
    QAction* a = Item(caption);
    ASSERT_NE(a, nullptr) << caption.toStdString();
    a->trigger();
  }
  TForm1* form() const { return Form1; }

  void ExpectChosen(const QString& port) {
    EXPECT_EQ(Checked(), QStringList{port});
    EXPECT_EQ(PortName(), port);
    EXPECT_EQ(Panel0(), port);
  }
};

TEST_F(PortList, StartPrefersCom1InListOrder) {
  Registered({"COM3", "COM1"});
  Restart();
  EXPECT_EQ(Items(), (QStringList{"COM3", "COM1"}));
  ExpectChosen("COM1");
  ASSERT_EQ(PortItemCount(), 2);
  const auto actions = Form().PORT1->actions();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(PortItems[i], actions[i]);
    EXPECT_EQ(PortItems[i]->parent(), &Form()) << "owned by the window";
  }
  EXPECT_TRUE(boxes_.isEmpty());
  EXPECT_FALSE(Port().Connected()) << "choosing a port opens nothing";
}

TEST_F(PortList, StartWithoutCom1TakesTheFirst) {
  struct Case {
    QStringList ports;
    QString chosen;
  } cases[] = {
      {{"COM5"}, "COM5"},
      {{"COM2", "com1", "COM1 "}, "COM2"},  // exact and case-sensitive
      {{"COM1", "COM4", "COM1"}, "COM1"},   // a duplicate: the later one
  };
  for (const Case& c : cases) {
    Registered(c.ports);
    Restart();
    EXPECT_EQ(Items(), c.ports);
    ExpectChosen(c.chosen);
  }
  // The later duplicate is the one checked.
  Registered({"COM1", "COM4", "COM1"});
  Restart();
  EXPECT_FALSE(Form().PORT1->actions()[0]->isChecked());
  EXPECT_TRUE(Form().PORT1->actions()[2]->isChecked());
}

TEST_F(PortList, ChoiceIsKeptWhileListedThenCom1ThenFirst) {
  Registered({"COM3", "COM1"});
  Restart();
  Click("COM3");
  ExpectChosen("COM3");
  Click("COM3");  // clicking the checked item keeps it checked
  ExpectChosen("COM3");

  QPointer<QAction> old = Item("COM3");
  Registered({"COM1", "COM4", "COM3"});
  Press();
  EXPECT_TRUE(old.isNull()) << "the previous build's items are destroyed";
  EXPECT_EQ(Items(), (QStringList{"COM1", "COM4", "COM3"}));
  ExpectChosen("COM3");

  Registered({"COM4", "COM1"});  // COM3 pulled out
  Press();
  ExpectChosen("COM1");

  Click("COM4");
  Registered({"COM6", "COM7"});  // neither the choice nor COM1
  Press();
  ExpectChosen("COM6");
  EXPECT_EQ(PortItemCount(), 2);
}

TEST_F(PortList, AnyMouseButtonOnTheMenuBarRebuilds) {
  Registered({"COM1", "COM7"});
  QTest::mousePress(Form().TeMenuBar1, Qt::RightButton, Qt::NoModifier, QPoint(100, 10));
  QTest::mouseRelease(Form().TeMenuBar1, Qt::RightButton, Qt::NoModifier, QPoint(100, 10));
  EXPECT_EQ(Items(), (QStringList{"COM1", "COM7"}));
  Registered({"COM8"});
  Press(Qt::MiddleButton);
  EXPECT_EQ(Items(), QStringList{"COM8"});
  ExpectChosen("COM8");
}

TEST_F(PortList, UnreadableListShowsTheBoxAtEachPressAndChangesNothing) {
  Registered({"COM3", "COM1"});
  Restart();
  Click("COM3");
  QPointer<QAction> first = Form().PORT1->actions()[0];
  ports_->readable = false;
  boxes_.clear();
  for (int press = 1; press <= 2; ++press) {
    Press();
    ASSERT_EQ(boxes_.size(), press) << "one box per press";
    EXPECT_EQ(boxes_.last(), QString::fromUtf8(txt::NoPortList));
    EXPECT_EQ(Items(), (QStringList{"COM3", "COM1"}));
    EXPECT_FALSE(first.isNull()) << "the items stay";
    ExpectChosen("COM3");
    EXPECT_EQ(PortItemCount(), 2);
  }
  ports_->readable = true;
  Press();
  EXPECT_EQ(boxes_.size(), 2);
  ExpectChosen("COM3");
}

TEST_F(PortList, UnreadableListAtStart) {
  ports_->readable = false;
  boxes_.clear();
  Restart();
  EXPECT_EQ(boxes_, QStringList{QString::fromUtf8(txt::NoPortList)});
  EXPECT_TRUE(Items().isEmpty());
  EXPECT_EQ(PortName(), "COM1") << "the preferred name the window starts with";
  EXPECT_EQ(Panel0(), "");
}

TEST_F(PortList, EmptyListRemovesItemsAndKeepsTheName) {
  Registered({"COM3", "COM1"});
  Restart();
  Registered({});
  Press();
  EXPECT_TRUE(Items().isEmpty());
  EXPECT_EQ(PortItemCount(), 0);
  EXPECT_EQ(PortName(), "COM1");
  EXPECT_EQ(Panel0(), "COM1");
  EXPECT_TRUE(boxes_.isEmpty());
  Registered({"COM2"});
  Press();
  ExpectChosen("COM2");
}

TEST_F(PortList, OnlyTheFirst32PortsAreListed) {
  QStringList ports;
  for (int i = 40; i >= 1; --i) ports << QString("COM%1").arg(i);
  Registered(ports);
  Restart();
  EXPECT_EQ(Items(), ports.mid(0, 32));
  EXPECT_EQ(PortItemCount(), 32);
  // COM1 is the 40th and not listed: the first item is chosen.
  ExpectChosen("COM40");
  Press();
  EXPECT_EQ(PortItemCount(), 32);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(PortItems[i]->text(), ports[i]);
}

// A port whose reopen under a new name fails, once armed: it takes the
// name, then raises.
class ReopenFails : public FakeComPort {
 public:
  void SetPort(const std::string& name) override {
    const bool changed = name != Port();
    FakeComPort::SetPort(name);
    if (armed && changed) throw EComPort("cannot reopen " + name);
  }
  bool armed = false;
};

TEST_F(PortList, FailedReopenIsIgnoredAndPanelKeepsTheOldName) {
  Registered({"COM3", "COM1"});
  ReopenFails* port = nullptr;
  makePort_ = [&port] {
    auto p = std::make_unique<ReopenFails>();
    port = p.get();
    return p;
  };
  Restart();
  ASSERT_EQ(Form().ComPort1->Port(), "COM1");
  port->armed = true;
  EXPECT_NO_THROW(Click("COM3"));
  EXPECT_EQ(Checked(), QStringList{"COM3"});
  EXPECT_EQ(Form().ComPort1->Port(), "COM3");
  EXPECT_EQ(Panel0(), "COM1");
}

// A Bluetooth port (its device name says so) is passed over when the rule
// picks the port, at start and when the port chosen has gone: the first
// port that is not Bluetooth is taken, a Bluetooth one only when nothing
// else is listed. Chosen by the user, it is kept.
TEST_F(PortList, TheRulePassesOverBluetoothPorts) {
  // A device name of a Bluetooth link on this system, and of a plain port.
  const std::string bt = IsBluetoothDevice("rfcomm0") ? "rfcomm" : "\\Device\\BthModem";
  const std::string plain = IsBluetoothDevice("rfcomm0") ? "ttyUSB" : "\\Device\\Serial";
  ASSERT_TRUE(IsBluetoothDevice(bt + "0"));
  ASSERT_FALSE(IsBluetoothDevice(plain + "0"));
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> values;
    const char* chosen;
  } cases[] = {
      {"no COM1: the first that is not Bluetooth", {{bt + "0", "COM3"}, {plain + "0", "COM4"}, {plain + "1", "COM5"}}, "COM4"},
      {"COM1 is Bluetooth", {{bt + "0", "COM1"}, {plain + "0", "COM4"}}, "COM4"},
      {"COM1 is not", {{plain + "0", "COM4"}, {plain + "1", "COM1"}, {bt + "0", "COM3"}}, "COM1"},
      {"nothing but Bluetooth", {{bt + "0", "COM3"}, {bt + "1", "COM6"}}, "COM3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ports_->values = c.values;
    Restart();
    ExpectChosen(c.chosen);
  }
  // Chosen by the user, a Bluetooth port stays chosen at the next build;
  // once it has gone, the rule passes over the others that are.
  ports_->values = {{bt + "0", "COM3"}, {plain + "0", "COM4"}, {bt + "1", "COM6"}};
  Restart();
  ExpectChosen("COM4");
  Click("COM3");
  Press();
  ExpectChosen("COM3");
  ports_->values = {{bt + "1", "COM6"}, {plain + "1", "COM7"}};
  Press();
  ExpectChosen("COM7");
}

// Problems of the list (a virtual-port folder that cannot be used) are
// told in the traffic log by one short Russian line when first found, at
// start, and not again at the rebuilds that follow; a rebuild that finds a
// new problem tells it once more, however many are new. The problems' own
// texts (English, long) stay out of the log.
TEST_F(PortList, ProblemsOfTheListAreToldInTheLogOnce) {
  const std::string folder = "virtual ports: /home/u/.cache/torv-ports belongs to another user (uid 4242)";
  const QString line = QString::fromUtf8(txt::LogPortListProblem);
  auto told = [&] { return Log().count(line); };
  Registered({"COM1"});
  ports_->problems = {folder};
  Restart();
  EXPECT_EQ(told(), 1) << Log().join("\n").toStdString();
  for (const QString& l : Log()) EXPECT_FALSE(l.contains("virtual ports")) << l.toStdString();
  Press();
  Press(Qt::RightButton);
  EXPECT_EQ(told(), 1);
  ports_->problems.push_back(folder + " (2)");
  ports_->problems.push_back(folder + " (3)");
  Press();
  EXPECT_EQ(told(), 2);
  Press();
  EXPECT_EQ(told(), 2);
  ExpectChosen("COM1");
}

// A virtual-port folder that cannot be used, another user's or the user's
// own, is told by the same short line (what the user can do goes to stderr
// with the whole reason), once.
TEST_F(PortList, AnUnusableFolderIsToldByTheShortLineOnce) {
  Registered({"COM1"});
  ports_->problems = {
      {PortListProblem::Kind::FolderNotOurs, "virtual ports: /srv/c/torv-ports belongs to another user (uid 4242)",
       "/srv/c/torv-ports"},
      {PortListProblem::Kind::FolderUnusable, "virtual ports: /home/u/.cache/torv-ports is a symbolic link",
       "/home/u/.cache/torv-ports"}};
  Restart();
  const QStringList log = Log();
  EXPECT_EQ(log.count(QString::fromUtf8(txt::LogPortListProblem)), 1) << log.join("\n").toStdString();
  for (const QString& l : log) EXPECT_FALSE(l.contains("torv-ports")) << l.toStdString();
  Press();
  EXPECT_EQ(Log().size(), log.size()) << "logged once";
}

}  // namespace
