// What the user sees right after start, before touching anything.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

#include "engine/link/exchange_state.h"
#include "widgets/memo.h"
#include "widgets/menu_bar.h"
#include "widgets/radio_button.h"
#include "widgets/spin_edit.h"
#include "widgets/status_bar.h"
#include "widgets/string_grid.h"
#include "support/window_fixture.h"
#include "ui/form.h"

// Reads the window and the exchange state as the fixture leaves them, with no request sent and no
// reply injected. One set of defaults, address 247 at 9600 baud, is held in several places at
// once: the exchange state, the port, the entry fields, the menu ticks and the status bar. The
// tests pin each copy separately, so changing a default means changing its expectation in every
// test that repeats it.
class StartState : public WindowFixture {};

TEST_F(StartState, ExchangeStateAfterCreation) {
  EXPECT_EQ(ExchangeState.DevAddr, 247);
  // A zero-based index: 3 is the fourth rate, 9600. It has to agree with the port's own rate
  // checked below.
  EXPECT_EQ(ExchangeState.BaudIndex, 3);
  EXPECT_EQ(ExchangeState.RxCount, 0);
  EXPECT_EQ(ExchangeState.Mode, ModeIdle);
  EXPECT_EQ(ExchangeState.SearchDelay, 150);
  EXPECT_EQ(ExchangeState.PendingOp, OpNone);
  EXPECT_EQ(Port().BaudRate(), 9600);
  EXPECT_FALSE(Port().Connected());  // setting name and rate opens nothing
}

TEST_F(StartState, ControlsAndTexts) {
  TForm1& f = Form();
  EXPECT_EQ(f.windowTitle(), QString::fromUtf8("ТОРВ-И (MODBUS-RTU)   V1.05_2014"));
  EXPECT_EQ(f.size(), QSize(434, 589));
  EXPECT_EQ(f.TeLabel5->text(), QString::fromUtf8("АДРЕС ПРИБОРА - 247"));
  EXPECT_EQ(f.TeSpinEdit1->IntValue(), 247);
  EXPECT_EQ(f.TeSpinEdit2->IntValue(), 247);
  // 0.598 has no exact binary form, so the value is compared within a tolerance.
  EXPECT_NEAR(f.TeSpinEdit3->Value(), 0.598, 1e-9);
  EXPECT_EQ(f.TeSComboBox1->currentText(), "9600");
  EXPECT_EQ(f.TeSComboBox1->count(), 8);
  EXPECT_TRUE(f.A0_Button->Checked());
  EXPECT_FALSE(f.A1_Button->Checked());
  // Unlike the A pair, the B and C pairs start with neither button chosen.
  for (TRadioButton* b : {f.B0_Button, f.B1_Button, f.C0_Button, f.C1_Button}) EXPECT_FALSE(b->Checked());
  EXPECT_FALSE(f.TeCheckBox1->isChecked());
  EXPECT_TRUE(f.TeCheckBox1->isEnabled());
  EXPECT_EQ(f.TeButton5->text(), QString::fromUtf8("&ЗАПРОС ПАРАМЕТРОВ"));
  EXPECT_EQ(f.TeGroupBox6->title(),
            QString::fromUtf8("  ЛОГИКА РАБОТЫ ВЫХОДОВ \"ПЦН-НОРМА\" В РЕЖИМЕ <ТРЕВОГА>  "));
  // The window is not shown here, so isVisible() would be false for every child; isHidden() tells
  // whether the bar itself is hidden.
  EXPECT_TRUE(f.TeProgressBar1->isHidden());
  EXPECT_EQ(f.TeProgressBar1->minimum(), 1);
  EXPECT_EQ(f.TeProgressBar1->maximum(), 247);
}

TEST_F(StartState, MenusChecked) {
  TForm1& f = Form();
  // Exactly one item may be ticked: the comparison with i == 3 also fails if any other rate is
  // checked.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f.BaudItem(i)->isChecked(), i == 3) << i;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(f.DelayItem(i)->isChecked(), i == 1) << i;
  EXPECT_EQ(f.CustomItem5->text(), "Start");
  EXPECT_EQ(f.CustomItem1->title(), "Connection");
  EXPECT_EQ(f.CustomItem4->title(), "Search");
}

TEST_F(StartState, StatusBarPanels) {
  TForm1& f = Form();
  // Stops the test here if the count is wrong, since the reads below index panels 0 to 2.
  ASSERT_EQ(f.StatusBar1->PanelCount(), 3);
  EXPECT_EQ(f.StatusBar1->PanelText(0), "COM1");  // the supplied list names COM1 only
  EXPECT_EQ(f.StatusBar1->PanelText(1), "BaudRate = 9600");
  EXPECT_EQ(f.StatusBar1->PanelText(2), "DEVICE : A = 247; Baud = 9600");
}

TEST_F(StartState, GridCaptionsAndWidths) {
  TForm1& f = Form();
  const char* caps[6] = {"  ТИП", "  РЕЖИМ РАБОТЫ", "  ШС1 : СТАТУС", "  ШС2 : СТАТУС", "  ШС1 : ПОГОННОЕ R",
                         "  ШС2 : ПОГОННОЕ R"};
  for (int r = 0; r < 6; ++r) {
    EXPECT_EQ(f.StatusGrid->Cell(0, r), QString::fromUtf8(caps[r])) << r;
    // The value column stays empty until a reply fills it.
    EXPECT_TRUE(f.StatusGrid->Cell(1, r).isEmpty()) << r;
  }
  EXPECT_EQ(f.StatusGrid->ColWidth(0), 150);
  EXPECT_EQ(f.StatusGrid->ColWidth(1), 248);
  EXPECT_EQ(f.StatusGrid->DefaultRowHeight(), 18);
}

TEST_F(StartState, LogLinesInNavy) {
  EXPECT_EQ(Log(), QStringList({"TX :", "RX :"}));
  EXPECT_EQ(Form().TeMemo1->TextColor(), QColor(0, 0, 128));
  EXPECT_TRUE(Form().TeMemo1->isReadOnly());
}

TEST_F(StartState, FocusOnMenuBarWhenShown) {
  Form().show();
  Form().activateWindow();
  // focusWidget() is null while the application has no active window, so the form is made active
  // explicitly and the events are then processed.
  QApplication::setActiveWindow(&Form());
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), Form().TeMenuBar1);
}

TEST_F(StartState, NothingClippedAtStart) {
  TForm1& f = Form();
  // Every label and button text fits inside its control and its parent.
  for (QLabel* l : f.findChildren<QLabel*>()) {
    // A label without text or parent has nothing to measure; the status bar's own labels are left
    // out.
    if (l->text().isEmpty() || !l->parentWidget() || l->parentWidget() == f.StatusBar1) continue;
    const QRect inParent = l->geometry();
    // Both sides are in the parent's coordinates: a label at x = 10 with 100 px of text needs a
    // parent at least 110 px wide.
    EXPECT_LE(inParent.left() + l->fontMetrics().horizontalAdvance(l->text()), l->parentWidget()->width())
        << l->text().toStdString();
  }
  for (QPushButton* b : f.findChildren<QPushButton*>()) {
    // The '&' marks the shortcut letter and takes no width of its own. text() returns a copy, so
    // the button keeps its marker; an icon counts as 20 px.
    const int textW = b->fontMetrics().horizontalAdvance(b->text().remove('&')) + (b->icon().isNull() ? 0 : 20);
    EXPECT_LT(textW, b->width()) << b->text().toStdString();
  }
  // Leaves a 10 px margin for the frame: a box 200 px wide needs a title under 190 px.
  for (QGroupBox* g : f.findChildren<QGroupBox*>())
    EXPECT_LT(g->fontMetrics().horizontalAdvance(g->title()), g->width() - 10) << g->title().toStdString();
}
