// Bytes on the wire: CRC-16/MODBUS, the 03/06/16 request layouts, reply
// lengths. No state: the tool and the simulator both link it (torvcodec).
#pragma once
#include <cstdint>

// CRC-16 of MODBUS-RTU (reflected 0xA001, start 0xFFFF, no final xor),
// bit by bit. Stored low byte first behind the covered bytes.
uint16_t Crc16(const uint8_t* data, uint16_t length);
// The same, a byte at a time: Crc16Step(...Crc16Step(Crc16Start, b0)..., bn)
// is Crc16 of b0..bn (for a frame whose end is not known yet).
inline constexpr uint16_t Crc16Start = 0xFFFF;
uint16_t Crc16Step(uint16_t crc, uint8_t byte);

// Reply length of a function-03 request of `count` registers (0 counts as 1).
uint8_t ExpectedReadReplyLen(uint16_t count);

// Function 03 / 06 request, 8 bytes with CRC, into frame[0..7].
void BuildReadRequest(uint8_t* frame, uint8_t addr, uint16_t start, uint16_t count);
void BuildWriteRequest(uint8_t* frame, uint8_t addr, uint16_t reg, uint16_t value);
// Function 16 request writing one single-precision value to two registers
// from `reg`, most significant byte first; 13 bytes into frame[0..12].
void BuildWriteFloatRequest(uint8_t* frame, uint8_t addr, uint16_t reg, float value);
