// The menu bar's press order and keyboard, and the message boxes, real and
// answered by the test seam.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "widgets/menu_bar.h"
#include "widgets/message_box.h"

namespace {

// ---------------------------------------------------------------- menu bar

class MenuBarTest : public ::testing::Test {
 protected:
  // Port is a submenu of Connection, so the bar itself holds just two menus, Connection and
  // Search, and the Left and Right keys move between those two.
  void SetUp() override {
    win_ = std::make_unique<QWidget>();
    win_->resize(300, 200);
    bar_ = new TMenuBar(win_.get());
    connection_ = bar_->addMenu("Connection");
    first_ = connection_->addAction("First");
    port_ = connection_->addMenu("Port");
    search_ = bar_->addMenu("Search");
    start_ = search_->addAction("Start");
    bar_->setGeometry(3, 0, 200, 22);
    win_->show();
    QApplication::setActiveWindow(win_.get());
    // hasFocus() is true only in an active window, so the keyboard test depends on this wait. A
    // failed ASSERT here skips the test body.
    ASSERT_TRUE(QTest::qWaitForWindowActive(win_.get()));
  }
  void TearDown() override {
    // A test may end with a menu still open, as the keyboard test does. The menus are closed here,
    // while win_ and all it owns still exist.
    for (QMenu* m : {connection_, port_, search_}) m->hide();
  }
  // The point is in the bar's own coordinates. `m` must sit directly on the bar, which port_ does
  // not.
  QPoint Centre(QMenu* m) const { return bar_->actionGeometry(m->menuAction()).center(); }
  // Sends the key to the widget that has the keyboard now (an open menu
  // takes it from the bar).
  void Key(Qt::Key k) {
    QWidget* target = QApplication::activePopupWidget();
    QTest::keyClick(target ? target : bar_, k);
  }

  std::unique_ptr<QWidget> win_;
  TMenuBar* bar_;
  QMenu* connection_;
  QMenu* port_;
  QMenu* search_;
  QAction* first_;
  QAction* start_;
};

TEST_F(MenuBarTest, PressRunsTheHandlerBeforeTheMenuOpens) {
  std::vector<Qt::MouseButton> presses;
  // Starts at the value the test rejects, so a handler that never looks at the menu cannot pass.
  bool openDuringHandler = true;
  // Null until the first press, when the handler's delete does nothing. Deleting a QAction also
  // takes it out of its menu.
  QAction* added = nullptr;
  bar_->SetOnMouseDown([&](Qt::MouseButton b) {
    presses.push_back(b);
    openDuringHandler = connection_->isVisible();
    // Rebuilt as the port list is: the new item must be in the menu that opens.
    delete added;
    added = connection_->addAction("COM7");
  });
  // No release is sent, because the menu has to open on the press alone.
  QTest::mousePress(bar_, Qt::LeftButton, Qt::NoModifier, Centre(connection_));
  ASSERT_EQ(presses, std::vector<Qt::MouseButton>{Qt::LeftButton});
  EXPECT_FALSE(openDuringHandler);
  EXPECT_TRUE(connection_->isVisible());
  EXPECT_TRUE(connection_->actions().contains(added));
  EXPECT_FALSE(connection_->actionGeometry(added).isEmpty());  // laid out in the open menu
  connection_->hide();
}

TEST_F(MenuBarTest, EveryButtonAnywhereOnTheBarIsReported) {
  std::vector<Qt::MouseButton> presses;
  bar_->SetOnMouseDown([&](Qt::MouseButton b) { presses.push_back(b); });
  // The right button is reported even over an item, but must not open that item's menu.
  QTest::mousePress(bar_, Qt::RightButton, Qt::NoModifier, Centre(search_));
  QTest::mouseRelease(bar_, Qt::RightButton, Qt::NoModifier, Centre(search_));
  QTest::mousePress(bar_, Qt::MiddleButton, Qt::NoModifier, QPoint(bar_->width() - 3, 10));  // past the items
  QTest::mouseRelease(bar_, Qt::MiddleButton, Qt::NoModifier, QPoint(bar_->width() - 3, 10));
  // Four events give two entries: a release is not reported, and the order of the presses is kept.
  EXPECT_EQ(presses, (std::vector<Qt::MouseButton>{Qt::RightButton, Qt::MiddleButton}));
  EXPECT_FALSE(search_->isVisible());
}

TEST_F(MenuBarTest, KeyboardWorksTheMenusWhenTheBarHasFocus) {
  int presses = 0;
  bar_->SetOnMouseDown([&](Qt::MouseButton) { ++presses; });
  bar_->setFocus(Qt::ActiveWindowFocusReason);
  ASSERT_TRUE(bar_->hasFocus());

  Key(Qt::Key_Down);  // the first menu, its first item chosen
  ASSERT_TRUE(connection_->isVisible());
  EXPECT_EQ(connection_->activeAction(), first_);
  Key(Qt::Key_Right);  // to the next top-level menu
  EXPECT_FALSE(connection_->isVisible());
  ASSERT_TRUE(search_->isVisible());
  EXPECT_EQ(search_->activeAction(), start_);
  // Key() sends this to Search, now the active popup, which has to close while its neighbour
  // opens.
  Key(Qt::Key_Left);
  EXPECT_TRUE(connection_->isVisible());
  EXPECT_FALSE(search_->isVisible());
  connection_->hide();

  bar_->setFocus(Qt::ActiveWindowFocusReason);
  // The bar is still at Connection, the last menu opened, so Right moves to Search. Return then
  // shows which menu was chosen.
  Key(Qt::Key_Right);  // chooses without opening
  EXPECT_FALSE(search_->isVisible());
  EXPECT_FALSE(connection_->isVisible());
  Key(Qt::Key_Return);
  EXPECT_TRUE(search_->isVisible());
  search_->hide();

  // Escape closes the menu; the bar keeps its place and opens it again.
  Key(Qt::Key_Down);
  ASSERT_TRUE(search_->isVisible());
  Key(Qt::Key_Escape);
  EXPECT_FALSE(search_->isVisible());
  EXPECT_TRUE(bar_->hasFocus());
  // Search opens and not Connection, so Escape has not reset the bar's place.
  Key(Qt::Key_Down);
  EXPECT_TRUE(search_->isVisible());
  search_->hide();

  // Setting focus on a widget that already has it brings no focus-in event, so the bar gives it up
  // first. The reason matters too: Tab starts at the first menu, while the earlier
  // ActiveWindowFocusReason kept the place.
  bar_->clearFocus();
  bar_->setFocus(Qt::TabFocusReason);  // arriving again: the first menu
  Key(Qt::Key_Space);
  EXPECT_TRUE(connection_->isVisible());
  EXPECT_EQ(presses, 0);  // the keyboard is not a press on the bar
}

// ---------------------------------------------------------------- boxes

class MessageBoxTest : public ::testing::Test {
 protected:
  // The responder outlives the test that set it, and its lambda refers to that test's locals. It
  // must also be gone for the tests that need a real box.
  void TearDown() override { SetMessageBoxResponder(nullptr); }

  // Runs `act` on the box once it is shown (from inside its modal loop).
  void WhenShown(std::function<void(QMessageBox*)> act) {
    // Timer and clock live on the heap because WhenShown returns before the first tick. Call it
    // before the function that opens the box, since that call blocks until the box is closed.
    auto* poll = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(poll, &QTimer::timeout, [=] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // With no box yet, the next tick tries again. After 3000 ms the polling ends with shown_
      // false and `act` is not run.
      if (!box && clock->elapsed() < 3000) return;
      // Stopped before `act` runs, since a further tick would use the deleted clock. The timer is
      // in the middle of its own signal here, hence deleteLater.
      poll->stop();
      poll->deleteLater();
      delete clock;
      shown_ = box != nullptr;
      if (box) act(box);
    });
    poll->start(5);
  }
  bool shown_ = false;
};

TEST_F(MessageBoxTest, ResponderAnswersAndNoBoxShows) {
  std::vector<std::pair<QString, bool>> asked;
  // Captured by reference, so changing it between calls changes the next reply.
  bool answer = true;
  SetMessageBoxResponder([&](const QString& text, bool question) {
    asked.emplace_back(text, question);
    // Checked during the call, because a real box would already be gone once the call had
    // returned.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    return answer;
  });
  ShowErrorBox(nullptr, "error text");
  EXPECT_TRUE(AskYesNo(nullptr, "question?"));
  answer = false;
  EXPECT_FALSE(AskYesNo(nullptr, "again?"));
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0], std::make_pair(QString("error text"), false));
  EXPECT_EQ(asked[1], std::make_pair(QString("question?"), true));
  EXPECT_EQ(asked[2], std::make_pair(QString("again?"), true));
}

TEST_F(MessageBoxTest, ErrorBoxHasTheErrorIconAndOneOkButton) {
  QWidget parent;
  parent.setWindowTitle("Tool");
  // The box is examined inside its modal loop and the findings are copied out, to be checked after
  // ShowErrorBox returns.
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString text, title;
  int buttons = 0;
  WhenShown([&](QMessageBox* box) {
    icon = box->icon();
    text = box->text();
    title = box->windowTitle();
    buttons = static_cast<int>(box->buttons().size());
    // Comes last because it closes the box and lets ShowErrorBox return.
    box->button(QMessageBox::Ok)->click();
  });
  ShowErrorBox(&parent, "No ports");
  ASSERT_TRUE(shown_);
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(text, "No ports");
  EXPECT_EQ(title, "Tool");
  EXPECT_EQ(buttons, 1);
}

TEST_F(MessageBoxTest, QuestionIsAWarningWithYesAndNoAndClosingMeansNo) {
  struct Case {
    const char* name;
    std::function<void(QMessageBox*)> answer;
    bool expected;
  };
  // `answer` is the way the box is dismissed and `expected` is what AskYesNo then returns. Closing
  // the window and Escape press neither button, yet both must count as No.
  const Case cases[] = {
      {"Yes", [](QMessageBox* b) { b->button(QMessageBox::Yes)->click(); }, true},
      {"No", [](QMessageBox* b) { b->button(QMessageBox::No)->click(); }, false},
      {"closed", [](QMessageBox* b) { b->close(); }, false},
      {"Escape", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // The lambda refers to this pass's locals, which stay valid because AskYesNo blocks until the
    // box has been answered.
    WhenShown([&](QMessageBox* box) {
      icon = box->icon();
      buttons = box->standardButtons();
      c.answer(box);
    });
    EXPECT_EQ(AskYesNo(nullptr, "Follow?"), c.expected);
    ASSERT_TRUE(shown_);
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
  }
}

}  // namespace
