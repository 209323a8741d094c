// What the window is made with, and what it hands to the layers below it:
// the link its port, reply timer, log and reception; the reply decoders the
// controls they fill.
#include "engine/device/reply_view.h"
#include "engine/link/link.h"
#include "ui/form.h"
#include "ui/ui_procs.h"

std::unique_ptr<TPortRegistry> TForm1::MakePortRegistry() const {
  return parts_.MakePortRegistry ? parts_.MakePortRegistry() : CreateSystemPortRegistry();
}

std::string TForm1::PreferredPort() const {
  return parts_.PreferredPort.empty() ? PreferredPortName() : parts_.PreferredPort;
}

void TForm1::HandOverParts() {
  AttachLink({ComPort1.get(), &Timer_Rx, TeMemo1, &Reception});
  TReplyView view;
  view.Window = this;
  view.TeMemo1 = TeMemo1;
  view.StatusGrid = StatusGrid;
  view.B0_Button = B0_Button;
  view.B1_Button = B1_Button;
  view.C0_Button = C0_Button;
  view.C1_Button = C1_Button;
  view.TeProgressBar1 = TeProgressBar1;
  view.CustomItem5 = CustomItem5;
  view.TeSpinEdit1 = TeSpinEdit1;
  view.TeMenuBar1 = TeMenuBar1;
  view.TeLabel5 = TeLabel5;
  view.StatusBar1 = StatusBar1;
  view.ApplyPcBaud = ApplyPcBaud;
  AttachReplyView(view);
}

// After the port is closed: no handler of its thread runs any more.
void TForm1::TakeBackParts() {
  DetachLink(&Reception);
  DetachReplyView(this);
}
