// The parameter reply (registers 0..11 in one read, 29 bytes) decoded into
// a record, at the offsets of the register map (registers.h).
#pragma once
#include <cstdint>

struct TLoopParameters {
  uint8_t Status;          // LoopShort, LoopAlarm, LoopNormal, LoopBreak or another code
  uint16_t AlarmDistance;  // metres; the module sets it with LoopAlarm
  uint32_t Resistance;     // ohms per metre, the bits of an IEEE 754 single
  bool OutputClosed;       // its "ПЦН-НОРМА" output stands closed in alarm
};

struct TParameters {
  uint16_t DeviceType;  // DeviceTwoLoop or DeviceOneLoop
  uint8_t Latching;     // LatchingOn, LatchingOff or another code
  int LoopCount;        // 2 or 1: the loops the model has
  // ШС1 and ШС2; a one-loop model's second is decoded as received and shown
  // nowhere.
  TLoopParameters Loop[2];
};

enum class TParameterCheck : uint8_t {
  Ok,
  BadLength,    // not 29 bytes, or a byte count other than 24
  BadDeviceId,  // a device type of neither model
};

// Decodes the first `count` bytes of `reply` into *out (set only when Ok).
// Nothing else of the reply is looked at: not the address, not the CRC
// (judged before), not the registers that are not shown.
TParameterCheck DecodeParameters(const uint8_t* reply, uint16_t count, TParameters* out);

// The reply in Frame / RxCount, decoded and handed to the front end
// (ParametersDecoded); a rejected one gets its line in the traffic log and
// changes nothing else. Returns OpReadParams when shown, OpFailed when
// rejected.
uint8_t ShowParameters();
