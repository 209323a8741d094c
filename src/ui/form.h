// The tool's one window, a front end of the exchange engine. Its members are
// the components under their window names (the port and the timers are the
// engine's, engine_ owns them); its methods are the event handlers, each a
// thin forwarder into the engine or the window's own work. What the engine
// shows goes through one route, window_front_end.cpp.
#pragma once
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/control/engine_parts.h"
#include "os/com_port.h"
#include "os/port_registry.h"
#include "os/timer.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPainter;
class QProgressBar;
class QPushButton;
class TMemo;
class TMenuBar;
class TRadioButton;
class TSpinEdit;
class TStatusBar;
class TStringGrid;
class TFrontEnd;
class TJournalFile;
class TJournalWindow;

// What the window is made with; each part left empty is the system's
// (tests give their own port, port list and preferred name).
struct TWindowParts {
  ComPortFactory MakeComPort;
  PortRegistryFactory MakePortRegistry;
  std::string PreferredPort;
  // The file the journal's lines go to (not owned: it outlives the window;
  // null: none), the clocks it reads, and who asks for the file that
  // Journal > Save as… writes (the system's file dialog when empty; an
  // empty answer: none chosen).
  TJournalFile* JournalFile = nullptr;
  TJournalClocks JournalClocks;
  std::function<QString(QWidget* parent)> AskJournalFileName;
};

class TForm1 : public QWidget {
  Q_OBJECT
  // First, so that the parts below can be made from them.
  TWindowParts parts_;
  std::unique_ptr<TFrontEnd> frontEnd_;  // outlives the engine's parts
  TEngineParts engine_;

 public:
  explicit TForm1(TWindowParts parts = {}, QWidget* parent = nullptr);
  ~TForm1() override;

  // Components
  TMenuBar* TeMenuBar1;
  QMenu* CustomItem1;  // "Connection"
  QMenu* PORT1;        // "Port"
  QMenu* CustomItem3;  // "BaudRate"
  QAction* BR_1200;
  QAction* BR_2400;
  QAction* BR_4800;
  QAction* BR_9600;
  QAction* BR_14400;
  QAction* BR_19200;
  QAction* BR_38400;
  QAction* BR_57600;
  QMenu* CustomItem4;     // "Search"
  QAction* CustomItem5;   // "Start" / "Stop"
  QMenu* CustomItem6;     // "Delay"
  QAction* CustomItem7;   // 100ms
  QAction* CustomItem8;   // 150ms
  QAction* CustomItem9;   // 200ms
  QAction* CustomItem10;  // 250ms
  QAction* CustomItem11;  // 300ms
  QAction* CustomItem12;  // 350ms
  // The journal of the bus, beside what the window has always had.
  QMenu* JournalMenu;        // "Journal"
  QAction* JournalShowItem;  // "Show"
  QAction* JournalSaveAsItem;
  QAction* JournalClearItem;

  QGroupBox* TeGroupBox1;
  QGroupBox* TeGroupBox2;
  QLabel* TeLabel4;
  QLabel* TeLabel5;
  QComboBox* TeSComboBox1;  // a TComboBox
  TSpinEdit* TeSpinEdit1;
  QPushButton* TeButton1;
  TSpinEdit* TeSpinEdit2;
  QGroupBox* TeGroupBox3;
  TRadioButton* A0_Button;
  TRadioButton* A1_Button;
  QLabel* TeLabel8;
  TSpinEdit* TeSpinEdit3;
  QPushButton* TeButton2;
  QGroupBox* TeGroupBox6;
  QLabel* TeLabel1;
  QLabel* TeLabel2;
  QLabel* TeLabel3;
  QLabel* TeLabel7;
  TRadioButton* B0_Button;
  TRadioButton* B1_Button;
  TRadioButton* C0_Button;
  TRadioButton* C1_Button;
  QGroupBox* TeGroupBox4;
  QCheckBox* TeCheckBox1;
  QPushButton* TeButton5;
  QPushButton* TeButton3;
  TStringGrid* StatusGrid;
  TMemo* TeMemo1;
  QProgressBar* TeProgressBar1;  // a TProgressBar
  TStatusBar* StatusBar1;

  // The engine's port and timers (engine_ owns them).
  TComPort* const ComPort1;
  TTimer& Timer_Rx;
  TTimer& Timer_Programm;
  TTimer& Timer_Wait;

  QAction* BaudItem(int index) const;   // BR_1200 .. BR_57600
  QAction* DelayItem(int index) const;  // CustomItem7 .. CustomItem12

  // Choosing a search delay: its item checked alone, the engine told.
  void ChooseDelay(int index);

  // The engine's journal; its window once Journal > Show has made it.
  TJournal& Journal() { return engine_.Journal; }
  TJournalWindow* JournalWindow() const { return journalWindow_; }

  // A reader of the port list, and the port preferred in it, as the
  // window's parts say.
  std::unique_ptr<TPortRegistry> MakePortRegistry() const;
  std::string PreferredPort() const;

  // Event handlers
  void FormCreate();
  void FormActivate();
  void TeMenuBar1MouseDown(Qt::MouseButton button);
  void My(QAction* sender);
  void BR_1200Click();
  void BR_2400Click();
  void BR_4800Click();
  void BR_9600Click();
  void BR_14400Click();
  void BR_19200Click();
  void BR_38400Click();
  void BR_57600Click();
  void CustomItem5Click();
  void CustomItem7Click();
  void CustomItem8Click();
  void CustomItem9Click();
  void CustomItem10Click();
  void CustomItem11Click();
  void CustomItem12Click();
  void TeSComboBox1Change();
  void TeButton1Click();
  void TeButton2Click();
  void TeButton3Click();
  void TeButton5Click();
  void B0_ButtonClick();
  void B1_ButtonClick();
  void C0_ButtonClick();
  void C1_ButtonClick();
  void TeSpinEdit1Change();
  void TeSpinEdit1KeyPress(char key);
  void StatusGridDrawCell(QPainter& canvas, int ACol, int ARow, QRect Rect, unsigned State);
  void Timer_RxTimer();
  void Timer_ProgrammTimer();
  void ComPort1RxChar(int count);  // the port's monitoring thread
  void ComPort1LineLost();         // posted from the monitoring thread
  void JournalShowClick();
  void JournalSaveAsClick();
  void JournalClearClick();

 protected:
  bool event(QEvent* ev) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void BuildControls();
  void BuildMenus();
  void BindEvents();
  void BuildJournalMenu();
  QButtonGroup* groupA_;
  QButtonGroup* groupB_;
  QButtonGroup* groupC_;
  std::vector<QWidget*> tabOrder_;
  bool activated_ = false;  // FormActivate has run
  TJournalWindow* journalWindow_ = nullptr;
};

// What the engine shows, shown in `form` (window_front_end.cpp).
std::unique_ptr<TFrontEnd> MakeWindowFrontEnd(TForm1& form);

// Set before FormCreate runs (the window's own code and tests reach it
// through it; the engine never does).
extern TForm1* Form1;

// Creates Form1 the way the program start does: the link layer's start-up
// step, the window, FormCreate. Does not show it.
TForm1* CreateMainWindow(TWindowParts parts = {});
// Destroys Form1 (tests).
void DestroyMainWindow();
