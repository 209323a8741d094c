/*
 * Sets up one engine's parts and wires their events. The parts must be attached before
 * Timer_Programm fires, because SchedulerTick reaches them through Engine().
 */
#include "engine/control/engine_parts.h"

#include "engine/control/completion.h"
#include "engine/control/scheduler.h"
#include "engine/engine.h"
#include "os/window_thread.h"

TEngineParts::TEngineParts(std::unique_ptr<TComPort> port, TJournalClocks journalClocks)
    : ComPort1(std::move(port)), Journal(std::move(journalClocks)) {
  Timer_Rx.SetInterval(5);
  Timer_Programm.SetInterval(20);
  Timer_Wait.SetInterval(20);
  Opening.SetOnDone(PortOpened);
}

TEngineParts::~TEngineParts() {
  Timer_Rx.SetEnabled(false);
  Timer_Programm.SetEnabled(false);
  Timer_Wait.SetEnabled(false);
  if (ComPort1) ComPort1->Close();
  // Reception's address tells the engine whose parts are going.
  DetachEngine(&Reception);
}

void AttachEngineParts(TEngineParts& parts, TFrontEnd& frontEnd) {
  AttachEngine({parts.ComPort1.get(), &parts.Timer_Rx, &parts.Timer_Programm, &parts.Timer_Wait, &parts.Reception,
                &parts.Log, &frontEnd, &parts.Opening, &parts.Journal});
  LogStart();
}

void ReceiveOnPortThread(TEngineParts& parts) { parts.Reception.ReceiveOnPortThread(*parts.ComPort1); }

void PostPortLineLost() {
  PostToWindowThread([] { PortLineLost(); });
}

void BindEngineEvents(TEngineParts& parts) {
  // The handler holds a reference to parts, so the port must be closed before they go, as the
  // destructor does.
  parts.ComPort1->SetOnRxChar([&parts](int) { ReceiveOnPortThread(parts); });
  parts.ComPort1->SetOnLineLost(PostPortLineLost);
  parts.Timer_Rx.SetOnTimer(CompleteExchange);
  // Timer_Wait gets no handler here; GuardUserCommand sets it when it parks a command.
  parts.Timer_Programm.SetOnTimer(SchedulerTick);
}
