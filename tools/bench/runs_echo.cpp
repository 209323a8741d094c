// The figures behind the echo's timing rule: a write answered by one copy
// of itself is the adapter's echo when that copy's first byte came before
// the module could have begun to answer (the request's own wire time and
// one character after the write began). Through the simulator's echoing
// adapter, the system's serial port as the tool uses it (the first byte
// stamped where the received-data event begins, on the port's thread):
// when the echo's first byte comes, when the module's confirmation's does,
// and the rule's margins on either side.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "os/com_port.h"
#include "os/timer.h"
#include "report.h"
#include "runs.h"
#include "stats.h"
#include "support/sim_process.h"

namespace {

// The first byte's arrival of the next copy, and of the one after it.
struct Arrivals {
  std::mutex m;
  std::condition_variable cv;
  std::vector<int64_t> firstUs;  // the event's start of each burst of the exchange
  int bytes = 0;
};

}  // namespace

bool RunEchoTiming(int rate, int count) {
  SimProcess sim;
  if (!sim.Start({"--echo", "--baud", std::to_string(rate), "--turnaround", "2"})) {
    Note("echo: cannot start the simulator: " + sim.Error());
    return false;
  }
  std::unique_ptr<TComPort> port = CreateSystemComPort();
  port->SetPort(sim.PortPath());
  port->SetBaudRate(rate);
  Arrivals a;
  port->SetOnRxChar([&](int) {
    const int64_t at = TimerNowUs();
    uint8_t buf[64];
    const int n = port->Read(buf, 8);
    std::lock_guard<std::mutex> l(a.m);
    if (n > 0 && a.bytes % 8 == 0) a.firstUs.push_back(at);
    if (n > 0) a.bytes += n;
    a.cv.notify_all();
  });
  try {
    port->Open();
  } catch (const EComPort& e) {
    Note(std::string("echo: cannot open the port: ") + e.what());
    return false;
  }
  const double charUs = 10e6 / rate;
  const double limitUs = 9 * charUs;  // an 8-byte request and one character
  std::vector<double> echo, module;
  const uint8_t write[8] = {0xF7, 0x06, 0x00, 0x0B, 0x01, 0x00, 0xED, 0x0E};
  for (int i = 0; i < count; ++i) {
    {
      std::lock_guard<std::mutex> l(a.m);
      a.firstUs.clear();
      a.bytes = 0;
    }
    const int64_t startUs = TimerNowUs();
    try {
      port->Write(write, 8);
    } catch (const EComPort& e) {
      Note(std::string("echo: write failed: ") + e.what());
      return false;
    }
    std::unique_lock<std::mutex> l(a.m);
    if (!a.cv.wait_for(l, std::chrono::seconds(2), [&] { return a.bytes >= 16; })) {
      Note("echo: the echo and the confirmation did not both come");
      return false;
    }
    if (a.firstUs.size() >= 2) {
      echo.push_back((a.firstUs[0] - startUs) / 1000.0);
      module.push_back((a.firstUs[1] - startUs) / 1000.0);
    }
    l.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  port->Close();
  const std::string r = std::to_string(rate);
  int echoLate = 0, moduleSoon = 0;
  for (double e : echo) echoLate += e * 1000 >= limitUs;
  for (double m : module) moduleSoon += m * 1000 < limitUs;
  Figure("echo_rule_limit_" + r, limitUs / 1000.0, "ms");
  Figure("echo_first_byte_p50_" + r, Median(echo), "ms");
  Figure("echo_first_byte_p99_" + r, Quantile(echo, 0.99), "ms");
  Figure("echo_first_byte_max_" + r, MaxOf(echo), "ms");
  Figure("echo_module_first_byte_min_" + r, MinOf(module), "ms");
  Figure("echo_module_first_byte_p50_" + r, Median(module), "ms");
  // Copies the rule would misjudge: an echo as late as a reply may be (the
  // write's "ОК." without a module), a reply as soon as an echo.
  Figure("echo_judged_reply_" + r, echoLate, "copies");
  Figure("echo_reply_judged_echo_" + r, moduleSoon, "copies");
  Figure("echo_margin_p99_" + r, limitUs / 1000.0 - Quantile(echo, 0.99), "ms");
  return true;
}
