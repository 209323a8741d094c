/*
 * Tries one translator object on two folders in order; the first load that gives a non-empty
 * catalogue is installed and returned, which ends the search.
 */
#include "ui/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

QTranslator* InstallQtTranslations(QCoreApplication& app, const QLocale& locale) {
  const QStringList folders = {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
  auto* translator = new QTranslator(&app);
  for (const QString& folder : folders) {
    // qtbase_<language>.qm, trying each of the locale's languages in turn.
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder) && !translator->isEmpty()) {
      QCoreApplication::installTranslator(translator);
      return translator;
    }
  }
  // Nothing was installed; left alone, the empty translator would stay with `app` as its child
  // until `app` ends.
  delete translator;
  return nullptr;
}
