/*
 * Feeds short prompts to four functions that judge a prompt by its text alone, and compares each
 * answer with the one in the table row. Qt Test runs a slot once per row of the slot with the same
 * name plus _data, so a column's name and type must match the QFETCH that reads it. The intents
 * table puts one prompt through two of the functions, and no row there expects true from both.
 */
#include <QTest>

#include "ai/chat/PromptIntent.h"

using namespace Qt::StringLiterals;

class TestPromptIntent : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void intents_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("readOnlyNextStep");
        QTest::addColumn<bool>("chapterProse");
        QTest::newRow("what next, alone") << u"下一章写什么"_s << true << false;
        QTest::newRow("next step with an action") << u"下一步：写正文"_s << false << false;
        // Both 下一步 and 写正文 occur here as in the row before, but the request for advice alone turns
        // the expected answer to true.
        QTest::newRow("next step, read-only wins over an action")
            << u"下一步怎么推进？只给建议，不要写正文"_s << true << false;
        QTest::newRow("capital AI") << u"问AI下一步"_s << true << false;
        QTest::newRow("outline request wins over prose") << u"先补细纲，再给正文候选"_s << false << false;
        QTest::newRow("prose phrase") << u"生成本章完整正文"_s << false << true;
        // A length needs a chapter word beside it: 本章写3000字 expects true, while 写3000字 and 本章写
        // each lack one half and expect false.
        QTest::newRow("length, chapter and a prose word") << u"本章写3000字左右"_s << false << true;
        QTest::newRow("composed Chinese length") << u"本章写三千五百字"_s << false << true;
        QTest::newRow("no length") << u"本章写得更紧一点"_s << false << false;
        QTest::newRow("length without a chapter word") << u"写3000字"_s << false << false;
        QTest::newRow("English alone") << u"draft the next chapter"_s << false << false;
        // U+3000 is the full-width space, so blank covers more than ASCII whitespace.
        QTest::newRow("blank") << u" \n\u3000"_s << false << false;
        QTest::newRow("next step, then write prose") << u"下一步，写正文"_s << false << false;
        QTest::newRow("outline fill beside a candidate") << u"补细纲 正文候选"_s << false << false;
        QTest::newRow("chapter length") << u"本章写3000字"_s << false << true;
        QTest::newRow("chapter without a length") << u"本章写"_s << false << false;
    }

    void intents()
    {
        QFETCH(QString, prompt);
        QFETCH(bool, readOnlyNextStep);
        QFETCH(bool, chapterProse);
        QCOMPARE(isReadOnlyNextStepQuestion(prompt), readOnlyNextStep);
        QCOMPARE(classifyPromptIntent(prompt), chapterProse);
    }

    void nextChapterDraft_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("asks");
        // The Latin word must match in capitals too, yet it needs the Chinese chapter word: the
        // all-English row expects false.
        QTest::newRow("capital DRAFT with the next chapter") << u"DRAFT 下一章"_s << true;
        QTest::newRow("English alone") << u"draft the next chapter"_s << false;
        QTest::newRow("what next, no drafting word") << u"下一章讲什么"_s << false;
        QTest::newRow("write the next section") << u"  写下一节  "_s << true;
        QTest::newRow("blank") << u" \n "_s << false;
    }

    void nextChapterDraft()
    {
        QFETCH(QString, prompt);
        QFETCH(bool, asks);
        QCOMPARE(asksForNextChapterDraft(prompt), asks);
    }

    void chapterMemoryExtraction_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("asks");
        QTest::newRow("the memory step") << u"抽取当前章记忆"_s << true;
        QTest::newRow("Memory Delta") << u"抽取本章 Memory Delta"_s << true;
        QTest::newRow("generate the memory delta") << u"生成记忆增量"_s << true;
        QTest::newRow("the inspector's memory loop") << u"《第3章 · 雨夜》记忆闭环"_s << true;
        // The ？ belongs to the title inside 《》, so the prompt still asks for the step; in 记忆闭环是什么？
        // it ends a real question and the answer is false.
        QTest::newRow("the memory loop of a title with a question mark") << u"《第5章 · 谁在敲门？》记忆闭环"_s << true;
        QTest::newRow("fill the memory loop") << u"补齐本章记忆闭环"_s << true;
        QTest::newRow("a question about the memory loop") << u"记忆闭环是什么？"_s << false;
        QTest::newRow("a question about extraction") << u"抽取记忆之前要做什么？"_s << false;
        QTest::newRow("memory in the prose") << u"把这段回忆写得更长"_s << false;
    }

    void chapterMemoryExtraction()
    {
        QFETCH(QString, prompt);
        QFETCH(bool, asks);
        QCOMPARE(asksToExtractChapterMemory(prompt), asks);
    }
};

QTEST_GUILESS_MAIN(TestPromptIntent)
#include "tst_prompt_intent.moc"
