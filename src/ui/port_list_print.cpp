// `torv --list-ports`: what "Connection" > "Port" would list, for users
// checking their set-up and for scripts. Needs no window.
#include "ui/port_list_print.h"

#include "os/port_registry.h"
#include "ui/ui_procs.h"

int PrintPortList(std::FILE* out, std::FILE* err) {
  const PortListing listing = ListSystemPorts();
  if (!listing.readable) {
    std::fprintf(err, "torv: the machine's list of serial ports (/sys/class/tty) cannot be read\n");
    return 1;
  }
  for (const std::string& r : listing.refused) std::fprintf(err, "torv: virtual port %s\n", r.c_str());
  for (const PortListProblem& p : listing.problems) std::fprintf(err, "torv: %s\n", p.text.c_str());
  size_t shown = 0;
  for (const ListedPort& p : listing.ports) {
    if (shown == static_cast<size_t>(PortItemSlots)) break;
    std::fprintf(out, "%s\t%s%s\n", p.name.c_str(), p.device.c_str(), p.isVirtual ? "\tvirtual" : "");
    ++shown;
  }
  if (listing.ports.size() > shown)
    std::fprintf(err, "torv: the menu shows the first %d ports; %zu more left out\n", PortItemSlots,
                 listing.ports.size() - shown);
  std::fflush(out);
  return 0;
}
