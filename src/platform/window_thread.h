// The one way work crosses to the window's thread.
#pragma once
#include <functional>

// Queue `work` to run on the window's thread, after what is queued before it.
// Safe from any thread; never blocks on the window's thread. Under the fake
// clock the work waits for AdvanceClock / RunDue.
void PostToWindowThread(std::function<void()> work);

// Runs work queued under the fake clock (no-op otherwise). Window's thread only.
void RunPostedWork();
