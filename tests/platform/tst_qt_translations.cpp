#include <QCoreApplication>
#include <QTest>
#include <QTranslator>

#include "platform/QtTranslations.h"

using namespace Qt::StringLiterals;

// Qt's own texts follow the system locale, and fall back to the program's
// Simplified Chinese where Qt has no translation for it.
class TestQtTranslations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void qtTextsFollowTheLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("lookIn");
        QTest::newRow("Simplified Chinese") << QLocale(u"zh_CN"_s) << u"取消"_s << u"查找范围："_s;
        QTest::newRow("the C locale: the program's Chinese") << QLocale::c() << u"取消"_s << u"查找范围："_s;
        QTest::newRow("a locale Qt has nothing for") << QLocale(u"sw_KE"_s) << u"取消"_s << u"查找范围："_s;
        QTest::newRow("English stays English") << QLocale(u"en_US"_s) << u"Cancel"_s << u"Look in:"_s;
    }
    void qtTextsFollowTheLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, cancel);
        QFETCH(QString, lookIn);
        QTranslator *translator = installQtTranslations(*QCoreApplication::instance(), locale);
        // English needs none: Qt's English catalogue is empty and not installed.
        const bool english = cancel == u"Cancel"_s;
        QVERIFY2(english || translator, "Qt's translations (qt6-translations-l10n) are installed by the set-up scripts");
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancel);
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), lookIn);
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
};

QTEST_GUILESS_MAIN(TestQtTranslations)
#include "tst_qt_translations.moc"
