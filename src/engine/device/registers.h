// The module's register map and codes, shared by the tool and the simulator.
#pragma once
#include <cstdint>

inline constexpr uint16_t RegDeviceType = 0;
inline constexpr uint16_t RegSlaveAddress = 1;
inline constexpr uint16_t RegBaudCode = 2;
inline constexpr uint16_t RegLoopStatus = 3;
inline constexpr uint16_t RegAlarmDistance1 = 4;
inline constexpr uint16_t RegAlarmDistance2 = 5;
inline constexpr uint16_t RegReserved6 = 6;
inline constexpr uint16_t RegResistance1 = 7;  // and 8
inline constexpr uint16_t RegResistance2 = 9;  // and 10
inline constexpr uint16_t RegOutputLogic = 11;
inline constexpr uint16_t RegAlarmReset = 12;
inline constexpr uint16_t ParamRegCount = 12;  // registers 0..11 in one read

inline constexpr uint16_t DeviceTwoLoop = 3;
inline constexpr uint16_t DeviceOneLoop = 4;

inline constexpr uint8_t LoopShort = 1;
inline constexpr uint8_t LoopAlarm = 2;
inline constexpr uint8_t LoopNormal = 4;
inline constexpr uint8_t LoopBreak = 8;

inline constexpr uint8_t LatchingOn = 0;
inline constexpr uint8_t LatchingOff = 1;

inline constexpr uint16_t LogicLoop1Closed = 0x0100;
inline constexpr uint16_t LogicLoop2Closed = 0x0200;

// The code the module accepts in RegAlarmReset to clear a latched alarm.
// It must equal the module's own protocol value; the simulator takes it
// from here.
inline constexpr uint16_t AlarmResetCode = 0x00AA;

// Where register `reg` stands in the reply to a function-03 read from
// register 0: address, function and byte count come first, then each
// register high byte first.
constexpr int ReplyHighByte(uint16_t reg) { return 3 + 2 * reg; }
constexpr int ReplyLowByte(uint16_t reg) { return 4 + 2 * reg; }
