// The journal in the window: the third menu after the window's own two
// (the rest of the window pixel for pixel as without it), the journal
// window beside the main window, its table, filter, counters and copies,
// Save as… and Clear, and a table of 100,000 rows that follows the journal.
// The real window offscreen, on the virtual clock, with the fake port.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "engine/link/journal_text.h"
#include "support/fake_clock.h"
#include "support/fake_journal_file.h"
#include "support/reply_helpers.h"
#include "support/window_fixture.h"
#include "texts.h"
#include "ui/form.h"
#include "ui/journal_model.h"
#include "ui/journal_window.h"
#include "widgets/menu_bar.h"

namespace {
const char* kReply = "F7 03 18 00 03 00 F7 00 04 02 04 00 00 00 7D 00 00 87 16 19 3F 2F DD 24 3E 01 00 C9 44";
// 2026-01-01T00:00:00.000Z, shown three hours east of UTC.
constexpr int64_t kWallMs = 1767225600000;

QString U(const char* s) { return QString::fromUtf8(s); }

class JournalInWindow : public WindowFixture {
 protected:
  void SetUp() override {
    journalFile_ = &file_;
    journalClocks_.Wall = [] { return TWallTime{kWallMs + static_cast<int64_t>(FakeNowMs()), 180}; };
    askJournalFile_ = [this](QWidget*) { return saveAs_; };
    WindowFixture::SetUp();
    Form().show();
    QApplication::setActiveWindow(&Form());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
  }
  void TearDown() override {
    for (QMenu* m : {Form().CustomItem1, Form().CustomItem4, Form().JournalMenu}) m->hide();
    WindowFixture::TearDown();
  }

  // A single read, answered after 30 ms (or left to time out).
  void Read(bool answered) {
    QTest::mouseClick(Form().TeButton5, Qt::LeftButton);
    Sent();
    if (answered) {
      Advance(30);
      Port().Inject(Bytes(kReply));
      Advance(5);
    } else {
      Advance(350);
    }
  }
  TJournalWindow* Show() {
    Form().JournalShowClick();
    TJournalWindow* w = Form().JournalWindow();
    EXPECT_TRUE(w && w->isVisible());
    return w;
  }
  QString Cell(TJournalWindow* w, int row, int col) {
    return w->Model->data(w->Model->index(row, col), Qt::DisplayRole).toString();
  }

  FakeJournalFile file_;
  QString saveAs_;
};

// "Journal" follows "Connection" and "Search", in their language, with its
// three items; the keyboard reaches it as it reaches the others.
TEST_F(JournalInWindow, TheThirdMenuFollowsTheWindowsOwnTwo) {
  QStringList tops;
  for (QAction* a : Form().TeMenuBar1->actions()) tops << a->text();
  EXPECT_EQ(tops, (QStringList{"Connection", "Search", "Journal"}));
  QStringList items;
  for (QAction* a : Form().JournalMenu->actions()) items << a->text();
  EXPECT_EQ(items, (QStringList{"Show", U("Save as…"), "Clear"}));
  EXPECT_GE(Form().TeMenuBar1->width(),
            Form().TeMenuBar1->actionGeometry(Form().JournalMenu->menuAction()).right());

  // From the menu bar: Right, Right, Down opens it with "Show" chosen;
  // Enter opens the journal window.
  Form().TeMenuBar1->setFocus(Qt::OtherFocusReason);
  auto key = [&](Qt::Key k) {
    QWidget* target = QApplication::activePopupWidget();
    QTest::keyClick(target ? target : Form().TeMenuBar1, k);
  };
  key(Qt::Key_Right);
  key(Qt::Key_Right);
  key(Qt::Key_Down);
  ASSERT_TRUE(Form().JournalMenu->isVisible());
  EXPECT_EQ(Form().JournalMenu->activeAction(), Form().JournalShowItem);
  key(Qt::Key_Return);
  ASSERT_NE(Form().JournalWindow(), nullptr);
  EXPECT_TRUE(Form().JournalWindow()->isVisible());
}

// Everything of the window but the menu bar is the same, pixel for pixel,
// with the journal's menu and without it; the bar shows the new item.
TEST_F(JournalInWindow, TheWindowOutsideTheMenuBarIsAsWithoutTheJournal) {
  const QImage with = Form().grab().toImage();
  Form().JournalMenu->menuAction()->setVisible(false);
  QApplication::processEvents();
  const QImage without = Form().grab().toImage();
  Form().JournalMenu->menuAction()->setVisible(true);
  ASSERT_EQ(with.size(), without.size());
  const QRect bar = Form().TeMenuBar1->geometry();
  const qreal dpr = with.devicePixelRatio();
  const QRect barPixels((QPointF(bar.topLeft()) * dpr).toPoint(), (QSizeF(bar.size()) * dpr).toSize());
  int differentOutside = 0, differentInside = 0;
  for (int y = 0; y < with.height(); ++y)
    for (int x = 0; x < with.width(); ++x)
      if (with.pixel(x, y) != without.pixel(x, y)) ++(barPixels.contains(x, y) ? differentInside : differentOutside);
  EXPECT_EQ(differentOutside, 0);
  EXPECT_GT(differentInside, 0) << "the bar shows the journal's item";
}

// The journal window stands beside the main window, not modal: the main
// window goes on working, and each exchange comes as a row.
TEST_F(JournalInWindow, TheJournalWindowShowsEachExchangeAsItCompletes) {
  Read(true);
  Read(false);
  TJournalWindow* w = Show();
  EXPECT_TRUE(w->isWindow());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(w->Model->rowCount(), 2);
  EXPECT_EQ(Cell(w, 0, TJournalModel::Seq), "1");
  EXPECT_EQ(Cell(w, 0, TJournalModel::Time), "2026-01-01T03:00:00.000+03:00");
  EXPECT_EQ(Cell(w, 0, TJournalModel::Tx), "F7 03 00 00 00 0C 51 59");
  EXPECT_EQ(Cell(w, 0, TJournalModel::Rx), kReply);
  EXPECT_EQ(Cell(w, 0, TJournalModel::Verdict), "ok");
  EXPECT_EQ(Cell(w, 0, TJournalModel::Duration), "35.000");
  EXPECT_EQ(Cell(w, 1, TJournalModel::Time), "2026-01-01T03:00:00.035+03:00");
  EXPECT_EQ(Cell(w, 1, TJournalModel::Rx), "");
  EXPECT_EQ(Cell(w, 1, TJournalModel::Verdict), "timeout");
  EXPECT_EQ(Cell(w, 1, TJournalModel::Duration), "350.000");
  EXPECT_EQ(w->Model->data(w->Model->index(1, TJournalModel::Verdict), Qt::ToolTipRole).toString(), "TIME OUT.");
  EXPECT_TRUE(w->Counters->text().contains("Since start: requests 2, valid replies 1, time-outs 1, CRC errors 0"))
      << w->Counters->text().toStdString();
  EXPECT_TRUE(w->Counters->text().contains("Since COM1 was chosen: requests 2,"));
  EXPECT_TRUE(w->Counters->text().contains("Kept in j.csv."));

  // The main window with the journal window open: a click still reads.
  Read(true);
  EXPECT_EQ(w->Model->rowCount(), 3);
  EXPECT_EQ(Cell(w, 2, TJournalModel::Seq), "3");
  EXPECT_TRUE(w->Counters->text().contains("requests 3, valid replies 2"));
  EXPECT_EQ(file_.lines.size(), 3u);
  // "Show" again brings the same window.
  Form().JournalShowClick();
  EXPECT_EQ(Form().JournalWindow(), w);
}

// The filter by verdict, and the rows copied as text, a tab between the
// columns and the note last.
TEST_F(JournalInWindow, RowsAreFilteredByVerdictAndCopyAsText) {
  Read(true);
  Read(false);
  Read(true);
  Read(false);
  TJournalWindow* w = Show();
  auto choose = [&](const QString& item) {
    const int i = w->Filter->findText(item);
    ASSERT_GE(i, 0) << item.toStdString();
    w->Filter->setCurrentIndex(i);
  };
  choose("timeout");
  ASSERT_EQ(w->Model->rowCount(), 2);
  EXPECT_EQ(Cell(w, 0, TJournalModel::Seq), "2");
  EXPECT_EQ(Cell(w, 1, TJournalModel::Seq), "4");
  Read(false);  // a new time-out comes into the filtered table, a reply does not
  Read(true);
  EXPECT_EQ(w->Model->rowCount(), 3);
  choose("crc");
  EXPECT_EQ(w->Model->rowCount(), 0);
  choose("all but ok");
  EXPECT_EQ(w->Model->rowCount(), 3);
  choose("all");
  EXPECT_EQ(w->Model->rowCount(), 6);

  w->Table->selectRow(1);
  w->Table->selectionModel()->select(w->Model->index(0, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QApplication::clipboard()->clear();
  QApplication::setActiveWindow(w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  w->Table->setFocus();
  QTest::keyClick(w->Table, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(),
            QString("1\t2026-01-01T03:00:00.000+03:00\tF7 03 00 00 00 0C 51 59\t") + kReply +
                U("\tok\t35.000\tОК.\n") +
                "2\t2026-01-01T03:00:00.035+03:00\tF7 03 00 00 00 0C 51 59\t\ttimeout\t350.000\tTIME OUT.\n");
}

// Save as… writes what memory holds in the file's form; the file being
// journalled to, and a folder, are refused with a box; Clear empties the
// table and keeps the counting.
TEST_F(JournalInWindow, SaveAsWritesTheJournalAndClearEmptiesIt) {
  Read(true);
  Read(false);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  saveAs_ = dir.filePath("saved.csv");
  Form().JournalSaveAsClick();
  EXPECT_TRUE(boxes_.isEmpty()) << boxes_.join("|").toStdString();
  QFile saved(saveAs_);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll().toStdString(), JournalCsvHeader() + file_.lines[0] + file_.lines[1]);

  saveAs_ = "j.csv";  // the fake file's own name
  Form().JournalSaveAsClick();
  ASSERT_EQ(boxes_.size(), 1);
  EXPECT_EQ(boxes_[0], U(txt::JournalSaveIsTheFile).arg("j.csv"));
  saveAs_ = dir.path();
  Form().JournalSaveAsClick();
  ASSERT_EQ(boxes_.size(), 2);
  EXPECT_TRUE(boxes_[1].startsWith(U(txt::JournalSaveFailed).arg(dir.path(), ""))) << boxes_[1].toStdString();
  saveAs_.clear();  // no file chosen: nothing happens
  Form().JournalSaveAsClick();
  EXPECT_EQ(boxes_.size(), 2);

  TJournalWindow* w = Show();
  Form().JournalClearClick();
  EXPECT_EQ(w->Model->rowCount(), 0);
  EXPECT_TRUE(w->Counters->text().contains("requests 2,"));
  Read(true);
  ASSERT_EQ(w->Model->rowCount(), 1);
  EXPECT_EQ(Cell(w, 0, TJournalModel::Seq), "3");
  EXPECT_EQ(file_.lines.size(), 3u) << "the file keeps every line";
}

// At 100,000 exchanges the table shows them all; the next exchange takes
// the oldest's place, at the end of a table scrolled to its end, and in a
// filtered one.
TEST_F(JournalInWindow, AFullJournalFollowsAtTheEnd) {
  TJournal& j = Form().Journal();
  const std::vector<uint8_t> request = Bytes("F7 03 00 00 00 0C 51 59");
  TReplyStream reply;
  AppendRead(reply, Bytes(kReply).data(), 29, 0, 0, false);
  const TStreamLayout layout = {{TStreamPartKind::Reply, 0, 29}};
  j.SetFile(nullptr);
  for (size_t i = 0; i < JournalMaxRecords; ++i) {
    j.Begin("COM1", 9600, request.data(), 8);
    j.End(i % 100 == 0 ? TJournalVerdict::Timeout : TJournalVerdict::Ok, i % 100 == 0 ? nullptr : &reply,
          &layout, nullptr);
  }
  TJournalWindow* w = Show();
  ASSERT_EQ(w->Model->rowCount(), static_cast<int>(JournalMaxRecords));
  QApplication::processEvents();
  EXPECT_EQ(w->Table->verticalScrollBar()->value(), w->Table->verticalScrollBar()->maximum());
  Read(false);
  EXPECT_EQ(w->Model->rowCount(), static_cast<int>(JournalMaxRecords));
  EXPECT_EQ(Cell(w, 0, TJournalModel::Seq), "2");
  EXPECT_EQ(Cell(w, static_cast<int>(JournalMaxRecords) - 1, TJournalModel::Seq), "100001");
  EXPECT_EQ(Cell(w, static_cast<int>(JournalMaxRecords) - 1, TJournalModel::Verdict), "timeout");
  QApplication::processEvents();
  EXPECT_EQ(w->Table->verticalScrollBar()->value(), w->Table->verticalScrollBar()->maximum());
  EXPECT_TRUE(w->Counters->text().contains("the last 100000 exchanges (1 older ones dropped)"));

  w->Filter->setCurrentIndex(w->Filter->findText("timeout"));
  ASSERT_EQ(w->Model->rowCount(), 1000);
  EXPECT_EQ(Cell(w, 0, TJournalModel::Seq), "101");
  Read(false);
  EXPECT_EQ(w->Model->rowCount(), 1001);
  EXPECT_EQ(Cell(w, 1000, TJournalModel::Seq), "100002");
  // Seq 101 drops with the next 99 exchanges; its row goes too.
  for (int i = 0; i < 99; ++i) Read(true);
  EXPECT_EQ(w->Model->rowCount(), 1000);
  EXPECT_EQ(Cell(w, 0, TJournalModel::Seq), "201");
}
}  // namespace
