// The journal's exchanges as a table for the journal window: one row per
// exchange held in memory (or per exchange of one verdict), made from the
// journal's store when a row is shown, so that 100,000 of them cost the
// view nothing until it paints them.
#pragma once
#include <QAbstractTableModel>
#include <cstdint>
#include <vector>

#include "engine/link/journal.h"

class TJournalModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { Seq, Time, Tx, Rx, Verdict, Duration, ColumnCount };
  // Every exchange, those with a verdict other than ok, or those of one
  // verdict (FilterOf).
  static constexpr int ShowAll = -1;
  static constexpr int ShowFailures = -2;

  TJournalModel(const TJournal& journal, QObject* parent);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void SetFilter(int filter);
  int Filter() const { return filter_; }
  // The journal has changed: rows of exchanges dropped from memory go, rows
  // of new ones come at the end (a clear empties the table).
  void Follow();
  // The exchange on `row`, and its row as copied text: its number, the
  // columns, its note, a tab between them.
  TJournalRecord RecordAt(int row) const;
  QString RowText(int row) const;

 private:
  bool Shows(TJournalVerdict verdict) const;
  uint64_t SeqAt(int row) const;

  const TJournal& journal_;
  int filter_ = ShowAll;
  // What the rows stand for: the exchanges first_ .. end_ - 1 of the store
  // as it was when last followed, and, with a filter, the numbers of those
  // shown.
  uint64_t first_ = 1;
  uint64_t end_ = 1;
  std::vector<uint64_t> shown_;
  // The exchange last made for a row: a row is asked for once per column.
  mutable uint64_t cachedSeq_ = 0;
  mutable TJournalRecord cached_;
};
