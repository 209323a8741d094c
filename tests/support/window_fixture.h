// The real window, offscreen, with the fake clock, a FakeComPort as ComPort1,
// a supplied port list and answered message boxes. Nothing sleeps: time runs
// only through Advance().
#pragma once
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/link/journal.h"
#include "support/fake_com_port.h"
#include "support/list_registry.h"

class QWidget;
class TForm1;

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Recreates the window (after changing ports_ for instance).
  void Restart();

  void Advance(uint64_t ms);
  // Advances until `pred` holds or `limitMs` of virtual time have passed;
  // true when it held.
  template <class Pred>
  bool AdvanceUntil(Pred pred, uint64_t limitMs, uint64_t stepMs = 1) {
    for (uint64_t t = 0; t <= limitMs; t += stepMs) {
      if (pred()) return true;
      Advance(stepMs);
    }
    return pred();
  }

  FakeComPort& Port() { return *port_; }
  TForm1& Form() { return *form_; }
  QStringList Log() const;
  // Frames written since the last call, as byte vectors.
  std::vector<std::vector<uint8_t>> Sent();
  static std::vector<uint8_t> Bytes(const char* hex);  // "F7 03 00 ..."

  std::shared_ptr<PortListData> ports_ = std::make_shared<PortListData>();
  // The port the window prefers; empty: the machine's.
  std::string preferredPort_;
  // The window's port at the next Restart (a FakeComPort when empty).
  std::function<std::unique_ptr<FakeComPort>()> makePort_;
  // Answer given to Yes/No questions, and the texts of every box shown.
  bool answerYes_ = true;
  QStringList boxes_;
  // The journal's file, clocks and Save as… answer at the next Restart.
  TJournalFile* journalFile_ = nullptr;
  TJournalClocks journalClocks_;
  std::function<QString(QWidget*)> askJournalFile_;

 private:
  TForm1* form_ = nullptr;
  FakeComPort* port_ = nullptr;
};
