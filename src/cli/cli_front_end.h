// The command line's front end of the exchange engine: no window, no
// display. It keeps what the engine shows of the exchange under way (the
// traffic log's lines, the decoded reply, the confirmations, a search's
// end) for the command that runs (run_command.cpp) to read when the
// exchange has ended, and writes the log's lines to standard error as they
// stand at each exchange's end when asked to (-v).
#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

#include "engine/device/parameters.h"
#include "engine/front_end.h"

// What one exchange left, as the front end heard of it.
struct TCliExchange {
  QDateTime sent;           // when its request went out
  QStringList log;          // the traffic log's lines at its end
  bool decoded = false;     // a parameter reply was accepted
  TParameters parameters{};
  bool addressConfirmed = false;
  bool baudConfirmed = false;
};

// How a search ended, once it has.
struct TSearchSeen {
  bool ended = false;
  TSearchEnd how = TSearchEnd::Stopped;
  uint8_t address = 0;
  uint16_t deviceType = 0;
};

class TCliFrontEnd : public TFrontEnd {
 public:
  // `verbose`: the log goes to `err` at each exchange's end.
  TCliFrontEnd(std::FILE* err, bool verbose) : err_(err), verbose_(verbose) {}

  // Told when an exchange has ended (its log's colour set to "done": a
  // completion, or a request the port did not take), posted so that it runs
  // once the engine's procedure has finished its lines. A call of
  // TakeEnded in between takes the end first, and the posted one then
  // finds nothing.
  void SetOnExchangeEnded(std::function<void()> handler) { onEnded_ = std::move(handler); }
  // The exchange that ended since the last call, if one did: its record,
  // its log written to standard error when verbose. False when none ended.
  bool TakeEnded(TCliExchange* out);

  const TSearchSeen& Search() const { return search_; }
  void ClearSearch() { search_ = TSearchSeen{}; }
  // The answer to "should the PC port follow the module's new rate?".
  void SetFollow(bool follow) { follow_ = follow; }
  // The rates the PC port was set to (BaudTable rows), the latest last.
  int PcBaudIndex() const { return pcBaud_; }

  void LogCleared() override;
  void LogLineAdded(const QString& line) override;
  void LogLastLineDeleted() override;
  void LogColourSet(TLogColour colour) override;
  void ParametersDecoded(const TParameters& parameters) override;
  void DeviceAddressConfirmed(uint8_t address, uint8_t baudIndex) override;
  void DeviceBaudConfirmed(uint8_t address, uint8_t baudIndex) override;
  bool FollowWithPcPort(uint8_t baudIndex) override;
  void PcBaudChanged(int baudIndex) override;
  void PollingChanged(bool polling) override;
  void SearchStarted() override;
  void SearchProbing(uint8_t address) override;
  void SearchEnded(TSearchEnd how, uint8_t address, uint16_t deviceType) override;

 private:
  std::FILE* err_;
  bool verbose_;
  std::function<void()> onEnded_;
  TCliExchange current_;
  bool ended_ = false;   // the exchange in current_ has ended, not yet taken
  bool posted_ = false;  // a call of onEnded_ is queued
  TSearchSeen search_;
  bool follow_ = true;
  int pcBaud_ = -1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
