// Qt's own texts (the buttons of the message boxes, the standard context
// menus) in the system's language, from Qt's translations: those shipped
// beside the program (translations/ in its folder, the Windows bundle)
// first, then Qt's installed ones (Debian's qt6-translations-l10n).
#pragma once
#include <QLocale>

class QCoreApplication;
class QTranslator;

// Loads and installs the translation of Qt's texts for the first of
// `locale`'s languages that Qt has one for. The translator belongs to
// `app`; nullptr when there is none (English needs none).
QTranslator* InstallQtTranslations(QCoreApplication& app, const QLocale& locale = QLocale::system());
