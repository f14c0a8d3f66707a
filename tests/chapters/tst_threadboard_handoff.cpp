/*
 * Checks how a list of chapter cards becomes a request in the AI chat: one worklist line per
 * chapter, a bounded set of files the chat may read, a prompt, and a record in a JSON log inside
 * the vault. The small cases call the line, digest, file and prompt functions directly. The
 * hand-off cases go through ChaptersTopic and then read the result back from the chat, the shell's
 * panel and status line, and the log. The last cases cover the log itself: its length limit, an
 * undecodable file, and a write that fails. Cases share no vault, since those that need one build
 * their own.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/director/ChapterMemoryStatus.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "chapters/OutlinerBatchLog.h"
#include "chapters/ThreadboardHandoff.h"
#include "manuscript/ManuscriptTopic.h"
#include "settings/WorkspaceModes.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// Chapter n of the manuscript with words and no companion files.
ContainerCard chapterCard(int n)
{
    ContainerCard card;
    // The path doubles as the card's id, so cards with different numbers never collide.
    card.relativePath = u"01_正文卷/第%1章.md"_s.arg(n);
    card.id = card.relativePath;
    // One arg() call fills both markers, because it replaces every occurrence of the
    // lowest-numbered one: chapter 3 gives "第3章 · 节3".
    card.title = u"第%1章 · 节%1"_s.arg(n);
    // Words and draft go together: for n of 1 or more the card counts as written. A test that
    // needs an unwritten chapter has to clear both fields.
    card.wordCount = 100 * n;
    card.chapterNumber = n;
    card.hasDraft = true;
    card.aiReviewState = u"未审阅"_s;
    return card;
}

// The same card with `files` distinct files of its own in the vault (outline,
// draft, handoff, primary, in that order).
ContainerCard cardWithFiles(const QString &root, int n, int files)
{
    ContainerCard card = chapterCard(n);
    // The two arrays are matched by position, and `files` must stay between 0 and 4. With n = 1
    // and files = 2, only the outline (第1章_细纲.md) and the draft (第1章_正文.md) are set. The paths are
    // only named; nothing is written to disk here.
    QString *const fields[] = {&card.outlineURL, &card.draftURL, &card.handoffURL, &card.primaryURL};
    const QString names[] = {u"细纲"_s, u"正文"_s, u"交接记录"_s, u"备注"_s};
    for (int i = 0; i < files; ++i)
        *fields[i] = root + u"/01_正文卷/第%1章_"_s.arg(n) + names[i] + u".md"_s;
    return card;
}

} // namespace

// Qt Test runs the private slots as test cases and pairs each `_data` slot with the case of the
// same name. A slot renamed without its partner loses its rows, and QFETCH then finds no data.
class TestThreadboardHandoff : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void digest_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        // Empty text has a digest of its own rather than an empty string. The digest is part of
        // the ids and records kept in the log, so a different algorithm would stop matching what
        // is already stored.
        QTest::newRow("empty") << QString() << u"cbf29ce484222325"_s;
        QTest::newRow("a") << u"a"_s << u"af63dc4c8601ec8c"_s;
    }

    void digest()
    {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        QCOMPARE(outlinerPromptDigest(text), digest);
    }

    void cardLine()
    {
        ContainerCard card = chapterCard(3);
        card.title = u"第3章 · 渡口"_s;
        card.relativePath = u"01_正文卷/第3章_渡口.md"_s;
        card.wordCount = 1234;
        card.hasOutline = true;
        // The resolver gets no memory data, only the root and the card, hence "缺 Memory". The
        // handoff flag is left unset, hence "交接缺", and a draft without a handoff brings the
        // closing remark. The word count is printed without digit grouping.
        const ChapterMemoryStatusResolver resolver({}, {}, {}, {}, u"/书"_s, {card});
        QCOMPARE(worklistCardLine(3, card, resolver),
                 u"3. 第3章 · 渡口｜01_正文卷/第3章_渡口.md｜1234 字｜细纲有 / 正文有 / 交接缺 / AI 未审阅 / "
                 u"Memory 缺 Memory｜有正文但未见定稿交接或 Memory Delta。"_s);
    }

    void authorizedFiles_data()
    {
        QTest::addColumn<QList<int>>("filesPerCard");
        QTest::addColumn<int>("authorized");
        // The limit is tested between cards, never inside one. Six cards of four reach 24, and the
        // seventh and eighth add nothing. In the next row seven cards of three make 21, which
        // still admits the eighth card whole, giving 25; the ninth is then left out.
        QTest::newRow("four each stop after the sixth card") << QList<int>(8, 4) << 24;
        QTest::newRow("seven of three, then one of four") << (QList<int>(7, 3) << 4 << 4) << 25;
        QTest::newRow("no files") << QList<int>{0, 0} << 0;
    }

    void authorizedFiles()
    {
        QFETCH(QList<int>, filesPerCard);
        QFETCH(int, authorized);
        VaultFixture vault;
        QList<ContainerCard> cards;
        for (qsizetype i = 0; i < filesPerCard.size(); ++i)
            cards.append(cardWithFiles(vault.root(), int(i + 1), filesPerCard[i]));
        QCOMPARE(worklistAuthorizedFileURLs(cards, vault.root()).size(), authorized);
    }

    void authorizedFilesStayInTheVault()
    {
        VaultFixture vault;
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        // The link gives a path that reads as inside the vault but leads out of it, so comparing
        // path prefixes alone would accept it.
        QVERIFY(QFile::link(outside.path(), vault.path(u"外链"_s)));
        ContainerCard card = chapterCard(1);
        card.outlineURL = vault.path(u"01_正文卷/第1章_细纲.md"_s);
        // The ".." resolves back into the vault, so this file is accepted, and it is returned in
        // this spelling. The second card names the same file plainly and must be recognised as a
        // duplicate although the strings differ.
        card.draftURL = vault.root() + u"/01_正文卷/../01_正文卷/第1章.md"_s;
        card.handoffURL = outside.path() + u"/第1章_交接记录.md"_s;
        card.primaryURL = vault.path(u"外链/第1章.md"_s);
        ContainerCard twin = chapterCard(2);
        twin.draftURL = vault.path(u"01_正文卷/第1章.md"_s);
        // This path climbs out of the vault with "..", the third way out after a plain outside
        // path and the link.
        twin.primaryURL = vault.path(u"../旁边/第2章.md"_s);
        // The draft once, as the first card names it; nothing outside.
        QCOMPARE(worklistAuthorizedFileURLs({card, twin}, vault.root()),
                 (QStringList{card.outlineURL, card.draftURL}));
    }

    void worklistHandOff()
    {
        VaultFixture vault;
        // The clock is fixed before the hand-off because the record's id and creation time are
        // compared as exact text.
        const Clock::Override clock(QDateTime(QDate(2026, 3, 4), QTime(9, 5)));
        // The panel starts collapsed and in another mode, so the later checks prove that the
        // hand-off itself opened and switched it.
        vault.model().shell().isRightPanelCollapsed = true;
        vault.model().shell().rightPanelMode = RightPanelMode::overview;
        // Fifty cards exceed the limit of 36 chapters, and only the first has files. The prompt,
        // the status and the record must therefore all say 36, while two files are authorised.
        QList<ContainerCard> cards;
        for (int n = 1; n <= 50; ++n)
            cards.append(n == 1 ? cardWithFiles(vault.root(), 1, 2) : chapterCard(n));
        vault.chapters().prepareFilteredWorklistPrompt(cards, ContainerChapterFilter::missingHandoff);

        ChatTopic &chat = vault.model().chat();
        QCOMPARE(chat.aiChatInput(), u"整理《缺交接》章节清单"_s);
        QCOMPARE(chat.aiChatSelectedURLs(), (QStringList{cards[0].outlineURL, cards[0].draftURL}));
        QCOMPARE(chat.aiChatSelectedContextStatus(), u"已授权 Threadboard 筛选 36 章"_s);
        QCOMPARE(chat.aiChatScope(), AIChatScope::selectedItems);
        QCOMPARE(vault.model().shell().rightPanelMode(), RightPanelMode::takeover);
        QVERIFY(!vault.model().shell().isRightPanelCollapsed());
        QCOMPARE(vault.model().shell().statusText(), u"已把 缺交接 工作清单放入 AI 输入框"_s);

        const QString prompt = chat.aiChatSupplementalInstructionContext();
        QVERIFY(prompt.startsWith(u"请整理 Threadboard / Outliner 当前筛选《缺交接》里的章节工作清单。\n\n"
                                  u"目标章节（最多列出 36 章）：\n1. 第1章 · 节1｜"_s));
        QVERIFY(prompt.contains(u"\n36. 第36章 · 节36｜"_s));
        QVERIFY(!prompt.contains(u"第37章"_s));
        QVERIFY(prompt.endsWith(u"写入类结果必须进入提案差异或作者确认流程。"_s));

        const OutlinerBatchActionStore log = vault.chapters().loadOutlinerBatchActionStore();
        QCOMPARE(log.actions.size(), 1);
        const OutlinerBatchActionRecord &record = log.actions.first();
        // The id's time goes only down to the minute; the prompt digest after it tells apart
        // different prompts handed over within the same minute.
        QCOMPARE(record.id, u"outliner-batch-20260304-0905-"_s + outlinerPromptDigest(prompt));
        QCOMPARE(record.createdAt, u"2026-03-04 09:05"_s);
        QCOMPARE(log.updatedAt, record.createdAt);
        QCOMPARE(log.source, u"threadboard-outliner"_s);
        QCOMPARE(record.actionKind, u"filtered-worklist"_s);
        QCOMPARE(record.filter, u"缺交接"_s);
        QCOMPARE(record.summary, u"整理筛选《缺交接》"_s);
        QCOMPARE(record.targetCount, qint64(36));
        QCOMPARE(record.authorizedFileCount, qint64(2));
        QCOMPARE(record.targetRelativePaths.size(), 36);
        // The record keeps the paths of all 36 targets but only 12 preview lines, and the last of
        // those must be text from the prompt itself.
        QCOMPARE(record.previewLines.size(), 12);
        QVERIFY(prompt.contains(record.previewLines.last()));
        // The assistant's context quotes the record as it was written.
        QVERIFY(vault.model().manuscript().recentOutlinerBatchSection(4).contains(
            u"\n- 2026-03-04 09:05：整理筛选《缺交接》 · 缺交接 · 36 章 · 摘要 "_s + record.promptDigest +
            u" · 文件 2 · 01_正文卷/第1章.md / 01_正文卷/第2章.md / "_s));
    }

    void promptsAreExact()
    {
        // Whole strings are compared, so any change of wording in a prompt has to be made here
        // too. The limit of 36 in the first heading is fixed text and appears even with two lines.
        const QStringList lines{u"1. 甲"_s, u"2. 乙"_s};
        QCOMPARE(filteredWorklistPrompt(u"待处理"_s, lines),
                 u"请整理 Threadboard / Outliner 当前筛选《待处理》里的章节工作清单。\n\n目标章节（最多列出 36 章）：\n"
                 u"1. 甲\n2. 乙\n\n输出要求：\n1. 按风险和写作收益排序，给出下一步处理顺序。\n"
                 u"2. 明确每章是补细纲、生成正文候选、审校、确认候选、补交接、抽取 Memory Delta，还是检查导出规则。\n"
                 u"3. 若涉及 Memory，只提出候选 Memory Delta 和证据需求。\n"
                 u"4. 不要直接写正文、Story Bible、Memory 或 Storygraph canon；写入类结果必须进入提案差异或作者确认流程。"_s);
        QCOMPARE(batchMemoryPrompt(lines),
                 u"请批量处理 Threadboard / Outliner 里的 Memory 缺口，但只做受控建议，不直接写入 canon。\n\n目标章节：\n"
                 u"1. 甲\n2. 乙\n\n请输出：\n1. 先按“已定稿可抽取 / 有交接待确认 / 缺交接 / 提案待审 / 阻塞”分组。\n"
                 u"2. 每章列出需要核对的正文、细纲、交接记录和现有 Memory 证据。\n"
                 u"3. 对可以处理的章节，只给候选 Memory Delta 摘要和证据路径。\n"
                 u"4. 不要直接写正文、Story Bible、Memory 或 Storygraph canon；所有 Memory 写入必须等待作者确认。"_s);
    }

    void batchMemoryHandOff()
    {
        VaultFixture vault;
        // Naming the chapter's path in this file is enough to count its memory as present, so
        // chapter 2 drops out. Chapter 1 drops out for having no text. Only chapter 3 is left, and
        // it is numbered 1 because lines are counted after the selection.
        vault.writeText(u".norvelle/memory/episodes.yaml"_s, u"- 01_正文卷/第2章.md\n"_s);
        ContainerCard unwritten = chapterCard(1);
        unwritten.hasDraft = false;
        unwritten.wordCount = 0;
        const ContainerCard projected = chapterCard(2);
        const ContainerCard missing = chapterCard(3);
        vault.chapters().prepareBatchMemoryPrompt({unwritten, projected, missing});

        ChatTopic &chat = vault.model().chat();
        QCOMPARE(chat.aiChatInput(), u"整理 Memory 缺口"_s);
        QCOMPARE(chat.aiChatSelectedContextStatus(), u"已授权 Memory 缺口 1 章"_s);
        QCOMPARE(chat.aiChatScope(), AIChatScope::projectSettings);
        QVERIFY(chat.aiChatSupplementalInstructionContext().contains(u"目标章节：\n1. 第3章 · 节3｜"_s));
        QCOMPARE(vault.model().shell().statusText(), u"已把批量补 Memory 工作清单放入 AI 输入框"_s);
        const OutlinerBatchActionRecord record = vault.chapters().loadOutlinerBatchActionStore().actions.last();
        QCOMPARE(record.actionKind, u"batch-memory"_s);
        QCOMPARE(record.filter, u"Memory 缺口"_s);
        QCOMPARE(record.summary, u"批量补 Memory"_s);
        QCOMPARE(record.targetRelativePaths, QStringList{missing.relativePath});
        QCOMPARE(record.authorizedFileCount, qint64(0));
    }

    void nothingToHandOver_data()
    {
        QTest::addColumn<bool>("memory");
        QTest::addColumn<QString>("status");
        QTest::newRow("worklist") << false << u"当前筛选没有可整理章节"_s;
        QTest::newRow("batch memory") << true << u"当前筛选没有需要补 Memory 的正文章"_s;
    }

    void nothingToHandOver()
    {
        QFETCH(bool, memory);
        QFETCH(QString, status);
        VaultFixture vault;
        ChatTopic &chat = vault.model().chat();
        // A half-typed message and another panel mode are set first, to show that an empty
        // hand-off leaves both alone. Only the status line changes, and no log file is created.
        chat.aiChatInput = u"写到一半的话"_s;
        vault.model().shell().rightPanelMode = RightPanelMode::overview;
        ContainerCard unwritten = chapterCard(1);
        unwritten.hasDraft = false;
        unwritten.wordCount = 0;
        // The worklist is empty only when no cards are passed, while the memory request is also
        // empty when the cards it gets have no text.
        if (memory)
            vault.chapters().prepareBatchMemoryPrompt({unwritten});
        else
            vault.chapters().prepareFilteredWorklistPrompt({}, ContainerChapterFilter::all);
        QCOMPARE(vault.model().shell().statusText(), status);
        QCOMPARE(chat.aiChatInput(), u"写到一半的话"_s);
        QVERIFY(chat.aiChatSelectedURLs().isEmpty());
        QCOMPARE(vault.model().shell().rightPanelMode(), RightPanelMode::overview);
        QVERIFY(!QFile::exists(vault.path(u".norvelle/outliner_batch_actions.json"_s)));
    }

    void logKeepsTheLastThirty()
    {
        VaultFixture vault;
        // The log starts at schema version 2, which must survive the 31 rewrites instead of being
        // reset.
        vault.writeText(u".norvelle/outliner_batch_actions.json"_s,
                        uR"({"schemaVersion": 2, "updatedAt": "", "source": "outliner", "actions": []})"_s);
        ChaptersTopic &chapters = vault.chapters();
        for (int i = 1; i <= 31; ++i)
            QVERIFY(chapters.recordOutlinerBatchAction(u"filtered-worklist"_s, u"全部"_s, u"整理筛选《全部》"_s,
                                                       {chapterCard(i)}, {u"1. 第%1章"_s.arg(i)}, 0,
                                                       u"提示 %1"_s.arg(i)));
        const OutlinerBatchActionStore log = chapters.loadOutlinerBatchActionStore();
        QCOMPARE(log.schemaVersion, 2);
        // New records go to the end and the oldest are dropped from the front: after 31, chapter 1
        // is gone, chapter 2 is first and chapter 31 last.
        QCOMPARE(log.actions.size(), 30);
        QCOMPARE(log.actions.first().previewLines, QStringList{u"1. 第2章"_s});
        QCOMPARE(log.actions.last().previewLines, QStringList{u"1. 第31章"_s});
    }

    void undecodableLogIsSetAsideBeforeTheFirstRecord()
    {
        VaultFixture vault;
        // A record without its digest: the whole log is unreadable.
        const QByteArray damaged =
            R"({"schemaVersion": 1, "updatedAt": "", "source": "threadboard-outliner", "actions": [{"id": "x"}]})";
        vault.write(u".norvelle/outliner_batch_actions.json"_s, damaged);
        ChaptersTopic &chapters = vault.chapters();
        // An undecodable log loads as an empty store, just as a missing one would, so saving over
        // it would lose its content. Recording must first move the file aside with its bytes
        // unchanged.
        QVERIFY(chapters.loadOutlinerBatchActionStore().actions.isEmpty());
        QVERIFY(chapters.recordOutlinerBatchAction(u"batch-memory"_s, u"Memory 缺口"_s, u"批量补 Memory"_s,
                                                   {chapterCard(1)}, {u"1. 第1章"_s}, 0, u"提示"_s));
        QCOMPARE(chapters.loadOutlinerBatchActionStore().actions.size(), 1);
        const QStringList kept = QDir(vault.path(u".norvelle"_s))
                                     .entryList({u"outliner_batch_actions.json.unreadable-*"_s}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(vault.read(u".norvelle/"_s + kept.first()), damaged);
    }

    void logWriteFailureKeepsTheChat()
    {
        VaultFixture vault;
        // A file where the log's folder belongs: the log cannot be written.
        QVERIFY(QDir(vault.path(u".norvelle"_s)).removeRecursively());
        // A plain file in place of the folder makes the write fail whatever rights the test runs
        // with, which removing permissions would not do for root.
        vault.write(u".norvelle"_s);
        vault.chapters().prepareFilteredWorklistPrompt({chapterCard(1)}, ContainerChapterFilter::all);
        // The chat is filled even though the log failed; the failure shows only in the status
        // line, where it takes the place of the success message.
        QCOMPARE(vault.model().chat().aiChatInput(), u"整理《全部》章节清单"_s);
        QVERIFY(!vault.model().chat().aiChatSupplementalInstructionContext().isEmpty());
        QVERIFY2(vault.model().shell().statusText().startsWith(u"Outliner 批处理记录失败："_s),
                 qPrintable(vault.model().shell().statusText()));
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestThreadboardHandoff)
#include "tst_threadboard_handoff.moc"
