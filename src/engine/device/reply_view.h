// The controls the reply decoders fill, handed over by the window when it
// is made: the decoders see these and nothing else of it. Window's thread.
#pragma once
#include <functional>

class QAction;
class QLabel;
class QProgressBar;
class QWidget;
class TMemo;
class TMenuBar;
class TRadioButton;
class TSpinEdit;
class TStatusBar;
class TStringGrid;

struct TReplyView {
  QWidget* Window = nullptr;  // parent of the question the baud echo asks
  TMemo* TeMemo1 = nullptr;
  // The parameter reply.
  TStringGrid* StatusGrid = nullptr;
  TRadioButton* B0_Button = nullptr;
  TRadioButton* B1_Button = nullptr;
  TRadioButton* C0_Button = nullptr;
  TRadioButton* C1_Button = nullptr;
  // The search hit and the address and baud echoes.
  QProgressBar* TeProgressBar1 = nullptr;
  QAction* CustomItem5 = nullptr;  // "Start" / "Stop"
  TSpinEdit* TeSpinEdit1 = nullptr;
  TMenuBar* TeMenuBar1 = nullptr;
  QLabel* TeLabel5 = nullptr;
  TStatusBar* StatusBar1 = nullptr;
  // The PC port follows a confirmed baud rate as the baud menu would.
  std::function<void(int baudIndex)> ApplyPcBaud;
};

// The window hands its controls over once they exist, and takes them back
// before they go.
void AttachReplyView(const TReplyView& view);
void DetachReplyView(const QWidget* window);
const TReplyView& ReplyView();
