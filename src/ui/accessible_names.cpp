// What a screen reader calls the window's controls (ui_procs.h).
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "texts.h"
#include "ui/form.h"
#include "ui/ui_procs.h"
#include "ui_text.h"
#include "widgets/memo.h"
#include "widgets/radio_button.h"
#include "widgets/spin_edit.h"
#include "widgets/string_grid.h"

namespace {
// The field and its text editor, which is what takes the focus.
void Name(TSpinEdit* s, const char* name) {
  s->setAccessibleName(T(name));
  s->Editor()->setAccessibleName(T(name));
}
}  // namespace

void NameControls(TForm1& f) {
  // Loop (the column) and state (the row).
  f.B0_Button->setAccessibleName(T(txt::NameLoop1Closed));
  f.B1_Button->setAccessibleName(T(txt::NameLoop1Open));
  f.C0_Button->setAccessibleName(T(txt::NameLoop2Closed));
  f.C1_Button->setAccessibleName(T(txt::NameLoop2Open));
  Name(f.TeSpinEdit1, txt::NameAddress);
  Name(f.TeSpinEdit2, txt::NameNewAddress);
  Name(f.TeSpinEdit3, txt::NameResistance);
  // Screen readers on Linux name a drop-down list after its label.
  f.TeSComboBox1->setAccessibleName(T(txt::NameModuleRate));
  f.TeLabel4->setBuddy(f.TeSComboBox1);
  f.StatusGrid->setAccessibleName(T(txt::NameStatusGrid));
  f.TeMemo1->setAccessibleName(T(txt::NameLog));
}
