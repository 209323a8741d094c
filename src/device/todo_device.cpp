// TEMPORARY placeholders: device protocol, status grid and address entry.
#include <QPainter>
#include "device/device_protocol.h"
#include "link/exchange_state.h"
#include "ui/form.h"
// Hands back the operation code alone; no state is read or changed on the way.
uint8_t ShowParameters() { return OpReadParams; }
uint8_t ShowSearchHit() { return OpSearchProbe; }
void ApplyNewAddress() {}
void ApplyNewBaud() {}
void WriteLoopResistance() {}
// This and the two text functions below return a null QString, for which isEmpty() is true,
// whatever arguments they get.
QString LoopStatusText(uint8_t, uint16_t) { return {}; }
QString LatchingText(uint8_t) { return {}; }
QString ResistanceText(const uint8_t*) { return {}; }
void TForm1::TeSComboBox1Change() {}
void TForm1::TeButton1Click() {}
void TForm1::TeButton2Click() {}
void TForm1::TeButton3Click() {}
void TForm1::B0_ButtonClick() {}
void TForm1::B1_ButtonClick() {}
void TForm1::C0_ButtonClick() {}
void TForm1::C1_ButtonClick() {}
void TForm1::TeSpinEdit1Change() {}
void TForm1::TeSpinEdit1KeyPress(char) {}
// Draws nothing and leaves the painter's state as it was.
void TForm1::StatusGridDrawCell(QPainter&, int, int, QRect, unsigned) {}
