// The one way work crosses to the window's thread.
#pragma once
#include <functional>

// Queue `work` to run on the window's thread, after what is queued before it.
// Safe from any thread; never blocks on the window's thread. With a time
// base in place of the system's (timer_backend.h) the work goes to it.
void PostToWindowThread(std::function<void()> work);
