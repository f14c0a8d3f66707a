/*
 * Runs the generation actions end to end against a scripted HTTP provider and checks the
 * proposals, tasks, logs, status texts and files they leave behind. A test starts a Harness,
 * queues answers under the route names that routeOf derives from a request body, sets the prompt
 * box and triggers an action. It then waits, mostly through Harness::finished, and reads the
 * results from the app's topics. Answers are used up in order, so a queue also fixes how a
 * validation, a repair or a second segment turns out. The first tests need no provider and compare
 * prompts, labels and the request snapshot directly.
 */
#include <memory>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIGenerationServices.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/ChapterCandidateContract.h"
#include "ai/review/ProposalGeneration.h"
#include "ai/review/SelectionHandoff.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "intelligence/StoredSemanticIndex.h"
#include "prompts/BuiltInPrompts.h"
#include "prompts/PromptKind.h"
#include "research/ResearchTopic.h"
#include "support/GoldenText.h"
#include "support/ScriptedProvider.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kKey = u"sk-generation-0123456789abcdef"_s;
// The expected labels below repeat the number and title in this name as 第3章 · 雨夜, so a change here
// has to be carried into them.
const QString kChapter = u"01_正文卷/第3章_雨夜.md"_s;

// The model requests of the generation actions, told apart by a heading
// only that prompt carries.
QString routeOf(const QByteArray &body)
{
    // The headings are searched as raw UTF-8 bytes in the request body, and the first match wins.
    // A prompt that came to carry two of these headings would be filed under the one tested first.
    if (body.contains(QByteArrayLiteral("# 长度合约修复")))
        return u"length"_s;
    if (body.contains(QByteArrayLiteral("## 本轮片段职责")))
        return u"segment"_s;
    if (body.contains(QByteArrayLiteral("## 验收失败清单")))
        return u"repair"_s;
    if (body.contains(QByteArrayLiteral("## 待验收候选正文")))
        return u"validator"_s;
    if (body.contains(QByteArrayLiteral("### 候选生成规则")))
        return u"candidate"_s;
    if (body.contains(QByteArrayLiteral("### 已选文本")))
        return u"selection"_s;
    if (body.contains(QByteArrayLiteral("### 当前编辑区内容")))
        return u"writing"_s;
    // Whatever carries none of the headings lands here: the connection check, and also a read-only
    // chat question asked about a chapter. Tests that expect either one queue its answer under
    // "probe".
    return u"probe"_s;
}

ScriptedHttpResponse verdict(bool passed)
{
    // The issue list stays empty even for a failed verdict, so the passed flag and the summary are
    // all that tell the two apart.
    const QJsonObject object{{u"passed"_s, passed}, {u"summary"_s, passed ? u"通过"_s : u"未通过"_s},
                             {u"issues"_s, QJsonArray()}};
    return chatAnswer(QString::fromUtf8(QJsonDocument(object).toJson()));
}

ScriptedHttpResponse stalled(ScriptedHttpResponse response)
{
    // The parameter is a copy, so the caller's response stays as it was. A stalled response is
    // held back until the test calls releaseStalled on the server, which opens a window for
    // changing state in the middle of a request.
    response.stall = true;
    return response;
}

// Prose long enough to read as a chapter candidate.
QString prose(int paragraphs)
{
    // The paragraphs are all the same, so equal counts give equal texts. A test can therefore
    // compare a result with prose(4) and know that it did not come from an answer of prose(3).
    QStringList parts;
    for (int i = 0; i < paragraphs; ++i)
        parts.append(u"雨从码头那边压过来，林晚把伞收在臂弯里，沿着湿透的石阶一级级往下走。她听见身后有人跟着，却没有回头。"_s);
    return parts.join(u"\n\n"_s);
}

// A vault whose provider answers from per-route queues; Stop is pressed
// when the `stopAt`-th request of route `stopOn` arrives.
struct Harness : ScriptedProvider {
    Harness()
        : ScriptedProvider(kKey)
    {}

    // Route names in order of arrival. Requests that found no scripted answer are listed too.
    QStringList routes;
    // One queue for each route, read when a request arrives. Answers may therefore be set after
    // start(), as long as they are in place before the action sends its request.
    QMap<QString, QList<ScriptedHttpResponse>> answers;
    // Empty by default, which matches no route. The value "context" matches none either; the stop
    // test handles that row through a signal instead.
    QString stopOn;
    // Counted from one, within the route named by stopOn.
    int stopAt = 1;

    // Has to succeed before an action is triggered, because it installs the responder that serves
    // the queues. The tests wrap it in QVERIFY so that a failed listen ends them at once.
    bool start()
    {
        if (!listen())
            return false;
        // The lambda keeps a pointer to this harness, so the object must stay where it is while
        // the server can still call back.
        server.setResponder([this](const RecordedHttpRequest &request) {
            const QString route = routeOf(request.body);
            // The route is recorded before it is counted, so the current request is included. With
            // stopOn "segment" and stopAt 2, the first request gives a count of 1 and passes, and
            // the second gives 2 and triggers Stop.
            routes.append(route);
            if (route == stopOn && routes.count(route) == stopAt)
                QMetaObject::invokeMethod(
                    &app.aiRuns(), [this] { app.aiRuns().cancelActiveAIRequest(true); }, Qt::QueuedConnection);
            // Looking up an unknown route creates an empty queue for it. An empty queue answers
            // 599, so an unplanned request comes back as an error instead of leaving the run
            // waiting for a reply.
            QList<ScriptedHttpResponse> &queue = answers[route];
            return queue.isEmpty() ? ScriptedHttpResponse::json(599, "{}") : queue.takeFirst();
        });
        return true;
    }
    TaskCenterTopic &center() { return app.taskCenter(); }
    const QList<NORVELLETaskRecord> &tasks() { return center().taskCenter().tasks; }
    // The newest task stands first in the list, as the retry test relies on. The list must not be
    // empty here, which is why finished() tests that before it calls this.
    const NORVELLETaskRecord &latest() { return tasks().first(); }
    // True once the newest task has left the running state, whether it succeeded, failed or was
    // cancelled, and no generation is active. An empty list counts as unfinished, so a wait may
    // begin before the task exists. An action that creates no task would keep this false until the
    // timeout, so such tests wait on something else.
    bool finished()
    {
        return !tasks().isEmpty() && latest().status != NORVELLETaskStatus::running && !app.aiRuns().isGenerating();
    }
    // Joins stage and message with a bar, the form indexOf expects: "输出策略|" matches any message of
    // that stage, while a longer prefix pins the message as well.
    QStringList logLines(const NORVELLETaskRecord &task)
    {
        QStringList lines;
        for (const NORVELLETaskLogEntry &entry : task.logs)
            lines.append(entry.stage + u'|' + entry.message);
        return lines;
    }
    QStringList checkpointLabels(const NORVELLETaskRecord &task)
    {
        QStringList labels;
        for (const NORVELLETaskCheckpoint &checkpoint : task.checkpoints)
            labels.append(checkpoint.label);
        return labels;
    }
    // Prepending turns the stored order around, so expected lists read in the order of events,
    // with a generation before its validation.
    QStringList historyActions()
    {
        QStringList out;
        for (const PromptHistoryEntry &entry : app.history().promptHistory())
            out.prepend(entry.action);
        return out;
    }
    // Each comparison yields a bool that is added as 0 or 1, so the result is the number of recent
    // events that match in both kind and source.
    int waitingConfigEvents()
    {
        int count = 0;
        for (const AIInteractionEvent &event : app.aiRuns().aiInteractionKernel().recentEvents)
            count += event.kind == AIInteractionEventKind::waitingConfig && event.source == u"AIGenerationPreflight";
        return count;
    }
    // The index of the first log line that starts with `stage|text`, or -1.
    static qsizetype indexOf(const QStringList &lines, const QString &start)
    {
        // Compares prefixes, so expected lines can leave out changing tails such as a duration.
        // The first match is returned, and tests use -1 to state that a line is absent.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines.at(i).startsWith(start))
                return i;
        }
        return -1;
    }
};

// The director's runtime contracts and chapter commits as a test sees them.
struct RecordingServices final : AIGenerationServices {
    // Receives the calls that are passed on. It has to be set before the services are used, since
    // those methods dereference it without a check.
    std::shared_ptr<AIGenerationServices> standard;
    // One line for each recorded call, in order. The calls that are merely forwarded leave no
    // entry.
    QStringList calls;
    QString storyBible;
    // Returns the whole prepared text whatever size is asked for and records the size. Any
    // shortening seen in the prompt must therefore come from the caller.
    QString storyBibleSummaryForPrompt(int size) override
    {
        calls.append(u"storyBible "_s + QString::number(size));
        return storyBible;
    }
    QList<ResearchItem> currentChapterResearchEvidence() override { return standard->currentChapterResearchEvidence(); }
    QString baseSystemPrompt() override { return standard->baseSystemPrompt(); }
    QString writingTaskPrompt(const QString &instruction, const QString &bridge) override
    {
        return standard->writingTaskPrompt(instruction, bridge);
    }
    QString writingTaskPromptOn(const QString &instruction, const QString &content) override
    {
        return standard->writingTaskPromptOn(instruction, content);
    }
    QString createStoryRuntimeContract(const ChapterCandidateContract &contract, const QString &targetPath,
                                       const QString &outlinePath, const QString &handoffPath,
                                       const QString &taskCenterID) override
    {
        // The task id differs from run to run, so just its presence is recorded, as "task" or "no
        // task". Empty paths still leave their separating blanks in the line.
        calls.append(u"contract "_s + contract.chapterLabel + u' ' + targetPath + u' ' + outlinePath + u' ' +
                     handoffPath + u' ' + (taskCenterID.isEmpty() ? u"no task"_s : u"task"_s));
        // A fixed id, so the test can follow it into the pending review and into the commit call.
        // The standard service is not asked to create a contract.
        return u"runtime-contract-1"_s;
    }
    void registerChapterCommitForReview(const QString &runtimeContractID, const QString &) override
    {
        calls.append(u"commit "_s + runtimeContractID);
    }
};

} // namespace

// Each test that needs an app creates its own Harness or VaultFixture, so the slots can run alone
// or in any order.
class TestGenerationActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- prompts, label and snapshot

    void chapterDraftTaskInstructionGolden()
    {
        ChapterSpec spec;
        spec.number = 3;
        spec.title = u"雨夜"_s;
        QCOMPARE_GOLDEN(chapterDraftTaskInstruction(spec), u"generation/chapter_draft_task_instruction.txt"_s);
        // The blanks around summary and target length are there to be trimmed: the expected lines
        // below hold both values without them.
        spec.summary = u"  林晚在码头发现旧案线索。 "_s;
        spec.targetLength = u" 3000字左右 "_s;
        const QString filled = chapterDraftTaskInstruction(spec);
        QVERIFY(filled.contains(u"本章定位：林晚在码头发现旧案线索。\n本章字数 / 体量目标：3000字左右\n"_s));
        // Without a title the instruction names the chapter by its number alone, with no separator
        // or empty quotes left over.
        spec.title.clear();
        QVERIFY(chapterDraftTaskInstruction(spec).startsWith(u"任务：围绕第3章继续生成"_s));
    }

    void candidateSystemPromptGolden()
    {
        VaultFixture vault;
        QCOMPARE_GOLDEN(candidateGenerationSystemPrompt(vault.model()), u"generation/candidate_system_prompt.txt"_s);
    }

    void selectionRewritePromptGolden()
    {
        VaultFixture vault;
        EditorSelectionSnapshot snapshot;
        snapshot.relativePath = u"01_正文卷/第3章_雨夜.md"_s;
        snapshot.documentKind = u"Markdown 写作"_s;
        snapshot.startLine = 2;
        snapshot.endLine = 3;
        snapshot.text = u" 她没有回头。\n"_s;
        snapshot.afterContext = u"雨更大了。"_s;
        QCOMPARE_GOLDEN(selectionRewritePrompt(vault.model(), snapshot, u"改得更紧"_s),
                        u"generation/selection_rewrite_prompt.txt"_s);
    }

    void handoffSkeletonGolden()
    {
        VaultFixture vault;
        // Loading a template writes it into the prompt box, so the text is read from the shell and
        // not from a return value. No document is open, which makes this the skeleton for a book
        // without an earlier chapter.
        vault.model().aiReview().loadPromptTemplate(PromptKind::handoff);
        QCOMPARE_GOLDEN(vault.model().shell().promptText(), u"generation/first_chapter_handoff_skeleton.txt"_s);
    }

    void targetLabel_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::newRow("no file") << QString() << QString() << u"目标：书稿 · 未打开文件 · 当前正文 0 字（含未保存编辑）"_s;
        // The count is 3: two characters and one emoji. The family emoji is three symbols with two
        // joiners, eight UTF-16 units in all, but counts as a single character, and the blanks and
        // the line break count for nothing.
        QTest::newRow("chapter") << kChapter << u"  雨夜👩‍👩‍👧\n"_s
                                 << u"目标：第3章 · 雨夜 · 01_正文卷/第3章_雨夜.md · 当前正文 3 字（含未保存编辑）"_s;
        QTest::newRow("notes") << u"notes/灵感.md"_s << u"abc"_s << u"目标：灵感 · notes/灵感.md · 当前正文 3 字（含未保存编辑）"_s;
    }
    void targetLabel()
    {
        QFETCH(QString, file);
        QFETCH(QString, text);
        QFETCH(QString, label);
        VaultFixture vault;
        if (!file.isEmpty())
            QVERIFY(vault.openDocument(file, text));
        const QString target = file.isEmpty() ? QString() : vault.vault().vaultRelativePath(vault.editor().selectedURL());
        QString expected = label;
        // The display title for the vault's root is known only at run time, so the first row
        // writes 书稿 in its place. The other labels do not contain that word and pass through
        // unchanged.
        expected.replace(u"书稿"_s, vault.chapters().chapterDisplayTitle(vault.root()));
        QCOMPARE(generationTargetLabel(vault.model(), vault.editor().currentEditorPlainText(), target), expected);
    }

    // The snapshot shares the big stores instead of copying them.
    void snapshotSharesTheStores()
    {
        VaultFixture vault;
        ChapterIndexEntry entry;
        // Two entries give the list a real buffer. Empty lists could have equal data pointers
        // without sharing anything, and the check further down would prove nothing.
        vault.chapters().chapterIndex = QList<ChapterIndexEntry>{entry, entry};
        ResearchItem item;
        item.title = u"码头旧案"_s;
        ResearchLibraryStore library;
        library.items = {item};
        vault.model().research().researchLibrary = library;
        ProjectSemanticIndex header;
        header.entryCount = 7;
        const auto stored = std::make_shared<StoredSemanticIndex>(vault.root(), header);
        vault.model().intelligence().adoptProjectSemanticIndex(header, stored);
        // Taken with no file open, which is why the path, chapter and memory fields must hold
        // their fallback texts.
        const AIGenerationRequestSnapshot none = makeGenerationRequestSnapshot(vault.model(), u"写"_s, QString());
        QCOMPARE(none.projectSemanticIndex.entryCount, 7);
        QCOMPARE(none.storedSemanticIndex, stored);
        QCOMPARE(none.currentPath, u"未打开文件"_s);
        QCOMPARE(none.chapterContext, u"未打开章节"_s);
        QCOMPARE(none.memoryBridgeStatus, u"未绑定章节"_s);
        // Qt lists share their buffer until one of them is modified, and constData does not detach
        // them. Equal addresses therefore prove that nothing was copied, which a comparison by
        // value could not show.
        QCOMPARE(none.chapterIndex.constData(), vault.chapters().chapterIndex().constData());
        QCOMPARE(none.researchItems.constData(), vault.model().research().researchLibrary().items.constData());

        QVERIFY(vault.openDocument(kChapter, u"正文"_s));
        const AIGenerationRequestSnapshot chapter = makeGenerationRequestSnapshot(vault.model(), u"写"_s, u"正文"_s);
        QCOMPARE(chapter.currentPath, kChapter);
        QCOMPARE(chapter.memoryBridgeStatus, u"第3章 · 雨夜 · 正文 · "_s + kChapter);
        QVERIFY(chapter.chapterContext.startsWith(u"当前章：第3章 · 雨夜\n当前章类型："_s));
        // With a chapter open the snapshot no longer carries the whole library: the item above,
        // which has nothing but a title, is left out.
        QVERIFY(chapter.researchItems.isEmpty());
    }

    // ---- the proposal for the open file

    // A chapter: contract, candidate, one validation, a pending proposal
    // with its report; the prompt box keeps the instruction.
    void chapterProposalEndToEnd()
    {
        Harness h;
        QVERIFY(h.start());
        QVERIFY(h.vault.openDocument(kChapter, u"旧正文开头。"_s));
        // The live text differs from the text the document was opened with. The review's base and
        // the 9 characters in the target label must both come from this unsaved version, or
        // accepting the proposal would be compared against outdated text.
        h.app.editor().liveEditorText = u"旧正文开头。未保存"_s;
        const QString candidate = prose(4);
        h.answers[u"candidate"_s] = {chatAnswer(candidate)};
        h.answers[u"validator"_s] = {verdict(true)};
        h.app.shell().promptText = u"把雨夜这场写得更紧"_s;
        h.app.aiReview().generateProposalFromPrompt();
        QTRY_VERIFY_WITH_TIMEOUT(h.finished(), 20000);

        const AIGenerationReviewStore &review = h.app.aiReview().aiReview();
        QVERIFY(review.isPending());
        QCOMPARE(review.variants.first().text, candidate);
        QCOMPARE(review.baseText, u"旧正文开头。未保存"_s);
        QCOMPARE(review.targetFilePath, kChapter);
        QVERIFY(review.chapterGateReport && review.chapterGateReport->passed);
        QCOMPARE(h.app.aiProvider().aiStatus(), u"已通过章节验收"_s);
        QCOMPARE(h.app.shell().statusText(), u"提案已过验收，请审阅后应用"_s);
        QCOMPARE(h.app.shell().promptText(), u"把雨夜这场写得更紧"_s);
        QCOMPARE(h.routes, (QStringList{u"candidate"_s, u"validator"_s}));

        const NORVELLETaskRecord task = h.latest();
        QCOMPARE(task.status, NORVELLETaskStatus::succeeded);
        QCOMPARE(task.retryAction, u"generateToEditor"_s);
        QCOMPARE(task.relatedPath, kChapter);
        const QStringList lines = h.logLines(task);
        // Prefixes of log lines that must appear in this order. Other lines may stand between
        // them.
        const QStringList order = {
            u"上下文准备|正在后台整理当前章"_s, u"安全策略|检测到当前文件已有内容"_s,
            u"目标文件|已锁定 目标：第3章 · 雨夜 · 01_正文卷/第3章_雨夜.md · 当前正文 9 字（含未保存编辑）"_s,
            u"章节合约|已生成章节合约"_s, u"输出策略|短提案优先稳定返回"_s, u"上下文准备|上下文已在后台准备完成，用时 "_s,
            u"生成请求|已发送请求到 gpt-test"_s, u"正文候选|"_s, u"验收门|章节候选验收门"_s, u"提案差异|"_s};
        // Starting at -1 lets one comparison cover two faults: a missing line gives -1 and a
        // misplaced one gives an index that is too small, and neither is greater than the last.
        qsizetype last = -1;
        for (const QString &line : order) {
            const qsizetype at = Harness::indexOf(lines, line);
            QVERIFY2(at > last, qPrintable(line + u"\n"_s + lines.join(u'\n')));
            last = at;
        }
        QCOMPARE(Harness::indexOf(lines, u"上下文策略|"_s), -1);
        const QStringList checkpoints = h.checkpointLabels(task);
        QVERIFY(checkpoints.contains(u"正文候选已生成"_s));
        QVERIFY(checkpoints.contains(u"提案差异等待审阅"_s));
        QVERIFY(checkpoints.contains(u"写入边界已锁定"_s));
        // The expected number comes from the same counting function, so the blank lines between
        // the paragraphs are left out on both sides.
        QCOMPARE(task.summary, u"章节候选验收通过："_s + QString::number(TextUnits::nonBlankCharacterCount(candidate)) +
                                   u" 个非空白字符"_s);
        QCOMPARE(h.historyActions(), (QStringList{u"生成提案到审阅"_s, u"章节候选自动验收"_s}));
    }

    // A chapter candidate locks a runtime contract with the chapter's files
    // and registers its chapter commit for the pending proposal.
    void runtimeContractAndChapterCommit()
    {
        Harness h;
        QVERIFY(h.start());
        auto services = std::make_shared<RecordingServices>();
        // The current services are saved before the recorder takes their place below. In the other
        // order the recorder would forward to itself without end.
        services->standard = h.app.aiReview().generationServices;
        // Longer than the prompt has room for. The two checks at the end of this test find a run
        // of 1400 characters but none of 1401, which pins the cut at exactly 1400.
        services->storyBible = QString(2000, u'史');
        h.app.aiReview().generationServices = services;
        h.vault.writeText(u"01_正文卷/第3章_雨夜_细纲.md"_s, u"细纲"_s);
        QVERIFY(h.vault.openDocument(kChapter, u"旧正文。"_s));
        QVERIFY(h.app.chapters().currentChapterContext());
        // Taken from the chapter context and not spelled out, so the expected contract line holds
        // the path that the app itself resolved.
        const QString outline = h.vault.vault().vaultRelativePath(h.app.chapters().currentChapterContext()->outlineURL);
        h.answers[u"candidate"_s] = {chatAnswer(prose(3))};
        // The first verdict sends the run into a repair and the second accepts the repaired text,
        // which gives the four requests checked below.
        h.answers[u"validator"_s] = {verdict(false), verdict(true)};
        h.answers[u"repair"_s] = {chatAnswer(prose(4))};
        h.app.shell().promptText = u"把雨夜写紧"_s;
        h.app.aiReview().generateProposalFromPrompt();
        QTRY_VERIFY_WITH_TIMEOUT(h.finished(), 20000);
        QCOMPARE(h.routes, (QStringList{u"candidate"_s, u"validator"_s, u"repair"_s, u"validator"_s}));
        QCOMPARE(h.app.aiProvider().aiStatus(), u"修复后通过章节验收"_s);
        // The two blanks before "task" enclose an empty handoff path, since no handoff file was
        // written. The commit is registered once although the validator was asked twice.
        QCOMPARE(services->calls, (QStringList{u"storyBible 3"_s, u"contract 第3章 "_s + kChapter + u' ' + outline + u"  task"_s,
                                               u"commit runtime-contract-1"_s}));
        QCOMPARE(h.app.aiReview().aiReview().storyRuntimeContractID, std::optional<QString>(u"runtime-contract-1"_s));
        // prose(4) is the repaired text; the rejected candidate was prose(3).
        QCOMPARE(h.app.aiReview().aiReview().variants.first().text, prose(4));
        const QString prompt = QString::fromUtf8(h.server.requests().at(h.baseline).body);
        QVERIFY(prompt.contains(u"### 章节候选合约（生成前锁定）"_s));
        QVERIFY(prompt.contains(QString(1400, u'史')));
        QVERIFY(!prompt.contains(QString(1401, u'史')));
    }

    // A file that is no chapter: no contract, no gate.
    void nonChapterFileProposal()
    {
        Harness h;
        QVERIFY(h.start());
        QVERIFY(h.vault.openDocument(u"notes/灵感.md"_s, QString()));
        h.answers[u"candidate"_s] = {chatAnswer(u"新的灵感段落"_s)};
        h.app.shell().promptText = u"整理成一段"_s;
        h.app.aiReview().generateProposalFromPrompt();
        QTRY_VERIFY_WITH_TIMEOUT(h.finished(), 20000);
        QCOMPARE(h.routes, QStringList{u"candidate"_s});
        QCOMPARE(h.app.aiProvider().aiStatus(), u"已生成提案，等待审阅"_s);
        QCOMPARE(h.app.shell().statusText(), u"请在弹窗接受提案，或打开提案差异继续处理"_s);
        QVERIFY(!h.app.aiReview().aiReview().chapterGateReport);
        const NORVELLETaskRecord task = h.latest();
        // The answer 新的灵感段落 has six characters, none of them blank.
        QCOMPARE(task.summary, u"已生成 6 个非空白字符提案，等待提案差异"_s);
        const QStringList lines = h.logLines(task);
        QCOMPARE(Harness::indexOf(lines, u"章节合约|"_s), -1);
        // The safety line is expected for a file that already has content, as in the chapter test.
        // This file is opened empty.
        QCOMPARE(Harness::indexOf(lines, u"安全策略|"_s), -1);
        QVERIFY(!h.checkpointLabels(task).contains(u"正文候选已生成"_s));
        QVERIFY(!h.checkpointLabels(task).contains(u"提案差异等待审阅"_s));
        QCOMPARE(h.app.shell().promptText(), u"整理成一段"_s);
    }

    // A whole chapter is written in segments, in order, through one request.
    void wholeChapterInSegments()
    {
        Harness h;
        QVERIFY(h.start());
        QVERIFY(h.vault.openDocument(kChapter, QString()));
        // Six answers are a supply and not an expected number. The checks below ask for at least
        // three segment requests, so the split may change without breaking the test.
        for (int i = 0; i < 6; ++i)
            h.answers[u"segment"_s].append(chatAnswer(prose(2)));
        // The wording selects the segmented path: asking for the complete text of the chapter
        // gives segment requests, while the tighter rewrite used in other tests gives one
        // candidate request.
        h.app.shell().promptText = u"写第3章完整正文"_s;
        h.app.aiReview().generateProposalFromPrompt();
        QTRY_VERIFY_WITH_TIMEOUT(h.finished(), 30000);
        QVERIFY(h.routes.size() >= 3);
        QCOMPARE(h.routes.mid(0, 3), (QStringList{u"segment"_s, u"segment"_s, u"segment"_s}));
        QVERIFY(!h.routes.contains(u"validator"_s));
        QVERIFY(!h.routes.contains(u"candidate"_s));
        const AIGenerationReviewStore &review = h.app.aiReview().aiReview();
        QVERIFY(review.isPending());
        QCOMPARE(review.sourceAction, u"生成提案到审阅"_s);
        QVERIFY(!h.app.aiReview().showingAIReviewQuickSheet());
        const AIModelRuntimeRequestRecord *record = h.app.aiRuns().latestAIModelRuntimeRecord();
        QVERIFY(record);
        // The runtime record shows the purpose of a segment and not that of a quick proposal, so
        // the path is visible in the records as well as in the routes.
        QCOMPARE(record->purpose, AIModelRuntimePurpose::chapterDraftChunk);
        const QStringList lines = h.logLines(h.latest());
        QVERIFY(Harness::indexOf(lines, u"分段生成|长章分段生成 1/"_s) < Harness::indexOf(lines, u"分段生成|长章分段生成 2/"_s));
    }

    // Stop in each phase ends the run as that phase allows.
    void stopInEachPhase_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("stopOn");
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<QString>("sourceAction"); // of the proposal left pending; empty: none
        QTest::addColumn<QString>("aiStatus");
        QTest::addColumn<QString>("statusText");
        // No request is ever filed under "context". This row stops the run through the task signal
        // set up in the test body, before the candidate request.
        QTest::newRow("context") << u"把雨夜写紧"_s << u"context"_s << 1 << QString() << u"AI 请求已取消"_s
                                 << u"已停止生成提案"_s;
        QTest::newRow("call") << u"把雨夜写紧"_s << u"candidate"_s << 1 << QString() << u"AI 请求已取消"_s
                              << u"已停止生成提案"_s;
        // The candidate had already arrived when Stop came, so it stays as a pending proposal
        // under its normal name even though the validation did not finish.
        QTest::newRow("validation") << u"把雨夜写紧"_s << u"validator"_s << 1 << u"生成提案到审阅"_s
                                    << u"AI 请求已取消"_s << u"已停止生成提案"_s;
        // The first segment is complete and the second is cut off, so the finished part is offered
        // under the name marked as partial.
        QTest::newRow("segment 2") << u"写第3章完整正文"_s << u"segment"_s << 2 << u"生成提案到审阅（部分候选）"_s
                                   << u"已保留部分正文候选"_s << u"分段生成中断，已把已完成部分放入提案差异"_s;
    }
    void stopInEachPhase()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, stopOn);
        QFETCH(int, stopAt);
        QFETCH(QString, sourceAction);
        QFETCH(QString, aiStatus);
        QFETCH(QString, statusText);
        Harness h;
        QVERIFY(h.start());
        QVERIFY(h.vault.openDocument(kChapter, u"旧正文。"_s));
        h.stopOn = stopOn;
        h.stopAt = stopAt;
        // The answer Stop arrives during is held back until the run ended.
        const auto held = [&stopOn](const QString &route, ScriptedHttpResponse response) {
            // Only the route being stopped is stalled. The other routes answer at once, so the run
            // can reach the phase under test.
            return route == stopOn ? stalled(response) : response;
        };
        h.answers[u"candidate"_s] = {held(u"candidate"_s, chatAnswer(prose(3)))};
        h.answers[u"validator"_s] = {held(u"validator"_s, verdict(true))};
        h.answers[u"segment"_s] = {chatAnswer(prose(2)), held(u"segment"_s, chatAnswer(prose(2)))};
        if (stopOn == u"context") {
            // Stop as soon as the plan is written: the context is still being prepared.
            QObject::connect(&h.center(), &Topic::changed, &h.center(), [&h] {
                // The signal can fire many times, also as a result of the cancel itself. The
                // running check ends the calls once the task is closed, and the log check holds
                // them back until the output plan has been written.
                if (!h.tasks().isEmpty() && h.latest().status == NORVELLETaskStatus::running &&
                    Harness::indexOf(h.logLines(h.latest()), u"输出策略|"_s) >= 0)
                    h.app.aiRuns().cancelActiveAIRequest(true);
            });
        }
        h.app.shell().promptText = prompt;
        h.app.aiReview().generateProposalFromPrompt();
        QTRY_VERIFY_WITH_TIMEOUT(h.finished(), 30000);
        // The late answer is let go only after the run has ended. The checks that follow then also
        // show that it changes neither the status texts nor the review.
        h.server.releaseStalled();
        QVERIFY(settledBeforeNextRequest(h.server));
        QCOMPARE(h.app.aiProvider().aiStatus(), aiStatus);
        QCOMPARE(h.app.shell().statusText(), statusText);
        QCOMPARE(h.app.shell().promptText(), prompt);
        QVERIFY(!h.app.aiRuns().isGenerating());
        QVERIFY(!h.app.aiRuns().hasCancellableAIRequest());
        const AIGenerationReviewStore &review = h.app.aiReview().aiReview();
        QCOMPARE(review.isPending(), !sourceAction.isEmpty());
        if (!sourceAction.isEmpty())
            QCOMPARE(review.sourceAction, sourceAction);
        // Stop closes the task as stopped; a finished part is kept all the same.
        QCOMPARE(h.latest().status, NORVELLETaskStatus::cancelled);
        // Stopped before a candidate arrived, the run has produced nothing, so the prompt history
        // must not list a generation.
        if (stopOn == u"context" || stopOn == u"candidate")
            QVERIFY(!h.historyActions().contains(u"生成提案到审阅"_s));
    }

    // A segment that fails after the first keeps the finished part and completes the task.
    void failedSegmentKeepsThePartialCandidate()
    {
        Harness h;
        QVERIFY(h.start());
        QVERIFY(h.vault.openDocument(kChapter, QString()));
        const QString first = prose(2);
        // The first segment succeeds and the second gets a server error, so there is a finished
        // part worth keeping.
        h.answers[u"segment"_s] = {chatAnswer(first), ScriptedHttpResponse::json(500, "{\"error\":{\"message\":\"boom\"}}")};
        h.app.shell().promptText = u"写第3章完整正文"_s;
        h.app.aiReview().generateProposalFromPrompt();
        QTRY_VERIFY_WITH_TIMEOUT(h.finished(), 30000);
        const AIGenerationReviewStore &review = h.app.aiReview().aiReview();
        QVERIFY(review.isPending());
        QCOMPARE(review.sourceAction, u"生成提案到审阅（部分候选）"_s);
        QCOMPARE(review.variants.first().text, first);
        // Task and request are judged separately: the task succeeds because it delivered a usable
        // part, while the record of the last model request is failed.
        QCOMPARE(h.latest().status, NORVELLETaskStatus::succeeded);
        QVERIFY(h.latest().summary.startsWith(u"分段生成中断，已保留 "_s));
        QCOMPARE(h.app.aiRuns().latestAIModelRuntimeRecord()->status, AIModelRuntimeRequestStatus::failed);
    }

    // A blank answer is no proposal: the run fails and says why.
    void blankProposalAnswer()
    {
        Harness h;
        QVERIFY(h.start());
        QVERIFY(h.vault.openDocument(u"notes/灵感.md"_s, u"旧"_s));
        // The doubled backslash puts an escaped line break into the JSON, so the decoded answer is
        // a blank, a line break and a blank. It is not an empty string, and a test for emptiness
        // alone would let it through.
        h.answers[u"candidate"_s] = {ScriptedHttpResponse::json(200, QByteArrayLiteral("{\"output_text\": \" \\n \"}"))};
        h.app.shell().promptText = u"写一段"_s;
        h.app.aiReview().generateProposalFromPrompt();
        QTRY_VERIFY_WITH_TIMEOUT(h.finished(), 20000);
        QCOMPARE(h.app.aiProvider().aiStatus(), u"AI 返回为空，无法审阅"_s);
        QCOMPARE(h.app.shell().statusText(), u"AI 调用失败（已保留当前指令）"_s);
        QCOMPARE(h.latest().status, NORVELLETaskStatus::failed);
        QVERIFY(!h.app.aiReview().aiReview().isPending());
        // A single request shows that a blank answer is not asked for again.
        QCOMPARE(h.routes, QStringList{u"candidate"_s});
    }

    // An answer past what a candidate may hold (a chapter the editor could
    // open no more once accepted) is refused as it arrives, by each run
    // whose answer becomes a review: no proposal, a failed task, the file
    // as it was.
    void answerPastTheCandidateBoundIsRefused_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("route");
        QTest::newRow("proposal") << u"proposal"_s << u"candidate"_s;
        QTest::newRow("chapter proposal") << u"chapter"_s << u"candidate"_s;
        QTest::newRow("rewrite") << u"rewrite"_s << u"writing"_s;
        QTest::newRow("selection rewrite") << u"selection"_s << u"selection"_s;
    }
    void answerPastTheCandidateBoundIsRefused()
    {
        QFETCH(QString, action);
        QFETCH(QString, route);
        Harness h;
        QVERIFY(h.start());
        const QString file = action == u"chapter"_s ? kChapter : u"notes/a.md"_s;
        QVERIFY(h.vault.openDocument(file, u"第一句。第二句。"_s));
        // One byte of UTF-8 past the bound: three-byte characters and three ASCII letters.
        const QString answer = QString(int(kMaxCandidateBytes / 3), u'雨') + u"ABC"_s;
        // The text built above ends up past the bound for any value: whole groups of three bytes
        // reach at most the bound, with a remainder of two or less, and the three letters exceed
        // that remainder. It is exactly one byte past when the remainder is two.
        h.answers[route] = {chatAnswer(answer)};
        h.app.shell().promptText = u"把这一段写得更紧"_s;
        if (action == u"selection"_s) {
            // Start 4 and length 4 select 第二句。 in the eight characters of text. The selection
            // action takes its target from this saved session.
            h.app.editor().saveEditorSession(4, 4, 0, true);
            aiRewriteCurrentSelection(h.app);
        } else if (action == u"rewrite"_s) {
            h.app.aiReview().generateReplacingEditor();
        } else {
            h.app.aiReview().generateProposalFromPrompt();
        }
        QTRY_VERIFY_WITH_TIMEOUT(h.finished(), 30000);
        // The size is shown with one decimal, so an answer barely past the limit still reads as
        // 8.0 MB.
        const QString refusal = u"AI 候选过大（8.0 MB，上限 8 MB），未进入审阅；请缩小范围后重新生成"_s;
        QCOMPARE(h.latest().status, NORVELLETaskStatus::failed);
        QVERIFY2(h.latest().error.contains(refusal), qPrintable(h.latest().error));
        QVERIFY(!h.app.aiReview().aiReview().isPending());
        QCOMPARE(h.routes, QStringList{route});
        // Both the file on disk and the editor text are compared, since a refused answer must
        // reach neither.
        QCOMPARE(h.vault.read(file), u"第一句。第二句。"_s.toUtf8());
        QCOMPARE(h.app.editor().currentEditorPlainText(), u"第一句。第二句。"_s);
    }

    // A selection answer never takes its file past what the editor opens:
    // it is received only up to the room the rest of the file leaves (here
    // 1 MB), and a runaway answer is stopped there.
    void aSelectionAnswerStopsAtTheRoomItsFileLeaves()
    {
        Harness h;
        QVERIFY(h.start());
        const QString file = u"notes/a.md"_s;
        // The x characters take one byte each, so the part outside the selection is exactly
        // 1,000,000 bytes short of the limit. The two selected characters add six bytes, which the
        // answer would replace, so they do not reduce its room.
        const QString base = QString(int(EditorTopic::kMaxDocumentBytes) - 1'000'000, u'x') + u"选中"_s;
        QVERIFY(h.vault.openDocument(file, base));
        h.answers[u"selection"_s] = {streamedChatAnswer(28'000'000)};
        h.app.editor().saveEditorSession(int(base.size()) - 2, 2, 0, true);
        aiRewriteCurrentSelection(h.app);
        QTRY_VERIFY_WITH_TIMEOUT(h.finished(), 30000);
        QCOMPARE(h.latest().status, NORVELLETaskStatus::failed);
        QCOMPARE(h.latest().error, u"服务器返回的数据超过 1.0 MB，已停止接收。"_s);
        QVERIFY(!h.app.aiReview().aiReview().isPending());
        QCOMPARE(h.vault.read(file), base.toUtf8());
        // The server learns of the broken connection some time after the run has failed, hence the
        // wait. The stream must have ended early, which shows that receiving stopped and the rest
        // was not merely thrown away.
        QTRY_COMPARE(h.server.streamEnds().size(), 1);
        QVERIFY(!h.server.streamEnds().constFirst().whole);
    }

    // A rate limit: the provider's text, the instruction kept, the lane cooling down.
    void rateLimitCoolsTheLane()
    {
        Harness h;
        QVERIFY(h.start());
        QVERIFY(h.vault.openDocument(u"notes/灵感.md"_s, u"旧"_s));
        h.answers[u"candidate"_s] = {ScriptedHttpResponse::json(429, "{\"error\":{\"message\":\"rate limit\"}}")};
        h.app.shell().promptText = u"写一段"_s;
        h.app.aiReview().generateProposalFromPrompt();
        QTRY_VERIFY_WITH_TIMEOUT(h.finished(), 20000);
        QCOMPARE(h.latest().status, NORVELLETaskStatus::failed);
        QCOMPARE(h.app.shell().statusText(), u"AI 调用失败（已保留当前指令）"_s);
        // The exact wording belongs to the provider layer, so it is enough here that some text is
        // shown.
        QVERIFY(!h.app.aiProvider().aiStatus().isEmpty());
        QVERIFY(h.app.aiReview().aiReviewStatus().startsWith(u"本轮提案生成失败："_s));
        // Asks with the current time, as a new run would. The reason must mention the cooldown, so
        // a second quick proposal started now would be held back.
        QVERIFY(h.app.aiRuns().aiRequestBlockReason(AIModelRuntimePurpose::quickProposal, Clock::now()).contains(u"冷却"_s));
        QCOMPARE(h.app.shell().promptText(), u"写一段"_s);
        QVERIFY(!h.app.aiReview().aiReview().isPending());
    }

    // ---- the connection check

    // The target or the instruction changed while the connection was being
    // tested: the run pauses, nothing is begun.
    void targetChangeDuringTheProbe_data()
    {
        QTest::addColumn<bool>("switchFile");
        QTest::newRow("switch file") << true;
        QTest::newRow("one character") << false;
    }
    void targetChangeDuringTheProbe()
    {
        QFETCH(bool, switchFile);
        Harness h;
        QVERIFY(h.start());
        // Both files are empty, so their text cannot tell them apart. The change of target has to
        // be noticed by path.
        QVERIFY(h.vault.openDocument(u"notes/a.md"_s, QString()));
        h.vault.writeText(u"notes/b.md"_s, QString());
        // Without a confirmed connection the run tests it first, and that gives the test its
        // window between the trigger and the start of the generation.
        h.app.aiProvider().clearAIConnectionConfirmation();
        h.answers[u"probe"_s] = {stalled(chatAnswer(u"OK"_s))};
        h.app.shell().promptText = u"写一段"_s;
        h.app.aiReview().generateProposalFromPrompt();
        // The change must come after the probe was sent. Made earlier, it would simply be part of
        // the state the run starts from.
        QTRY_COMPARE(h.routes.count(u"probe"_s), 1);
        if (switchFile)
            QVERIFY(h.app.editor().openFile(h.vault.path(u"notes/b.md"_s)));
        else
            h.app.shell().promptText = u"写一段。"_s;
        h.server.releaseStalled();
        QTRY_COMPARE(h.app.shell().statusText(), u"生成已暂停：目标或指令已变化"_s);
        QCOMPARE(h.app.aiProvider().aiStatus(), u"生成目标已变化"_s);
        QCOMPARE(h.waitingConfigEvents(), 1);
        // No task is created in this case, so finished() could not become true. The test waits for
        // the status text above instead.
        QVERIFY(h.tasks().isEmpty());
        QVERIFY(!h.app.aiRuns().isGenerating());
    }

    // ---- read-only questions go to the chat

    void readOnlyDiversion_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("diverted");
        QTest::addColumn<AIChatScope>("scope");
        QTest::newRow("advice, chapter") << u" 本章下一步该做什么？只给建议 "_s << kChapter << true << AIChatScope::currentChapter;
        QTest::newRow("advice, notes") << u"本章下一步该做什么？只给建议"_s << u"notes/a.md"_s << true
                                       << AIChatScope::projectSettings;
        QTest::newRow("what next chapter") << u"下一章写什么"_s << kChapter << true << AIChatScope::currentChapter;
        // Mentions the next step like the rows above but asks for text to be written, so it must
        // stay a generation. The scope in rows that are not diverted is a filler and is not
        // compared.
        QTest::newRow("next step, write") << u"下一步写正文"_s << u"notes/a.md"_s << false << AIChatScope::none;
        QTest::newRow("outline and candidate") << u"补细纲，正文候选"_s << u"notes/a.md"_s << false << AIChatScope::none;
        // A blank prompt is no question either, and the run still creates a proposal task.
        QTest::newRow("blank") << u"  \n"_s << u"notes/a.md"_s << false << AIChatScope::none;
    }
    void readOnlyDiversion()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, file);
        QFETCH(bool, diverted);
        QFETCH(AIChatScope, scope);
        Harness h;
        QVERIFY(h.start());
        QVERIFY(h.vault.openDocument(file, u"旧正文。"_s));
        h.answers[u"candidate"_s] = {chatAnswer(u"候选"_s)};
        h.answers[u"validator"_s] = {verdict(true)};
        h.answers[u"probe"_s] = {chatAnswer(u"先把本章细纲补齐，再写正文。"_s)};
        // Away from a chapter the question reads the open file.
        h.answers[u"writing"_s] = {chatAnswer(u"先把本章细纲补齐，再写正文。"_s)};
        // The chat status is overwritten as the turn goes on, so its values are collected as they
        // are published. The signal is shared by all properties of the topic, and comparing the
        // address picks out this one.
        QStringList chatLines;
        QObject::connect(&h.app.chat(), &Topic::changed, &h.app.chat(), [&](const PublishedBase *property) {
            if (property == &h.app.chat().aiChatStatus)
                chatLines.append(h.app.chat().aiChatStatus());
        });
        h.app.shell().promptText = prompt;
        h.app.aiReview().generateProposalFromPrompt();
        if (diverted) {
            // The question goes to the read-only chat: one turn, no task, no proposal.
            QTRY_COMPARE_WITH_TIMEOUT(h.app.chat().aiChatMessages().size(), 2, 20000);
            QTRY_VERIFY(!h.app.aiRuns().isGenerating());
            QVERIFY(h.tasks().isEmpty());
            QVERIFY(!h.routes.contains(u"candidate"_s));
            QVERIFY(!h.routes.contains(u"validator"_s));
            const AIChatMessage question = h.app.chat().aiChatMessages().constFirst();
            QCOMPARE(question.role, u"user"_s);
            QVERIFY(question.text.contains(TextUnits::trimmed(prompt)));
            QCOMPARE(h.app.chat().aiChatScope(), scope);
            QCOMPARE(h.app.chat().aiChatMessages().constLast().text, u"先把本章细纲补齐，再写正文。"_s);
            // value(0) gives an empty string for an empty list, so a missing notice fails the
            // comparison instead of reading outside the list. The notice must be the first status
            // published.
            QCOMPARE(chatLines.value(0), u"已识别为只读下一步判断；不会生成正文候选"_s);
            QVERIFY(!h.app.aiReview().aiReview().isPending());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(h.finished(), 20000);
            QVERIFY(!chatLines.contains(u"已识别为只读下一步判断；不会生成正文候选"_s));
            QCOMPARE(h.latest().title, u"生成提案到审阅"_s);
        }
    }

    // ---- the other generations

    // A blank answer never wipes the instruction in the prompt box.
    void blankPromptBoxAnswerKeepsTheInstruction()
    {
        Harness h;
        QVERIFY(h.start());
        h.answers[u"writing"_s] = {ScriptedHttpResponse::json(200, QByteArrayLiteral("{\"output_text\": \" \\n \"}"))};
        h.app.shell().promptText = u"深审清单：1. 主张缺证据"_s;
        h.app.aiReview().generateToPromptBox();
        QTRY_VERIFY_WITH_TIMEOUT(h.finished(), 20000);
        QCOMPARE(h.app.shell().promptText(), u"深审清单：1. 主张缺证据"_s);
        QCOMPARE(h.app.shell().statusText(), u"AI 返回为空，提示词框未覆盖"_s);
        const NORVELLETaskRecord task = h.latest();
        // Level and message must match in the same entry, so the status text logged at another
        // level would not be enough.
        const bool warned = std::any_of(task.logs.cbegin(), task.logs.cend(), [](const NORVELLETaskLogEntry &entry) {
            return entry.level == NORVELLETaskLogLevel::warning && entry.message == u"AI 返回为空，提示词框未覆盖"_s;
        });
        QVERIFY(warned);
    }

    // The rewrite keeps the file it was made for, even after a switch to a
    // file with the same text.
    void rewriteKeepsItsTarget()
    {
        Harness h;
        QVERIFY(h.start());
        QVERIFY(h.vault.openDocument(u"notes/a.md"_s, QString()));
        h.vault.writeText(u"notes/b.md"_s, QString());
        h.answers[u"writing"_s] = {stalled(chatAnswer(u"改写后的正文"_s))};
        h.app.shell().promptText = u"改写"_s;
        h.app.aiReview().generateReplacingEditor();
        // The request has to be on its way before the file is switched, because the target is
        // meant to be fixed by then. The stalled answer arrives with the other file open.
        QTRY_COMPARE(h.routes.count(u"writing"_s), 1);
        QVERIFY(h.app.editor().openFile(h.vault.path(u"notes/b.md"_s)));
        h.server.releaseStalled();
        QTRY_VERIFY_WITH_TIMEOUT(h.finished(), 20000);
        const AIGenerationReviewStore &review = h.app.aiReview().aiReview();
        QVERIFY(review.isPending());
        QCOMPARE(review.targetFilePath, u"notes/a.md"_s);
        QCOMPARE(h.app.aiProvider().aiStatus(), u"改写提案已生成，等待审阅"_s);
        QCOMPARE(h.latest().retryAction, u"generateReplacingEditor"_s);
    }

    // The selection rewrite ends as a selection proposal.
    void selectionRewriteEndsInAProposal()
    {
        Harness h;
        QVERIFY(h.start());
        QVERIFY(h.vault.openDocument(u"notes/a.md"_s, u"第一句。第二句。"_s));
        h.app.editor().saveEditorSession(4, 4, 0, true);
        h.answers[u"selection"_s] = {chatAnswer(u"改过的第二句。"_s)};
        aiRewriteCurrentSelection(h.app);
        QTRY_VERIFY_WITH_TIMEOUT(h.finished(), 20000);
        QCOMPARE(h.app.aiProvider().aiStatus(), u"选区候选已生成"_s);
        QCOMPARE(h.app.chat().aiChatStatus(), u"选区提案已进入提案差异"_s);
        const AIGenerationReviewStore &review = h.app.aiReview().aiReview();
        QVERIFY(review.selectionTarget);
        QCOMPARE(review.selectionTarget->text, u"第二句。"_s);
        // The base is the selected text and not the whole file, so the proposal is compared with
        // just the part it would replace.
        QCOMPARE(review.baseText, u"第二句。"_s);
        QCOMPARE(h.app.editor().currentEditorPlainText(), u"第一句。第二句。"_s);
        const QString body = QString::fromUtf8(h.server.requests().last().body);
        // No instruction was passed to the action, so the request must carry its default one.
        QVERIFY(body.contains(u"改写当前选区：保留原有剧情信息"_s));
        // 改过的第二句。 has seven characters, counting the full stop.
        QCOMPARE(h.latest().summary, u"选区候选已生成：7 字符"_s);
        QCOMPARE(h.historyActions(), QStringList{u"AI 选区改写"_s});
    }

    // ---- retries

    // A failed task of each retry id is run again from the task center.
    void retryEachFailedTask_data()
    {
        QTest::addColumn<QString>("retryAction");
        QTest::addColumn<QString>("route");
        QTest::newRow("generateToEditor") << u"generateToEditor"_s << u"candidate"_s;
        QTest::newRow("generateToPromptBox") << u"generateToPromptBox"_s << u"writing"_s;
        QTest::newRow("generateReplacingEditor") << u"generateReplacingEditor"_s << u"writing"_s;
        QTest::newRow("aiRewriteCurrentSelection") << u"aiRewriteCurrentSelection"_s << u"selection"_s;
    }
    void retryEachFailedTask()
    {
        QFETCH(QString, retryAction);
        QFETCH(QString, route);
        Harness h;
        QVERIFY(h.start());
        QVERIFY(h.vault.openDocument(u"notes/a.md"_s, u"第一句。第二句。"_s));
        // Set for every row though only the selection rewrite needs it. There the selection must
        // still be usable when the retry runs.
        h.app.editor().saveEditorSession(4, 4, 0, true);
        // The first request fails and the second succeeds, so each row gets one failed task and
        // one successful retry from the same queue.
        h.answers[route] = {ScriptedHttpResponse::json(500, "{\"error\":{\"message\":\"boom\"}}"),
                            chatAnswer(u"第二次的结果"_s)};
        h.app.shell().promptText = u"写一段"_s;
        AIReviewTopic &review = h.app.aiReview();
        if (retryAction == u"generateToEditor")
            review.generateProposalFromPrompt();
        else if (retryAction == u"generateToPromptBox")
            review.generateToPromptBox();
        else if (retryAction == u"generateReplacingEditor")
            review.generateReplacingEditor();
        else
            aiRewriteCurrentSelection(h.app);
        QTRY_VERIFY_WITH_TIMEOUT(h.finished(), 20000);
        QCOMPARE(h.latest().status, NORVELLETaskStatus::failed);
        QCOMPARE(h.latest().retryAction, retryAction);
        // Takes no prompt or selection: the retry has to rebuild the run from what the app still
        // holds after the failure.
        h.center().retryLatestFailedTask();
        QVERIFY(h.center().taskCenterStatus() != u"这类任务暂不支持重试"_s);
        // finished() is already true for the old failed task, so the test first waits for the
        // second task to appear. Without this, the next check could read the old result.
        QTRY_COMPARE(h.tasks().size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(h.finished(), 20000);
        QCOMPARE(h.latest().status, NORVELLETaskStatus::succeeded);
        QCOMPARE(h.latest().retryAction, retryAction);
        // Two requests in all, one for each run, so the server error did not lead to a silent
        // repeat within the first run.
        QCOMPARE(h.routes.count(route), 2);
    }
};

QTEST_GUILESS_MAIN(TestGenerationActions)
#include "tst_generation_actions.moc"
