/*
 * Checks the text, count, review state and time helpers that feed a container card, using literal
 * inputs and expected results. Three of the four tests are table driven: the `_data` slot fills
 * rows, and Qt Test runs the slot of the same name once per row, fetching the columns by name. The
 * last one needs real files, so it writes two in a temporary folder and stamps their modification
 * times itself. No state passes from one test to another.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include "chapters/ContainerCardFacts.h"
#include "support/FileTimes.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;

class TestContainerCardFacts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void labelledValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("value"); // empty: none
        // The rows take the label lists from CardLabels instead of spelling them out, so editing
        // those lists can change which rows match.
        const QStringList pov = CardLabels::chapterPOV;
        const QStringList foreshadowing = CardLabels::chapterForeshadowing;
        QTest::newRow("label and value") << u"POV：林岚"_s << pov << u"林岚"_s;
        QTest::newRow("value on the next non-blank line") << u"- 视角：\n\n第三人称限知"_s << pov << u"第三人称限知"_s;
        // The label itself sits in a heading here. The next line is also a heading and cannot be
        // the value, so the search goes on to the third line.
        QTest::newRow("headings passed over") << u"## 伏笔\n## 本章事件\n旧案重提"_s << foreshadowing << u"旧案重提"_s;
        // The value starts right after the label's characters. The next one is an asterisk, not a
        // separator, so nothing is stripped and the colon behind it stays as well.
        QTest::newRow("emphasis stays") << u"- **视角**：林岚"_s << pov << u"**：林岚"_s;
        // A full-width colon followed by an ASCII one: both go, because they are different
        // separators. In the next row the second full-width colon stays, as that separator has
        // already been used.
        QTest::newRow("each separator once, in order") << u"POV：:林岚"_s << pov << u"林岚"_s;
        QTest::newRow("a separator not repeated") << u"POV：：林岚"_s << pov << u"：林岚"_s;
        QTest::newRow("bracket label") << u"【伏笔】  旧案"_s << foreshadowing << u"旧案"_s;
        QTest::newRow("label inside a longer word") << u"叙述视角：林岚"_s << pov << u"林岚"_s;
        QTest::newRow("letter case ignored") << u"pov: 林岚"_s << pov << u"林岚"_s;
        QTest::newRow("next line is a list item") << u"视角：\n- 第三人称"_s << pov << u"第三人称"_s;
        QTest::newRow("label on the last line") << u"开场\nPOV："_s << pov << QString();
        QTest::newRow("earliest line wins") << u"梗概：甲\n\n章节摘要：乙"_s << CardLabels::chapterBodySummary << u"甲"_s;
        QTest::newRow("no label") << u"雨夜，林岚回到旧宅。"_s << pov << QString();
        // 181 characters are cut to 180 and an ellipsis is added, so the clipped result is again
        // 181 long. The next row fixes the boundary: exactly 180 gets no ellipsis.
        QTest::newRow("value clipped") << (u"伏笔："_s + QString(181, u'雾')) << foreshadowing
                                       << (QString(180, u'雾') + u'…');
        QTest::newRow("value of 180 kept whole") << (u"伏笔："_s + QString(180, u'雾')) << foreshadowing
                                                 << QString(180, u'雾');
    }
    void labelledValue()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, labels);
        QFETCH(QString, value);
        const std::optional<QString> found = cardLabelledValue(text, labels);
        QCOMPARE(found.value_or(QString()), value);
        // An empty expected value must mean no result at all. The line above cannot tell nullopt
        // from an empty string, so this one rejects an engaged but empty optional.
        QCOMPARE(found.has_value(), !value.isEmpty());
    }

    void plainTextCounts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("words");
        QTest::addColumn<QString>("leading");
        QTest::newRow("code fences only") << u"```\n```\n"_s << qsizetype(0) << QString();
        QTest::newRow("empty") << QString() << qsizetype(0) << QString();
        // Punctuation counts: three sentences of three characters and a full stop make 12. The
        // leading text stops after the second sentence end.
        QTest::newRow("two sentences of three") << u"第一句。第二句。第三句。"_s << qsizetype(12) << u"第一句。第二句。"_s;
        // Without a sentence end the leading text is cut at 160 characters, and unlike a labelled
        // value it gets no ellipsis.
        QTest::newRow("no sentence end") << QString(300, u'风') << qsizetype(300) << QString(160, u'风');
        // The point in 1.5 is the first sentence end and the full stop after 元 the second, so 后来
        // is left out. All ten characters count, digits and point included.
        QTest::newRow("a decimal point ends a sentence") << u"价格1.5元。后来。"_s << qsizetype(10) << u"价格1.5元。"_s;
        QTest::newRow("markup and blanks") << u"# 标题\n\n- 列表   项\n> 引文"_s << qsizetype(7) << u"标题 列表 项 引文"_s;
        QTest::newRow("runs of every kind of blank become one")
            << u"甲\u3000\u3000乙\u00A0 丙\t\u2003丁\n\n  戊己"_s << qsizetype(6) << u"甲 乙 丙 丁 戊己"_s;
        // The Typst heading is dropped with the set rule, leaving three characters, whereas the
        // Markdown heading two rows above keeps its text.
        QTest::newRow("typst source") << u"#set page(width: 10cm)\n= 第一章\n雨夜。"_s << qsizetype(3) << u"雨夜。"_s;
        // Three emoji with two zero-width joiners take eight UTF-16 units in a QString, so
        // counting QChars would give 8 instead of 1.
        QTest::newRow("an emoji sequence is one character")
            << u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s << qsizetype(1)
            << u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
    }
    void plainTextCounts()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, words);
        QFETCH(QString, leading);
        QCOMPARE(cardWordCount(text), words);
        QCOMPARE(cardLeadingSentences(text), leading);
    }

    void reviewState_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("handoff");
        QTest::addColumn<QString>("state");
        QTest::newRow("awaiting proofreading") << u"待审校"_s << QString() << u"待复核"_s;
        // Draft and handoff are judged together: the pass in the draft outranks the proofreading
        // note in the handoff.
        QTest::newRow("passed wins over proofreading") << u"AI 审阅通过"_s << u"审校记录"_s << u"已审阅"_s;
        QTest::newRow("passed without a blank") << QString() << u"AI审阅通过"_s << u"已审阅"_s;
        QTest::newRow("review begun") << u"ai 审阅中"_s << QString() << u"待复核"_s;
        QTest::newRow("nothing") << QString() << QString() << u"未审阅"_s;
    }
    void reviewState()
    {
        QFETCH(QString, draft);
        QFETCH(QString, handoff);
        QFETCH(QString, state);
        QCOMPARE(cardAIReviewState(draft, handoff), state);
    }

    void latestModification()
    {
        QTemporaryDir dir;
        const QString older = dir.filePath(u"a.md"_s);
        const QString newer = dir.filePath(u"b.md"_s);
        // Both files are written before the times are set, since a later write would replace the
        // stamped modification time.
        writeTestFile(older, "a");
        writeTestFile(newer, "b");
        const QTimeZone shanghai("Asia/Shanghai");
        for (const auto &[path, time] :
             {std::pair{older, QDateTime(QDate(2026, 3, 1), QTime(8, 0), shanghai)},
              std::pair{newer, QDateTime(QDate(2026, 3, 2), QTime(21, 5), shanghai)}}) {
            QFile file(path);
            // setFileTime needs an open file, and ReadWrite opens it without truncating.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
        }
        // The missing file is passed over rather than spoiling the result. The expected text is
        // the Shanghai clock time, 13:05 in UTC, so formatting in another zone fails here.
        QCOMPARE(cardLatestModificationText({older, newer, dir.filePath(u"gone.md"_s)}), u"2026-03-02 21:05"_s);
        QCOMPARE(cardLatestModificationText({dir.filePath(u"gone.md"_s)}), u"未知"_s);
        QCOMPARE(cardLatestModificationText({}), u"未知"_s);
    }
};

QTEST_GUILESS_MAIN(TestContainerCardFacts)
#include "tst_container_card_facts.moc"
