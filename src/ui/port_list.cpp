// "Connection" > "Port": the list of the machine's serial ports, rebuilt
// at start and at every mouse press on the menu bar, and the choice of one.
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/link/pc_port.h"
#include "engine/link/traffic_log.h"
#include "widgets/menu_bar.h"
#include "widgets/message_box.h"
#include "os/port_registry.h"
#include "widgets/status_bar.h"
#include "texts.h"
#include "ui/form.h"
#include "ui/ui_procs.h"

// Only the first PortItemSlots ports of a longer list are shown: the rest
// are left out of the menu (no machine of our users has that many).
QAction* PortItems[PortItemSlots] = {};

namespace {
// The same items, guarded: items that went with a destroyed window are not
// destroyed a second time.
QPointer<QAction> builtItems[PortItemSlots];
int builtCount = 0;

// A port name as a menu caption: '&' would otherwise mark an accelerator.
QString Caption(const QString& portName) {
  QString c = portName;
  return c.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString PortNameOf(const QAction* item) { return item->data().toString(); }

// The window in which a port has been chosen (by a build or by the user):
// before that, its port is only the one it was made with.
QPointer<TForm1> chosenIn;

// Problems of the list (the virtual-port folder cannot be used, for
// instance) are told in the traffic log by one short line when a rebuild
// finds one not told before, not at every rebuild. Their full texts, with
// what the user can do about them, are the system's list's to report (on
// stderr), once each.
QSet<QString> loggedProblems;
void LogListProblems(const std::vector<PortListProblem>& problems) {
  bool fresh = false;
  for (const PortListProblem& p : problems) {
    const QString text = QString::fromStdString(p.text);
    if (loggedProblems.contains(text)) continue;
    loggedProblems.insert(text);
    fresh = true;
  }
  if (fresh) LogAdd(QString::fromUtf8(txt::LogPortListProblem));
}
}  // namespace

int PortItemCount() {
  int n = 0;
  for (int i = 0; i < builtCount; ++i)
    if (builtItems[i]) ++n;
  return n;
}

void RebuildPortList() {
  TForm1* const f = Form1;
  // The reader and the list of names are this procedure's own; both go at
  // its end, also when it ends early.
  const std::unique_ptr<TPortRegistry> registry = f->MakePortRegistry();
  if (!registry || !registry->OpenKey()) {
    ShowErrorBox(f, QString::fromUtf8(txt::NoPortList));
    return;
  }
  LogListProblems(registry->Problems());
  const std::vector<std::string> names = registry->GetValueNames();

  // The previous build's items (none in a window just made).
  for (int i = 0; i < builtCount; ++i) {
    delete builtItems[i].data();
    builtItems[i] = nullptr;
    PortItems[i] = nullptr;
  }
  builtCount = 0;

  const QString preferred = QString::fromStdString(f->PreferredPort());
  const QString current = QString::fromStdString(f->ComPort1->Port());
  int preferredIndex = -1;
  int currentIndex = -1;
  bool bluetooth[PortItemSlots] = {};
  for (const std::string& valueName : names) {
    if (builtCount == PortItemSlots) break;
    QString port;
    try {
      port = QString::fromStdString(registry->ReadString(valueName));
    } catch (const std::exception&) {
      continue;  // gone since the names were read
    }
    auto* item = new QAction(Caption(port), f);
    item->setData(port);
    item->setCheckable(true);
    f->PORT1->addAction(item);
    QObject::connect(item, &QAction::triggered, f, [f, item] { f->My(item); });
    const int i = builtCount++;
    PortItems[i] = item;
    builtItems[i] = item;
    bluetooth[i] = IsBluetoothDevice(valueName);
    // Exact, case-sensitive; a later duplicate wins.
    if (port == preferred) preferredIndex = i;
    if (port == current) currentIndex = i;
  }
  if (builtCount == 0) return;  // nothing to choose: name and panel 0 stay

  int chosen = preferredIndex >= 0 ? preferredIndex : 0;
  // Picked by the rule, a Bluetooth port is passed over for the first port
  // that is not one: opening it tries to reach the remote device for
  // seconds, at every exchange. Only when nothing else is listed is it
  // taken. A port chosen before (by the user, or by an earlier build) is
  // kept while it is listed, Bluetooth or not; at start the port the window
  // was made with is the rule's own first choice, no choice yet.
  if (bluetooth[chosen])
    for (int i = 0; i < builtCount; ++i)
      if (!bluetooth[i]) {
        chosen = i;
        break;
      }
  if (currentIndex >= 0 && (chosenIn.data() == f || !bluetooth[currentIndex])) chosen = currentIndex;
  chosenIn = f;
  QAction* item = PortItems[chosen];
  try {
    item->setChecked(true);
    SetPcPort(PortNameOf(item).toStdString());
    f->StatusBar1->SetPanelText(0, PortNameOf(item));
  } catch (const std::exception&) {
    // The port was open and would not reopen under the new name: the
    // exchange under way ends by its time-out; the choice stands.
  }
}

void TForm1::TeMenuBar1MouseDown(Qt::MouseButton /*button*/) { RebuildPortList(); }

void TForm1::My(QAction* sender) {
  if (!sender) return;
  chosenIn = this;
  // The item has toggled itself on the click; the marks are set here.
  for (QAction* a : PORT1->actions()) a->setChecked(false);
  sender->setChecked(true);
  try {
    SetPcPort(PortNameOf(sender).toStdString());
    StatusBar1->SetPanelText(0, PortNameOf(sender));
  } catch (const std::exception&) {
    // As in RebuildPortList: a failed reopen is left to the exchange.
  }
}
