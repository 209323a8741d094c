// A port whose open blocks for seconds (a Bluetooth port that cannot reach
// its remote device) on the real window over the simulator's line: the
// window keeps painting and answering, the open is given up after 2 s with
// its own reason line, a command clicked meanwhile waits for it, and the
// port works again when it opens at once.
//
// The system's port behind a driver whose open takes 5 s: a test double of
// the driver, whose open sleeps on the thread that calls it, as the
// driver's does.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/link/exchange_state.h"
#include "os/com_port.h"
#include "support/e2e_helpers.h"
#include "ui/form.h"
#include "widgets/memo.h"

namespace {

struct SlowDriver {
  std::atomic<int> openMs{0};
};

class SlowOpenLine : public TComPort {
 public:
  SlowOpenLine(std::unique_ptr<TComPort> inner, std::shared_ptr<SlowDriver> driver)
      : inner_(std::move(inner)), driver_(std::move(driver)) {
    inner_->SetOnRxChar([this](int n) {
      if (onRxChar_) onRxChar_(n);
    });
    inner_->SetOnLineLost([this] {
      if (onLineLost_) onLineLost_();
    });
  }
  void SetPort(const std::string& name) override { inner_->SetPort(name); }
  std::string Port() const override { return inner_->Port(); }
  void SetBaudRate(int baud) override { inner_->SetBaudRate(baud); }
  int BaudRate() const override { return inner_->BaudRate(); }
  void Open() override {
    Block(driver_->openMs);
    inner_->Open();
  }
  TDeviceOpener DeviceOpener() override {
    const int ms = driver_->openMs;
    return [ms]() -> std::unique_ptr<TOpenedDevice> {
      Block(ms);
      return std::make_unique<Token>();
    };
  }
  void Adopt(std::unique_ptr<TOpenedDevice> device) override {
    device.reset();
    inner_->Open();
  }
  void Close() override { inner_->Close(); }
  bool Connected() const override { return inner_->Connected(); }
  int Write(const uint8_t* data, int count) override { return inner_->Write(data, count); }
  int Read(uint8_t* buffer, int count) override { return inner_->Read(buffer, count); }
  void ClearInput() override { inner_->ClearInput(); }
  void CancelRead() override { inner_->CancelRead(); }

 private:
  struct Token : TOpenedDevice {};
  // The driver's open: it returns when it is done.
  static void Block(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  std::unique_ptr<TComPort> inner_;
  std::shared_ptr<SlowDriver> driver_;
};

const QString kOk = QString::fromUtf8("   : ОК.");
std::string Text(const QStringList& l) { return l.join('\n').toStdString(); }

}  // namespace

class SlowOpen : public E2eWindow {
 protected:
  void SetUp() override {
    E2eWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(ReopenWindow([d = driver_] { return std::make_unique<SlowOpenLine>(CreateSystemComPort(), d); }));
    completions_.clear();
    StampCompletions();
  }
  std::shared_ptr<SlowDriver> driver_ = std::make_shared<SlowDriver>();
};

TEST_F(SlowOpen, TheWindowKeepsAnsweringWhileThePortWillNotOpen) {
  driver_->openMs = 5000;
  // The event loop's pulse: a 10 ms timer and the longest pause between
  // two of its ticks.
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0, longest = 0;
  QTimer pulse;
  pulse.setTimerType(Qt::PreciseTimer);
  QObject::connect(&pulse, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  pulse.start(10);

  const double clicked = NowMs();
  Form().TeButton5Click();
  EXPECT_LT(NowMs() - clicked, 500) << "the click returned while the port opens";
  EXPECT_EQ(Log(), QStringList({QStringLiteral("TX : F7 03 00 00 00 0C 51 59 "), QStringLiteral("RX :")}));
  Form().TeButton3Click();  // the alarm reset, while the open goes on
  EXPECT_EQ(ExchangeState.Deferred, 1) << "waits for the open, as for an exchange in flight";

  const QString given = QString::fromUtf8("   : ПОРТ НЕ ОТКРЫЛСЯ ЗА 2 С.");
  ASSERT_TRUE(Pump([&] { return !Log().isEmpty() && Log().last() == given; }, 4000)) << Text(Log());
  const double after = NowMs() - clicked;
  EXPECT_GE(after, 1990);
  EXPECT_LE(after, 3000);
  EXPECT_EQ(Log()[Log().size() - 2],
            QString::fromUtf8("   : ОШИБКА ОТКРЫТИЯ ПОРТА ") + QString::fromStdString(Sim().PortName()));
  EXPECT_EQ(ExchangeState.Busy, 0);
  // The parked reset goes out 20 ms later, and its port opens at once.
  driver_->openMs = 0;
  ASSERT_TRUE(Pump([&] { return !Sim().Log().empty(); }, 3000));
  EXPECT_EQ(Sim().Log()[0].rx, Frame("F7 06 00 0C 00 AA"));
  ASSERT_TRUE(PumpQuiet());
  EXPECT_EQ(LastLine(), kOk) << Text(Log());
  pulse.stop();
  std::printf("[ figure   ] longest pause of the event loop while the port would not open: %lld ms\n",
              static_cast<long long>(longest));
  EXPECT_LT(longest, 500) << "the window froze";
  EXPECT_EQ(ReadOnce().lastLine, kOk);
}
