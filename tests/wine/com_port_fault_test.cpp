// The Win32 serial port (src/os/win32/com_port.cpp, compiled for this test
// with its Win32 calls sent to the scripted driver of win32_faults.h)
// against what real drivers do: pulled adapters, cancels that never end,
// devices that describe themselves oddly, the codes of a removed device.
// Every wait has a deadline; a few short windows check that nothing more
// comes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "os/com_port.h"
#include "wine/win32_faults.h"

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
namespace wf = win32_faults;

// How long the port may take, at most, to give up an operation whose
// cancel never ends (its bound, 500 ms, with room for a loaded machine).
constexpr int kGiveUpMs = 2500;

template <class Pred>
bool Eventually(Pred pred, int ms) {
  const auto deadline = Clock::now() + milliseconds(ms);
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return true;
}

std::string Text(PortFailure kind) {
  switch (kind) {
    case PortFailure::Other: return "other";
    case PortFailure::NoPermission: return "no permission";
    case PortFailure::Busy: return "busy";
    case PortFailure::NoDevice: return "no device";
    case PortFailure::NotSerial: return "not serial";
    case PortFailure::SetupFailed: return "setup failed";
    case PortFailure::WriteFailed: return "write failed";
  }
  return "?";
}

// The port as the window uses it: a handler that reads up to 29 bytes (a
// parameter reply) per event, and a line-lost handler that counts.
class FaultedPort : public ::testing::Test {
 protected:
  void Make(const wf::DriverCase& c = {}) {
    port_.reset();
    wf::Install(c);
    port_ = CreateSystemComPort();
    port_->SetPort("COM7");
    port_->SetBaudRate(9600);
    port_->SetOnRxChar([this](int) {
      uint8_t buf[64];
      const int got = port_->Read(buf, readSize_);
      std::lock_guard<std::mutex> l(m_);
      reads_.push_back(got);
      for (int i = 0; i < got; ++i) bytes_.push_back(buf[i]);
    });
    port_->SetOnLineLost([this] { ++lost_; });
  }
  void Open(const wf::DriverCase& c = {}) {
    Make(c);
    port_->Open();
    ASSERT_TRUE(port_->Connected());
    ASSERT_TRUE(WaitForPendingRead()) << "the monitoring thread issued no read";
  }
  static bool WaitForPendingRead() {
    return Eventually([] { return wf::Calls().pendingReads >= 1; }, 3000);
  }
  // Bytes arrive and the handler's Read has taken them and waits for more.
  static void ArriveAndWaitInRead(const std::vector<uint8_t>& bytes) {
    const int reads = wf::Calls().reads;
    wf::Arrive(bytes);
    ASSERT_TRUE(Eventually([&] { return wf::Calls().reads > reads && wf::Calls().pendingReads >= 1; }, 2000));
  }
  size_t ByteCount() {
    std::lock_guard<std::mutex> l(m_);
    return bytes_.size();
  }
  // Runs `f` on a thread of its own; false when it has not returned
  // within `ms` (the thread is then left to finish or hang on its own).
  static bool ReturnsWithin(std::function<void()> f, int ms) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> result = done->get_future();
    std::thread([f, done] {
      f();
      done->set_value();
    }).detach();
    return result.wait_for(milliseconds(ms)) == std::future_status::ready;
  }

  std::unique_ptr<TComPort> port_;
  std::mutex m_;
  std::vector<uint8_t> bytes_;
  std::vector<int> reads_;
  std::atomic<int> lost_{0};
  int readSize_ = 29;
};

TEST_F(FaultedPort, OpenFailuresSayWhy) {
  struct Case {
    DWORD error;
    PortFailure kind;
  } cases[] = {
      {ERROR_ACCESS_DENIED, PortFailure::Busy},  // another program has it open
      {ERROR_SHARING_VIOLATION, PortFailure::Busy},
      {ERROR_FILE_NOT_FOUND, PortFailure::NoDevice},
      {ERROR_PATH_NOT_FOUND, PortFailure::NoDevice},
      {ERROR_GEN_FAILURE, PortFailure::NoDevice},
      {ERROR_DEVICE_NOT_CONNECTED, PortFailure::NoDevice},
      {ERROR_DEVICE_REMOVED, PortFailure::NoDevice},
      {ERROR_INVALID_PARAMETER, PortFailure::Other},
  };
  for (const Case& c : cases) {
    wf::DriverCase d;
    d.createError = c.error;
    Make(d);
    try {
      port_->Open();
      ADD_FAILURE() << "opened despite error " << c.error;
    } catch (const EComPort& e) {
      EXPECT_EQ(Text(e.Why().kind), Text(c.kind)) << "error " << c.error << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(std::to_string(c.error)), std::string::npos) << e.what();
    }
    EXPECT_FALSE(port_->Connected());
    EXPECT_EQ(wf::LastPath(), L"\\\\.\\COM7");
  }
}

// An open that blocks in the driver (a Bluetooth port's CreateFileW tries
// to reach the remote device first): the port's first half opens nothing
// where it is made, runs on another thread for as long as the driver
// takes, and needs nothing of the port object; its second half makes the
// device the open port at the rate chosen meanwhile, or refuses it when
// another port was chosen meanwhile (the device closed).
TEST_F(FaultedPort, AnOpenThatBlocksRunsInTwoHalves) {
  wf::DriverCase c;
  c.createDelayMs = 600;
  Make(c);
  auto start = Clock::now();
  TDeviceOpener opener = port_->DeviceOpener();
  ASSERT_TRUE(opener);
  EXPECT_LT(Clock::now() - start, milliseconds(300));
  EXPECT_EQ(wf::Calls().creates, 0) << "making the opener opens nothing";
  std::unique_ptr<TOpenedDevice> device;
  std::thread off([&] { device = opener(); });
  EXPECT_FALSE(port_->Connected());
  port_->SetBaudRate(19200);  // chosen while it opens
  off.join();
  EXPECT_GE(Clock::now() - start, milliseconds(600));
  ASSERT_TRUE(device);
  EXPECT_EQ(wf::Calls().creates, 1);
  port_->Adopt(std::move(device));
  EXPECT_TRUE(port_->Connected());
  EXPECT_EQ(wf::LastDcb().BaudRate, 19200u);
  ASSERT_TRUE(WaitForPendingRead());
  wf::Arrive({0x01, 0x02});
  EXPECT_TRUE(Eventually([&] { return ByteCount() == 2; }, 2000)) << "the open port reads";
  port_->Close();

  // Another port chosen while it opened: refused, and closed.
  c.createDelayMs = 0;
  Make(c);
  device = port_->DeviceOpener()();
  port_->SetPort("COM8");
  const int closes = wf::Calls().closes;
  EXPECT_THROW(port_->Adopt(std::move(device)), EComPort);
  EXPECT_FALSE(port_->Connected());
  EXPECT_EQ(wf::Calls().closes, closes + 1);

  // The port object gone before its opener returns: the opener still opens,
  // and what it opened closes when dropped.
  c.createDelayMs = 300;
  Make(c);
  opener = port_->DeviceOpener();
  std::thread late([&] { device = opener(); });
  port_.reset();
  late.join();
  ASSERT_TRUE(device);
  const int before = wf::Calls().closes;
  device.reset();
  EXPECT_EQ(wf::Calls().closes, before + 1);
}

// Some virtual COM drivers say FILE_TYPE_UNKNOWN or DISK: what GetCommState
// accepts is a serial port. A character device that fails GetCommState
// (wine's pseudo-terminal at a rate it does not know) is one too.
TEST_F(FaultedPort, WhatGetCommStateAcceptsIsASerialPort) {
  struct Case {
    DWORD fileType;
    DWORD getCommStateError;
    bool opens;
  } cases[] = {
      {FILE_TYPE_CHAR, 0, true},
      {FILE_TYPE_CHAR, ERROR_INVALID_PARAMETER, true},
      {FILE_TYPE_UNKNOWN, 0, true},
      {FILE_TYPE_DISK, 0, true},
      {FILE_TYPE_DISK, ERROR_INVALID_FUNCTION, false},
      {FILE_TYPE_PIPE, ERROR_INVALID_HANDLE, false},
      {FILE_TYPE_UNKNOWN, ERROR_NOT_SUPPORTED, false},
  };
  for (const Case& c : cases) {
    wf::DriverCase d;
    d.fileType = c.fileType;
    d.getCommStateError = c.getCommStateError;
    Make(d);
    const std::string what = "type " + std::to_string(c.fileType) + ", GetCommState " + std::to_string(c.getCommStateError);
    if (c.opens) {
      EXPECT_NO_THROW(port_->Open()) << what;
      EXPECT_TRUE(port_->Connected()) << what;
      port_->Close();
    } else {
      try {
        port_->Open();
        ADD_FAILURE() << what << ": opened";
      } catch (const EComPort& e) {
        EXPECT_EQ(Text(e.Why().kind), Text(PortFailure::NotSerial)) << what;
      }
    }
    EXPECT_FALSE(port_->Connected());
    const wf::Counts n = wf::Calls();
    EXPECT_EQ(n.closes, n.creates) << what << ": every handle opened is closed";
  }
}

TEST_F(FaultedPort, TheLineGetsExactlyTheChosenRate) {
  for (int rate : {1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600}) {
    Make();
    port_->SetBaudRate(rate);
    port_->Open();
    const DCB dcb = wf::LastDcb();
    EXPECT_EQ(dcb.BaudRate, static_cast<DWORD>(rate));
    EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_TRUE(dcb.fBinary);
    EXPECT_FALSE(dcb.fParity);
    EXPECT_FALSE(dcb.fOutxCtsFlow);
    EXPECT_FALSE(dcb.fOutxDsrFlow);
    EXPECT_FALSE(dcb.fOutX);
    EXPECT_FALSE(dcb.fInX);
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    EXPECT_FALSE(dcb.fAbortOnError);
    port_->Close();
  }
  // A new rate reaches an open port at once.
  Make();
  port_->Open();
  port_->SetBaudRate(14400);
  EXPECT_EQ(wf::LastDcb().BaudRate, 14400u);
  EXPECT_TRUE(port_->Connected());
}

TEST_F(FaultedPort, ALineThatRefusesItsSettingsIsClosed) {
  wf::DriverCase d;
  d.setCommStateError = ERROR_INVALID_PARAMETER;
  Make(d);
  try {
    port_->Open();
    ADD_FAILURE() << "opened";
  } catch (const EComPort& e) {
    EXPECT_EQ(Text(e.Why().kind), Text(PortFailure::SetupFailed));
  }
  EXPECT_EQ(wf::Calls().closes, 1);
  EXPECT_FALSE(port_->Connected());
}

// A pulled adapter: the pending read ends with some code, and every later
// call fails. The line-lost event comes once, within that one read, and the
// port stops reading: no loop of failing reads.
TEST_F(FaultedPort, APulledAdapterIsALostLineWithinOneRead) {
  struct Case {
    DWORD pending;
    DWORD later;
  } cases[] = {
      {ERROR_OPERATION_ABORTED, ERROR_OPERATION_ABORTED},  // what the count of 13,375 reads a second came from
      {ERROR_OPERATION_ABORTED, ERROR_ACCESS_DENIED},
      {ERROR_GEN_FAILURE, ERROR_GEN_FAILURE},
      {ERROR_DEVICE_NOT_CONNECTED, ERROR_DEVICE_NOT_CONNECTED},
      {ERROR_DEVICE_REMOVED, ERROR_DEVICE_REMOVED},
      {ERROR_OPERATION_ABORTED, ERROR_BAD_COMMAND},
  };
  for (const Case& c : cases) {
    const std::string what = "pending " + std::to_string(c.pending) + ", later " + std::to_string(c.later);
    Open();
    lost_ = 0;
    const int readsBefore = wf::Calls().reads;
    wf::Pull(c.pending, c.later);
    EXPECT_TRUE(Eventually([&] { return lost_ > 0; }, 2000)) << what << ": no line-lost event";
    std::this_thread::sleep_for(milliseconds(200));  // nothing further comes
    EXPECT_EQ(lost_, 1) << what;
    EXPECT_LE(wf::Calls().reads - readsBefore, 1) << what << ": reads after the pull";
    const uint8_t request[8] = {0xF7, 0x03, 0, 0, 0, 0x0C, 0x51, 0x59};
    try {
      port_->Write(request, 8);
      ADD_FAILURE() << what << ": written";
    } catch (const EComPort& e) {
      EXPECT_EQ(Text(e.Why().kind), Text(PortFailure::NoDevice)) << what;
    }
    EXPECT_TRUE(ReturnsWithin([this] { port_->Close(); }, 2000)) << what;
    EXPECT_FALSE(port_->Connected());
    EXPECT_EQ(wf::Calls().closes, 1) << what;
  }
}

// Only this port cancels or purges its reads: a read that the driver ends
// with 995 on its own is the first sign of a pull, even while later calls
// still work.
TEST_F(FaultedPort, AnAbortedReadThatWasNotOursIsALostLine) {
  Open();
  wf::EndPendingReads(ERROR_OPERATION_ABORTED);
  EXPECT_TRUE(Eventually([&] { return lost_ > 0; }, 2000));
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(lost_, 1);
}

// A pull while the handler reads: what came before it is handed on, then
// the line is lost.
TEST_F(FaultedPort, APullDuringAReadKeepsWhatCameAndLosesTheLine) {
  Open();
  wf::Arrive({0xF7, 0x03, 0x18});
  ASSERT_TRUE(Eventually([] { return wf::Calls().pendingReads >= 1 && wf::Calls().reads >= 3; }, 3000));
  wf::Pull(ERROR_OPERATION_ABORTED, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(Eventually([&] { return lost_ > 0; }, 2000));
  std::lock_guard<std::mutex> l(m_);
  EXPECT_EQ(bytes_, (std::vector<uint8_t>{0xF7, 0x03, 0x18}));
}

// The cancels and purges of the port itself are no lost line: the read
// interval running out, CancelRead, a purge that some drivers answer by
// ending the read, Close and Open again.
TEST_F(FaultedPort, OurOwnCancelsAndPurgesAreNoLostLine) {
  wf::DriverCase d;
  d.purgeAbortsReads = true;
  Open(d);
  // A short reply: the read ends by its interval (our own cancel).
  wf::Arrive({0xF7, 0x83, 0x02, 0xC1, 0x34});
  ASSERT_TRUE(Eventually([&] { return ByteCount() == 5; }, 2000));
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> l(m_);
    return !reads_.empty();
  }, 2000));
  ASSERT_TRUE(WaitForPendingRead());
  // CancelRead while a handler's Read waits for more.
  ArriveAndWaitInRead({0xF7});
  EXPECT_TRUE(ReturnsWithin([this] { port_->CancelRead(); }, 2000));
  EXPECT_TRUE(Eventually([&] { return ByteCount() == 6; }, 2000));
  ASSERT_TRUE(WaitForPendingRead());
  // A purge ends the pending read on this driver.
  port_->ClearInput();
  ASSERT_TRUE(WaitForPendingRead());
  wf::Arrive({0x01, 0x02});
  EXPECT_TRUE(Eventually([&] { return ByteCount() == 8; }, 2000)) << "bytes after the purge";
  for (int i = 0; i < 5; ++i) {
    port_->Close();
    port_->Open();
    ASSERT_TRUE(WaitForPendingRead());
  }
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(lost_, 0);
  EXPECT_TRUE(port_->Connected());
}

// The codes drivers give a write to a device that has gone mean "no such
// device" to the user, and the line is lost; others are a failed write.
TEST_F(FaultedPort, WritesRefusedByARemovedDeviceSayNoDevice) {
  struct Case {
    DWORD atOnce;
    DWORD completion;
    PortFailure kind;
  } cases[] = {
      {ERROR_ACCESS_DENIED, 0, PortFailure::NoDevice},
      {ERROR_GEN_FAILURE, 0, PortFailure::NoDevice},
      {ERROR_DEVICE_REMOVED, 0, PortFailure::NoDevice},
      {ERROR_OPERATION_ABORTED, 0, PortFailure::NoDevice},
      {ERROR_DEVICE_NOT_CONNECTED, 0, PortFailure::NoDevice},
      {ERROR_BAD_COMMAND, 0, PortFailure::NoDevice},
      {0, ERROR_ACCESS_DENIED, PortFailure::NoDevice},
      {0, ERROR_GEN_FAILURE, PortFailure::NoDevice},
      {0, ERROR_DEVICE_REMOVED, PortFailure::NoDevice},
      {0, ERROR_OPERATION_ABORTED, PortFailure::NoDevice},
      {ERROR_INVALID_PARAMETER, 0, PortFailure::WriteFailed},
      {0, ERROR_INVALID_FUNCTION, PortFailure::WriteFailed},
  };
  const uint8_t request[8] = {0xF7, 0x03, 0, 0, 0, 0x0C, 0x51, 0x59};
  for (const Case& c : cases) {
    const std::string what = "at once " + std::to_string(c.atOnce) + ", on completion " + std::to_string(c.completion);
    wf::DriverCase d;
    d.writeError = c.atOnce;
    d.writeCompletionError = c.completion;
    Open(d);
    lost_ = 0;
    try {
      port_->Write(request, 8);
      ADD_FAILURE() << what << ": written";
    } catch (const EComPort& e) {
      EXPECT_EQ(Text(e.Why().kind), Text(c.kind)) << what << ": " << e.what();
    }
    if (c.kind == PortFailure::NoDevice)
      EXPECT_TRUE(Eventually([&] { return lost_ == 1; }, 2000)) << what << ": no line-lost event";
    else
      EXPECT_EQ(lost_, 0) << what;
    port_->Close();
  }
}

// A driver that never completes what it was asked to cancel (reported
// after surprise removal): no wait of the port's is longer than its bound,
// the handle is given up and the line lost.
TEST_F(FaultedPort, CancelsThatNeverEndHoldNothingUp) {
  wf::DriverCase d;
  d.cancelHangs = true;
  // Close with the monitoring thread's read pending.
  Open(d);
  wf::Pull(0, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(ReturnsWithin([this] { port_->Close(); }, kGiveUpMs)) << "Close";
  EXPECT_FALSE(port_->Connected());
  EXPECT_TRUE(Eventually([] { return wf::Calls().closes == 1; }, 2000)) << "the handle is released";
  EXPECT_TRUE(ReturnsWithin([this] { port_.reset(); }, kGiveUpMs)) << "the port object goes";

  // CancelRead while a handler's Read waits for more: the line is lost.
  Open(d);
  ArriveAndWaitInRead({0xF7});
  EXPECT_TRUE(ReturnsWithin([this] { port_->CancelRead(); }, kGiveUpMs)) << "CancelRead";
  EXPECT_TRUE(Eventually([&] { return lost_ == 1; }, kGiveUpMs)) << "no line-lost event";
  EXPECT_TRUE(ReturnsWithin([this] { port_->Close(); }, kGiveUpMs)) << "Close after it";

  // A write the driver neither finishes nor stops: no device, line lost.
  d.writeHangs = true;
  Open(d);
  lost_ = 0;
  const uint8_t request[8] = {0xF7, 0x03, 0, 0, 0, 0x0C, 0x51, 0x59};
  const auto start = Clock::now();
  try {
    port_->Write(request, 8);
    ADD_FAILURE() << "written";
  } catch (const EComPort& e) {
    EXPECT_EQ(Text(e.Why().kind), Text(PortFailure::NoDevice)) << e.what();
  }
  // 100 ms a byte + 1000 ms, then the bound.
  EXPECT_LT(Clock::now() - start, milliseconds(1800 + kGiveUpMs));
  EXPECT_TRUE(Eventually([&] { return lost_ == 1; }, kGiveUpMs)) << "no line-lost event";
  EXPECT_TRUE(ReturnsWithin([this] { port_->Close(); }, kGiveUpMs)) << "Close after it";

  // What was given up is not used again: the next open reads as usual.
  Open();
  wf::Arrive({0x11, 0x22});
  EXPECT_TRUE(Eventually([&] { return ByteCount() >= 3; }, 2000));
}

// A ClearCommError that fails with a code other than a removed device's
// (87 on some GNSS receivers' ports) is no lost line: the bytes come one
// by one. One that says the device has gone is.
TEST_F(FaultedPort, AFailingClearCommErrorIsNoLostLine) {
  wf::DriverCase d;
  d.clearCommError = ERROR_INVALID_PARAMETER;
  Open(d);
  std::vector<uint8_t> reply(29);
  for (int i = 0; i < 29; ++i) reply[i] = static_cast<uint8_t>(i);
  wf::Arrive(reply);
  EXPECT_TRUE(Eventually([&] { return ByteCount() == 29; }, 2000)) << ByteCount() << " bytes";
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(lost_, 0);
  {
    std::lock_guard<std::mutex> l(m_);
    EXPECT_EQ(bytes_, reply);
  }
  port_->Close();

  d.clearCommError = ERROR_BAD_COMMAND;
  Open(d);
  wf::Arrive({0x01});
  EXPECT_TRUE(Eventually([&] { return lost_ == 1; }, 2000));
}

}  // namespace
