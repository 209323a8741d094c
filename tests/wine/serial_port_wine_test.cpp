// The Win32 serial port against the Linux simulator, under wine: the
// simulator's pseudo-terminal is a COM port of the wine prefix
// (scripts/test-windows.sh starts it and names it in TORV_SIM_COM; its
// commands go to the FIFO TORV_SIM_IN, its answers to the file
// TORV_SIM_OUT). Every wait has a deadline.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/link/frame_codec.h"
#include "os/com_port.h"

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// One command to the simulator; true when its answer line starts with "ok".
bool SimCommand(const std::string& command) {
  const std::string out = Env("TORV_SIM_OUT");
  size_t before = 0;
  {
    std::ifstream f(out);
    std::string line;
    while (std::getline(f, line)) ++before;
  }
  HANDLE h = ::CreateFileA(Env("TORV_SIM_IN").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::string line = command + "\n";
  DWORD done = 0;
  ::WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &done, nullptr);
  ::CloseHandle(h);
  const auto deadline = Clock::now() + milliseconds(3000);
  while (Clock::now() < deadline) {
    std::ifstream f(out);
    std::string l;
    size_t n = 0;
    while (std::getline(f, l))
      if (++n > before) return l.rfind("ok", 0) == 0;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

std::vector<uint8_t> ParameterRequest() {
  std::vector<uint8_t> r = {0xF7, 0x03, 0x00, 0x00, 0x00, 0x0C};
  const uint16_t crc = Crc16(r.data(), static_cast<uint16_t>(r.size()));
  r.push_back(static_cast<uint8_t>(crc & 0xFF));
  r.push_back(static_cast<uint8_t>(crc >> 8));
  return r;
}

// The port with a handler that reads what the event reports (at most
// `readSize` a time, 0: as many as waiting) and keeps each Read's result.
class WinePort : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Env("TORV_SIM_COM").empty()) GTEST_SKIP() << "no simulator port (run by scripts/test-windows.sh)";
    port_ = CreateSystemComPort();
    port_->SetPort(Env("TORV_SIM_COM"));
    port_->SetBaudRate(9600);
    port_->SetOnRxChar([this](int count) {
      uint8_t buf[256];
      const int want = readSize_ > 0 ? readSize_ : std::min(count, 256);
      const int got = port_->Read(buf, want);
      std::lock_guard<std::mutex> l(m_);
      reads_.push_back(got);
      for (int i = 0; i < got; ++i) bytes_.push_back(buf[i]);
      cv_.notify_all();
    });
    port_->SetOnLineLost([this] {
      std::lock_guard<std::mutex> l(m_);
      lost_ = true;
      cv_.notify_all();
    });
  }
  void TearDown() override {
    if (port_) port_->Close();
    SimCommand("fault clear");
  }
  template <class Pred>
  bool WaitFor(Pred pred, int ms) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, milliseconds(ms), pred);
  }

  std::unique_ptr<TComPort> port_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<uint8_t> bytes_;
  std::vector<int> reads_;
  bool lost_ = false;
  int readSize_ = 0;
};

TEST_F(WinePort, ReadsTheParameterReply) {
  port_->Open();
  ASSERT_TRUE(port_->Connected());
  const auto req = ParameterRequest();
  EXPECT_EQ(port_->Write(req.data(), static_cast<int>(req.size())), 8);
  ASSERT_TRUE(WaitFor([&] { return bytes_.size() >= 29; }, 3000)) << bytes_.size() << " bytes";
  EXPECT_EQ(bytes_.size(), 29u);
  EXPECT_EQ(bytes_[0], 0xF7);
  EXPECT_EQ(bytes_[1], 0x03);
  EXPECT_EQ(bytes_[2], 24);
  EXPECT_EQ(Crc16(bytes_.data(), 27), bytes_[27] | (bytes_[28] << 8));
}

// A reply with a 400 ms gap in the middle: one Read asked for the whole
// reply returns after 150 ms without a byte with the first half; the rest
// comes in a later event.
TEST_F(WinePort, ReadEndsAfterThePauseBetweenBytes) {
  ASSERT_TRUE(SimCommand("set gap 400"));
  ASSERT_TRUE(SimCommand("fault next split"));
  readSize_ = 29;
  port_->Open();
  const auto req = ParameterRequest();
  port_->Write(req.data(), static_cast<int>(req.size()));
  ASSERT_TRUE(WaitFor([&] { return bytes_.size() >= 29; }, 4000)) << bytes_.size() << " bytes";
  ASSERT_GE(reads_.size(), 2u);
  EXPECT_LT(reads_[0], 29);
  EXPECT_GT(reads_[0], 0);
  ASSERT_TRUE(SimCommand("set gap 200"));
}

// Close and CancelRead while a Read waits in the handler return at once,
// not after the Read's own end.
TEST_F(WinePort, CloseWakesAWaitingRead) {
  std::atomic<bool> inRead{false};
  port_->SetOnRxChar([&](int) {
    uint8_t buf[64];
    inRead = true;
    port_->Read(buf, 64);  // more than will come: waits for the pause
    inRead = false;
  });
  ASSERT_TRUE(SimCommand("set gap 2000"));
  ASSERT_TRUE(SimCommand("fault next split"));
  port_->Open();
  const auto req = ParameterRequest();
  port_->Write(req.data(), static_cast<int>(req.size()));
  const auto deadline = Clock::now() + milliseconds(3000);
  while (!inRead && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(1));
  ASSERT_TRUE(inRead);
  const auto t0 = Clock::now();
  port_->Close();
  const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count();
  EXPECT_FALSE(port_->Connected());
  EXPECT_LT(took, 1000) << "Close waited for the Read";
  ASSERT_TRUE(SimCommand("set gap 200"));
  // The port opens again and works.
  port_->SetOnRxChar([this](int count) {
    uint8_t buf[256];
    const int got = port_->Read(buf, std::min(count, 256));
    std::lock_guard<std::mutex> l(m_);
    for (int i = 0; i < got; ++i) bytes_.push_back(buf[i]);
    cv_.notify_all();
  });
  std::this_thread::sleep_for(milliseconds(2500));  // the split reply's rest goes by
  port_->Open();
  port_->ClearInput();
  port_->Write(req.data(), static_cast<int>(req.size()));
  EXPECT_TRUE(WaitFor([&] { return bytes_.size() >= 29; }, 3000)) << bytes_.size() << " bytes";
}

TEST_F(WinePort, PortThatDoesNotExistIsRefusedWithTheSystemsReason) {
  port_->SetPort("COM199");
  try {
    port_->Open();
    FAIL() << "COM199 opened";
  } catch (const EComPort& e) {
    EXPECT_NE(std::string(e.what()).find("COM199"), std::string::npos) << e.what();
    EXPECT_EQ(e.Why().kind, PortFailure::NoDevice) << e.what();
    EXPECT_FALSE(e.Why().system.empty());
  }
  EXPECT_FALSE(port_->Connected());
}

// A COM name that leads to something other than a serial device (here a
// plain file the prefix maps as COM198) is refused as not serial.
TEST_F(WinePort, NameOfSomethingElseIsRefusedAsNotSerial) {
  if (Env("TORV_NOT_SERIAL_COM").empty()) GTEST_SKIP() << "no such name mapped (scripts/test-windows.sh)";
  port_->SetPort(Env("TORV_NOT_SERIAL_COM"));
  try {
    port_->Open();
    FAIL() << "opened";
  } catch (const EComPort& e) {
    EXPECT_EQ(e.Why().kind, PortFailure::NotSerial) << e.what();
  }
  EXPECT_FALSE(port_->Connected());
}

// Last: the simulator ends as a pulled adapter would; the port reports the
// line lost once and refuses to write.
TEST_F(WinePort, ZLineLostWhenTheSimulatorGoes) {
  port_->Open();
  SimCommand("die");
  EXPECT_TRUE(WaitFor([&] { return lost_; }, 5000));
  const auto req = ParameterRequest();
  EXPECT_THROW(port_->Write(req.data(), static_cast<int>(req.size())), EComPort);
}

}  // namespace
