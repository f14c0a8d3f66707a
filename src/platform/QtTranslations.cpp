/*
 * Looks for Qt's catalogue in two steps, the given locale first and zh_CN only when that load
 * fails, then installs the one translator that resulted.
 */
#include "platform/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QTranslator *installQtTranslations(QCoreApplication &app, const QLocale &locale)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(&app);
    // "qtbase" holds the texts of the widgets and the standard dialogs.
    const bool loaded = translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder) ||
                        translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                                         QStringLiteral("_"), folder);
    // The application is its parent and would keep a useless translator to the end, so a failed
    // one goes here.
    if (!loaded || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}
