/*
 * Picks a combo box item through the popup's own view, located by the box's model column and root
 * index.
 */
#include "support/combo_choice.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

void ChooseInList(QComboBox* box, int index) {
  box->showPopup();
  QAbstractItemView* list = box->view();
  list->setCurrentIndex(list->model()->index(index, box->modelColumn(), box->rootModelIndex()));
  QTest::keyClick(list, Qt::Key_Return);
}
