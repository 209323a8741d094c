// Modes, the scheduler and the gate for user commands.
#pragma once

class TForm1;
using TFormHandler = void (TForm1::*)();

// Parks `handler` on Timer_Wait (true: the caller returns at once) while a
// poll or search exchange is in flight; otherwise lets the command through
// (false), dropping any parked command and stopping the scheduler.
bool GuardUserCommand(TFormHandler handler);
