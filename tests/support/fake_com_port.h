// A serial port for logic tests: no device, no thread. Writes are recorded
// with the fake clock's time; Inject() plays bytes arriving on the line and
// raises the received-data event at once on the calling thread (standing in
// for the monitoring thread). A read returns at once with what waits: one
// that gets less than it asks for stands for a read the line's silence
// ended (the read interval), so Inject() plays a burst the line falls
// silent after. Arrive() plays bytes that more follow without a pause: they
// wait, and the next Inject() brings them with its own.
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "os/com_port.h"

class FakeComPort : public TComPort {
 public:
  struct Written {
    std::vector<uint8_t> bytes;
    uint64_t atMs;  // FakeNowMs() when written
    int baud;       // the port's rate at that moment
  };

  void SetPort(const std::string& name) override;
  std::string Port() const override;
  void SetBaudRate(int baud) override;
  int BaudRate() const override;
  void Open() override;
  void Close() override;
  bool Connected() const override;
  int Write(const uint8_t* data, int count) override;
  int Read(uint8_t* buffer, int count) override;
  void ClearInput() override;
  void CancelRead() override {}

  // Test side.
  void Inject(const std::vector<uint8_t>& bytes);  // bytes arrive, event raised
  void Arrive(const std::vector<uint8_t>& bytes);  // bytes arrive, more follow
  std::vector<Written> TakeWritten();               // and forget them
  const std::vector<Written>& WrittenFrames() const { return written_; }
  void Reset();
  bool failOpen = false;
  bool failWrite = false;
  int opens = 0;
  int closes = 0;

 private:
  mutable std::mutex m_;
  std::string name_ = "COM1";
  int baud_ = 9600;
  bool open_ = false;
  std::deque<uint8_t> rx_;
  std::vector<Written> written_;
};
