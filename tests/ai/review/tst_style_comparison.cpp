/*
 * Checks the comparison of a chapter with the user's own version: which chapter is the target,
 * what the model is sent, and where the answer goes. Tests of targets and proposals work on a
 * vault alone; those that run a task queue an answer on a scripted server, start the task and wait
 * in the event loop for its end. Version, target, result and status stay in the review topic
 * between calls, so what one step leaves behind can affect the next check. Making a proposal
 * leaves the chapter file as it is.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "ai/gateway/CancellationToken.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "skills/SkillGrowthTopic.h"
#include "support/AppDataHome.h"
#include "support/ScriptedProvider.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kKey = u"sk-style-comparison-0123456789abcdef"_s;
const QString kSampleFile = u"00_大纲与设定/用户写作风格样本.md"_s;

// Gives the content of the first message whose role is user. A body that is not JSON or has no
// such message ends as an empty string, since Qt's JSON types turn a wrong shape into empty
// values.
QString userMessage(const QByteArray &body)
{
    const QJsonArray messages = QJsonDocument::fromJson(body).object().value(u"messages"_s).toArray();
    for (const QJsonValue &message : messages) {
        if (message.toObject().value(u"role"_s).toString() == u"user")
            return message.toObject().value(u"content"_s).toString();
    }
    return {};
}

QStringList relativePaths(VaultTopic &vault, const QStringList &urls)
{
    QStringList out;
    for (const QString &url : urls)
        out.append(vault.vaultRelativePath(url));
    return out;
}

// Adds to the scripted provider a chapter on disk that is already the target, so a test has to
// queue an answer, set the user's version and start. The reference is bound after the base class
// is built, when app exists.
struct Harness : ScriptedProvider {
    Harness()
        : ScriptedProvider(kKey)
    {}
    AIReviewTopic &review = app.aiReview();

    // Hides the base function and runs it once the project metadata is loaded. On false there is
    // neither chapter nor target, so callers stop there. The tree is refreshed after the file is
    // written, so that it can list it.
    bool listen()
    {
        vault.vault().loadProjectMetadata();
        if (!ScriptedProvider::listen())
            return false;
        vault.writeText(u"01_正文/第2章.md"_s, u"# 第2章\n\n雨落在旧桥上。"_s);
        vault.vault().refreshFileTree();
        review.selectComparisonTarget(vault.path(u"01_正文/第2章.md"_s), false);
        return true;
    }
    int samples() const { return QString::fromUtf8(vault.read(kSampleFile)).count(u"样本"_s); }
    QByteArray sampleBytes() const { return vault.read(kSampleFile); }
};

} // namespace

class TestStyleComparison : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so the queue and history
    // checks do not count what an earlier row left.
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    // Without a chapter index: Markdown chapter files of the manuscript
    // folders, by number (none last), settings and packs left out.
    void candidatesFromTheTree()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文/第10章.md"_s, u"十"_s);
        vault.writeText(u"01_正文/第2章.md"_s, u"二"_s);
        vault.writeText(u"01_正文/第3章.MD"_s, u"三"_s);
        vault.writeText(u"01_正文/第2章_细纲.md"_s, u"纲"_s);
        vault.writeText(u"01_正文/第2章_交接记录.md"_s, u"交"_s);
        vault.writeText(u"01_正文/尾声正文.md"_s, u"尾"_s);
        vault.writeText(u"01_正文/第4章.txt"_s, u"文本"_s);
        vault.writeText(u"00_大纲与设定/第1章.md"_s, u"设定"_s);
        vault.writeText(u"skills/pack/第1章.md"_s, u"包"_s);
        vault.vault().refreshFileTree();
        // An empty index makes the list come from the tree, which was refreshed after the files
        // were written. Chapter numbers are compared as numbers: 2, 3, 10, where plain text order
        // would put 第10章 ahead of 第2章.
        vault.chapters().chapterIndex = QList<ChapterIndexEntry>{};
        const QStringList got = relativePaths(vault.vault(), vault.model().aiReview().comparisonCandidateURLs());
        // Equal numbers follow the natural order of their paths.
        QCOMPARE(got, (QStringList{u"01_正文/第2章_交接记录.md"_s, u"01_正文/第2章_细纲.md"_s, u"01_正文/第2章.md"_s,
                                   u"01_正文/第3章.MD"_s, u"01_正文/第10章.md"_s, u"01_正文/尾声正文.md"_s}));
    }

    // With an index: its order, files missing on disk dropped.
    void candidatesFromTheIndex()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文/第10章.md"_s, u"十"_s);
        vault.writeText(u"01_正文/第2章.md"_s, u"二"_s);
        ChapterIndexEntry ten{10, u"十"_s, u"正文"_s, u"01_正文/第10章.md"_s, {}};
        ChapterIndexEntry gone{3, u"三"_s, u"正文"_s, u"01_正文/第3章.md"_s, {}};
        ChapterIndexEntry two{2, u"二"_s, u"正文"_s, u"01_正文/第2章.md"_s, {}};
        // With 10 ahead of 2, a sort by number would show: the order of the index must win.
        // Chapter 3 has an entry but no file, so two paths remain. This way needs no refreshed
        // tree.
        vault.chapters().chapterIndex = QList<ChapterIndexEntry>{ten, gone, two};
        QCOMPARE(relativePaths(vault.vault(), vault.model().aiReview().comparisonCandidateURLs()),
                 (QStringList{u"01_正文/第10章.md"_s, u"01_正文/第2章.md"_s}));
    }

    // The open chapter wins, silently while it is the target already and
    // announced (the result cleared) when it replaces another; without one
    // an earlier choice stays; the open file counts its unsaved text.
    void targetState()
    {
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        QCOMPARE(review.comparisonStatus(), QString());
        vault.writeText(u"01_正文/第1章.md"_s, u"一二三"_s);
        vault.writeText(u"01_正文/第2章.md"_s, u"甲乙"_s);
        vault.vault().refreshFileTree();
        vault.chapters().chapterIndex = QList<ChapterIndexEntry>{};

        review.useCurrentChapterForComparison();
        QCOMPARE(review.comparisonTargetStatus(), u"当前没有打开章节"_s);
        review.ensureComparisonTarget();
        QCOMPARE(review.comparisonTargetPath(), vault.path(u"01_正文/第1章.md"_s));
        QVERIFY(review.comparisonTargetStatus().endsWith(u" · 01_正文/第1章.md · 3 字"_s));

        review.selectComparisonTarget(vault.path(u"01_正文/第2章.md"_s), false);
        review.ensureComparisonTarget();
        QCOMPARE(review.comparisonTargetPath(), vault.path(u"01_正文/第2章.md"_s));

        QVERIFY(vault.openDocument(u"01_正文/第1章.md"_s, u"一二三"_s));
        // The file holds 3 characters and the live text 5; the target status has to count the 5.
        vault.editor().liveEditorText = u"一二三四五"_s;
        // A result made against chapter 2 is not kept for chapter 1.
        review.comparisonResult = u"第二章的结果"_s;
        review.ensureComparisonTarget();
        QCOMPARE(review.comparisonTargetPath(), vault.path(u"01_正文/第1章.md"_s));
        QVERIFY(review.comparisonTargetStatus().endsWith(u" · 5 字"_s));
        QCOMPARE(review.comparisonResult(), QString());
        QCOMPARE(review.comparisonStatus(), u"已切换对比章节"_s);
        review.comparisonResult = u"旧结果"_s;
        // An empty status and a planted result make a needless announcement visible: while the
        // target is unchanged, both must stay as they are.
        review.comparisonStatus = QString();
        review.ensureComparisonTarget();
        QCOMPARE(review.comparisonTargetPath(), vault.path(u"01_正文/第1章.md"_s));
        QCOMPARE(review.comparisonResult(), u"旧结果"_s);
        QCOMPARE(review.comparisonStatus(), QString());

        review.selectComparisonTarget(vault.path(u"01_正文/第2章.md"_s), true);
        QCOMPARE(review.comparisonResult(), QString());
        QCOMPARE(review.comparisonStatus(), u"已切换对比章节"_s);
    }

    // Another book's chapter is no target: a vault switch forgets it.
    void aVaultSwitchClearsTheTarget()
    {
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        vault.writeText(u"01_正文/第12章.md"_s, u"旧书"_s);
        review.selectComparisonTarget(vault.path(u"01_正文/第12章.md"_s), false);
        review.comparisonResult = u"旧书的分析"_s;
        QTemporaryDir other;
        // The target is a full path into the old vault. Kept after the switch, it would lie
        // outside the new one, the case that proposals refuses as “outside”; the result goes too,
        // since it speaks of the old book.
        QVERIFY(vault.vault().switchVault(other.path(), u"已打开"_s));
        QCOMPARE(review.comparisonTargetPath(), QString());
        QCOMPARE(review.comparisonTargetStatus(), u"未选择章节"_s);
        QCOMPARE(review.comparisonResult(), QString());
    }

    void proposals_data()
    {
        QTest::addColumn<bool>("fromResult");
        QTest::addColumn<QString>("target"); // "set", "open", "none", "outside"
        QTest::addColumn<QString>("status");
        QTest::newRow("version, chosen chapter") << false << u"set"_s << u"人工版本已进入提案差异，确认后才会替换目标章节"_s;
        QTest::newRow("result, open file") << true << u"open"_s << u"右侧结果已进入提案差异，确认后才会写入目标章节"_s;
        QTest::newRow("version, nothing") << false << u"none"_s << u"请先选择对比章节"_s;
        QTest::newRow("result, other book") << true << u"outside"_s << u"对比章节不在当前 vault 内，请重新选择"_s;
    }
    // Pairs a source, the user's version or the model's result, with a kind of target: a chosen
    // chapter, an open file with unsaved text, none, or a path in another folder. For the last two
    // no variant may be made, and the status says why.
    void proposals()
    {
        QFETCH(bool, fromResult);
        QFETCH(QString, target);
        QFETCH(QString, status);
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        AIReviewTopic &review = vault.model().aiReview();
        vault.writeText(u"01_正文/第2章.md"_s, u"旧的第二章。"_s);
        QTemporaryDir other;
        if (target == u"set") {
            review.selectComparisonTarget(vault.path(u"01_正文/第2章.md"_s), false);
        } else if (target == u"open") {
            QVERIFY(vault.openDocument(u"01_正文/第2章.md"_s, u"旧的第二章。"_s));
            vault.editor().liveEditorText = u"未保存的第二章。"_s;
        } else if (target == u"outside") {
            writeTestFile(other.filePath(u"第12章.md"_s), "别的书");
            // Set directly, past selectComparisonTarget, so the refusal has to come from the
            // proposing step.
            review.comparisonTargetPath = other.filePath(u"第12章.md"_s);
        }
        const QString text = u"我自己写的这一段，雨声很重。"_s;
        // Both sources carry white space at their ends, while the variant checked below equals the
        // bare text: it is trimmed on the way in.
        if (fromResult)
            review.comparisonResult = u"  "_s + text + u"\n"_s;
        else
            review.comparisonUserText = u"\n"_s + text + u"  "_s;
        fromResult ? review.proposeComparisonResult() : review.proposeUserVersion();
        QCOMPARE(review.comparisonStatus(), status);
        const AIGenerationReviewStore &pending = review.aiReview();
        if (target == u"none" || target == u"outside") {
            QVERIFY(pending.variants.isEmpty());
            return;
        }
        // For an open file the base is the unsaved text, not the file's. Base text and hash have
        // to come from the same version, or the hash would not fit the text the proposal is
        // compared with.
        const QString base = target == u"open" ? u"未保存的第二章。"_s : u"旧的第二章。"_s;
        QCOMPARE(pending.sourceAction, fromResult ? u"人工版本对比结果"_s : u"人工版本"_s);
        QCOMPARE(pending.baseText, base);
        QCOMPARE(pending.baseDocumentHash, Hashing::sha256Hex(base));
        QCOMPARE(pending.targetFilePath, u"01_正文/第2章.md"_s);
        QCOMPARE(pending.variants.first().text, text);
        QCOMPARE(vault.model().shell().statusText(), u"已创建提案差异：01_正文/第2章.md"_s);
        // Still the old text, in the open case too: proposing neither replaces the chapter nor
        // saves the unsaved edit.
        QCOMPARE(vault.read(u"01_正文/第2章.md"_s), u"旧的第二章。"_s.toUtf8());
    }

    void blankInputs()
    {
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        review.comparisonUserText = u"  \n"_s;
        review.compareWithUserVersion();
        QCOMPARE(review.comparisonStatus(), u"请先粘贴你的人工版本"_s);
        // The next call should give the same line again, so the status is emptied first; otherwise
        // the check would pass on the leftover.
        review.comparisonStatus = QString();
        review.proposeUserVersion();
        QCOMPARE(review.comparisonStatus(), u"请先粘贴你的人工版本"_s);
        review.proposeComparisonResult();
        QCOMPARE(review.comparisonStatus(), u"没有可应用的结果"_s);
        // Nine characters: not blank, but too short for a sample, as samplesAndCandidates shows
        // for 20. The version gets the same line as a blank one, and nothing is queued.
        review.comparisonUserText = u"二十个字以内的版本"_s;
        review.addHumanVersionSample();
        QCOMPARE(review.comparisonStatus(), u"请先粘贴你的人工版本"_s);
        QVERIFY(vault.model().skillGrowth().skillGrowthQueue().items.isEmpty());
    }

    // What the model reads for the style comparison, in its order.
    void compareInstruction()
    {
        Harness h;
        QVERIFY(h.listen());
        // The answer is queued before the request goes out. With one character it is too short to
        // become a candidate, so the run ends with the plain 完成.
        h.server.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(u"短"_s)));
        h.review.comparisonUserText = u"我的版本"_s;
        h.review.compareWithUserVersion();
        QCOMPARE(h.review.comparisonStatus(), u"正在对比风格..."_s);
        QVERIFY(h.app.aiRuns().isGenerating());
        QTRY_COMPARE(h.review.comparisonStatus(), u"完成"_s);
        const QString sent = userMessage(h.server.requests().last().body);
        const QString chapterLine = u"第2章 · 01_正文/第2章.md"_s;
        // Together these checks fix the order of the sections: task, rules, chapter, its text, the
        // user's version, style memory. The joint from task to rules, and those from the chapter
        // on, are compared with their blank lines, so a section slipped in there fails the test.
        QVERIFY2(sent.startsWith(u"### 用户任务\n使用当前本书规则包："_s), qPrintable(sent.left(80)));
        QVERIFY(sent.contains(
            u"。\n\n任务：对比“当前对比章节版本”和“用户人工版本”。\n\n当前对比章节：\n"_s + chapterLine +
            u"\n\n请输出：\n1. 内容差异：哪些情节/信息不同\n2. 风格差异：句长、节奏、具体性、留白、对话、感官、抽象程度\n3. "
            u"AI味问题：当前版本哪里像模型写的\n4. 用户写法特征：从人工版本中提炼可复用规则\n5. "
            u"优化方向：下一次 AI 应该如何更贴近用户写法\n\n只分析，不重写全文。"_s));
        QVERIFY(sent.contains(u"\n\n### 当前对比章节\n"_s + chapterLine + u"\n\n### 当前对比章节版本\n"_s));
        QVERIFY(sent.contains(u"只分析，不重写全文。\n\n### 当前启用的 Skills / 规则\n"_s));
        QVERIFY(sent.contains(u"\n\n### 当前对比章节版本\n# 第2章\n\n雨落在旧桥上。\n\n### 用户人工版本\n我的版本\n\n### 已记录的用户写作风格记忆\n"_s));
        QCOMPARE(h.review.comparisonResult(), u"短"_s);
        QCOMPARE(h.app.aiProvider().aiStatus(), u"对比任务完成"_s);
        QVERIFY(!h.app.aiRuns().isGenerating());
        QCOMPARE(h.app.aiRuns().activeAIOperationName, QString());
        const QList<PromptHistoryEntry> records = h.app.history().promptHistory();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().action, u"正在对比风格..."_s);
    }

    // A version of 21 characters becomes a sample, 20 do not; an analysis
    // of 21 characters is queued as a candidate, 20 are only shown.
    void samplesAndCandidates_data()
    {
        QTest::addColumn<int>("versionLength");
        QTest::addColumn<int>("outputLength");
        QTest::addColumn<bool>("sample");
        QTest::addColumn<QString>("status");
        QTest::newRow("20 / 20") << 20 << 20 << false << u"完成"_s;
        QTest::newRow("21 / 21") << 21 << 21 << true << u"对比完成，风格候选已进入成长队列"_s;
    }
    void samplesAndCandidates()
    {
        QFETCH(int, versionLength);
        QFETCH(int, outputLength);
        QFETCH(bool, sample);
        QFETCH(QString, status);
        Harness h;
        QVERIFY(h.listen());
        const QString output = u"析"_s.repeated(outputLength);
        // In the first row the raw answer has 23 characters, 20 once trimmed. It has to be
        // measured after trimming, or the white space would lift it over the limit.
        h.server.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(u"\n"_s + output + u"  "_s)));
        h.review.comparisonUserText = u"写"_s.repeated(versionLength);
        h.review.compareWithUserVersion();
        QTRY_VERIFY(!h.review.isComparisonRunning());
        QCOMPARE(h.review.comparisonStatus(), status);
        QCOMPARE(h.review.comparisonResult(), output);
        QCOMPARE(QString::fromUtf8(h.sampleBytes()).contains(u"写"_s.repeated(versionLength)), sample);
        const QList<SkillGrowthItem> items = h.app.skillGrowth().skillGrowthQueue().items;
        QCOMPARE(items.size(), sample ? 1 : 0);
        if (!sample)
            return;
        const SkillGrowthItem &item = items.first();
        QCOMPARE(item.destination, SkillGrowthDestination::personalStyle);
        QCOMPARE(item.title, u"AI 对比提炼 · 第2章 · 01_正文/第2章.md"_s);
        QCOMPARE(item.status, SkillGrowthStatus::candidate);
        QCOMPARE(item.aiSummary, output);
        // The item keeps the two texts apart: content is the user's version, aiSummary the model's
        // analysis. The checksum covers the content and is the first 16 hex digits of its SHA-256.
        QCOMPARE(item.content, u"写"_s.repeated(versionLength));
        QCOMPARE(item.sourceChecksum.value_or(QString()), Hashing::sha256Hex(item.content).left(16));
    }

    // A provider failure shows its text in both lines; the history keeps the error.
    void failure()
    {
        Harness h;
        QVERIFY(h.listen());
        h.server.enqueue(ScriptedHttpResponse::json(500, R"({"error":{"message":"boom"}})"));
        h.review.comparisonUserText = u"我的版本"_s;
        h.review.polishUserVersion();
        QTRY_VERIFY(!h.review.isComparisonRunning());
        QCOMPARE(h.app.aiProvider().aiStatus(), u"对比任务失败"_s);
        QVERIFY(!h.review.comparisonStatus().isEmpty());
        QCOMPARE(h.review.comparisonResult(), h.review.comparisonStatus());
        QVERIFY(!h.app.aiRuns().isGenerating());
        QCOMPARE(h.app.history().promptHistory().size(), 1);
        QVERIFY(!h.app.history().promptHistory().first().error.isEmpty());
    }

    // A runaway answer is stopped as it arrives: the comparison fails with
    // the bound's line and keeps none of it.
    void aRunawayAnswerIsStoppedAtItsBound()
    {
        Harness h;
        QVERIFY(h.listen());
        h.server.enqueue(streamedChatAnswer(28'000'000));
        h.review.comparisonUserText = u"我的版本"_s;
        h.review.compareWithUserVersion();
        QTRY_VERIFY_WITH_TIMEOUT(!h.review.isComparisonRunning(), 20000);
        QCOMPARE(h.app.aiProvider().aiStatus(), u"对比任务失败"_s);
        QCOMPARE(h.review.comparisonStatus(), u"服务器返回的数据超过 9.0 MB，已停止接收。"_s);
        QCOMPARE(h.review.comparisonResult(), h.review.comparisonStatus());
        QVERIFY(h.app.skillGrowth().skillGrowthQueue().items.isEmpty());
        // The server may notice the closed connection later than the client gives up, so this
        // waits. whole being false shows that the transfer was broken off, not read to its end and
        // then dropped.
        QTRY_COMPARE(h.server.streamEnds().size(), 1);
        QVERIFY(!h.server.streamEnds().constFirst().whole);
    }

    // Stop ends the request through the cancellation branch, no history record.
    void cancel()
    {
        Harness h;
        QVERIFY(h.listen());
        ScriptedHttpResponse held = ScriptedHttpResponse::json(200, chatCompletionAnswer(u"迟到的回答"_s));
        held.stall = true;
        h.server.enqueue(held);
        h.review.comparisonUserText = u"我的版本"_s;
        h.review.optimizeToUserStyle();
        // Waits until the request is out, so the stop meets a running one; the stalled answer
        // keeps it open meanwhile.
        QTRY_COMPARE(h.sent(), 1);
        h.app.aiRuns().cancelActiveAIRequest(true);
        QTRY_VERIFY(!h.review.isComparisonRunning());
        QCOMPARE(h.review.comparisonStatus(), u"已停止当前对比任务"_s);
        QCOMPARE(h.app.aiProvider().aiStatus(), u"AI 请求已取消"_s);
        QCOMPARE(h.review.comparisonResult(), QString());
        QVERIFY(!h.app.aiRuns().isGenerating());
        QVERIFY(h.app.history().promptHistory().isEmpty());
        // Released after the checks, so the late answer cannot end the task in place of the
        // cancellation.
        h.server.releaseStalled();
    }

    // A newer foreground task that replaced the comparison keeps its slots.
    void aNewerForegroundTaskKeepsItsSlots()
    {
        Harness h;
        QVERIFY(h.listen());
        ScriptedHttpResponse held = ScriptedHttpResponse::json(200, chatCompletionAnswer(u"迟到的回答"_s));
        held.stall = true;
        h.server.enqueue(held);
        h.review.comparisonUserText = u"我的版本"_s;
        h.review.compareWithUserVersion();
        QTRY_COMPARE(h.sent(), 1);
        AIRunsTopic &runs = h.app.aiRuns();
        const CancellationToken newer;
        // No cancel call is made here: registering another task takes the foreground from the
        // comparison, and that stops it. The flag is then set by hand for the new task, so a
        // comparison that clears it on its way out is caught.
        runs.registerActiveAITask(newer, u"更新的任务"_s, std::nullopt);
        runs.isGenerating = true;
        // The checks wait for the comparison's end, since that is when it would clear the slots.
        // Token, name and flag belong to the newer task by then and must survive.
        QTRY_VERIFY(!h.review.isComparisonRunning());
        QCOMPARE(h.review.comparisonStatus(), u"已停止当前对比任务"_s);
        QVERIFY(runs.holdsForeground(newer));
        QCOMPARE(runs.activeAIOperationName, u"更新的任务"_s);
        QVERIFY(runs.isGenerating());
        h.server.releaseStalled();
        runs.releaseForeground(newer);
    }

private:
    QTemporaryDir m_data;
};

QTEST_GUILESS_MAIN(TestStyleComparison)
#include "tst_style_comparison.moc"
