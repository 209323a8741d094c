/*
 * Times register reads made through libmodbus, as a yardstick for the tool's own exchanges on the
 * same simulated port. Open prepares a context, each Read blocks and stores one sample, and Report
 * pairs those samples with the simulator's log. Samples outlive Close, so callers shut the port
 * first and take the figures afterwards.
 */
#include <modbus/modbus.h>

#include <thread>

#include "libmodbus_master.h"
#include "live_tool.h"
#include "paint_probe.h"
#include "report.h"
#include "runs.h"
#include "stats.h"

bool LibmodbusMaster::Open(const std::string& path, int rate) {
  Close();
  // Cleared here and not in Close, which callers run before they use the samples.
  samples_.clear();
  modbus_t* ctx = modbus_new_rtu(path.c_str(), rate, 'N', 8, 1);
  if (!ctx) return false;
  modbus_set_slave(ctx, 247);
  if (modbus_connect(ctx) != 0) {
    Note(std::string("libmodbus cannot open the port: ") + modbus_strerror(errno));
    modbus_free(ctx);
    return false;
  }
  modbus_set_response_timeout(ctx, 1, 0);
  modbus_flush(ctx);
  // Stored only once connected, so a failed open leaves ctx_ null and Close has nothing to free.
  ctx_ = ctx;
  return true;
}

void LibmodbusMaster::Close() {
  if (!ctx_) return;
  modbus_close(ctx_);
  modbus_free(ctx_);
  ctx_ = nullptr;
}

bool LibmodbusMaster::Read() {
  uint16_t regs[12];
  Sample s;
  // CPU readings enclose the two time stamps, so their own cost stays out of endUs - startUs.
  const double cpu0 = CpuSeconds();
  const int64_t thread0 = ThreadCpuNs();
  s.startUs = MonoUs();
  s.ok = modbus_read_registers(ctx_, 0, 12, regs) == 12;
  s.endUs = MonoUs();
  s.threadNs = ThreadCpuNs() - thread0;
  s.cpuS = CpuSeconds() - cpu0;
  samples_.push_back(s);
  return s.ok;
}

// Process-wide CPU, failed reads included; RunPolling subtracts it from the run's total.
double LibmodbusMaster::CpuS() const {
  double sum = 0;
  for (const Sample& s : samples_) sum += s.cpuS;
  return sum;
}

int64_t LibmodbusMaster::ThreadNs() const {
  int64_t sum = 0;
  for (const Sample& s : samples_) sum += s.threadNs;
  return sum;
}

void LibmodbusMaster::Report(const std::string& r, const std::vector<SimLogEntry>& log) const {
  std::vector<double> after, request, beyond;
  int failed = 0;
  // Pairs by position: sample k must belong to log entry k.
  for (size_t k = 0; k < samples_.size() && k < log.size(); ++k) {
    const Sample& s = samples_[k];
    const SimLogEntry& e = log[k];
    if (!s.ok) ++failed;
    if (!s.ok || e.result != "reply" || e.txLastUs < 0) continue;
    after.push_back((s.endUs - e.txLastUs) / 1000.0);
    request.push_back((e.rxUs - s.startUs) / 1000.0);
    // With start 1000, rx 1300, last byte 31300 and end 31500 us: after 0.2, request 0.3, beyond
    // 0.5 ms.
    beyond.push_back((s.endUs - s.startUs - (e.txLastUs - e.rxUs)) / 1000.0);
  }
  Figure("libmodbus_reads_" + r, static_cast<double>(after.size()), "exchanges");
  if (failed) Figure("libmodbus_failed_" + r, failed, "exchanges");
  Figure("libmodbus_overhead_p50_" + r, Median(after), "ms");
  Figure("libmodbus_overhead_p99_" + r, Quantile(after, 0.99), "ms");
  Figure("libmodbus_request_latency_p50_" + r, Median(request), "ms");
  Figure("libmodbus_beyond_wire_p50_" + r, Median(beyond), "ms");
  Figure("libmodbus_beyond_wire_p99_" + r, Quantile(beyond, 0.99), "ms");
  if (!samples_.empty()) {
    Figure("libmodbus_cpu_per_read_" + r, 1000.0 * CpuS() / samples_.size(), "ms");
    std::vector<double> each;
    for (const Sample& s : samples_) each.push_back(1000.0 * s.cpuS);
    Figure("libmodbus_cpu_per_read_p50_" + r, Median(each), "ms");
  }
  std::vector<std::vector<double>> rows;
  for (double a : after) rows.push_back({a});
  WriteSamples("libmodbus_overhead_" + r + ".dat", rows);
}
