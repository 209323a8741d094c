/*
 * Answers request frames from a model of a module with one or two loops. Handle checks address and
 * function, then Read, WriteSingle or WriteMultiple fills in the RequestOutcome with a reply, an
 * exception or the silence of a broadcast. Loop values and output logic change at once, while a
 * new address or baud code waits in the outcome until ApplyDeferred. Handle does not check the
 * request's CRC; FrameCrcOk is there for that.
 */
#include "module_model.h"

#include <cstring>

#include "engine/device/registers.h"
#include "engine/link/baud_table.h"
#include "engine/link/frame_codec.h"

namespace {
constexpr uint8_t ExIllegalFunction = 1;
constexpr uint8_t ExIllegalAddress = 2;
constexpr uint8_t ExIllegalValue = 3;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void PutBe16(std::vector<uint8_t>* b, uint16_t v) {
  b->push_back(static_cast<uint8_t>(v >> 8));
  b->push_back(static_cast<uint8_t>(v & 0xFF));
}

uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// The module returns the float least significant byte first: the first
// register carries bits 0..7 then 8..15, the second 16..23 then 24..31.
uint16_t FloatRegister(float f, int half) {
  // With the bits 0x11223344, half 0 gives 0x4433 and half 1 gives 0x2211.
  const uint32_t b = FloatBits(f);
  const uint8_t byte0 = static_cast<uint8_t>(b >> (half * 16));
  const uint8_t byte1 = static_cast<uint8_t>(b >> (half * 16 + 8));
  return static_cast<uint16_t>(byte0 << 8 | byte1);
}
}  // namespace

// The CRC goes low byte first, the reverse of the register values. It covers whatever the vector
// holds at the call, so this must be the last step in building a frame.
void AppendCrc(std::vector<uint8_t>* bytes) {
  const uint16_t crc = Crc16(bytes->data(), static_cast<uint16_t>(bytes->size()));
  bytes->push_back(static_cast<uint8_t>(crc & 0xFF));
  bytes->push_back(static_cast<uint8_t>(crc >> 8));
}

bool FrameCrcOk(const uint8_t* frame, size_t length) {
  // Four bytes are an address, a function and the CRC. The upper limit keeps the cast to 16 bits
  // from cutting the length short.
  if (length < 4 || length > 0xFFFF) return false;
  const uint16_t crc = Crc16(frame, static_cast<uint16_t>(length - 2));
  return frame[length - 2] == (crc & 0xFF) && frame[length - 1] == (crc >> 8);
}

std::vector<uint8_t> ExceptionReply(uint8_t address, uint8_t function, uint8_t code) {
  // The top bit of the function marks an exception: 0x03 comes back as 0x83.
  std::vector<uint8_t> r{address, static_cast<uint8_t>(function | 0x80), code};
  AppendCrc(&r);
  return r;
}

// Codes count from 1, table entries from 0. A code outside the table gives 0, which callers can
// tell from a real rate.
int RateOfCode(int code) { return code >= 1 && code <= BaudCount ? BaudTable[code - 1].Rate : 0; }

// The inverse of RateOfCode; 0, never a valid code, means that the table lacks the rate.
int CodeOfRate(int rate) {
  for (int i = 0; i < BaudCount; ++i)
    if (BaudTable[i].Rate == rate) return i + 1;
  return 0;
}

ModuleModel::ModuleModel()
    : deviceType(DeviceTwoLoop),
      address(247),
      baudCode(BaudDefaultIndex + 1),
      loop{{LoopNormal, 0, 0.598f, false}, {LoopNormal, 0, 0.161f, false}},
      latching(LatchingOn),
      logic(0) {}

// Any other device type, even an unknown one, counts as two-loop.
bool ModuleModel::OneLoop() const { return deviceType == DeviceOneLoop; }
int ModuleModel::Rate() const { return RateOfCode(baudCode); }

// On a one-loop module the second loop's registers read as 0, whatever loop[1] holds.
uint16_t ModuleModel::Register(uint16_t reg) const {
  const bool two = !OneLoop();
  switch (reg) {
    case RegDeviceType: return deviceType;
    case RegSlaveAddress: return address;
    case RegBaudCode: return baudCode;
    // Loop 2 is in the high byte and loop 1 in the low byte: statuses 1 and 2 for loops 1 and 2
    // read as 0x0201.
    case RegLoopStatus: return static_cast<uint16_t>((two ? loop[1].status : 0) << 8 | loop[0].status);
    case RegAlarmDistance1: return loop[0].distance;
    case RegAlarmDistance2: return two ? loop[1].distance : 0;
    case RegResistance1: return FloatRegister(loop[0].resistance, 0);
    case RegResistance1 + 1: return FloatRegister(loop[0].resistance, 1);
    case RegResistance2: return two ? FloatRegister(loop[1].resistance, 0) : 0;
    case RegResistance2 + 1: return two ? FloatRegister(loop[1].resistance, 1) : 0;
    case RegOutputLogic: return static_cast<uint16_t>(logic << 8 | latching);
    default: return 0;
  }
}

// The frame must have at least two bytes, as address and function are read before any length
// check. Function and start are noted even for another module's request.
RequestOutcome ModuleModel::Handle(const uint8_t* frame, size_t length) {
  RequestOutcome out;
  out.function = frame[1];
  if (length >= 4) out.start = Be16(frame + 2);
  const bool broadcast = frame[0] == 0;
  if (!broadcast && frame[0] != address) return out;  // OtherAddress
  switch (frame[1]) {
    case 0x03:
      if (broadcast) break;  // a read has no meaning as a broadcast
      return Read(frame, out);
    case 0x06:
      // Only the exact length is taken, since WriteSingle echoes eight bytes. Any other length
      // ends as an illegal function below, or in silence for a broadcast.
      if (length == 8) return WriteSingle(frame, out, broadcast);
      break;
    case 0x10:
      // Nine bytes guarantee that the byte count at f[6] exists; WriteMultiple checks the rest of
      // the length itself.
      if (length >= 9) return WriteMultiple(frame, length, out, broadcast);
      break;
    default:
      break;
  }
  if (broadcast) {
    out.kind = RequestOutcome::Kind::Broadcast;
    return out;
  }
  out.kind = RequestOutcome::Kind::Exception;
  out.reply = ExceptionReply(address, frame[1], ExIllegalFunction);
  return out;
}

RequestOutcome ModuleModel::Read(const uint8_t* f, RequestOutcome out) const {
  const uint16_t start = Be16(f + 2);
  const uint16_t count = Be16(f + 4);
  out.kind = RequestOutcome::Kind::Exception;
  // The count is judged before the address, so a bad count at a bad address reports an illegal
  // value. At most 125 registers also keeps the byte count, 250, within one byte.
  if (count == 0 || count > 125) {
    out.reply = ExceptionReply(address, 0x03, ExIllegalValue);
    return out;
  }
  // Register 12 (alarm reset) is write-only.
  if (start >= ParamRegCount || count > ParamRegCount - start) {
    out.reply = ExceptionReply(address, 0x03, ExIllegalAddress);
    return out;
  }
  out.kind = RequestOutcome::Kind::Reply;
  out.reply = {address, 0x03, static_cast<uint8_t>(2 * count)};
  for (uint16_t r = start; r < start + count; ++r) PutBe16(&out.reply, Register(r));
  AppendCrc(&out.reply);
  return out;
}

// A new address or baud code is only checked and noted here. Applied at once, it would change the
// module before its reply had gone out.
RequestOutcome ModuleModel::WriteSingle(const uint8_t* f, RequestOutcome out, bool broadcast) {
  const uint16_t reg = Be16(f + 2);
  const uint16_t value = Be16(f + 4);
  uint8_t error = 0;
  switch (reg) {
    case RegSlaveAddress:
      if (value >= 1 && value <= 247)
        out.newAddress = value;
      else
        error = ExIllegalValue;
      break;
    case RegBaudCode:
      if (value >= 1 && value <= BaudCount)
        out.newBaudCode = value;
      else
        error = ExIllegalValue;
      break;
    case RegOutputLogic:
      // The low byte is written 0 by the tool; the latching mode is a
      // setting of the module and does not change here.
      logic = static_cast<uint8_t>(value >> 8);
      break;
    case RegAlarmReset:
      if (value == AlarmResetCode)
        ResetAlarms();
      else
        error = ExIllegalValue;
      break;
    default:
      error = ExIllegalAddress;
      break;
  }
  // A broadcast has had its effect by now; only the answer is left out, and an error goes
  // unreported.
  if (broadcast) {
    out.kind = RequestOutcome::Kind::Broadcast;
    if (error) out.newAddress = out.newBaudCode = -1;
    return out;
  }
  if (error) {
    out.kind = RequestOutcome::Kind::Exception;
    out.reply = ExceptionReply(address, 0x06, error);
    return out;
  }
  out.kind = RequestOutcome::Kind::Reply;
  out.reply.assign(f, f + 8);  // the echo, sent from the old address
  return out;
}

RequestOutcome ModuleModel::WriteMultiple(const uint8_t* f, size_t length, RequestOutcome out,
                                          bool broadcast) {
  const uint16_t start = Be16(f + 2);
  const uint16_t count = Be16(f + 4);
  const uint8_t bytes = f[6];
  uint8_t error = 0;
  // The three lengths must agree: two registers mean 4 data bytes and a frame of 13. This is what
  // makes reading f[7] to f[10] below valid.
  if (count == 0 || count > 123 || bytes != 2 * count || length != 9u + bytes)
    error = ExIllegalValue;
  else if ((start != RegResistance1 && start != RegResistance2) || count != 2)
    error = ExIllegalAddress;
  if (!error) {
    // Written most significant byte first, unlike the read-back.
    const uint32_t bits = static_cast<uint32_t>(f[7]) << 24 | static_cast<uint32_t>(f[8]) << 16 |
                          static_cast<uint32_t>(f[9]) << 8 | f[10];
    float value;
    std::memcpy(&value, &bits, sizeof value);
    loop[start == RegResistance1 ? 0 : 1].resistance = value;
  }
  if (broadcast) {
    out.kind = RequestOutcome::Kind::Broadcast;
    return out;
  }
  if (error) {
    out.kind = RequestOutcome::Kind::Exception;
    out.reply = ExceptionReply(address, 0x10, error);
    return out;
  }
  out.kind = RequestOutcome::Kind::Reply;
  // The reply repeats address, function, start and count without the data, so it needs a CRC of
  // its own, unlike the echo in WriteSingle.
  out.reply.assign(f, f + 6);
  AppendCrc(&out.reply);
  return out;
}

// To be called after the reply has been sent at the old address and rate. Values of 0 or less mean
// no change, so outcomes of other requests pass through without effect.
void ModuleModel::ApplyDeferred(const RequestOutcome& o) {
  if (o.newAddress > 0) address = static_cast<uint8_t>(o.newAddress);
  if (o.newBaudCode > 0) baudCode = static_cast<uint8_t>(o.newBaudCode);
}

void ModuleModel::ResetAlarms() {
  if (latching != LatchingOn) return;  // nothing is latched
  for (LoopModel& l : loop) {
    // Loops in any other status keep their status and distance.
    if (l.status != LoopAlarm) continue;
    l.status = LoopNormal;
    l.distance = 0;
    l.alarmCause = false;
  }
}

// The index i must be 0 or 1. With latching on, the alarm and its distance outlast the cause until
// ResetAlarms; otherwise they end here.
void ModuleModel::ClearAlarmCause(int i) {
  LoopModel& l = loop[i];
  l.alarmCause = false;
  if (l.status == LoopAlarm && latching != LatchingOn) {
    l.status = LoopNormal;
    l.distance = 0;
  }
}
