// The PC side of the line: the rate of the engine's port. Window's thread.
#pragma once

// The PC port at BaudTable row `index` (nothing for an index outside the
// table): the front end hears of it (PcBaudChanged), then the port takes the
// rate, at once when it is open, else at its next opening.
void SetPcBaud(int index);
