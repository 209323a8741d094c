// A private virtual X server for the runs on a real display, started with
// -displayfd (a free display number from the server itself) and ended by
// its own process id.
#pragma once
#include <sys/types.h>

struct Xvfb {
  pid_t pid = -1;
  int display = -1;  // valid after Start
  // False when there is no Xvfb on this machine or it did not come up.
  bool Start();
  void Stop();
  ~Xvfb() { Stop(); }
};
