// Decoders of the module's replies and the function-16 builder.
#pragma once
#include <QString>
#include <cstdint>

// Parameter reply into StatusGrid and the output-logic buttons; returns
// OpReadParams when shown, OpFailed when rejected.
uint8_t ShowParameters();
// Search probe reply; ends the search on a known model. Returns OpSearchProbe.
uint8_t ShowSearchHit();
void ApplyNewAddress();
void ApplyNewBaud();
// Builds the function-16 write of TeSpinEdit3's value in Frame and sends it.
void WriteLoopResistance();

// Value texts of the status table.
QString LoopStatusText(uint8_t status, uint16_t distance);
QString LatchingText(uint8_t mode);
// Four blanks and the single (given least significant byte first) with three
// decimals, a half away from zero; "Nan", "+Inf", "-Inf".
QString ResistanceText(const uint8_t* lsbFirst);
