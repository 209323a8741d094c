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

#include "engine/link/exchange_journal.h"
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

// A problem of the list (the virtual-port folder cannot be used, for
// instance) goes to the traffic log the first time it is found, not at
// every rebuild: a folder that cannot be used as the short line that says
// what the user can do, anything else as its text.
QSet<QString> loggedProblems;
QString LogLineOf(const PortListProblem& p) {
  const QString folder = QString::fromStdString(p.folder);
  switch (p.kind) {
    case PortListProblem::Kind::FolderNotOurs:
      return QString::fromUtf8(txt::LogPortFolderNotOurs).arg(folder);
    case PortListProblem::Kind::FolderUnusable:
      return QString::fromUtf8(txt::LogPortFolderUnusable).arg(folder);
    case PortListProblem::Kind::Other:
      break;
  }
  return QString::fromUtf8(txt::LogPortListProblemPrefix) + QString::fromStdString(p.text);
}
void LogListProblems(const std::vector<PortListProblem>& problems) {
  for (const PortListProblem& p : problems) {
    const QString line = LogLineOf(p);
    if (loggedProblems.contains(line)) continue;
    loggedProblems.insert(line);
    LogAdd(line);
  }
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
    // Exact, case-sensitive; a later duplicate wins.
    if (port == preferred) preferredIndex = i;
    if (port == current) currentIndex = i;
  }
  if (builtCount == 0) return;  // nothing to choose: name and panel 0 stay

  int chosen = preferredIndex >= 0 ? preferredIndex : 0;
  if (currentIndex >= 0) chosen = currentIndex;
  QAction* item = PortItems[chosen];
  try {
    item->setChecked(true);
    f->ComPort1->SetPort(PortNameOf(item).toStdString());
    JournalPortChosen(f->ComPort1->Port());
    f->StatusBar1->SetPanelText(0, PortNameOf(item));
  } catch (const std::exception&) {
    // The port was open and would not reopen under the new name: the
    // exchange under way ends by its time-out; the choice stands.
  }
}

void TForm1::TeMenuBar1MouseDown(Qt::MouseButton /*button*/) { RebuildPortList(); }

void TForm1::My(QAction* sender) {
  if (!sender) return;
  // The item has toggled itself on the click; the marks are set here.
  for (QAction* a : PORT1->actions()) a->setChecked(false);
  sender->setChecked(true);
  try {
    ComPort1->SetPort(PortNameOf(sender).toStdString());
    JournalPortChosen(ComPort1->Port());
    StatusBar1->SetPanelText(0, PortNameOf(sender));
  } catch (const std::exception&) {
    // As in RebuildPortList: a failed reopen is left to the exchange.
  }
}
