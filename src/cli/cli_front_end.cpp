#include "cli/cli_front_end.h"

#include "os/console.h"
#include "os/window_thread.h"

bool TCliFrontEnd::TakeEnded(TCliExchange* out) {
  if (!ended_) return false;
  ended_ = false;
  *out = current_;
  if (verbose_)
    ConsoleWrite(err_, (current_.log.join(QLatin1Char('\n')) + QLatin1Char('\n')).toStdString());
  return true;
}

void TCliFrontEnd::LogCleared() { current_.log.clear(); }

void TCliFrontEnd::LogLineAdded(const QString& line) { current_.log.append(line); }

void TCliFrontEnd::LogLastLineDeleted() {
  if (!current_.log.isEmpty()) current_.log.removeLast();
}

// "Busy" comes as each request has gone out (before the log is cleared for
// it), "done" as its exchange ends, before the verdict lines.
void TCliFrontEnd::LogColourSet(TLogColour colour) {
  if (colour == TLogColour::Busy) {
    current_ = TCliExchange{};
    current_.sent = QDateTime::currentDateTime();
    ended_ = false;
    return;
  }
  if (colour != TLogColour::Done) return;
  ended_ = true;
  if (posted_ || !onEnded_) return;
  posted_ = true;
  // Queued work may outlive this front end (its event loop is left while
  // it waits): it runs only while the front end is there.
  PostToWindowThread([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    posted_ = false;
    if (ended_ && onEnded_) onEnded_();
  });
}

void TCliFrontEnd::ParametersDecoded(const TParameters& parameters) {
  current_.decoded = true;
  current_.parameters = parameters;
}

void TCliFrontEnd::DeviceAddressConfirmed(uint8_t, uint8_t) { current_.addressConfirmed = true; }

void TCliFrontEnd::DeviceBaudConfirmed(uint8_t, uint8_t) { current_.baudConfirmed = true; }

bool TCliFrontEnd::FollowWithPcPort(uint8_t) { return follow_; }

void TCliFrontEnd::PcBaudChanged(int baudIndex) { pcBaud_ = baudIndex; }

void TCliFrontEnd::PollingChanged(bool) {}

void TCliFrontEnd::SearchStarted() { search_ = TSearchSeen{}; }

void TCliFrontEnd::SearchProbing(uint8_t) {}

void TCliFrontEnd::SearchEnded(TSearchEnd how, uint8_t address, uint16_t deviceType) {
  search_.ended = true;
  search_.how = how;
  search_.address = address;
  search_.deviceType = deviceType;
}
