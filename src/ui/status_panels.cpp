#include "ui/status_panels.h"

#include "engine/link/baud_table.h"
#include "texts.h"
#include "ui_text.h"

std::vector<TStatusBar::PanelSpec> StatusPanels() {
  QStringList pcRates;
  QStringList device;
  for (int i = 0; i < BaudCount; ++i) {
    const QString rate = T(BaudTable[i].Text);
    pcRates << T(txt::PanelBaudPrefix) + rate;
    // The address entry's form (with its closing ";") and the baud
    // confirmation's, at a three-digit address.
    device << T(txt::PanelDevicePrefix) + "247;" + T(txt::PanelBaudInfix) + rate + ";"
           << T(txt::PanelDevicePrefixCyr) + "247;" + T(txt::PanelBaudInfix) + rate;
  }
  return {{50, Qt::AlignCenter, {}, true},
          {100, Qt::AlignCenter, pcRates},
          {1105, Qt::AlignLeft | Qt::AlignVCenter, device}};
}
