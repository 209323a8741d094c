// The three senders: each builds or takes a request, writes it to the
// attached engine's port, arms its reply timer and logs it. Each returns
// whether the request went out (the exchange is in flight); when the port
// could not be opened or written, the log says so and why, and no exchange
// is in flight. Window's thread.
#pragma once
#include <cstdint>

#include <QString>

#include "os/port_failure.h"

// Function 06 to DevAddr; reply 8 bytes, timeout 350 ms.
bool SendWriteRegister(uint16_t reg, uint16_t value);
// Function 03 to DevAddr; reply 2*count+5 (count 0 as 1); timeout by
// BaudIndex, or SearchDelay while searching.
bool SendReadRegisters(uint16_t start, uint16_t count);
// A prepared frame with its CRC; sends a copy, leaves `frame` as it is.
bool SendFrame(const uint8_t* frame, uint8_t length, uint8_t expected);

// A request that waits for its port: the port's open goes on off the
// window's thread (link/port_opening.h), the request counts as in flight.
// Window's thread, when that open has ended: the port takes what it opened
// and the request goes out; false when the open or the write failed (the
// log says why, no exchange is in flight).
bool SendWhenOpened();
// Window's thread, when the open has taken longer than its bound (2 s): it
// is given up, and the log says so.
void GiveUpOpening();

// The line under "   : ОШИБКА ОТКРЫТИЯ ПОРТА ..." that says why.
QString PortFailureLine(const PortFailureInfo& why);

// Reply timeout of a function-03 request at the given BaudIndex.
unsigned ReadTimeoutMs(uint8_t baudIndex);
