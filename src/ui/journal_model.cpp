/*
 * Presents the journal's store as table rows by keeping a range of exchange numbers, first_ up to
 * but not including end_, plus a list of the matching numbers when a filter is set. Follow
 * compares that range with the store and tells the views which rows left the top and which joined
 * the bottom, while SetFilter rebuilds it from scratch. A view asks through data, which turns a
 * row into a number and the number into a record. Row changes stay between Qt's begin and end
 * calls, which attached views rely on.
 */
#include "ui/journal_model.h"

#include <algorithm>

#include "engine/link/journal_text.h"
#include "texts.h"
#include "ui_text.h"

TJournalModel::TJournalModel(const TJournal& journal, QObject* parent)
    : QAbstractTableModel(parent), journal_(journal) {
  // An empty range at the oldest held number sends Follow into its reset branch, which loads
  // whatever the store already holds.
  first_ = end_ = journal_.Store().FirstSeq();
  Follow();
}

int TJournalModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(filter_ == ShowAll ? end_ - first_ : shown_.size());
}

int TJournalModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

bool TJournalModel::Shows(TJournalVerdict v) const {
  if (filter_ == ShowAll) return true;
  if (filter_ == ShowFailures) return v != TJournalVerdict::Ok;
  return static_cast<int>(v) == filter_;
}

// The row must exist, as shown_ is indexed unchecked. With first_ at 5, row 3 is exchange 8 when
// unfiltered; with shown_ holding 6 and 9, row 1 is exchange 9.
uint64_t TJournalModel::SeqAt(int row) const {
  return filter_ == ShowAll ? first_ + static_cast<uint64_t>(row) : shown_[static_cast<size_t>(row)];
}

TJournalRecord TJournalModel::RecordAt(int row) const {
  const uint64_t seq = SeqAt(row);
  if (seq != cachedSeq_) {
    const TJournalStore& s = journal_.Store();
    // The rows stand for the store as last followed; a number it no longer holds gives an empty
    // record, not an index out of range.
    if (seq < s.FirstSeq() || seq >= s.NextSeq()) return TJournalRecord{};
    cached_ = s.At(static_cast<size_t>(seq - s.FirstSeq()));
    cachedSeq_ = seq;
  }
  return cached_;
}

QVariant TJournalModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (role == Qt::TextAlignmentRole)
    return index.column() == Seq || index.column() == Duration ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                               : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const TJournalRecord r = RecordAt(index.row());
  // The hex in full where a narrow column cuts it; the note on the rest.
  if (role == Qt::ToolTipRole) {
    if (index.column() == Tx) return JournalHexText(r.Request);
    if (index.column() == Rx) return r.Received.empty() ? QVariant() : QVariant(JournalReceivedText(r));
    return r.Note.isEmpty() ? QVariant() : QVariant(r.Note);
  }
  switch (index.column()) {
    case Seq: return QString::number(r.Seq);
    case Time: return JournalTimeText(r.Wall);
    case Tx: return JournalHexText(r.Request);
    case Rx: return JournalReceivedText(r);
    case Verdict: return QString::fromLatin1(JournalVerdictName(r.Verdict));
    case Duration: return JournalMsText(r.DurationUs);
    default: return {};
  }
}

QVariant TJournalModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount) return {};
  return T(txt::JournalColumns[section]);
}

QString TJournalModel::RowText(int row) const {
  QStringList cells;
  for (int c = 0; c < ColumnCount; ++c) cells << data(index(row, c), Qt::DisplayRole).toString();
  cells << RecordAt(row).Note;
  return cells.join(QLatin1Char('\t'));
}

void TJournalModel::SetFilter(int filter) {
  if (filter == filter_) return;
  beginResetModel();
  filter_ = filter;
  shown_.clear();
  const TJournalStore& s = journal_.Store();
  first_ = s.FirstSeq();
  end_ = s.NextSeq();
  if (filter_ != ShowAll)
    for (size_t i = 0; i < s.Count(); ++i)
      if (Shows(s.VerdictAt(i))) shown_.push_back(s.FirstSeq() + i);
  cachedSeq_ = 0;
  endResetModel();
}

void TJournalModel::Follow() {
  const TJournalStore& s = journal_.Store();
  const uint64_t first = s.FirstSeq();
  const uint64_t end = s.NextSeq();
  if (first == first_ && end == end_) return;
  if (first >= end_ || end < end_) {
    // Cleared, or nothing shown is held any more.
    beginResetModel();
    first_ = first;
    end_ = end;
    shown_.clear();
    if (filter_ != ShowAll)
      for (size_t i = 0; i < s.Count(); ++i)
        if (Shows(s.VerdictAt(i))) shown_.push_back(first + i);
    // A lower end means numbers can come round again, so a record cached under an old number must
    // not answer for a new exchange.
    cachedSeq_ = 0;
    endResetModel();
    return;
  }
  // The oldest dropped: their rows go from the top.
  if (first > first_) {
    // shown_ is ascending, so the position of the lower bound counts the shown numbers below
    // first: with 3, 8 and 12 shown and first at 10, two rows go.
    const int gone = filter_ == ShowAll
                         ? static_cast<int>(first - first_)
                         : static_cast<int>(std::lower_bound(shown_.begin(), shown_.end(), first) - shown_.begin());
    if (gone > 0) {
      beginRemoveRows(QModelIndex(), 0, gone - 1);
      if (filter_ != ShowAll) shown_.erase(shown_.begin(), shown_.begin() + gone);
      first_ = first;
      endRemoveRows();
    }
    // Also needed when a filter hides all the dropped exchanges: no row goes, yet the range must
    // move on.
    first_ = first;
  }
  // New ones: their rows at the end.
  if (end > end_) {
    // Matches are gathered first because beginInsertRows needs the exact count. Unfiltered, with 1
    // to 100 shown and 11 to 120 now held, 10 rows go above and 20 come here.
    std::vector<uint64_t> added;
    if (filter_ != ShowAll)
      for (uint64_t seq = end_; seq < end; ++seq)
        if (Shows(s.VerdictAt(static_cast<size_t>(seq - first)))) added.push_back(seq);
    const int count = filter_ == ShowAll ? static_cast<int>(end - end_) : static_cast<int>(added.size());
    if (count > 0) {
      const int at = rowCount();
      beginInsertRows(QModelIndex(), at, at + count - 1);
      shown_.insert(shown_.end(), added.begin(), added.end());
      end_ = end;
      endInsertRows();
    }
    end_ = end;
  }
}
