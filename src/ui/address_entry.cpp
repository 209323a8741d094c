// The address entry TeSpinEdit1: its number becomes DevAddr, shown in
// TeLabel5 and panel 2.
#include <QLabel>

#include "engine/link/baud_table.h"
#include "engine/link/exchange_state.h"
#include "engine/link/traffic_log.h"
#include "widgets/spin_edit.h"
#include "widgets/status_bar.h"
#include "texts.h"
#include "ui/form.h"

// Runs when the field's value is set to a different number (from code, the
// step buttons and keys, or a typed number pulled into 1..247), and on Enter.
// An empty field reads as the minimum, 1.
void TForm1::TeSpinEdit1Change() {
  ExchangeState.DevAddr = static_cast<uint8_t>(TeSpinEdit1->IntValue());
  const QString addr = ZeroPadNumber(ExchangeState.DevAddr, 3);
  StatusBar1->SetPanelText(2, QString::fromUtf8(txt::PanelDevicePrefix) + addr + ";");
  const int bi = ExchangeState.BaudIndex < BaudCount ? ExchangeState.BaudIndex : BaudDefaultIndex;
  StatusBar1->SetPanelText(2, StatusBar1->PanelText(2) + QString::fromUtf8(txt::PanelBaudInfix) + BaudTable[bi].Text +
                                  ";");
  TeLabel5->setText(QString::fromUtf8(txt::LabelAddressPrefix) + addr);
  TeLabel5->adjustSize();
}

// Enter applies the number in the field, also one typed within range (which
// raises no change of its own). Key is left as it is.
void TForm1::TeSpinEdit1KeyPress(char key) {
  if (key == '\r') TeSpinEdit1Change();
}
