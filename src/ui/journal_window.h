// The journal window (Journal > Show): a window of its own beside the main
// window, not modal. The exchanges in memory as a table that follows the
// journal as exchanges come, a filter by verdict, the counters, and rows
// that copy as text (Ctrl+C or the table's menu).
#pragma once
#include <QWidget>

class QComboBox;
class QLabel;
class QTableView;
class TJournal;
class TJournalModel;

class TJournalWindow : public QWidget {
  Q_OBJECT
 public:
  // `parent`: the main window (it stays above it and goes with it).
  TJournalWindow(TJournal& journal, QWidget* parent);
  ~TJournalWindow() override;

  QTableView* Table;
  QComboBox* Filter;    // item 0 all, 1 all but ok, then one per verdict in TJournalVerdict's order
  QLabel* Counters;
  TJournalModel* Model;

  // The selected rows as text, one line each, to the clipboard.
  void CopySelection();
  // What the journal holds changed (the journal tells it).
  void Follow();

 private:
  void ShowCounters();
  void PlaceBeside(QWidget* main);
  TJournal& journal_;
};
