/*
 * Runs the real main window against fakes and hands its effects back to the tests. SetUp installs
 * the fake clock and the message box responder before Restart creates the window; TearDown
 * destroys the window before removing them. Restart packs the fixture's current settings into
 * TWindowParts, so changed settings reach only the next window.
 */
#include "support/window_fixture.h"

#include "engine/link/exchange_state.h"
#include "support/fake_clock.h"
#include "widgets/memo.h"
#include "widgets/message_box.h"
#include "support/frame_bytes.h"
#include "ui/form.h"

void WindowFixture::SetUp() {
  ports_->values = {{"ttyS0", "COM1"}};
  UseFakeClock(true);
  SetMessageBoxResponder([this](const QString& text, bool question) {
    boxes_ << text;
    return question && answerYes_;
  });
  Restart();
}

void WindowFixture::Restart() {
  // SetUp arrives here with form_ null, so only a later call has a window to destroy.
  if (form_) DestroyMainWindow();
  ResetExchangeState();
  TWindowParts parts;
  parts.MakePortRegistry = ListRegistryFactory(ports_);
  parts.MakeComPort = [this]() {
    auto p = makePort_ ? makePort_() : std::make_unique<FakeComPort>();
    // Taken before the move below, which leaves p null.
    port_ = p.get();
    return std::unique_ptr<TComPort>(std::move(p));
  };
  parts.PreferredPort = preferredPort_;
  parts.JournalFile = journalFile_;
  parts.JournalClocks = journalClocks_;
  parts.AskJournalFileName = askJournalFile_;
  form_ = CreateMainWindow(std::move(parts));
}

void WindowFixture::TearDown() {
  DestroyMainWindow();
  form_ = nullptr;
  port_ = nullptr;
  SetMessageBoxResponder(nullptr);
  UseFakeClock(false);
}

void WindowFixture::Advance(uint64_t ms) { AdvanceClock(ms); }

QStringList WindowFixture::Log() const { return form_->TeMemo1->Lines(); }

std::vector<std::vector<uint8_t>> WindowFixture::Sent() {
  std::vector<std::vector<uint8_t>> out;
  for (auto& w : port_->TakeWritten()) out.push_back(std::move(w.bytes));
  return out;
}

std::vector<uint8_t> WindowFixture::Bytes(const char* hex) { return HexBytes(hex); }
