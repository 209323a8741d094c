// The PC side of the line: the engine's port and its rate. Window's thread.
#pragma once
#include <string>

// The PC port named `name` (the port list's choice). What was learnt of the
// line on the port chosen before (that it echoes) does not hold for another
// one, and the journal counts anew for it. An open port is closed and opened again under the new name, which
// may raise EComPort (os/com_port.h); the name is the new one all the same.
void SetPcPort(const std::string& name);

// The PC port at BaudTable row `index` (nothing for an index outside the
// table): the front end hears of it (PcBaudChanged), then the port takes the
// rate, at once when it is open, else at its next opening.
void SetPcBaud(int index);
