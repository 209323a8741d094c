// The status bar's panels show their texts whole, in the font the window
// actually draws with (on Windows too): panel 1 at every rate of the PC
// port, panel 2 in each form its text takes, panel 0 for port names of the
// usual lengths; a longer name is cut in its middle, whole in the tooltip.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QLabel>
#include <QTest>

#include "engine/link/baud_table.h"
#include "engine/link/exchange_state.h"
#include "support/window_fixture.h"
#include "texts.h"
#include "ui/form.h"
#include "widgets/status_bar.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

class StatusPanels : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    Form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
  }
  TStatusBar* Bar() { return Form().StatusBar1; }
  QLabel* Panel(int i) { return Bar()->Panel(i); }
  // The ink of the text the panel shows lies inside its frame.
  void ExpectInkInside(int i) {
    const QLabel* l = Panel(i);
    const QString shown = l->text();
    const QFontMetricsF fm(l->font());
    const QRectF ink = fm.tightBoundingRect(shown);
    const QRect inner = l->contentsRect();
    const bool centred = l->alignment() & Qt::AlignHCenter;
    const double x0 =
        centred ? inner.left() + (inner.width() - fm.horizontalAdvance(shown)) / 2 : inner.left() + l->indent();
    EXPECT_GE(x0 + ink.left(), double(inner.left())) << shown.toStdString();
    EXPECT_LE(x0 + ink.right(), double(inner.right() + 1)) << shown.toStdString();
  }
  void ExpectWhole(int i, const QString& text) {
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(Bar()->PanelText(i), text);
    EXPECT_EQ(Panel(i)->text(), text) << "cut in a panel " << Panel(i)->width() << " wide";
    EXPECT_TRUE(Panel(i)->toolTip().isEmpty());
    ExpectInkInside(i);
  }
};

// Chosen from the menu, every rate reads whole; the panel keeps one width,
// that of the widest rate's text, and no less than the 100 pixels laid out.
TEST_F(StatusPanels, PcRateShowsWholeAtEveryRate) {
  const int width = Panel(1)->width();
  EXPECT_GE(width, 100);
  int widest = 0;
  for (int i = 0; i < BaudCount; ++i) widest = std::max(widest, Bar()->WidthFor(1, U(txt::PanelBaudPrefix) + BaudTable[i].Text));
  EXPECT_EQ(width, std::max(100, widest));
  for (int i = 0; i < BaudCount; ++i) {
    Form().BaudItem(i)->trigger();
    ExpectWhole(1, U(txt::PanelBaudPrefix) + BaudTable[i].Text);
    EXPECT_EQ(Panel(1)->width(), width);
  }
}

// Panel 2 at every module rate: as start-up writes it, as the address
// entry writes it (closing ';'), and as a confirmed rate change writes it
// (Cyrillic А), at the longest address.
TEST_F(StatusPanels, DeviceTextShowsWholeInEachOfItsForms) {
  TForm1& f = Form();
  for (int i = 0; i < BaudCount; ++i) {
    ExchangeState.BaudIndex = static_cast<uint8_t>(i);
    f.TeSpinEdit1Change();
    ExpectWhole(2, U("DEVICE : A = 247; Baud = ") + BaudTable[i].Text + ";");
    f.StatusBar1->SetPanelText(2, U("DEVICE : A = 247; Baud = ") + BaudTable[i].Text);
    ExpectWhole(2, U("DEVICE : A = 247; Baud = ") + BaudTable[i].Text);
    f.StatusBar1->SetPanelText(2, U("DEVICE : А = 247; Baud = ") + BaudTable[i].Text);
    ExpectWhole(2, U("DEVICE : А = 247; Baud = ") + BaudTable[i].Text);
  }
}

// Panel 0 is 50 wide for a short name and grows for a longer one, as far
// as panel 2's longest text allows; beyond that the name is cut in the
// middle (its start and end stay), whole in the tooltip, and panel 2 still
// shows its longest text whole.
TEST_F(StatusPanels, PortNameGrowsItsPanelUpToPanelTwosNeedThenIsCutInTheMiddle) {
  TStatusBar* bar = Bar();
  bar->SetPanelText(0, "COM1");
  ExpectWhole(0, "COM1");
  EXPECT_EQ(Panel(0)->width(), 50);
  for (const char* name : {"ttyS0", "ttyUSB0", "ttyACM12", "torvsim", "torvshot4411", "COM256"}) {
    bar->SetPanelText(0, name);
    ExpectWhole(0, name);
    EXPECT_GE(Panel(0)->width(), 50);
  }
  const QString longName = "torvsim-bench-left-bay3";
  bar->SetPanelText(0, longName);
  const QString shown = Panel(0)->text();
  EXPECT_NE(shown, longName);
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(shown.startsWith("torv")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("bay3")) << shown.toStdString();
  EXPECT_EQ(Panel(0)->toolTip(), longName);
  EXPECT_EQ(bar->PanelText(0), longName);
  ExpectInkInside(0);
  for (int i = 0; i < BaudCount; ++i) {
    bar->SetPanelText(2, U("DEVICE : A = 247; Baud = ") + BaudTable[i].Text + ";");
    ExpectWhole(2, U("DEVICE : A = 247; Baud = ") + BaudTable[i].Text + ";");
  }
  // Back to a short name: the panel shrinks back.
  bar->SetPanelText(0, "COM1");
  ExpectWhole(0, "COM1");
  EXPECT_EQ(Panel(0)->width(), 50);
}

// A text no panel width can hold (a panel narrower than its text) is cut
// at its end, whole in the tooltip.
TEST_F(StatusPanels, TextLongerThanTheLastPanelIsCutAtItsEnd) {
  const QString text = "DEVICE : A = 247; Baud = 9600 and a great deal more text than the panel holds";
  Bar()->SetPanelText(2, text);
  const QString shown = Panel(2)->text();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(text.startsWith(shown.chopped(1)));
  EXPECT_EQ(Panel(2)->toolTip(), text);
  ExpectInkInside(2);
  Bar()->SetPanelText(2, "DEVICE : A = 247; Baud = 9600");
  ExpectWhole(2, "DEVICE : A = 247; Baud = 9600");
}
}  // namespace
