// The scheduler of polling and search, and the gate through which user
// commands pass. Window's thread.
#pragma once
#include <functional>

// A user command, as its front end runs it: run again from Timer_Wait, it
// reads its inputs anew and applies its refusals again.
using TCommandHandler = std::function<void()>;

// Parks `handler` on Timer_Wait (true: the caller returns at once, sending
// nothing) while an exchange is in flight; otherwise lets the command
// through (false), dropping any parked command and stopping the scheduler.
bool GuardUserCommand(TCommandHandler handler);

// The scheduler's tick (Timer_Programm): the next probe of a search, or the
// next poll.
void SchedulerTick();
