// `torv --list-ports`: what "Connection" > "Port" would list, for users
// checking their set-up and for scripts. Needs no window.
#include "ui/port_list_print.h"

#include <string>

#include "os/console.h"
#include "os/port_registry.h"
#include "ui/ui_procs.h"

int PrintPortList(std::FILE* out, std::FILE* err) {
  const PortListing listing = ListSystemPorts();
  if (!listing.readable) {
    ConsoleWrite(err, "torv: the machine's list of serial ports (" + listing.source + ") cannot be read\n");
    return 1;
  }
  // Refusals and problems are gathered into one text for `err` and leave the exit status at 0;
  // only an unreadable list gives 1.
  std::string problems;
  for (const std::string& r : listing.refused) problems += "torv: virtual port " + r + "\n";
  for (const PortListProblem& p : listing.problems) problems += "torv: " + p.text + "\n";
  if (!problems.empty()) ConsoleWrite(err, problems);
  std::string lines;
  size_t shown = 0;
  for (const ListedPort& p : listing.ports) {
    // The same cut as the menu's: ports past PortItemSlots are counted below but not printed.
    if (shown == static_cast<size_t>(PortItemSlots)) break;
    lines += p.name + "\t" + p.device + (p.isVirtual ? "\tvirtual" : "") + (p.isBluetooth ? "\tbluetooth" : "") + "\n";
    ++shown;
  }
  ConsoleWrite(out, lines);
  // With 35 ports and 32 slots, `shown` stops at 32 and the note reports 3 more. It goes to `err`,
  // so `out` holds port lines alone.
  if (listing.ports.size() > shown)
    ConsoleWrite(err, "torv: the menu shows the first " + std::to_string(PortItemSlots) + " ports; " +
                          std::to_string(listing.ports.size() - shown) + " more left out\n");
  return 0;
}
