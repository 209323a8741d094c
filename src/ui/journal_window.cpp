/*
 * Shows the journal in a window of its own, with a filter box above, a table fed by TJournalModel
 * in the middle and a block of counters below. The constructor builds these and then registers a
 * callback with the journal; from then on a reported change runs Follow, which updates the model,
 * the scroll position and the counters in turn. Choosing a filter goes straight to the model and
 * leaves the counters alone, as they are taken from the journal and not from the rows shown.
 */
#include "ui/journal_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/link/journal.h"
#include "engine/link/journal_text.h"
#include "os/journal_file.h"
#include "texts.h"
#include "ui/journal_model.h"
#include "ui_text.h"

namespace {
// The order of the arguments fixes which placeholder each figure fills. Length and DeviceId share
// one figure, as do Rejected and Unknown: 2 of one and 3 of the other show as 5.
QString CounterLine(const QString& name, const TJournalCounters& c) {
  return T(txt::JournalCounters)
      .arg(name)
      .arg(c.Requests)
      .arg(c.Of(TJournalVerdict::Ok))
      .arg(c.Of(TJournalVerdict::Timeout))
      .arg(c.Of(TJournalVerdict::Crc))
      .arg(c.Of(TJournalVerdict::Length) + c.Of(TJournalVerdict::DeviceId))
      .arg(c.Of(TJournalVerdict::Exception))
      .arg(c.Of(TJournalVerdict::Rejected) + c.Of(TJournalVerdict::Unknown))
      .arg(c.SkippedExchanges)
      .arg(c.SkippedBytes)
      .arg(c.Of(TJournalVerdict::OpenFailed));
}
}  // namespace

TJournalWindow::TJournalWindow(TJournal& journal, QWidget* parent)
    : QWidget(parent, Qt::Window), journal_(journal) {
  setWindowTitle(T(txt::JournalCaption));
  Model = new TJournalModel(journal_, this);

  Table = new QTableView(this);
  Table->setModel(Model);
  Table->setSelectionBehavior(QAbstractItemView::SelectRows);
  Table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Table->setWordWrap(false);
  Table->setAlternatingRowColors(true);
  Table->verticalHeader()->hide();
  // Rows of one height and columns of set widths: nothing is measured over
  // all the rows, however many there are.
  const QFontMetrics fm(Table->font());
  Table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  Table->verticalHeader()->setDefaultSectionSize(fm.height() + 4);
  QHeaderView* h = Table->horizontalHeader();
  h->setSectionResizeMode(QHeaderView::Interactive);
  h->setStretchLastSection(false);
  // A function-16 request (13 bytes) and the parameter reply (29) whole.
  const QString tx = QStringLiteral("00 ").repeated(12) + QStringLiteral("00");
  // Three characters a byte, less the last space: 13 bytes make 38 characters and 29 make 86.
  const QString rx = QStringLiteral("00 ").repeated(28) + QStringLiteral("00");
  const QString widest[TJournalModel::ColumnCount] = {
      QStringLiteral("0000000"), QStringLiteral("0000-00-00T00:00:00.000+00:00"), tx, rx,
      QStringLiteral("open-failed"), QStringLiteral("00000.000")};
  // The wider of sample and heading counts, so a heading longer than its data still fits.
  for (int c = 0; c < TJournalModel::ColumnCount; ++c) {
    const int text = fm.horizontalAdvance(widest[c]);
    const int head = fm.horizontalAdvance(T(txt::JournalColumns[c]));
    Table->setColumnWidth(c, std::max(text, head) + 16);
  }

  auto* copy = new QAction(T(txt::JournalCopy), Table);
  copy->setShortcut(QKeySequence::Copy);
  // The shortcut acts only while the table or a child of it has the focus, so the same keys remain
  // free for text selected in the counters label.
  copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(copy, &QAction::triggered, this, &TJournalWindow::CopySelection);
  Table->addAction(copy);
  Table->setContextMenuPolicy(Qt::ActionsContextMenu);

  // Each item carries its filter value as data, a verdict's own number or one of the two negative
  // constants, so SetFilter does not depend on the order of the items.
  Filter = new QComboBox(this);
  Filter->addItem(T(txt::JournalFilterAll), TJournalModel::ShowAll);
  Filter->addItem(T(txt::JournalFilterFailures), TJournalModel::ShowFailures);
  for (int v = 0; v < JournalVerdictCount; ++v)
    Filter->addItem(QString::fromLatin1(JournalVerdictName(static_cast<TJournalVerdict>(v))), v);
  // Connected after the items are in, because adding the first one already changes the current
  // index; the model starts at ShowAll, which matches that item.
  connect(Filter, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int i) { Model->SetFilter(Filter->itemData(i).toInt()); });
  auto* filterLabel = new QLabel(T(txt::JournalFilterLabel), this);
  filterLabel->setBuddy(Filter);

  Counters = new QLabel(this);
  Counters->setWordWrap(true);
  Counters->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // For screen readers: what each part is.
  Table->setAccessibleName(T(txt::JournalCaption));
  Filter->setAccessibleName(T(txt::JournalFilterLabel));
  Counters->setAccessibleName(T(txt::JournalCountersName));

  auto* top = new QHBoxLayout;
  top->addWidget(filterLabel);
  top->addWidget(Filter);
  top->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(Table, 1);
  layout->addWidget(Counters);

  int width = 0;
  for (int c = 0; c < TJournalModel::ColumnCount; ++c) width += Table->columnWidth(c);
  resize(width + 40, 420);
  PlaceBeside(parent);
  // Registered once the table, model and counters exist, since Follow uses all three. The counters
  // are then filled directly, without waiting for a first change.
  journal_.SetOnChange([this] { Follow(); });
  ShowCounters();
  Table->scrollToBottom();
}

// The callback holds a pointer to this window, so it must be withdrawn before the window is gone.
TJournalWindow::~TJournalWindow() { journal_.SetOnChange(nullptr); }

// Beside the main window where the screen has room for it (right, else
// left), as tall as the screen allows; else wherever the window system puts
// it. Narrowed to the screen's width when it is wider.
void TJournalWindow::PlaceBeside(QWidget* main) {
  if (!main || !main->screen()) return;
  const QRect free = main->screen()->availableGeometry();
  const QRect m = main->frameGeometry();
  QSize size = this->size().boundedTo(free.size() - QSize(16, 48));
  resize(size);
  // On a screen spanning 0 to 1919, a main window ending at 800 and a journal 1000 wide give 1808,
  // which fits, so it goes to 808. With the main window from 1100 to 1899 the right side fails,
  // but 1100 - 8 - 1000 = 92 fits on the left. The top is never placed above the available area.
  if (m.right() + 8 + size.width() <= free.right())
    move(m.right() + 8, std::max(free.top(), m.top()));
  else if (m.left() - 8 - size.width() >= free.left())
    move(m.left() - 8 - size.width(), std::max(free.top(), m.top()));
}

// A view scrolled to its end stays at the end as exchanges come, as a log
// does; one scrolled up stays where it is.
void TJournalWindow::Follow() {
  // Read before the model follows, since new rows raise the maximum and the view would no longer
  // seem to be at its end. When all rows fit, value and maximum are equal, which also counts as
  // the end.
  QScrollBar* bar = Table->verticalScrollBar();
  const bool atEnd = bar->value() == bar->maximum();
  Model->Follow();
  if (atEnd) Table->scrollToBottom();
  ShowCounters();
}

void TJournalWindow::ShowCounters() {
  QStringList lines;
  lines << CounterLine(T(txt::JournalSinceStart), journal_.SinceStart());
  // The line for a port is left out while no port is named, so the block has three or four lines.
  if (!journal_.CountedPort().empty())
    lines << CounterLine(T(txt::JournalSincePort).arg(QString::fromStdString(journal_.CountedPort())),
                         journal_.SincePort());
  lines << T(txt::JournalHeld).arg(journal_.Store().Count()).arg(journal_.Store().Dropped());
  lines << (journal_.File() ? T(txt::JournalFileKept).arg(QString::fromStdString(journal_.File()->Path()))
                            : T(txt::JournalNoFile));
  Counters->setText(lines.join(QLatin1Char('\n')));
}

void TJournalWindow::CopySelection() {
  QModelIndexList rows = Table->selectionModel()->selectedRows();
  // The selection does not promise row order, so rows picked as 7 and then 3 are sorted to be
  // copied as 3, 7.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList lines;
  for (const QModelIndex& r : rows) lines << Model->RowText(r.row());
  // With nothing selected, the clipboard keeps what it had.
  if (lines.isEmpty()) return;
  QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}
