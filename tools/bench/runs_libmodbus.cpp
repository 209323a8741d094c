// The same 12-register read by libmodbus, an independent master, against
// the same paced simulator: its time beyond the wire and its CPU next to
// ours, measured the same way (getrusage of this process over the reads).
#include <modbus/modbus.h>

#include <random>
#include <thread>

#include "live_tool.h"
#include "report.h"
#include "runs.h"
#include "stats.h"
#include "ui/form.h"

namespace {
// A libmodbus master on the simulator's port at `rate`, or nullptr.
modbus_t* Connect(LiveTool& tool, int rate) {
  if (!tool.SetRate(rate)) return nullptr;
  tool.Form().ComPort1->Close();
  modbus_t* ctx = modbus_new_rtu(tool.Sim().PortPath().c_str(), rate, 'N', 8, 1);
  if (!ctx) return nullptr;
  modbus_set_slave(ctx, 247);
  if (modbus_connect(ctx) != 0) {
    Note(std::string("libmodbus cannot open the port: ") + modbus_strerror(errno));
    modbus_free(ctx);
    return nullptr;
  }
  modbus_set_response_timeout(ctx, 1, 0);
  modbus_flush(ctx);
  return ctx;
}

void Disconnect(modbus_t* ctx) {
  modbus_close(ctx);
  modbus_free(ctx);
}
}  // namespace

bool RunLibmodbus(LiveTool& tool, int rate, int count) {
  modbus_t* ctx = Connect(tool, rate);
  if (!ctx) return false;
  const size_t logFirst = tool.Sim().Log().size();
  std::mt19937 rng(static_cast<unsigned>(rate) + 1);
  std::uniform_int_distribution<int> gap(2, 20);
  std::vector<int64_t> startUs, endUs;
  int failed = 0;
  const double cpu0 = CpuSeconds();
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(gap(rng)));
    uint16_t regs[12];
    startUs.push_back(MonoUs());
    const int n = modbus_read_registers(ctx, 0, 12, regs);
    endUs.push_back(MonoUs());
    if (n != 12) ++failed;
  }
  const double cpu1 = CpuSeconds();
  Disconnect(ctx);
  std::vector<SimLogEntry> all;
  if (!tool.Sim().WaitForLog(logFirst + static_cast<size_t>(count), &all, SimMs(5000))) return false;
  std::vector<double> after, request, beyond;
  for (int i = 0; i < count; ++i) {
    const SimLogEntry& e = all[logFirst + static_cast<size_t>(i)];
    if (e.result != "reply" || e.txLastUs < 0) continue;
    const size_t k = static_cast<size_t>(i);
    after.push_back((endUs[k] - e.txLastUs) / 1000.0);
    request.push_back((e.rxUs - startUs[k]) / 1000.0);
    beyond.push_back((endUs[k] - startUs[k] - (e.txLastUs - e.rxUs)) / 1000.0);
  }
  const std::string r = std::to_string(rate);
  Figure("libmodbus_reads_" + r, static_cast<double>(after.size()), "exchanges");
  if (failed) Figure("libmodbus_failed_" + r, failed, "exchanges");
  Figure("libmodbus_overhead_p50_" + r, Median(after), "ms");
  Figure("libmodbus_overhead_p99_" + r, Quantile(after, 0.99), "ms");
  Figure("libmodbus_request_latency_p50_" + r, Median(request), "ms");
  Figure("libmodbus_beyond_wire_p50_" + r, Median(beyond), "ms");
  Figure("libmodbus_beyond_wire_p99_" + r, Quantile(beyond, 0.99), "ms");
  // The whole loop, pauses included (a pause costs nothing, as the tool's).
  Figure("libmodbus_cpu_per_read_" + r, 1000.0 * (cpu1 - cpu0) / count, "ms");
  std::vector<std::vector<double>> rows;
  for (double a : after) rows.push_back({a});
  WriteSamples("libmodbus_overhead_" + r + ".dat", rows);
  return true;
}

bool RunLibmodbusPolling(LiveTool& tool, int rate, int count) {
  modbus_t* ctx = Connect(tool, rate);
  if (!ctx) return false;
  int failed = 0;
  const double cpu0 = CpuSeconds();
  for (int i = 0; i < count; ++i) {
    uint16_t regs[12];
    if (modbus_read_registers(ctx, 0, 12, regs) != 12) ++failed;
    std::this_thread::sleep_for(std::chrono::milliseconds(505));
  }
  const double cpu1 = CpuSeconds();
  Disconnect(ctx);
  const std::string r = std::to_string(rate);
  Figure("libmodbus_polls_" + r, count - failed, "exchanges");
  if (failed) Figure("libmodbus_polls_failed_" + r, failed, "exchanges");
  Figure("libmodbus_cpu_per_poll_" + r, 1000.0 * (cpu1 - cpu0) / count, "ms");
  return true;
}
