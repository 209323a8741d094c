// The engine alone over a fake port, with a recording front end: what the
// engine's tests share. Port is FakeComPort or a port derived from it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/control/engine_parts.h"
#include "engine/link/exchange_state.h"
#include "support/fake_clock.h"
#include "support/recording_front_end.h"

template <class Port>
class EngineFixture : public ::testing::Test {
 protected:
  // Module at 247, 9600 baud; the front end's record starts after attach.
  void SetUp() override {
    UseFakeClock(true);
    ResetExchangeState();
    LinkStartup();
    auto port = std::make_unique<Port>();
    port_ = port.get();
    parts_ = std::make_unique<TEngineParts>(std::move(port), JournalClocks());
    BindEngineEvents(*parts_);
    AttachEngineParts(*parts_, front_);
    ExchangeState.DevAddr = 247;
    ExchangeState.BaudIndex = 3;
    front_.calls.clear();
  }
  void TearDown() override {
    parts_.reset();
    UseFakeClock(false);
  }
  // The journal's clocks (the system's unless a fixture gives its own).
  virtual TJournalClocks JournalClocks() { return {}; }
  // The frames written since the last call.
  std::vector<std::vector<uint8_t>> Sent() {
    std::vector<std::vector<uint8_t>> out;
    for (auto& w : port_->TakeWritten()) out.push_back(std::move(w.bytes));
    return out;
  }
  // The log lines of the exchange the log shows, as the front end heard them.
  std::vector<std::string> Shown() const {
    std::vector<std::string> out;
    for (const QString& l : front_.log) out.push_back("log+ " + l.toStdString());
    return out;
  }

  RecordingFrontEnd front_;
  Port* port_ = nullptr;
  std::unique_ptr<TEngineParts> parts_;
};
