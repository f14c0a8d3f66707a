/*
 * Runs typed editor text through the parsers for line lists and state history, then prints the
 * parsed value back. Qt Test calls a test slot once for each row that its _data slot adds, and
 * QFETCH reads the row's columns by name. Input may be untidy, while the printed text has one
 * normal form, so typed and shown text can differ.
 */
#include <QTest>

#include "settings/SettingItemText.h"

using namespace Qt::StringLiterals;

// The list and history fields of the item editor, as text and back.
class TestSettingItemText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lineLists_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("stored");
        // Order and duplicates survive: 甲 typed twice is stored twice, while the blank lines and
        // the blanks around 乙 go.
        QTest::newRow("blank and padded lines") << u"甲\n\n  乙  \n甲"_s << QStringList{u"甲"_s, u"乙"_s, u"甲"_s};
        QTest::newRow("empty") << QString() << QStringList{};
        QTest::newRow("only blank lines") << u"\n \n\u3000"_s << QStringList{};
        QTest::newRow("CR LF and CR") << u"甲\r\n乙\r丙"_s << QStringList{u"甲"_s, u"乙"_s, u"丙"_s};
    }
    void lineLists()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, stored);
        QCOMPARE(applyLineListText(typed), stored);
        QCOMPARE(lineListText(stored), stored.join(u'\n'));
    }

    void historyLines_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("chapter");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("shown");
        QTest::newRow("chapter only") << u"第12章"_s << u"第12章"_s << QString() << u"第12章 | "_s;
        // The first bar splits chapter from summary; the later one stays inside the summary.
        QTest::newRow("bars in the summary") << u"第3章 | 受伤 | 失忆"_s << u"第3章"_s << u"受伤 | 失忆"_s
                                             << u"第3章 | 受伤 | 失忆"_s;
        QTest::newRow("summary only") << u"| 只有摘要"_s << QString() << u"只有摘要"_s << u" | 只有摘要"_s;
        QTest::newRow("padded") << u"  第1章|觉醒  "_s << u"第1章"_s << u"觉醒"_s << u"第1章 | 觉醒"_s;
    }
    void historyLines()
    {
        QFETCH(QString, typed);
        QFETCH(QString, chapter);
        QFETCH(QString, summary);
        QFETCH(QString, shown);
        // The line breaks put around the typed text make blank lines, which must not become
        // entries: the size stays 1.
        const QList<NovelStateHistoryEntry> history = applyStateHistoryText(QString(u"\n"_s + typed + u"\n\n"_s));
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().chapter, chapter);
        QCOMPARE(history.first().summary, summary);
        QCOMPARE(stateHistoryText(history), shown);
    }
};

QTEST_MAIN(TestSettingItemText)
#include "tst_setting_item_text.moc"
