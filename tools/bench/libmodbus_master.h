// libmodbus, an independent master, reading the same 12 registers from
// address 247 of the same simulator on the same port, with its time and
// its CPU taken as the tool's are (CLOCK_MONOTONIC, getrusage of this
// process). Its descriptor stays open while the tool opens and closes the
// port for each of its own exchanges, so that the two can take turns read
// by read: both then meet the machine in the same state.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/sim_process.h"

struct _modbus;

class LibmodbusMaster {
 public:
  struct Sample {
    int64_t startUs = 0, endUs = 0;  // around modbus_read_registers
    double cpuS = 0;                 // the process's CPU in that time
    int64_t threadNs = 0;            // this thread's
    bool ok = false;
  };
  LibmodbusMaster() = default;
  LibmodbusMaster(const LibmodbusMaster&) = delete;
  LibmodbusMaster& operator=(const LibmodbusMaster&) = delete;
  ~LibmodbusMaster() { Close(); }
  // False (with a note) when libmodbus cannot open `path` at `rate`.
  bool Open(const std::string& path, int rate);
  void Close();
  bool IsOpen() const { return ctx_ != nullptr; }
  // One read; false when it failed (a time-out or a bad reply).
  bool Read();
  const std::vector<Sample>& Samples() const { return samples_; }
  double CpuS() const;         // over all reads
  int64_t ThreadNs() const;
  // The figures libmodbus_*_<rate> of the reads, `log` holding the
  // simulator's entries of the same reads in order.
  void Report(const std::string& rate, const std::vector<SimLogEntry>& log) const;

 private:
  _modbus* ctx_ = nullptr;
  std::vector<Sample> samples_;
};
