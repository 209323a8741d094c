// A front end without a window: it writes down every call the engine makes,
// in order, as text ("log+ TX : ...", "decoded 3", "search-ended found 12
// 3", ...), and answers the question as told. For the engine's own tests.
#pragma once
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "engine/device/parameters.h"
#include "engine/front_end.h"
#include "engine/link/reply_stream.h"

// Stands in for the window by turning the engine's callbacks into text lines in one shared list,
// so that a test can compare both their content and their order. Values too large for a line are
// kept beside it as copies: the decoded parameters and the judged exchanges. The log and colour
// are also carried along as state, so a test can look at the end result without replaying the
// calls.
class RecordingFrontEnd : public TFrontEnd {
 public:
  std::vector<std::string> calls;
  std::vector<TParameters> decoded;
  QStringList log;  // the lines as the calls leave them
  TLogColour colour = TLogColour::Start;
  // Set before the engine asks, since FollowWithPcPort returns it at once.
  bool followAnswer = true;
  // Each judged exchange, copied.
  struct Judged {
    TRequestSent request;
    TReplyStream received;
    TReplyJudgement judgement;
  };
  std::vector<Judged> judged;

  // The calls that begin with `prefix`, in order.
  std::vector<std::string> Calls(const std::string& prefix) const {
    // An empty prefix matches every call, and a call shorter than the prefix matches none. The
    // prefix "baud" brings both "baud 5 3" and "baud-kept 3"; "baud " with the space brings only
    // the first.
    std::vector<std::string> out;
    for (const std::string& c : calls)
      if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
  }

  void LogCleared() override {
    calls.push_back("log-clear");
    log.clear();
  }
  void LogLineAdded(const QString& line) override {
    calls.push_back("log+ " + line.toStdString());
    log.append(line);
  }
  void LogLastLineDeleted() override {
    calls.push_back("log-last");
    // The call is recorded even when there is no line to remove.
    if (!log.isEmpty()) log.removeLast();
  }
  void LogColourSet(TLogColour c) override {
    calls.push_back(std::string("colour ") + (c == TLogColour::Busy ? "busy" : c == TLogColour::Done ? "done" : "start"));
    colour = c;
  }
  void ParametersDecoded(const TParameters& p) override {
    calls.push_back("decoded " + std::to_string(p.DeviceType));
    decoded.push_back(p);
  }
  void DeviceAddressConfirmed(uint8_t address, uint8_t baudIndex) override {
    // to_string writes a uint8_t as a number, so address 65 gives "65" and not the letter A.
    calls.push_back("address " + std::to_string(address) + " " + std::to_string(baudIndex));
  }
  void DeviceBaudConfirmed(uint8_t address, uint8_t baudIndex) override {
    calls.push_back("baud " + std::to_string(address) + " " + std::to_string(baudIndex));
  }
  bool FollowWithPcPort(uint8_t baudIndex) override {
    calls.push_back("follow? " + std::to_string(baudIndex));
    return followAnswer;
  }
  void PcBaudChanged(int baudIndex) override { calls.push_back("pc-baud " + std::to_string(baudIndex)); }
  void PollingChanged(bool polling) override { calls.push_back(polling ? "polling on" : "polling off"); }
  void SearchStarted() override { calls.push_back("search-started"); }
  void SearchProbing(uint8_t address) override { calls.push_back("probe " + std::to_string(address)); }
  // Adds nothing to calls, so a test sees the exchanges' order among themselves but not their
  // place between the other calls.
  void ExchangeJudged(const TExchangeSeen& x) override {
    judged.push_back({x.Request, x.Received, x.Judgement});
  }
  void ModuleBaudKept(uint8_t baudIndex) override { calls.push_back("baud-kept " + std::to_string(baudIndex)); }
  void SearchEnded(TSearchEnd how, uint8_t address, uint16_t deviceType) override {
    // Whatever is not one of the three named ends is written as port-failed. NotFound with address
    // 247 and type 0 gives "search-ended not-found 247 0".
    const char* h = how == TSearchEnd::Found      ? "found"
                    : how == TSearchEnd::NotFound ? "not-found"
                    : how == TSearchEnd::Stopped  ? "stopped"
                                                  : "port-failed";
    calls.push_back(std::string("search-ended ") + h + " " + std::to_string(address) + " " +
                    std::to_string(deviceType));
  }
};
