// The one way work crosses to the window's thread.
#pragma once
#include <functional>

// Queue `work` to run on the window's thread, after what is queued before it.
// Safe from any thread; never blocks on the window's thread. (The tests'
// virtual clock links its own, which queues the work until the clock runs.)
void PostToWindowThread(std::function<void()> work);
