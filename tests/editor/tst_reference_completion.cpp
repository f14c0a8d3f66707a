/*
 * Checks which references are offered for the word being typed. referenceCompletionsAt takes the
 * text, the word's position and length, and the known references. It matches anywhere in a name,
 * ignores case, needs an @ earlier on the same line, keeps the cache's order and stops at twelve.
 */
#include <QTest>

#include "editor/ReferenceCompletion.h"

using namespace Qt::StringLiterals;

namespace {

QList<ProjectReferenceCompletion> references(const QStringList &insertTexts)
{
    QList<ProjectReferenceCompletion> list;
    for (const QString &text : insertTexts) {
        ProjectReferenceCompletion entry;
        // The tests compare insertText alone, so the other fields keep their defaults.
        entry.insertText = text;
        list.append(entry);
    }
    return list;
}

} // namespace

class TestReferenceCompletion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void completions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("location");
        QTest::addColumn<int>("length");
        QTest::addColumn<QStringList>("cache");
        QTest::addColumn<QStringList>("offered");
        const QStringList cache{u"@林晚"_s, u"@晚照楼"_s, u"@周岚"_s, u"@夜晚的雨"_s};
        // Positions count from 0: the @ is at 4 and 晚 at 5. @周岚 lacks the character and drops out.
        QTest::newRow("after @, in cache order")
            << u"她看见 @晚"_s << 5 << 1 << cache << QStringList{u"@林晚"_s, u"@晚照楼"_s, u"@夜晚的雨"_s};
        QTest::newRow("no @ before the word") << u"她看见 晚"_s << 4 << 1 << cache << QStringList();
        QTest::newRow("@ only on an earlier line") << u"@周岚\n她看见晚"_s << 7 << 1 << cache << QStringList();
        // CR and LF take a position each, which puts 晚 at 6. The space after the @ does no harm.
        QTest::newRow("@ earlier on a CRLF line")
            << u"前文\r\n@ 晚"_s << 6 << 1 << cache << QStringList{u"@林晚"_s, u"@晚照楼"_s, u"@夜晚的雨"_s};
        QTest::newRow("empty word: all") << u"@"_s << 1 << 0 << cache << cache;
        QTest::newRow("case does not matter")
            << u"@ab"_s << 1 << 2 << QStringList{u"@ABC"_s, u"@xab"_s, u"@b"_s} << QStringList{u"@ABC"_s, u"@xab"_s};
        QStringList fifteen;
        for (int i = 1; i <= 15; ++i)
            fifteen.append(u"@角色%1"_s.arg(i));
        QTest::newRow("fifteen matches: the first twelve") << u"@角色"_s << 1 << 2 << fifteen << fifteen.first(12);
    }
    void completions()
    {
        QFETCH(QString, text);
        QFETCH(int, location);
        QFETCH(int, length);
        QFETCH(QStringList, cache);
        QFETCH(QStringList, offered);
        QCOMPARE(referenceCompletionsAt(text, location, length, references(cache)), offered);
    }
};

QTEST_GUILESS_MAIN(TestReferenceCompletion)
#include "tst_reference_completion.moc"
