// The one seam between the exchange engine and what shows it to a user: the
// window, a command line, a test. The engine calls these on its own thread
// (the window's thread, for the window), from inside the procedure that made
// the change, in the order things happen; never from the port's thread.
//
// A front end shows and returns. It may call back into the engine where a
// call says so; everything else it needs comes with the call or is in
// ExchangeState, which a front end may read on the engine's thread. It never
// reaches the port or the timers through these calls.
#pragma once
#include <cstdint>

class QString;
struct TExchangeSeen;
struct TParameters;

// The traffic log has one colour for all its lines.
enum class TLogColour : uint8_t {
  Start,  // as the program starts
  Busy,   // a request is out
  Done,   // the exchange has ended, whatever its outcome
};

// How a bus search ended.
enum class TSearchEnd : uint8_t {
  Found,     // a module of a known type answered at the address
  NotFound,  // the last address was probed without a valid reply
  Stopped,   // the user stopped it
  PortFailed,  // the port could not be opened or written: nothing more can be probed
};

class TFrontEnd {
 public:
  virtual ~TFrontEnd() = default;

  // The traffic log, change by change, as link/traffic_log.h makes them (it
  // keeps the lines too): all lines removed; one appended; the last one
  // removed; the colour of all of them.
  virtual void LogCleared() = 0;
  virtual void LogLineAdded(const QString& line) = 0;
  virtual void LogLastLineDeleted() = 0;
  virtual void LogColourSet(TLogColour colour) = 0;

  // A parameter reply accepted and decoded (device/parameters.h). Busy is
  // set meanwhile, so an output-logic command that showing it runs (the
  // window's radio buttons run their handlers when checked from code) is
  // refused and sends nothing.
  virtual void ParametersDecoded(const TParameters& parameters) = 0;

  // The module confirmed a new slave address, or a new rate (BaudTable row
  // `baudIndex`); ExchangeState holds both already. The front end may set
  // DevAddr again to the same address (the window's address entry does).
  virtual void DeviceAddressConfirmed(uint8_t address, uint8_t baudIndex) = 0;
  virtual void DeviceBaudConfirmed(uint8_t address, uint8_t baudIndex) = 0;
  // Asked right after DeviceBaudConfirmed: should the PC port follow the
  // module to that rate? The rest of the exchange's completion waits for the
  // answer (the window asks in a modal box); true makes the engine set the
  // PC port's rate, and PcBaudChanged follows.
  virtual bool FollowWithPcPort(uint8_t baudIndex) = 0;
  // The PC port's rate is now BaudTable row `baudIndex` (the baud menu, the
  // start, or following the module).
  virtual void PcBaudChanged(int baudIndex) = 0;

  // Cyclic polling started or stopped by the parameter command.
  virtual void PollingChanged(bool polling) = 0;
  // A bus search started (polling, if it ran, has stopped); each probe's
  // address just before it goes out; the end, with the address it ended at
  // (DevAddr) and, when found, the module's type (DeviceTwoLoop or
  // DeviceOneLoop; 0 otherwise). The front end may set DevAddr again to
  // that address.
  virtual void SearchStarted() = 0;
  virtual void SearchProbing(uint8_t address) = 0;
  virtual void SearchEnded(TSearchEnd how, uint8_t address, uint16_t deviceType) = 0;

  // Calls a front end may leave as they are (they do nothing).

  // An exchange has been judged (link/reply_stream.h): the request as it
  // went out, every byte received in its time, and which of them were the
  // request's echo, which belonged to no reply of it (stale) and which the
  // reply. Every completion, a search's silent probes too, before the log
  // shows the verdict; the record lives for the call only.
  virtual void ExchangeJudged(const TExchangeSeen& /*exchange*/) {}
  // A change of the module's rate ended without the module confirming it
  // (no reply, an exception, a damaged or rejected reply, a port that could
  // not be opened, or refused during a search): the module keeps BaudTable
  // row `baudIndex`, the rate it is known to have.
  virtual void ModuleBaudKept(uint8_t /*baudIndex*/) {}
};
