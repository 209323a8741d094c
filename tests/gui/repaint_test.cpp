// The window repaints only what changed (the status grid's changed cells,
// the log's viewport): after each step of a run of exchanges, what is on
// the screen must equal a full repaint of the same state. A change that
// schedules too small a repaint, or none, leaves old pixels on the screen
// and fails here.
//
// With TORV_PAINT_DUMP=DIR the screen of every step is written to
// DIR/<test>_<step>.png as well, for comparing two builds pixel by pixel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <cstdlib>

#include "engine/link/exchange_state.h"
#include "engine/link/frame_codec.h"
#include "widgets/memo.h"
#include "widgets/string_grid.h"
#include "support/window_fixture.h"
#include "ui/form.h"

namespace {
std::vector<uint8_t> WithCrc(std::vector<uint8_t> b) {
  const uint16_t crc = Crc16(b.data(), static_cast<uint16_t>(b.size()));
  b.push_back(static_cast<uint8_t>(crc & 0xFF));
  b.push_back(static_cast<uint8_t>(crc >> 8));
  return b;
}

// A parameter reply: model, loop statuses (ШС1 low, ШС2 high), distances,
// logic and mode bytes; the resistances of the examples.
std::vector<uint8_t> Params(uint8_t model, uint8_t st1, uint8_t st2, uint16_t l1, uint16_t l2, uint8_t logic,
                            uint8_t mode) {
  return WithCrc({0xF7, 0x03, 0x18, 0x00, model, 0x00, 0xF7, 0x00, 0x04, st2, st1,
                  static_cast<uint8_t>(l1 >> 8), static_cast<uint8_t>(l1), static_cast<uint8_t>(l2 >> 8),
                  static_cast<uint8_t>(l2), 0x00, 0x00, 0x87, 0x16, 0x19, 0x3F, 0x2F, 0xDD, 0x24, 0x3E, logic,
                  mode});
}
}  // namespace

class Repaint : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    Form().show();
    Settle();
    const char* dir = std::getenv("TORV_PAINT_DUMP");
    if (dir && *dir) dumpDir_ = QString::fromLocal8Bit(dir);
    if (!dumpDir_.isEmpty()) QDir().mkpath(dumpDir_);
  }

  // Lets the log box sync and the window paint what was marked dirty.
  static void Settle() {
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::sendPostedEvents();
      QApplication::processEvents();
    }
  }

  // The window's pixels as last painted (its backing store) against a
  // full repaint of the same state.
  void ExpectScreenIsFullRepaint(const char* step) {
    SCOPED_TRACE(step);
    Settle();
    QWindow* w = Form().windowHandle();
    ASSERT_NE(w, nullptr);
    const QImage screen = w->screen()->grabWindow(Form().winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage full = Form().grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(screen.size(), full.size());
    if (!dumpDir_.isEmpty())
      screen.save(dumpDir_ + "/" + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                  "_" + QString::fromLatin1(step) + ".png");
    int differ = 0;
    QRect where;
    for (int y = 0; y < full.height(); ++y)
      for (int x = 0; x < full.width(); ++x)
        if (screen.pixel(x, y) != full.pixel(x, y)) {
          ++differ;
          where |= QRect(x, y, 1, 1);
        }
    EXPECT_EQ(differ, 0) << "pixels left unpainted within " << where.x() << "," << where.y() << " "
                         << where.width() << "x" << where.height();
    ++steps_;
  }

  // The log box's part of the screen as last painted, and of a full
  // repaint of its state now.
  QRect LogRect() {
    QWidget* vp = Form().TeMemo1->viewport();
    return QRect(vp->mapTo(&Form(), QPoint(0, 0)), vp->size());
  }
  QImage LogOnScreen() {
    const QRect r = LogRect();
    return Form().windowHandle()->screen()->grabWindow(Form().winId(), r.x(), r.y(), r.width(), r.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }
  QImage LogRepainted() { return Form().grab(LogRect()).toImage().convertToFormat(QImage::Format_RGB32); }

  // One parameter read answered by `reply`, completed by the settle. Every
  // other read is answered after 100 ms: its request is painted on its own
  // then. The others are answered 20 ms after the request, within the
  // log's hold: until the reply the log shows the last exchange whole
  // (unless clearing it moved its scroll bars, which paints it at once,
  // whole), and the request is painted with the reply.
  void Read(const std::vector<uint8_t>& reply) {
    const bool late = reads_++ % 2 == 0;
    const QImage before = LogOnScreen();
    const bool scrolled = Form().TeMemo1->verticalScrollBar()->maximum() > 0 ||
                          Form().TeMemo1->horizontalScrollBar()->maximum() > 0;
    Form().TeButton5Click();
    if (late) {
      Settle();  // the turn of the click ends
      Advance(100);
      ExpectScreenIsFullRepaint(Step("request").c_str());
    } else {
      SCOPED_TRACE(Step("request_held"));
      Settle();
      const QImage now = LogOnScreen();
      if (scrolled)
        EXPECT_TRUE(now == before || now == LogRepainted()) << "the log half painted";
      else
        EXPECT_EQ(now, before) << "the log painted before its hold ended";
      ++steps_;
    }
    Advance(20);
    Port().Inject(reply);
    Advance(10);
    ASSERT_FALSE(Form().Timer_Rx.Enabled());
  }

  std::string Step(const char* what) { return std::to_string(steps_) + "_" + what; }

  QString dumpDir_;
  int steps_ = 0;
  int reads_ = 0;
};

TEST_F(Repaint, ScreenEqualsFullRepaintThroughEveryGridAndLogState) {
  ExpectScreenIsFullRepaint("00_start");
  Read(Params(3, 4, 2, 0, 125, 1, 0));  // two-loop: normal, alarm at 0125, latching
  ExpectScreenIsFullRepaint(Step("two_loop").c_str());
  Read(Params(3, 4, 2, 0, 125, 1, 0));  // the same again: nothing in the grid changes
  ExpectScreenIsFullRepaint(Step("same_again").c_str());
  Read(Params(3, 1, 8, 0, 0, 2, 1));  // short circuit, open circuit, no latching
  ExpectScreenIsFullRepaint(Step("short_break").c_str());
  Read(Params(3, 2, 2, 9, 10000, 3, 2));  // two alarms, a wide distance, unknown mode
  ExpectScreenIsFullRepaint(Step("two_alarms").c_str());
  Read(Params(4, 2, 0, 12, 0, 2, 1));  // one-loop: rows 4 and 5 emptied, captions change
  ExpectScreenIsFullRepaint(Step("one_loop").c_str());
  Read(Params(4, 0x10, 0, 0, 0, 0, 0));  // unknown status
  ExpectScreenIsFullRepaint(Step("unknown_status").c_str());
  Read(Params(3, 4, 4, 0, 0, 0, 0));  // back to two loops
  ExpectScreenIsFullRepaint(Step("two_loop_again").c_str());
  // Rejected replies: only the log changes.
  Read(Params(5, 4, 4, 0, 0, 0, 0));
  ExpectScreenIsFullRepaint(Step("unknown_model").c_str());
  std::vector<uint8_t> bad = Params(3, 4, 4, 0, 0, 0, 0);
  bad.back() ^= 0xFF;
  Read(bad);
  ExpectScreenIsFullRepaint(Step("crc_error").c_str());
  // No reply: the timeout (the request painted on its own after 100 ms).
  Form().TeButton5Click();
  Settle();
  Advance(100);
  ExpectScreenIsFullRepaint(Step("request").c_str());
  Advance(300);
  ExpectScreenIsFullRepaint(Step("timeout").c_str());

  // The selected row moves: by code, by key, by click.
  TStringGrid& g = *Form().StatusGrid;
  g.SetRow(3);
  ExpectScreenIsFullRepaint(Step("row3").c_str());
  g.setFocus();
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(&g, &down);
  ExpectScreenIsFullRepaint(Step("row4_focused").c_str());
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
  QApplication::sendEvent(&g, &up);
  QApplication::sendEvent(&g, &up);
  ExpectScreenIsFullRepaint(Step("row2").c_str());
  // A cell set to a text it already holds, and one set to a new text.
  g.SetCell(1, 1, g.Cell(1, 1));
  ExpectScreenIsFullRepaint(Step("same_text").c_str());
  g.SetCell(1, 5, QString());
  ExpectScreenIsFullRepaint(Step("cell_emptied").c_str());
  Read(Params(3, 2, 4, 7, 0, 1, 1));
  ExpectScreenIsFullRepaint(Step("after_selection").c_str());
  EXPECT_GE(steps_, 25);
}

// The log box's own states: focused, selected by keyboard and mouse (the
// hex is copied from it), more lines than it can show, a line wider than
// it, scrolled by wheel and keys, unfocused with a selection left, larger
// text. Each is compared with a full repaint; with TORV_PAINT_DUMP the
// screens can be compared with another build's.
TEST_F(Repaint, LogBoxSelectionScrollingAndFocus) {
  Read(Params(3, 4, 2, 0, 125, 1, 0));
  TMemo& m = *Form().TeMemo1;
  QWidget* vp = m.viewport();
  QClipboard* clip = QApplication::clipboard();
  m.setFocus();
  ExpectScreenIsFullRepaint(Step("log_focused").c_str());
  QTest::keyClick(&m, Qt::Key_A, Qt::ControlModifier);
  ExpectScreenIsFullRepaint(Step("log_select_all").c_str());
  clip->clear();
  QTest::keyClick(&m, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clip->text(), m.Lines().join(QLatin1Char('\n')));
  // A drag from the first line's sixth character into the second line.
  QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, QPoint(47, 10));
  QMouseEvent move(QEvent::MouseMove, QPointF(90, 23), vp->mapToGlobal(QPointF(90, 23)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &move);
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(90, 23));
  ExpectScreenIsFullRepaint(Step("log_drag").c_str());
  clip->clear();
  QTest::keyClick(&m, Qt::Key_C, Qt::ControlModifier);
  const QString dragged = clip->text();
  EXPECT_TRUE(m.Lines().join(QLatin1Char('\n')).contains(dragged)) << dragged.toStdString();
  EXPECT_TRUE(dragged.contains(QLatin1Char('\n'))) << dragged.toStdString();
  // A double click selects the hex byte under it.
  QTest::mouseDClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(60, 23));
  ExpectScreenIsFullRepaint(Step("log_word").c_str());
  clip->clear();
  QTest::keyClick(&m, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clip->text().size(), 2) << clip->text().toStdString();
  // The selection stays, drawn in the inactive colours, when the focus goes.
  Form().StatusGrid->setFocus();
  ExpectScreenIsFullRepaint(Step("log_word_unfocused").c_str());
  m.setFocus();
  // More lines than the box shows, and one wider than it.
  for (int i = 0; i < 12; ++i) m.Add(QStringLiteral("     %1 0A 0B 0C").arg(i, 2, 10, QLatin1Char('0')));
  m.Add(QStringLiteral("   : a line wider than the box, so that it needs the horizontal bar: 00 11 22 33 44 55"));
  ExpectScreenIsFullRepaint(Step("log_overflow").c_str());
  EXPECT_GT(m.verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(m.verticalScrollBar()->value(), m.verticalScrollBar()->maximum());
  EXPECT_GT(m.horizontalScrollBar()->maximum(), 0);
  QTest::keyClick(&m, Qt::Key_End);
  ExpectScreenIsFullRepaint(Step("log_overflow_end").c_str());
  QWheelEvent wheel(QPointF(50, 30), vp->mapToGlobal(QPointF(50, 30)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(vp, &wheel);
  ExpectScreenIsFullRepaint(Step("log_wheel_up").c_str());
  QTest::keyClick(&m, Qt::Key_PageUp);
  ExpectScreenIsFullRepaint(Step("log_page_up").c_str());
  QTest::keyClick(&m, Qt::Key_Down);
  ExpectScreenIsFullRepaint(Step("log_key_down").c_str());
  QTest::keyClick(&m, Qt::Key_Right);
  QTest::keyClick(&m, Qt::Key_Right);
  ExpectScreenIsFullRepaint(Step("log_key_right").c_str());
  m.horizontalScrollBar()->setValue(m.horizontalScrollBar()->maximum());
  ExpectScreenIsFullRepaint(Step("log_right_end").c_str());
  QTest::keyClick(&m, Qt::Key_End);
  ExpectScreenIsFullRepaint(Step("log_end").c_str());
  QTest::keyClick(&m, Qt::Key_Home);
  ExpectScreenIsFullRepaint(Step("log_home").c_str());
  // Shift and a click extend from the anchor of a click.
  QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(30, 12));
  QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, QPoint(70, 40));
  ExpectScreenIsFullRepaint(Step("log_shift_click").c_str());
  // The next exchange clears the log: selection and scrolling go with it.
  Read(Params(3, 4, 2, 0, 125, 1, 0));
  ExpectScreenIsFullRepaint(Step("log_next_exchange").c_str());
  clip->clear();
  QTest::keyClick(&m, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clip->text(), QString());
  EXPECT_EQ(m.horizontalScrollBar()->maximum(), 0);
}
