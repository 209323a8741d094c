// Qt's own texts in the system's language: the question box's buttons read
// as the system's own boxes do.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>

#include "ui/translations.h"
#include "widgets/message_box.h"

namespace {
// The buttons of the question box AskYesNo shows, read while it is open;
// the box is answered with No.
QStringList QuestionButtons() {
  QStringList texts;
  QTimer::singleShot(0, [&texts] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    for (QAbstractButton* b : box->buttons()) texts << b->text().remove('&');
    box->button(QMessageBox::No)->click();
  });
  SetMessageBoxResponder(nullptr);
  EXPECT_FALSE(AskYesNo(nullptr, QStringLiteral("?")));
  return texts;
}

TEST(QtTranslations, QuestionBoxButtonsAreInTheSystemsLanguage) {
  QTranslator* ru = InstallQtTranslations(*qApp, QLocale(QLocale::Russian, QLocale::Russia));
  ASSERT_NE(ru, nullptr) << "no Qt translation for Russian: qtbase_ru.qm belongs in translations/ beside the "
                            "program or in Qt's folder (Debian's qt6-translations-l10n)";
  const QStringList russian = QuestionButtons();
  QCoreApplication::removeTranslator(ru);
  delete ru;
  EXPECT_TRUE(russian.contains(QString::fromUtf8("Да"))) << russian.join(", ").toStdString();
  EXPECT_TRUE(russian.contains(QString::fromUtf8("Нет"))) << russian.join(", ").toStdString();

  // An English system needs none, and keeps Qt's own texts.
  QTranslator* en = InstallQtTranslations(*qApp, QLocale(QLocale::English, QLocale::UnitedStates));
  const QStringList english = QuestionButtons();
  if (en) {
    QCoreApplication::removeTranslator(en);
    delete en;
  }
  EXPECT_TRUE(english.contains("Yes")) << english.join(", ").toStdString();
  EXPECT_TRUE(english.contains("No")) << english.join(", ").toStdString();
}
}  // namespace
