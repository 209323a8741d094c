// The program's command line, run as a user runs it. No display is given
// and the X11 platform is asked for, so a line that wrongly went on to make
// the window fails here instead of opening one.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace {
struct Outcome {
  int status = -1;
  bool crashed = false;
  QString out, err;
};

Outcome RunTorv(const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.insert("QT_QPA_PLATFORM", "xcb");
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(TORV_APP_PATH), args);
  Outcome r;
  if (!p.waitForFinished(20000)) {
    p.kill();
    p.waitForFinished(5000);
    r.crashed = true;
    return r;
  }
  r.crashed = p.exitStatus() != QProcess::NormalExit;
  r.status = p.exitCode();
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}
}  // namespace

TEST(CommandLine, HelpAndVersionPrintAndEnd) {
  for (const QStringList& args : {QStringList{"--help"}, QStringList{"-h"}, QStringList{"--version", "--help"}}) {
    const Outcome r = RunTorv(args);
    ASSERT_FALSE(r.crashed) << args.join(' ').toStdString();
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.startsWith("Usage: torv [--port NAME|PATH] [--journal FILE]\n"
                                 "       torv read [common options]\n"))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("       torv --list-ports\n"
                               "       torv --help\n"
                               "       torv --version\n\n"))
        << r.out.toStdString();
    for (const char* option : {"--port NAME|PATH", "--journal FILE", "-h, --help", "--version"})
      EXPECT_TRUE(r.out.contains(option)) << option;
    EXPECT_TRUE(r.out.contains(QString::fromUtf8("\"ТОРВ-И\"")));  // the texts' own encoding survives
    EXPECT_EQ(r.err, "");
  }
  const Outcome v = RunTorv({"--version"});
  ASSERT_FALSE(v.crashed);
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "torv " TORV_VERSION "\n");
  EXPECT_EQ(v.err, "");
}

TEST(CommandLine, BadLinesAreRefusedWithStatusTwo) {
  struct Case {
    QStringList args;
    const char* message;
  } cases[] = {
      {{"--bogus"}, "torv: unknown option '--bogus'\n"},
      {{"--port"}, "torv: option '--port' needs a port name\n"},
      {{"ttyS0"}, "torv: unknown command 'ttyS0'\n"},
      {{"read", "--address", "0"}, "torv: option '--address' takes a slave address 1..247, not '0'\n"},
      {{"--version", "-platform", "offscreen"}, "torv: unknown option '-platform'\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = RunTorv(c.args);
    ASSERT_FALSE(r.crashed) << c.args.join(' ').toStdString();
    EXPECT_EQ(r.status, 2) << c.args.join(' ').toStdString();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, QString::fromLatin1(c.message) + "Try 'torv --help' for more information.\n");
  }
}

// Without those options the program does go on to the window: here that
// fails for want of a display, which shows the check above means something.
TEST(CommandLine, AGoodLineGoesOnToTheWindow) {
  const Outcome r = RunTorv({"--port", "ttyS0"});
  EXPECT_TRUE(r.crashed || (r.status != 0 && r.status != 2)) << r.status;
  EXPECT_TRUE(r.err.contains("display") || r.err.contains("platform plugin")) << r.err.toStdString();
}
