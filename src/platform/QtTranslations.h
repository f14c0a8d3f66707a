#pragma once

#include <QLocale>

class QCoreApplication;
class QTranslator;

// Qt's own texts (the file dialogs' "查找范围", the standard buttons'
// "取消") in the writer's language: Qt's translations for the system locale
// (Debian's qt6-translations-l10n), installed on the application object,
// which owns the translator. The program's own texts are Simplified Chinese,
// so a system locale Qt has no translation for (the C locale, say) falls
// back to zh_CN rather than leaving Qt's words in English beside them. Null
// when no translation could be loaded.
QTranslator *installQtTranslations(QCoreApplication &app, const QLocale &locale = QLocale::system());
