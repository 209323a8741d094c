// The window: its controls with their places, fonts and start contents.
#include "ui/form.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

#include "engine/control/engine_parts.h"
#include "engine/device/status_texts.h"
#include "engine/front_end.h"
#include "engine/link/baud_table.h"
#include "engine/link/exchange_state.h"
#include "engine/link/pc_port.h"
#include "engine/link/search_delays.h"
#include "engine/link/traffic_log.h"
#include "widgets/button.h"
#include "widgets/combo_box.h"
#include "widgets/memo.h"
#include "widgets/menu_bar.h"
#include "os/port_registry.h"
#include "widgets/progress_bar.h"
#include "widgets/radio_button.h"
#include "widgets/spin_edit.h"
#include "widgets/status_bar.h"
#include "widgets/string_grid.h"
#include "texts.h"
#include "ui_text.h"
#include "ui/fonts.h"
#include "ui/journal_window.h"
#include "ui/status_panels.h"
#include "ui/ui_procs.h"

// Builds the main window at fixed pixel positions and joins its controls to the engine that the
// form owns as a member. CreateMainWindow constructs the form, stores it in Form1 and only then
// runs FormCreate, because setting the baud marks goes back through Form1 (UncheckBaudItems in
// baud_menu.cpp). The constructor creates the menus and controls, binds their handlers and
// attaches the engine last. User actions then run the form's handlers, which pass values to the
// engine, while timers and the port call back through the same form. DestroyMainWindow ends the
// sequence by deleting Form1.
TForm1* Form1 = nullptr;

namespace {
// The label is sized once to its first text. Whoever changes the text later has to call adjustSize
// again, as FormCreate and TeSpinEdit1Change do for TeLabel5.
QLabel* MakeLabel(QWidget* parent, const char* text, int x, int y) {
  auto* l = new QLabel(T(text), parent);
  l->move(x, y);
  l->adjustSize();
  return l;
}

// x and y count from the parent's corner: TeGroupBox2 at (12, 8) inside TeGroupBox1 at (0, 24)
// lies at (12, 32) in the window. A null title gives a box without a heading.
QGroupBox* MakeGroup(QWidget* parent, const char* title, int x, int y, int w, int h) {
  auto* g = new QGroupBox(title ? T(title) : QString(), parent);
  g->setGeometry(x, y, w, h);
  g->setFocusPolicy(Qt::NoFocus);
  return g;
}

// Panel 2 as the form holds it and the start writes it: without the closing
// semicolon that the address entry's own form has.
QString StartPanel2(const QString& address, int baudIndex) {
  // baudIndex is used unchecked and must be a row of BaudTable. Address "247" with row 3 gives
  // "DEVICE : A = 247; Baud = 9600".
  return T(txt::PanelDevicePrefix) + address + ";" + T(txt::PanelBaudInfix) + BaudTable[baudIndex].Text;
}

// The menu items of the baud and delay tables (engine/link/baud_table.h,
// search_delays.h), row for row: the item and its handler.
struct TMenuRow {
  // Pointers to members, not to objects: the tables can be constant and exist before a window
  // does, and this->* picks the action of the form at hand. The action itself is set only once
  // BuildMenus has run.
  QAction* TForm1::*item;
  void (TForm1::*click)();
};
// The position is the rate's index: row 3 is BR_9600, and BR_9600Click passes 3 to ApplyPcBaud. A
// new rate needs its table row, menu row and handler at the same index.
const TMenuRow BaudMenu[] = {
    {&TForm1::BR_1200, &TForm1::BR_1200Click},   {&TForm1::BR_2400, &TForm1::BR_2400Click},
    {&TForm1::BR_4800, &TForm1::BR_4800Click},   {&TForm1::BR_9600, &TForm1::BR_9600Click},
    {&TForm1::BR_14400, &TForm1::BR_14400Click}, {&TForm1::BR_19200, &TForm1::BR_19200Click},
    {&TForm1::BR_38400, &TForm1::BR_38400Click}, {&TForm1::BR_57600, &TForm1::BR_57600Click},
};
// Catches a missing or surplus row, but not two rows in the wrong order.
static_assert(sizeof BaudMenu / sizeof BaudMenu[0] == BaudCount, "one baud menu item per rate");
// Row i must hold the item whose handler calls ChooseDelay(i): CustomItem7 is 0, CustomItem12 is
// 5.
const TMenuRow DelayMenu[] = {
    {&TForm1::CustomItem7, &TForm1::CustomItem7Click},   {&TForm1::CustomItem8, &TForm1::CustomItem8Click},
    {&TForm1::CustomItem9, &TForm1::CustomItem9Click},   {&TForm1::CustomItem10, &TForm1::CustomItem10Click},
    {&TForm1::CustomItem11, &TForm1::CustomItem11Click}, {&TForm1::CustomItem12, &TForm1::CustomItem12Click},
};
static_assert(sizeof DelayMenu / sizeof DelayMenu[0] == SearchDelayCount, "one delay menu item per delay");
}  // namespace

// Members are initialised in the order the class declares them, whatever the order here. parts_
// has to come before engine_, which reads it, and engine_ before ComPort1 and the timers, which
// refer into it. The front end is made while no control exists yet. Without a MakeComPort of the
// caller's the system's port is used.
TForm1::TForm1(TWindowParts parts, QWidget* parent)
    : QWidget(parent),
      parts_(std::move(parts)),
      frontEnd_(MakeWindowFrontEnd(*this)),
      engine_(parts_.MakeComPort ? parts_.MakeComPort() : CreateSystemComPort(), parts_.JournalClocks),
      ComPort1(engine_.ComPort1.get()),
      Timer_Rx(engine_.Timer_Rx),
      Timer_Programm(engine_.Timer_Programm),
      Timer_Wait(engine_.Timer_Wait) {
  setWindowTitle(T(txt::WindowCaption));
  setFont(WindowFont());
  // The height follows from the parts below: the status bar starts at 568 and is 21 high, which
  // ends at 589.
  setFixedSize(434, 589);
  // setWindowFlags replaces the whole set, so every wanted button is named; maximize is left out,
  // as the size is fixed.
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
  setPalette(pal);

  ComPort1->SetPort(PreferredPort());
  ComPort1->SetBaudRate(BaudTable[BaudDefaultIndex].Rate);
  engine_.Journal.SetFile(parts_.JournalFile);

  // The order matters. BindEvents dereferences what the first two create, and since no handler is
  // bound while BuildControls sets its start values, TeSpinEdit1Change cannot run before
  // StatusBar1 exists.
  BuildMenus();
  BuildControls();
  BindEvents();
  // The traffic log's start lines come from the engine.
  AttachEngineParts(engine_, *frontEnd_);
}

// engine_ then stops the timers, closes the port and takes the parts back,
// before the controls go.
TForm1::~TForm1() {
  // The journal window reads the journal, which goes with engine_.
  delete journalWindow_;
  // This runs before the members are destroyed, so Form1 is already null while engine_ shuts down.
  // A form that is not the current one leaves the pointer alone.
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::BuildMenus() {
  TeMenuBar1 = new TMenuBar(this);
  TeMenuBar1->setGeometry(3, 0, 115, 22);

  CustomItem1 = TeMenuBar1->addMenu(T(txt::MenuConnection));
  PORT1 = CustomItem1->addMenu(T(txt::MenuPort));
  CustomItem3 = CustomItem1->addMenu(T(txt::MenuBaudRate));
  for (int i = 0; i < BaudCount; ++i) {
    // A reference to the form's own member, so the assignment below fills BR_1200 for i = 0, and
    // so on.
    QAction*& item = this->*BaudMenu[i].item;
    item = CustomItem3->addAction(T(BaudTable[i].Text));
    // No action group keeps the marks exclusive: a click toggles just its own item, and the
    // handlers then set the marks of the whole menu.
    item->setCheckable(true);
  }
  CustomItem4 = TeMenuBar1->addMenu(T(txt::MenuSearch));
  CustomItem5 = CustomItem4->addAction(T(txt::MenuStart));
  CustomItem6 = CustomItem4->addMenu(T(txt::MenuDelay));
  for (int i = 0; i < SearchDelayCount; ++i) {
    QAction*& item = this->*DelayMenu[i].item;
    item = CustomItem6->addAction(T(txt::DelayItem).arg(SearchDelays[i]));
    item->setCheckable(true);
  }
  // Only the mark is set. setChecked does not emit triggered, the signal the handlers are bound
  // to, so no handler would run here even later.
  DelayItem(SearchDelayDefaultIndex)->setChecked(true);
  BuildJournalMenu();
  TeMenuBar1->adjustSize();
  // The bar widens when its menus need more than 115 pixels, but stays 22 high, since TeGroupBox1
  // begins at 24.
  TeMenuBar1->resize(std::max(115, TeMenuBar1->sizeHint().width()), 22);
}

void TForm1::BuildControls() {
  TeGroupBox1 = MakeGroup(this, nullptr, 0, 24, 433, 545);

  // Interface parameters
  TeGroupBox2 = MakeGroup(TeGroupBox1, txt::GroupInterface, 12, 8, 410, 81);
  TeLabel4 = MakeLabel(TeGroupBox2, txt::LabelSpeed, 26, 20);
  TeLabel5 = MakeLabel(TeGroupBox2, "", 213, 20);
  TeLabel5->setText(T(txt::LabelAddressPrefix) + "247");
  TeLabel5->adjustSize();
  TeSComboBox1 = new TComboBox(TeGroupBox2);
  TeSComboBox1->setGeometry(26, 40, 105, 22);
  TeSComboBox1->setFont(SansFont(15));
  // Filled in table order, because TeSComboBox1Change passes the list's current index on as the
  // rate.
  for (int i = 0; i < BaudCount; ++i) TeSComboBox1->addItem(T(BaudTable[i].Text));
  for (int i = 0; i < BaudCount; ++i)
    TeSComboBox1->setItemData(i, Qt::AlignCenter, Qt::TextAlignmentRole);
  TeSComboBox1->setCurrentIndex(BaudDefaultIndex);
  // 1 to 247 are the addresses Modbus gives to single devices; 0 is its broadcast address.
  TeSpinEdit1 = new TSpinEdit(0, 1, 247, 1, 10, 3, TeGroupBox2);
  TeSpinEdit1->setGeometry(152, 40, 65, 21);
  TeSpinEdit1->setFont(SansFont(11));
  TeSpinEdit1->SetValue(247);
  TeButton1 = new TButton(T(txt::ButtonArrow), TeGroupBox2);
  TeButton1->setGeometry(236, 38, 65, 25);
  TeSpinEdit2 = new TSpinEdit(0, 1, 247, 1, 10, 3, TeGroupBox2);
  TeSpinEdit2->setGeometry(320, 40, 65, 21);
  TeSpinEdit2->setFont(SansFont(11));
  TeSpinEdit2->SetValue(247);

  // Resistance per metre
  TeGroupBox3 = MakeGroup(TeGroupBox1, txt::GroupResistance, 12, 90, 410, 68);
  groupA_ = new QButtonGroup(this);
  A0_Button = new TRadioButton(T(txt::RadioLoop1), groupA_, TeGroupBox3);
  A0_Button->setGeometry(26, 18, 73, 19);
  A1_Button = new TRadioButton(T(txt::RadioLoop2), groupA_, TeGroupBox3);
  A1_Button->setGeometry(26, 36, 73, 19);
  // TeButton2Click looks at A0_Button alone: checked means loop index 0, otherwise 1, so one of
  // the pair should be marked from the start.
  A0_Button->SetChecked(true);
  TeLabel8 = MakeLabel(TeGroupBox3, txt::LabelOhmPerMetre, 162, 16);
  TeSpinEdit3 = new TSpinEdit(3, 0.161, 0.999, 0.001, 0.01, 5, TeGroupBox3);
  TeSpinEdit3->setGeometry(152, 33, 65, 21);
  TeSpinEdit3->setFont(SansFont(11));
  TeSpinEdit3->SetValue(0.598);
  TeButton2 = new TButton(T(txt::ButtonWrite), TeGroupBox3);
  TeButton2->setGeometry(280, 24, 105, 30);

  // Output logic
  TeGroupBox6 = MakeGroup(TeGroupBox1, txt::GroupLogic, 12, 159, 410, 68);
  TeLabel1 = MakeLabel(TeGroupBox6, txt::LabelLoop1, 152, 14);
  TeLabel2 = MakeLabel(TeGroupBox6, txt::LabelLoop2, 195, 14);
  TeLabel3 = MakeLabel(TeGroupBox6, txt::LabelClosed, 26, 29);
  TeLabel7 = MakeLabel(TeGroupBox6, txt::LabelOpen, 26, 45);
  // Two groups inside one box keep the columns independent: B is loop 1, C is loop 2, and in each
  // 0 is the closed row and 1 the open row. With a single group, marking one loop would clear the
  // other.
  groupB_ = new QButtonGroup(this);
  groupC_ = new QButtonGroup(this);
  B0_Button = new TRadioButton(QString(), groupB_, TeGroupBox6);
  B0_Button->setGeometry(156, 28, 15, 16);
  B1_Button = new TRadioButton(QString(), groupB_, TeGroupBox6);
  B1_Button->setGeometry(156, 44, 15, 16);
  C0_Button = new TRadioButton(QString(), groupC_, TeGroupBox6);
  C0_Button->setGeometry(199, 28, 15, 16);
  C1_Button = new TRadioButton(QString(), groupC_, TeGroupBox6);
  C1_Button->setGeometry(199, 44, 15, 16);

  // Status
  TeGroupBox4 = MakeGroup(TeGroupBox1, txt::GroupStatus, 12, 228, 410, 81);
  TeCheckBox1 = new QCheckBox(T(txt::CheckCyclic), TeGroupBox4);
  TeCheckBox1->setGeometry(26, 16, 74, 20);
  TeButton5 = new TButton(T(txt::ButtonRequestInitial), TeGroupBox4);
  TeButton5->setGeometry(26, 38, 234, 30);
  TeButton5->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  TeButton3 = new TButton(T(txt::ButtonAlarmReset), TeGroupBox4);
  TeButton3->setGeometry(280, 38, 105, 30);

  StatusGrid = new TStringGrid(2, 6, TeGroupBox1);
  StatusGrid->setGeometry(15, 314, 404, 118);
  StatusGrid->SetDefaultRowHeight(18);

  TeMemo1 = new TMemo(TeGroupBox1);
  TeMemo1->setGeometry(15, 438, 404, 97);
  TeMemo1->setFont(MonoFont(11));

  // The bar covers the lower part of the log (512 to 528 within 438 to 535). It is created after
  // TeMemo1 and so stacks above it, and stays hidden until it is shown.
  TeProgressBar1 = new TProgressBar(TeGroupBox1);
  TeProgressBar1->setGeometry(41, 512, 352, 16);
  TeProgressBar1->setRange(1, 247);
  TeProgressBar1->setValue(0);
  TeProgressBar1->setTextVisible(false);
  TeProgressBar1->setOrientation(Qt::Horizontal);
  TeProgressBar1->setFocusPolicy(Qt::NoFocus);
  TeProgressBar1->hide();

  StatusBar1 = new TStatusBar(StatusPanels(), this);
  StatusBar1->setGeometry(0, 568, 434, 21);
  StatusBar1->SetPanelText(1, T(txt::PanelBaudPrefix) + BaudTable[BaudDefaultIndex].Text);
  StatusBar1->SetPanelText(2, StartPanel2(QStringLiteral("247"), BaudDefaultIndex));

  // Keyboard order inside TeGroupBox1 (focusNextPrevChild walks it).
  tabOrder_ = {TeMemo1,   TeSComboBox1, TeSpinEdit1->Editor(), TeSpinEdit2->Editor(), TeButton1,
               A0_Button, A1_Button,    TeButton2,             TeSpinEdit3->Editor(), StatusGrid,
               TeCheckBox1, TeButton5,  TeButton3,             B0_Button,             B1_Button,
               C0_Button, C1_Button};
  // Links neighbours, 16 links for the 17 controls. Writing i + 1 < size keeps the unsigned
  // arithmetic from wrapping should the list be empty.
  for (size_t i = 0; i + 1 < tabOrder_.size(); ++i) setTabOrder(tabOrder_[i], tabOrder_[i + 1]);
  // Comes last, as NameControls dereferences the controls made above.
  NameControls(*this);
}

// Tab and Shift+Tab go round tabOrder_, leaving out what is disabled or
// hidden; from outside it (the menu bar) they go to its first or last
// control. Every radio button is a stop of its own (an exclusive group would
// otherwise be a single stop, at its checked button), and the spin edits are
// reached through their text fields, so each round is the whole order.
bool TForm1::focusNextPrevChild(bool next) {
  const int n = static_cast<int>(tabOrder_.size());
  const QWidget* current = QApplication::focusWidget();
  // Stays -1 when the focus is outside the list, on the menu bar for instance.
  int at = -1;
  for (int i = 0; i < n; ++i)
    if (tabOrder_[static_cast<size_t>(i)] == current) at = i;
  for (int step = 1; step <= n; ++step) {
    // With 17 controls, Tab from 16 gives (16 + 1) % 17 = 0, and Shift+Tab from 0 gives (0 + 17 -
    // 1) % 17 = 16; adding n keeps the sum from going negative. From outside, the first step tries
    // 0 or 16.
    const int i = at < 0 ? (next ? step - 1 : n - step) : (at + (next ? step : n - step)) % n;
    QWidget* w = tabOrder_[static_cast<size_t>(i)];
    if (w == current || !w->isVisibleTo(this) || !w->isEnabled() || w->focusPolicy() == Qt::NoFocus) continue;
    // The reason is passed on because widgets react to it: a Qt line edit selects its text when
    // Tab brings the focus.
    w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
  }
  // Reached when no other control in the list can take the focus; Qt's own order then decides.
  return QWidget::focusNextPrevChild(next);
}

void TForm1::BindEvents() {
  TeMenuBar1->SetOnMouseDown([this](Qt::MouseButton b) { TeMenuBar1MouseDown(b); });
  // triggered comes from the user's choice and not from setChecked, so handlers can reset the
  // marks without calling themselves again.
  for (const TMenuRow& row : BaudMenu) connect(this->*row.item, &QAction::triggered, this, row.click);
  connect(CustomItem5, &QAction::triggered, this, &TForm1::CustomItem5Click);
  connect(JournalShowItem, &QAction::triggered, this, &TForm1::JournalShowClick);
  connect(JournalSaveAsItem, &QAction::triggered, this, &TForm1::JournalSaveAsClick);
  connect(JournalClearItem, &QAction::triggered, this, &TForm1::JournalClearClick);
  for (const TMenuRow& row : DelayMenu) connect(this->*row.item, &QAction::triggered, this, row.click);

  // A rate chosen in the list that differs from the one shown.
  static_cast<TComboBox*>(TeSComboBox1)->SetOnChange([this] { TeSComboBox1Change(); });
  connect(TeButton1, &QPushButton::clicked, this, &TForm1::TeButton1Click);
  connect(TeButton2, &QPushButton::clicked, this, &TForm1::TeButton2Click);
  connect(TeButton3, &QPushButton::clicked, this, &TForm1::TeButton3Click);
  connect(TeButton5, &QPushButton::clicked, this, &TForm1::TeButton5Click);
  B0_Button->SetOnClick([this] { B0_ButtonClick(); });
  B1_Button->SetOnClick([this] { B1_ButtonClick(); });
  C0_Button->SetOnClick([this] { C0_ButtonClick(); });
  C1_Button->SetOnClick([this] { C1_ButtonClick(); });
  // Bound after the field got its 247, so FormCreate setting 247 again is no change and does not
  // run the handler.
  TeSpinEdit1->SetOnChange([this] { TeSpinEdit1Change(); });
  TeSpinEdit1->SetOnKeyPress([this](char k) { TeSpinEdit1KeyPress(k); });
  StatusGrid->SetOnDrawCell([this](QPainter& c, int col, int row, QRect r, unsigned st) {
    StatusGridDrawCell(c, col, row, r, st);
  });
  Timer_Rx.SetOnTimer([this] { Timer_RxTimer(); });
  Timer_Programm.SetOnTimer([this] { Timer_ProgrammTimer(); });
  // The handler ignores the count and only hands engine_ on. It should go on touching no control,
  // as Qt widgets belong to the window's thread.
  ComPort1->SetOnRxChar([this](int n) { ComPort1RxChar(n); });
  ComPort1->SetOnLineLost(PostPortLineLost);
}

// Null outside 0..BaudCount-1. UncheckBaudItems uses the result without a test, so its loop has to
// stay within that range.
QAction* TForm1::BaudItem(int index) const {
  return (index >= 0 && index < BaudCount) ? this->*BaudMenu[index].item : nullptr;
}

QAction* TForm1::DelayItem(int index) const {
  return (index >= 0 && index < SearchDelayCount) ? this->*DelayMenu[index].item : nullptr;
}

void TForm1::FormCreate() {
  // ExchangeState is shared with the engine and outlives the form, so it is set anew for each
  // window.
  ExchangeState.RxCount = 0;
  ExchangeState.DevAddr = 247;
  ExchangeState.BaudIndex = BaudDefaultIndex;
  const QString addr = ZeroPadNumber(ExchangeState.DevAddr, 3);
  // Label and panel 2 are written directly, because setting the unchanged address does not run
  // TeSpinEdit1Change.
  TeLabel5->setText(T(txt::LabelAddressPrefix) + addr);
  TeLabel5->adjustSize();
  TeSpinEdit1->SetValue(ExchangeState.DevAddr);
  TeSpinEdit2->SetValue(ExchangeState.DevAddr);
  // StartCaptions has six entries and the grid six rows; StatusRows must not exceed that.
  for (int r = 0; r < StatusRows; ++r) StatusGrid->SetCell(0, r, T(txt::StartCaptions[r]));
  StatusGrid->SetColWidth(0, 150);
  // Column 1 takes what column 0 leaves, so column 0 is set first: 404 - 150 - 6 = 248.
  StatusGrid->SetColWidth(1, StatusGrid->width() - StatusGrid->ColWidth(0) - 6);
  // The check mark, panel 1 and the port's rate; none is checked before.
  const int bi = ExchangeState.BaudIndex;
  SetPcBaud(bi);
  StatusBar1->SetPanelText(2, StartPanel2(addr, bi));
  RebuildPortList();
}

// The menu bar is not in tabOrder_, so the first Tab from here goes to the first control there,
// TeMemo1.
void TForm1::FormActivate() { TeMenuBar1->setFocus(Qt::OtherFocusReason); }

// FormActivate runs once, when the window first becomes the active window
// after it is shown; coming back from another program or from a message
// box then finds the focus where the user left it.
bool TForm1::event(QEvent* ev) {
  if (ev->type() == QEvent::WindowActivate && !activated_) {
    // Set before FormActivate moves the focus, so an activation arriving meanwhile does not run it
    // again.
    activated_ = true;
    // Qt handles the activation first, and the focus is moved afterwards.
    const bool r = QWidget::event(ev);
    FormActivate();
    return r;
  }
  return QWidget::event(ev);
}

TForm1* CreateMainWindow(TWindowParts parts) {
  LinkStartup();
  auto* form = new TForm1(std::move(parts));
  Form1 = form;
  form->FormCreate();
  return form;
}

void DestroyMainWindow() {
  // Deleting null does nothing, so a call without a window has no effect.
  delete Form1;
  Form1 = nullptr;
}
