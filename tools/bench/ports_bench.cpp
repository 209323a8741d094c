// torv_bench_ports: the cost of the port list and of the virtual-port
// look-up, with many registrations.
//
//   QT_QPA_PLATFORM=offscreen torv_bench_ports [--entries N] [--presses N]
//
// In a folder of its own (XDG_RUNTIME_DIR set to a fresh temporary folder)
// it writes N registrations (default 10,000) of one live pty, makes the real
// window with the system's port list and times the menu-bar press (the list
// rebuilt from scratch), the listing alone, the look-up of one name (done at
// every open of a virtual port), the open of a virtual port with the
// check of its descriptor, and the serial port's own open and close of it
// (which keeps what the look-up found between opens). Figures as torv_bench prints them (name value
// unit).
#include <pty.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "os/com_port.h"
#include "os/port_registry.h"
#include "os/serial_line.h"
#include "os/virtual_ports.h"
#include "report.h"
#include "stats.h"
#include "support/system_window.h"
#include "ui/form.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void Report(const std::string& name, const std::vector<double>& ms, double scale, const char* unit) {
  Figure(name + "_p50", Median(ms) * scale, unit);
  Figure(name + "_p99", Quantile(ms, 0.99) * scale, unit);
  Figure(name + "_max", MaxOf(ms) * scale, unit);
}

}  // namespace

int main(int argc, char** argv) {
  int entries = 10000, presses = 50;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--entries") && i + 1 < argc) {
      entries = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--presses") && i + 1 < argc) {
      presses = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--entries N] [--presses N]\n", argv[0]);
      return 2;
    }
  }
  char tmpl[] = "/tmp/torv-bench-ports-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string runtime = tmpl;
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  int master, slave;
  char pts[128];
  if (openpty(&master, &slave, pts, nullptr, nullptr) != 0) {
    std::fprintf(stderr, "no pseudo-terminal\n");
    return 3;
  }
  std::string error;
  const std::string dir = VirtualPortDir(&error);
  if (dir.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // One registration made as the simulator makes it, the rest by hand.
  if (!RegisterVirtualPort("a-sim", pts, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  for (int i = 0; i < entries; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "vport%05d", i);
    std::ofstream(dir + "/" + name) << pts << "\n";
  }
  Note(std::to_string(entries + 1) + " registrations of " + pts + " in " + dir);

  QApplication app(argc, argv);
  TForm1* form = CreateSystemWindow();
  std::vector<double> press, list, lookUp, open;
  for (int i = 0; i < presses; ++i) {
    const auto t0 = Clock::now();
    form->TeMenuBar1MouseDown(Qt::LeftButton);
    press.push_back(MsSince(t0));
  }
  Report("menubar_press", press, 1, "ms");
  for (int i = 0; i < presses; ++i) {
    const auto t0 = Clock::now();
    const VirtualPortScan scan = ScanVirtualPorts();
    list.push_back(MsSince(t0));
    if (i == 0) Note(std::to_string(scan.ports.size()) + " listed, " + std::to_string(scan.leftOut) + " left out");
  }
  Report("virtual_list", list, 1, "ms");
  for (int i = 0; i < 2000; ++i) {
    VirtualDevice device;
    const auto t0 = Clock::now();
    FindVirtualPort("a-sim", &device, &error);
    lookUp.push_back(MsSince(t0));
  }
  Report("virtual_lookup", lookUp, 1000, "us");
  // What the port does in its place while the registration is unchanged.
  std::vector<double> still;
  {
    VirtualDevice device;
    FindVirtualPort("a-sim", &device, &error);
    for (int i = 0; i < 2000; ++i) {
      const auto t0 = Clock::now();
      if (!StillRegistered("a-sim", device)) {
        Note("the registration counts as changed");
        break;
      }
      still.push_back(MsSince(t0));
    }
  }
  if (!still.empty()) Report("virtual_still_registered", still, 1000, "us");
  // The open a virtual port takes at every exchange: look-up, open without
  // following a link, the descriptor's check, the line's set-up and lock,
  // close.
  for (int i = 0; i < 2000; ++i) {
    const auto t0 = Clock::now();
    VirtualDevice device;
    FindVirtualPort("a-sim", &device, &error);
    PortFailureInfo why;
    const int fd = serial_line::OpenLine(device.path, 9600, &error, &why,
                                         [&](int f, std::string* e) { return CheckOpenedDevice(f, device, e); });
    if (fd < 0) {
      Note("open not measured: " + error);
      break;
    }
    serial_line::CloseLine(fd);
    open.push_back(MsSince(t0));
  }
  if (!open.empty()) Report("virtual_open", open, 1000, "us");
  // The port's own open and close of the same name, as at every exchange:
  // the device found by the first look-up is kept while its registration
  // stays unchanged.
  std::vector<double> portOpen;
  auto port = CreateSystemComPort();
  port->SetPort("a-sim");
  for (int i = 0; i < 2000; ++i) {
    const auto t0 = Clock::now();
    try {
      port->Open();
    } catch (const EComPort& e) {
      Note(std::string("port open not measured: ") + e.what());
      break;
    }
    port->Close();
    portOpen.push_back(MsSince(t0));
  }
  port.reset();
  if (!portOpen.empty()) Report("virtual_port_open_close", portOpen, 1000, "us");

  DestroyMainWindow();
  close(master);
  close(slave);
  const std::string cmd = "rm -rf '" + runtime + "'";
  return std::system(cmd.c_str()) == 0 ? 0 : 1;
}
