// --port at the window's start: the port chosen as the user's click on its
// item would choose it, or a device named by its path.
#include <QAction>
#include <QString>

#include "os/console.h"
#include "os/port_registry.h"
#include "texts.h"
#include "ui/form.h"
#include "ui/ui_procs.h"
#include "widgets/status_bar.h"

namespace {
void Say(std::FILE* err, const char* text, const QString& a, const QString& b = QString()) {
  const QString t = QString::fromUtf8(text);
  const QString s = b.isNull() ? t.arg(QStringLiteral("torv"), a) : t.arg(QStringLiteral("torv"), a, b);
  ConsoleWrite(err, s.toStdString());
}

// The item of `portName`, chosen as a click does; false when none is listed.
bool ChooseItem(TForm1* form, const QString& portName) {
  for (int i = 0; i < PortItemCount(); ++i)
    if (PortItems[i] && PortItems[i]->data().toString() == portName) {
      form->My(PortItems[i]);
      return true;
    }
  return false;
}
}  // namespace

// A device path that the rules for a registered path allow chooses the item
// of the listed port that opens that device; a device that no item opens is
// chosen itself, with no item checked, until the list is built again (at
// the next press on the menu bar, whose rule chooses among the listed
// ports). A path those rules refuse, or a name that is not listed, leaves
// the window's own choice.
void ChoosePortAtStart(TForm1* form, const std::string& name, std::FILE* err) {
  const QString wanted = QString::fromStdString(name);
  if (ChooseItem(form, wanted)) return;
  if (!IsDevicePath(name)) {
    Say(err, txt::PortNotListed, wanted);
    return;
  }
  std::string why;
  if (!CheckPortPath(name, &why)) {
    Say(err, txt::PortPathRefused, wanted, QString::fromStdString(why));
    return;
  }
  const std::string device = PortDevicePath(name);
  for (int i = 0; i < PortItemCount(); ++i) {
    if (!PortItems[i]) continue;
    const QString item = PortItems[i]->data().toString();
    if (!device.empty() && PortDevicePath(item.toStdString()) == device && ChooseItem(form, item)) return;
  }
  for (int i = 0; i < PortItemCount(); ++i)
    if (PortItems[i]) PortItems[i]->setChecked(false);
  try {
    form->ComPort1->SetPort(name);
  } catch (const std::exception&) {
    // Only an open port reopens, and none is open at start.
  }
  form->StatusBar1->SetPanelText(0, wanted);
  Say(err, txt::PortPathUnlisted, wanted);
}
