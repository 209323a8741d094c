// The module as seen from the line: its registers and what it does with a
// well-formed request (CRC already checked by the framer).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct LoopModel {
  uint8_t status;      // LoopNormal, LoopShort, LoopBreak, LoopAlarm or any raw code
  uint16_t distance;   // metres; the register keeps whatever was set
  float resistance;    // ohms per metre
  bool alarmCause;     // the alarm condition is still present
};

// What a request came to. `reply` is the complete reply with its CRC, empty
// when the module stays silent. Address and baud changes are not applied by
// Handle: the caller applies them once the reply's last byte has left (or at
// once when there is no reply), as the module does.
struct RequestOutcome {
  enum class Kind { Reply, Exception, Broadcast, OtherAddress };
  Kind kind = Kind::OtherAddress;
  std::vector<uint8_t> reply;
  uint8_t function = 0;
  uint16_t start = 0;     // first register of the request
  int newAddress = -1;    // to apply after the reply, -1 for none
  int newBaudCode = -1;
};

class ModuleModel {
 public:
  ModuleModel();

  uint16_t deviceType;  // DeviceTwoLoop, DeviceOneLoop or a raw value
  uint8_t address;      // 1..247
  uint8_t baudCode;     // 1..8
  LoopModel loop[2];
  uint8_t latching;     // low byte of the output-logic register: LatchingOn 0, LatchingOff 1
  uint8_t logic;        // high byte: output-logic bits

  bool OneLoop() const;
  int Rate() const;  // line rate of baudCode
  // Registers 0..11 as the module reports them (loop 2 reads 0 on the
  // one-loop model).
  uint16_t Register(uint16_t reg) const;

  // Carries out the request's register writes at once, except the address
  // and baud changes, which ApplyDeferred makes.
  RequestOutcome Handle(const uint8_t* frame, size_t length);
  void ApplyDeferred(const RequestOutcome& outcome);

  // Alarm reset: a latched alarm goes back to normal.
  void ResetAlarms();
  // The alarm condition of a loop (0 or 1) ends: with latching off the loop
  // returns to normal, with latching on the alarm stays until a reset.
  void ClearAlarmCause(int loopIndex);

 private:
  RequestOutcome Read(const uint8_t* frame, RequestOutcome out) const;
  RequestOutcome WriteSingle(const uint8_t* frame, RequestOutcome out, bool broadcast);
  RequestOutcome WriteMultiple(const uint8_t* frame, size_t length, RequestOutcome out, bool broadcast);
};

// Reply helpers shared with the fault injector.
void AppendCrc(std::vector<uint8_t>* bytes);
bool FrameCrcOk(const uint8_t* frame, size_t length);
std::vector<uint8_t> ExceptionReply(uint8_t address, uint8_t function, uint8_t code);

// Baud codes 1..8 and rates; 0 when unknown.
int RateOfCode(int code);
int CodeOfRate(int rate);
