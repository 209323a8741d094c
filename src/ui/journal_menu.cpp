// "Journal": the one menu the window has beyond its own two, after them.
// "Show" opens the journal window, "Save as…" writes what memory holds in
// the journal file's form, "Clear" lets it go.
#include <QFileDialog>
#include <QMenu>
#include <QSaveFile>

#include "engine/link/journal.h"
#include "engine/link/journal_text.h"
#include "os/journal_file.h"
#include "texts.h"
#include "ui/form.h"
#include "ui/journal_window.h"
#include "ui_text.h"
#include "widgets/menu_bar.h"
#include "widgets/message_box.h"

void TForm1::BuildJournalMenu() {
  JournalMenu = TeMenuBar1->addMenu(T(txt::MenuJournal));
  JournalShowItem = JournalMenu->addAction(T(txt::MenuJournalShow));
  JournalSaveAsItem = JournalMenu->addAction(T(txt::MenuJournalSaveAs));
  JournalClearItem = JournalMenu->addAction(T(txt::MenuJournalClear));
}

void TForm1::JournalShowClick() {
  if (!journalWindow_) journalWindow_ = new TJournalWindow(engine_.Journal, this);
  journalWindow_->show();
  journalWindow_->raise();
  journalWindow_->activateWindow();
}

void TForm1::JournalSaveAsClick() {
  const QString path = parts_.AskJournalFileName
                           ? parts_.AskJournalFileName(this)
                           : QFileDialog::getSaveFileName(this, T(txt::JournalSaveCaption),
                                                          T(txt::JournalSaveName), T(txt::JournalSaveFilter));
  if (path.isEmpty()) return;
  // Replacing the file the journal is being kept in would leave its lines
  // going to a file no longer there.
  const TJournalFile* kept = engine_.Journal.File();
  if (kept && kept->IsFile(path.toStdString())) {
    ShowErrorBox(this, T(txt::JournalSaveIsTheFile).arg(path));
    return;
  }
  // Written whole to a new file that then takes the name: a failure leaves
  // a file of that name as it was.
  QSaveFile out(path);
  bool ok = out.open(QIODevice::WriteOnly);
  const TJournalStore& store = engine_.Journal.Store();
  std::string chunk = JournalCsvHeader();
  auto flush = [&] {
    ok = ok && out.write(chunk.data(), static_cast<qint64>(chunk.size())) == static_cast<qint64>(chunk.size());
    chunk.clear();
  };
  for (size_t i = 0; ok && i < store.Count(); ++i) {
    chunk += JournalCsvLine(store.At(i));
    if (chunk.size() >= 1 << 16) flush();
  }
  flush();
  if (ok) ok = out.commit();
  if (!ok) ShowErrorBox(this, T(txt::JournalSaveFailed).arg(path, out.errorString()));
}

void TForm1::JournalClearClick() { engine_.Journal.Clear(); }
