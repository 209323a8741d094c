// What the engine shows, shown in the window: the one route from the engine
// to the window's controls (engine/front_end.h says when each comes).
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QColor>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "engine/device/parameters.h"
#include "engine/front_end.h"
#include "engine/device/status_texts.h"
#include "engine/link/baud_table.h"
#include "engine/link/traffic_log.h"
#include "texts.h"
#include "ui/form.h"
#include "ui_text.h"
#include "widgets/memo.h"
#include "widgets/menu_bar.h"
#include "widgets/message_box.h"
#include "widgets/radio_button.h"
#include "widgets/spin_edit.h"
#include "widgets/status_bar.h"
#include "widgets/string_grid.h"

namespace {
class TWindowFrontEnd : public TFrontEnd {
 public:
  explicit TWindowFrontEnd(TForm1& form) : form_(form) {}

  void LogCleared() override;
  void LogLineAdded(const QString& line) override;
  void LogLastLineDeleted() override;
  void LogColourSet(TLogColour colour) override;
  void ParametersDecoded(const TParameters& parameters) override;
  void DeviceAddressConfirmed(uint8_t address, uint8_t baudIndex) override;
  void DeviceBaudConfirmed(uint8_t address, uint8_t baudIndex) override;
  bool FollowWithPcPort(uint8_t baudIndex) override;
  void PcBaudChanged(int baudIndex) override;
  void PollingChanged(bool polling) override;
  void SearchStarted() override;
  void SearchProbing(uint8_t address) override;
  void SearchEnded(TSearchEnd how, uint8_t address, uint16_t deviceType) override;
  void ModuleBaudKept(uint8_t baudIndex) override;

 private:
  TForm1& form_;
};

QColor ColourOf(TLogColour c) {
  switch (c) {
    case TLogColour::Busy: return QColor(255, 0, 0);
    case TLogColour::Done: return QColor(0, 0, 255);
    case TLogColour::Start: break;
  }
  return QColor(0, 0, 128);
}

const char* RateText(int baudIndex) {
  return BaudTable[baudIndex >= 0 && baudIndex < BaudCount ? baudIndex : BaudDefaultIndex].Text;
}

void TWindowFrontEnd::LogCleared() { form_.TeMemo1->Clear(); }

void TWindowFrontEnd::LogLineAdded(const QString& line) { form_.TeMemo1->Add(line); }

void TWindowFrontEnd::LogLastLineDeleted() { form_.TeMemo1->Delete(form_.TeMemo1->Count() - 1); }

// A request turns the log to the busy colour before it clears it and writes
// itself: all that is painted with the reply's lines when they follow
// within 100 ms (a read at 4800 baud and above), one paint for the exchange
// instead of two, and on its own after 100 ms, which is still at once to
// the eye.
void TWindowFrontEnd::LogColourSet(TLogColour colour) {
  if (colour == TLogColour::Busy) form_.TeMemo1->PaintWithNext(100);
  form_.TeMemo1->SetTextColor(ColourOf(colour));
}

// The table's texts, then the output-logic radio buttons. Checking a button
// runs its click handler at once (refused: Busy is set); each checking may
// run one, so the order per logic value stays as it is: the loop whose
// "closed" button is to be checked first when ШС2 is closed, else ШС1's
// button first.
void TWindowFrontEnd::ParametersDecoded(const TParameters& p) {
  TForm1& f = form_;
  const TStatusTable table = StatusTable(p);
  for (int col = 0; col < 2; ++col)
    for (int row = 0; row < StatusRows; ++row) f.StatusGrid->SetCell(col, row, table.Cell[row][col]);

  TRadioButton* loop1 = p.Loop[0].OutputClosed ? f.B0_Button : f.B1_Button;
  if (p.LoopCount == 1) {
    loop1->SetChecked(true);
    f.C0_Button->SetChecked(false);
    f.C1_Button->SetChecked(false);
  } else if (p.Loop[1].OutputClosed) {
    f.C0_Button->SetChecked(true);
    loop1->SetChecked(true);
  } else {
    loop1->SetChecked(true);
    f.C1_Button->SetChecked(true);
  }
}

void TWindowFrontEnd::DeviceAddressConfirmed(uint8_t address, uint8_t baudIndex) {
  TForm1& f = form_;
  // Its change handler writes label and panel in its own form first.
  f.TeSpinEdit1->SetValue(address);
  const QString addr = ZeroPadNumber(address, 3);
  f.TeLabel5->setText(T(txt::LabelAddressPrefix) + addr);
  f.TeLabel5->adjustSize();
  f.StatusBar1->SetPanelText(2, T(txt::PanelDevicePrefix) + addr + ";");
  f.StatusBar1->SetPanelText(2, f.StatusBar1->PanelText(2) + T(txt::PanelBaudInfix) + RateText(baudIndex));
}

void TWindowFrontEnd::DeviceBaudConfirmed(uint8_t address, uint8_t baudIndex) {
  TStatusBar* bar = form_.StatusBar1;
  // This writer has always used the Cyrillic А and the bare address.
  bar->SetPanelText(2, T(txt::PanelDevicePrefixCyr) + QString::number(address) + ";");
  bar->SetPanelText(2, bar->PanelText(2) + T(txt::PanelBaudInfix) + RateText(baudIndex));
}

bool TWindowFrontEnd::FollowWithPcPort(uint8_t /*baudIndex*/) { return AskYesNo(&form_, T(txt::AskFollowBaud)); }

// One check mark, panel 1: the baud menu's own effects.
void TWindowFrontEnd::PcBaudChanged(int baudIndex) {
  for (int i = 0; i < BaudCount; ++i) form_.BaudItem(i)->setChecked(false);
  form_.BaudItem(baudIndex)->setChecked(true);
  form_.StatusBar1->SetPanelText(1, T(txt::PanelBaudPrefix) + RateText(baudIndex));
}

void TWindowFrontEnd::PollingChanged(bool polling) {
  form_.TeButton5->setText(T(polling ? txt::ButtonStop : txt::ButtonRequest));
  form_.TeCheckBox1->setEnabled(!polling);
}

void TWindowFrontEnd::SearchStarted() {
  TForm1& f = form_;
  f.TeProgressBar1->setValue(1);
  f.TeProgressBar1->show();
  f.CustomItem5->setText(T(txt::MenuStop));
  f.TeButton5->setText(T(txt::ButtonRequest));
}

void TWindowFrontEnd::SearchProbing(uint8_t address) { form_.TeProgressBar1->setValue(address); }

void TWindowFrontEnd::SearchEnded(TSearchEnd /*how*/, uint8_t address, uint16_t /*deviceType*/) {
  TForm1& f = form_;
  f.TeProgressBar1->hide();
  f.CustomItem5->setText(T(txt::MenuStart));
  // Runs TeSpinEdit1Change when the value differs.
  f.TeSpinEdit1->SetValue(address);
  f.TeMenuBar1->setFocus(Qt::OtherFocusReason);
}

// The rate box goes back to the module's rate (set from code: nothing is
// sent).
void TWindowFrontEnd::ModuleBaudKept(uint8_t baudIndex) {
  if (baudIndex < BaudCount) form_.TeSComboBox1->setCurrentIndex(baudIndex);
}

}  // namespace

std::unique_ptr<TFrontEnd> MakeWindowFrontEnd(TForm1& form) { return std::make_unique<TWindowFrontEnd>(form); }
