// One command of the command line, start to end, on the engine's own
// procedures: the parameter command, the search command and the user
// commands of control/, with their gate, senders, judging and decoding.
// What the window's user does by hand, one step after another, a command
// does the same way: a step starts when the exchange before it has
// completed (the front end hears its end), so nothing is ever parked.
#include "cli/run_command.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <functional>
#include <memory>
#include <vector>

#include "cli/cli_front_end.h"
#include "cli/output.h"
#include "cli/sweep.h"
#include "cli/verdict.h"
#include "engine/control/completion.h"
#include "engine/control/engine_parts.h"
#include "engine/control/modes.h"
#include "engine/control/scheduler.h"
#include "engine/control/user_commands.h"
#include "engine/device/registers.h"
#include "engine/engine.h"
#include "engine/link/baud_table.h"
#include "engine/link/exchange_state.h"
#include "engine/link/journal_text.h"
#include "engine/link/pc_port.h"
#include "engine/link/search_delays.h"
#include "os/com_port.h"
#include "os/end_requests.h"
#include "os/journal_file.h"
#include "os/port_registry.h"
#include "os/timer.h"
#include "texts.h"

namespace {

QString T(const char* s) { return QString::fromUtf8(s); }
QString Q(const std::string& s) { return QString::fromStdString(s); }
constexpr const char* kProgram = "torv";

// A write's check: the read at the module's new address or rate, as long
// after the confirmation as polling would wait before its next read.
constexpr unsigned kVerifyAfterMs = 500;
// The write of the output logic follows the read that tells the other
// loop's setting as a command parked behind it would: 20 ms later.
constexpr unsigned kWriteAfterReadMs = 20;

struct Counters {
  long requests = 0, replies = 0;
  long byVerdict[8] = {};
  long stale = 0, echo = 0;  // exchanges that skipped stale bytes, that learnt the echo
};

class TCommandRun {
 public:
  TCommandRun(const CommandLine& cl, std::FILE* out, std::FILE* err)
      : c_(cl.command), port_(cl.port), out_(out), err_(err), front_(err, cl.command.verbose),
        journalPath_(cl.journal) {}
  ~TCommandRun() {
    if (parts_) parts_->ComPort1->Close();
  }

  // False with status_ set when the command cannot start.
  bool Start();
  int Status() const { return status_; }
  bool Done() const { return step_ == Step::Done; }
  void EndRequested(int signal);

 private:
  enum class Step { Idle, Read, Poll, Search, Write, Verify, Done };

  void Check();
  void OnExchange(const TCliExchange& seen);
  void OnSearchEnded();
  void StartSearchAt(size_t rateIndex);
  void After(unsigned ms, std::function<void()> then);
  void Finish(int status);
  void Fail(const TCliExchange& seen, const QString& what = QString());
  TExchangePlace Place(const char* command = nullptr) const;
  void PrintCounters();
  static void Again() {}  // nothing is ever parked: each step waits for the one before

  const ToolCommand& c_;
  std::string port_;
  std::FILE* out_;
  std::FILE* err_;
  TCliFrontEnd front_;
  std::string journalPath_;
  std::unique_ptr<TJournalFile> journal_;  // outlives the engine that writes to it
  std::unique_ptr<TEngineParts> parts_;
  TTimer next_;
  Step step_ = Step::Idle;
  int status_ = kExitDone;
  Counters counters_;
  long readings_ = 0;
  int worst_ = kExitDone;
  std::vector<int> rates_;
  size_t rateAt_ = 0;
  TCliExchange write_;  // the write a check follows
  TVerdict writeVerdict_ = TVerdict::Ok;
  uint8_t addressed_ = 0;  // where the write went
  int writeBaud_ = 0;
};

TExchangePlace TCommandRun::Place(const char* command) const {
  TExchangePlace p;
  p.command = QString::fromLatin1(command ? command : CommandName(c_.kind));
  p.port = Q(port_);
  p.address = ExchangeState.DevAddr;
  p.baud = parts_ ? parts_->ComPort1->BaudRate() : BaudTable[c_.baudIndex].Rate;
  return p;
}

bool TCommandRun::Start() {
  // The journal's file first: one that cannot be used stops the command
  // before anything is sent.
  if (!journalPath_.empty()) {
    TFileProblem why;
    journal_ = OpenJournalFile(FileNameArgument(journalPath_), JournalCsvHeader(), &why);
    if (!journal_) {
      WriteText(err_, T(txt::JournalRefused).arg(kProgram, Q(why.system)));
      status_ = kExitBadUsage;
      return false;
    }
  }
  if (port_.empty()) port_ = PreferredPortName();
  // Only what the window could open: a listed port by its name, or a device
  // by its path under the rules a registered path meets.
  if (IsDevicePath(port_)) {
    std::string why;
    if (!CheckPortPath(port_, &why)) {
      WriteText(err_, T(txt::CliPortPathRefused).arg(kProgram, Q(port_), Q(why)));
      status_ = kExitPortFailed;
      return false;
    }
  } else {
    if (!IsListedPort(port_)) {
      WriteText(err_, T(txt::CliPortNotListed).arg(kProgram, Q(port_)));
      status_ = kExitPortFailed;
      return false;
    }
  }

  ResetExchangeState();
  LinkStartup();
  ExchangeState.RxCount = 0;
  ExchangeState.DevAddr = static_cast<uint8_t>(c_.address);
  ExchangeState.BaudIndex = static_cast<uint8_t>(c_.baudIndex);

  parts_ = std::make_unique<TEngineParts>(CreateSystemComPort());
  parts_->Journal.SetFile(journal_.get());
  parts_->ComPort1->SetPort(port_);
  BindEngineEvents(*parts_);
  // The engine's own procedures, then a look at what they ended.
  parts_->Timer_Rx.SetOnTimer([this] {
    CompleteExchange();
    Check();
  });
  parts_->Timer_Programm.SetOnTimer([this] {
    SchedulerTick();
    Check();
  });
  front_.SetOnExchangeEnded([this] { Check(); });
  AttachEngineParts(*parts_, front_);
  SetPcBaud(c_.baudIndex);

  switch (c_.kind) {
    case ToolCommand::Read:
      step_ = Step::Read;
      ParameterCommand(false, Again);
      break;
    case ToolCommand::Poll:
      step_ = Step::Poll;
      SetPollGap(c_.intervalMs);
      ParameterCommand(true, Again);
      break;
    case ToolCommand::Search:
      step_ = Step::Search;
      rates_ = SearchRates(c_.baudIndex, c_.allRates);
      StartSearchAt(0);
      break;
    case ToolCommand::SetAddress:
      step_ = Step::Write;
      ModuleAddressCommand(c_.address, c_.newAddress, Again);
      break;
    case ToolCommand::SetBaud:
      step_ = Step::Write;
      front_.SetFollow(!c_.noFollow);
      ModuleBaudCommand(c_.newBaudIndex, Again);
      break;
    case ToolCommand::SetResistance:
      step_ = Step::Write;
      ResistanceCommand(c_.loop, c_.ohmPerMetre, Again);
      break;
    case ToolCommand::SetLogic:
      // The other loop's output keeps its setting: the window's buttons show
      // it from the last read, so a read comes first here.
      step_ = Step::Read;
      ParameterCommand(false, Again);
      break;
    case ToolCommand::ResetAlarm:
      step_ = Step::Write;
      AlarmResetCommand(Again);
      break;
  }
  addressed_ = ExchangeState.DevAddr;
  writeBaud_ = parts_->ComPort1->BaudRate();
  Check();  // a request the port did not take has ended already
  return true;
}

void TCommandRun::StartSearchAt(size_t rateIndex) {
  rateAt_ = rateIndex;
  const int baud = rates_[rateIndex];
  SetPcBaud(baud);
  ExchangeState.BaudIndex = static_cast<uint8_t>(baud);
  ChooseSearchDelay(c_.allRates ? SweepDelayIndex(c_.delayIndex, baud) : c_.delayIndex);
  SetSearchRange(static_cast<uint8_t>(c_.from), static_cast<uint8_t>(c_.to));
  front_.ClearSearch();
  SearchCommand();
}

void TCommandRun::After(unsigned ms, std::function<void()> then) {
  next_.SetOnTimer([this, then = std::move(then)] {
    next_.SetEnabled(false);
    then();
    Check();
  });
  next_.SetInterval(ms);
  next_.SetEnabled(true);
}

void TCommandRun::Check() {
  TCliExchange seen;
  while (step_ != Step::Done && front_.TakeEnded(&seen)) OnExchange(seen);
  if (step_ == Step::Search && front_.Search().ended) OnSearchEnded();
}

void TCommandRun::Finish(int status) {
  if (step_ == Step::Done) return;
  step_ = Step::Done;
  status_ = status;
  // Nothing of the engine runs any more: no further request reopens the
  // port between here and the end of the event loop.
  next_.SetEnabled(false);
  parts_->Timer_Rx.SetEnabled(false);
  parts_->Timer_Programm.SetEnabled(false);
  parts_->Timer_Wait.SetEnabled(false);
  parts_->ComPort1->Close();
  QCoreApplication::exit(status);
}

// The verdict lines as the log shows them, on standard error.
void TCommandRun::Fail(const TCliExchange& seen, const QString& what) {
  QString text = VerdictText(seen.log);
  if (VerdictOf(seen.log) == TVerdict::Ok || text.isEmpty()) text = T(txt::CliOtherReply);
  if (!what.isEmpty()) text = what + QStringLiteral(": ") + text;
  WriteText(err_, T(txt::CliFailed).arg(kProgram, Q(port_), text));
}

void TCommandRun::OnExchange(const TCliExchange& seen) {
  TVerdict v = VerdictOf(seen.log);
  switch (step_) {
    case Step::Read:
    case Step::Verify:
      // An "ОК." with nothing decoded was a reply of another kind.
      if (v == TVerdict::Ok && !seen.decoded) v = TVerdict::Invalid;
      break;
    case Step::Poll:
      if (v == TVerdict::Ok && !seen.decoded) v = TVerdict::Invalid;
      break;
    case Step::Write:
      if (v == TVerdict::Ok && c_.kind == ToolCommand::SetAddress && !seen.addressConfirmed) v = TVerdict::Invalid;
      if (v == TVerdict::Ok && c_.kind == ToolCommand::SetBaud && !seen.baudConfirmed) v = TVerdict::Invalid;
      break;
    default:
      break;
  }

  switch (step_) {
    case Step::Read: {
      if (c_.kind == ToolCommand::SetLogic && v == TVerdict::Ok) {
        // The other loop as the window's buttons would show it now: a
        // one-loop model shows no ШС2 button checked.
        const TParameters& p = seen.parameters;
        const int other = 1 - c_.loop;
        const bool otherClosed = other == 0 ? p.Loop[0].OutputClosed : p.LoopCount == 2 && p.Loop[1].OutputClosed;
        step_ = Step::Write;
        After(kWriteAfterReadMs, [this, otherClosed] {
          addressed_ = ExchangeState.DevAddr;
          OutputLogicCommand(c_.loop, c_.closed, otherClosed, Again);
        });
        return;
      }
      if (c_.json) WriteJsonLine(out_, ReadingJson(Place(), seen, v));
      if (v == TVerdict::Ok && !c_.json) WriteText(out_, StatusTableText(seen.parameters));
      if (v != TVerdict::Ok) Fail(seen);
      Finish(ExitStatusOf(v));
      return;
    }
    case Step::Poll: {
      ++readings_;
      ++counters_.requests;
      if (v != TVerdict::Port && v != TVerdict::Timeout) ++counters_.replies;
      ++counters_.byVerdict[static_cast<int>(v)];
      if (SkippedStaleBytes(seen.log)) ++counters_.stale;
      if (LearntEcho(seen.log)) ++counters_.echo;
      worst_ = std::max(worst_, ExitStatusOf(v));
      if (c_.json) {
        WriteJsonLine(out_, ReadingJson(Place(), seen, v));
      } else {
        WriteText(out_, T(txt::CliPollReading).arg(IsoTime(seen.sent), VerdictText(seen.log)));
        if (v == TVerdict::Ok) WriteText(out_, StatusTableText(seen.parameters) + QLatin1Char('\n'));
      }
      // Nobody reads the readings any more (`torv poll | head -3`): the
      // poll ends as the pipe's signal would end it, its port released.
      if (std::ferror(out_)) {
        Finish(kExitOutputClosed);
        return;
      }
      const TEngine& e = Engine();
      const bool goesOn = e.Timer_Rx->Enabled() || e.Timer_Programm->Enabled() || e.Timer_Wait->Enabled();
      if (c_.count > 0 && readings_ >= c_.count) {
        ParameterCommand(false, Again);  // "СТОП"
        PrintCounters();
        Finish(worst_);
      } else if (!goesOn) {
        // A request the port did not take schedules nothing more.
        WriteText(err_, T(txt::CliPollStopped).arg(kProgram, Q(port_), VerdictText(seen.log)));
        PrintCounters();
        Finish(worst_);
      }
      return;
    }
    case Step::Search:
      // Failed probes are silent; only a port that fails ends the search here.
      if (v == TVerdict::Port) {
        if (ExchangeState.Mode == ModeSearch) SearchCommand();  // stop
        if (c_.json) {
          QJsonObject o = WriteJson(Place(), seen, v);
          o.insert("model", QJsonValue());
          WriteJsonLine(out_, o);
        }
        Fail(seen);
        Finish(kExitPortFailed);
      }
      return;
    case Step::Write: {
      const TExchangePlace place = Place();
      if (v != TVerdict::Ok) {
        if (c_.json) {
          QJsonObject o = WriteJson(place, seen, v);
          o.insert("address", addressed_);
          o.insert("verify", QJsonValue());
          WriteJsonLine(out_, o);
        }
        Fail(seen);
        Finish(ExitStatusOf(v));
        return;
      }
      const bool verify = c_.kind == ToolCommand::SetAddress || (c_.kind == ToolCommand::SetBaud && !c_.noFollow);
      if (!verify) {
        if (c_.json) {
          QJsonObject o = WriteJson(place, seen, v);
          o.insert("address", addressed_);
          o.insert("verify", QJsonValue());
          WriteJsonLine(out_, o);
        } else {
          WriteText(out_, VerdictText(seen.log) + QLatin1Char('\n'));
        }
        Finish(kExitDone);
        return;
      }
      write_ = seen;
      writeVerdict_ = v;
      step_ = Step::Verify;
      After(kVerifyAfterMs, [] { ParameterCommand(false, Again); });
      return;
    }
    case Step::Verify: {
      if (c_.json) {
        TExchangePlace place = Place();
        place.address = addressed_;
        place.baud = writeBaud_;
        QJsonObject o = WriteJson(place, write_, writeVerdict_);
        if (c_.kind == ToolCommand::SetAddress) o.insert("new_address", c_.newAddress);
        if (c_.kind == ToolCommand::SetBaud) o.insert("new_baud", BaudTable[c_.newBaudIndex].Rate);
        o.insert("verify", ReadingJson(Place("read"), seen, v));
        WriteJsonLine(out_, o);
      } else {
        WriteText(out_, VerdictText(write_.log) + QLatin1Char('\n'));
        if (v == TVerdict::Ok) WriteText(out_, StatusTableText(seen.parameters));
      }
      if (v != TVerdict::Ok) Fail(seen, T(txt::CliCheckAfterChange));
      Finish(ExitStatusOf(v));
      return;
    }
    default:
      return;
  }
}

void TCommandRun::OnSearchEnded() {
  const TSearchSeen s = front_.Search();
  front_.ClearSearch();
  const int rate = BaudTable[rates_[rateAt_]].Rate;
  if (s.how == TSearchEnd::Found) {
    const QString model = T(s.deviceType == DeviceTwoLoop ? txt::ModelTwoLoop : txt::ModelOneLoop).trimmed();
    if (c_.json) {
      TExchangePlace place = Place();
      place.address = s.address;
      QJsonObject o = WriteJson(place, TCliExchange{}, TVerdict::Ok);
      o.remove("log");
      o.insert("verdict", "found");
      o.insert("model", model);
      o.insert("device_type", s.deviceType);
      WriteJsonLine(out_, o);
    } else {
      WriteText(out_, T(txt::CliSearchFound).arg(QString::number(s.address), QString::number(rate), model));
    }
    Finish(kExitDone);
    return;
  }
  if (s.how == TSearchEnd::PortFailed) {
    // The exchange that ended it has said why (the port's lines).
    Finish(kExitPortFailed);
    return;
  }
  if (s.how == TSearchEnd::NotFound && rateAt_ + 1 < rates_.size()) {
    StartSearchAt(rateAt_ + 1);
    return;
  }
  QStringList tried;
  QJsonArray rates;
  for (size_t i = 0; i <= rateAt_; ++i) {
    tried << QString::fromLatin1(BaudTable[rates_[i]].Text);
    rates.append(BaudTable[rates_[i]].Rate);
  }
  if (c_.json) {
    QJsonObject o = WriteJson(Place(), TCliExchange{}, TVerdict::Ok);
    o.remove("log");
    o.insert("verdict", "not-found");
    o.insert("address", QJsonValue());
    o.insert("baud", QJsonValue());
    o.insert("model", QJsonValue());
    o.insert("device_type", QJsonValue());
    o.insert("rates", rates);
    WriteJsonLine(out_, o);
  }
  WriteText(err_, T(txt::CliSearchNotFound)
                      .arg(kProgram, Q(port_), T(txt::VerdictNotFound).mid(T(txt::VerdictLead).size()),
                           QString::number(c_.from), QString::number(c_.to), tried.join(QStringLiteral(", "))));
  Finish(kExitModuleRefused);
}

void TCommandRun::PrintCounters() {
  const Counters& n = counters_;
  auto k = [&n](TVerdict v) { return n.byVerdict[static_cast<int>(v)]; };
  if (c_.json) {
    QJsonObject counts;
    counts.insert("requests", static_cast<qint64>(n.requests));
    counts.insert("replies", static_cast<qint64>(n.replies));
    for (TVerdict v : {TVerdict::Ok, TVerdict::Exception, TVerdict::Timeout, TVerdict::Crc, TVerdict::BadLength,
                       TVerdict::BadId, TVerdict::Invalid, TVerdict::Port})
      counts.insert(VerdictToken(v), static_cast<qint64>(k(v)));
    counts.insert("stale", static_cast<qint64>(n.stale));
    counts.insert("echo", static_cast<qint64>(n.echo));
    QJsonObject o;
    o.insert("time", IsoTime(QDateTime::currentDateTime()));
    o.insert("command", "poll");
    o.insert("port", Q(port_));
    o.insert("counters", counts);
    WriteJsonLine(out_, o);
    return;
  }
  WriteText(out_, T(txt::CliPollCounters)
                      .arg(n.requests)
                      .arg(n.replies)
                      .arg(k(TVerdict::Ok))
                      .arg(k(TVerdict::Exception))
                      .arg(k(TVerdict::Timeout))
                      .arg(k(TVerdict::Crc))
                      .arg(k(TVerdict::BadLength))
                      .arg(k(TVerdict::BadId))
                      .arg(k(TVerdict::Invalid))
                      .arg(k(TVerdict::Port))
                      .arg(n.stale)
                      .arg(n.echo));
}

void TCommandRun::EndRequested(int signal) {
  if (step_ == Step::Done || !parts_) return;
  // The port first: its lock is released whatever comes after.
  parts_->ComPort1->Close();
  if (step_ == Step::Poll) PrintCounters();
  Finish(128 + signal);
}

}  // namespace

int RunToolCommand(const CommandLine& cl, std::FILE* out, std::FILE* err) {
  static int argc = 1;
  static char name[] = "torv";
  static char* argv[] = {name, nullptr};
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
  TCommandRun run(cl, out, err);
  static bool watching = false;
  static TCommandRun* running = nullptr;
  running = &run;
  if (!watching) {
    watching = true;
    WatchEndRequests([] {
      if (running) running->EndRequested(EndRequestSignal());
    });
  }
  // A command whose first request the port did not take is done already.
  if (run.Start() && !run.Done()) QCoreApplication::exec();
  running = nullptr;
  return run.Status();
}
