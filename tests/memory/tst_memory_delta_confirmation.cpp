/*
 * Exercises the path from a finalized chapter to confirmed canon: a Memory Delta text is appended
 * to the chapter's handoff record, then carried into the book-wide record, the engram file and the
 * Story Bible, with a Storygraph proposal at the end. Two tests drive it through a scripted
 * provider and the AI review, another prepares the review by hand, and most others call the
 * confirmation directly through the Finalized fixture. The chapter has to be finalized before a
 * delta is confirmed, since finalization writes the handoff and the timeline snapshot that the
 * delta builds on. Expectations are read back from the vault's files as well as from the live
 * model.
 */
#include <QFileInfo>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "editor/EditorTopic.h"
#include "memory/ChapterFinalization.h"
#include "memory/ChapterMemoryDelta.h"
#include "memory/MemoryDeltaConfirm.h"
#include "memory/MemoryEngrams.h"
#include "memory/MemoryGrowthStore.h"
#include "memory/MemoryHardCases.h"
#include "memory/StoryBibleProjection.h"
#include "memory/StoryBibleWrites.h"
#include "settings/NovelSettingsTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "support/FileTimes.h"
#include "support/ScriptedProvider.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kKey = u"sk-memory-confirm-0123456789abcdef"_s;
const QString kChapter = u"01_正文卷/第一卷/第3章_雨夜_正文.md"_s;
// The handoff sits beside the chapter and shares its stem, 第3章_雨夜. The same stem forms the memory
// key of a delta that names none.
const QString kHandoff = u"01_正文卷/第一卷/第3章_雨夜_交接记录.md"_s;
const QString kBook = u"00_大纲与设定/交接记录.md"_s;
const QString kEngrams = u".norvelle/memory/engrams.yaml"_s;
// Checked for absence: no journal may remain after a finished confirmation, nor appear after one
// refused at review.
const QString kJournal = u".norvelle/memory/memory_delta_confirmation.json"_s;
const QString kBody = u"雨下了一夜。林舟站在码头，看着最后一盏灯熄灭。"_s;
// Built from the chapter's file name. It titles the timeline entry and ends the dated headings in
// the book-wide record, so one constant serves both lookups.
const QString kTitle = u"第3章《雨夜》"_s;
// The two headlines differ in their last clause alone: whether the Story Bible was updated or left
// as it was.
const QString kProjected = u"Memory Delta 已确认：写入交接记录 / 全局记忆 / engram，并更新 Story Bible 投影"_s;
const QString kAudited = u"Memory Delta 已确认：写入交接记录 / 全局记忆 / engram，未自动更新 Story Bible"_s;

// A Memory Delta of one operation; without a word, the bullet form alone
// (its key the chapter's, its operation found from the engrams).
QString delta(const QString &operation, const QString &canon)
{
    // The character line names 林舟, whom the fixture has put in the Story Bible, so a projected
    // delta has an existing entry to change.
    const QString bullets = u"# Memory Delta\n\n- 已确认 canon："_s + canon + u"\n- 人物状态：林舟决定留在港城。"_s;
    if (operation.isEmpty())
        return bullets;
    // The JSON repeats the canon and the character state of the bullets but brings its own key,
    // character:林舟, which is how a test can tell which form was read.
    return bullets + u"\n\n```json\n{\"memory_delta\":{\"unit\":\"第3章\",\"operations\":[{\"operation\":\""_s +
           operation + u"\",\"memory_key\":\"character:林舟\",\"confirmed_canon\":\""_s + canon +
           u"\",\"character_state\":\"林舟决定留在港城。\"}]}}\n```"_s;
}

NovelSettingItem character(const QString &title)
{
    NovelSettingItem item = blankNovelSettingItem(NovelSettingKind::characters);
    item.title = title;
    item.status = u"进行中"_s;
    return item;
}

// Gives the first entry of that kind and title, or null. The pointer leads into the model's own
// list, so look the entry up again after anything that may change the store.
const NovelSettingItem *storyBibleItem(const AppModel &model, NovelSettingKind kind, const QString &title)
{
    for (const NovelSettingItem &item : model.novelSettings().novelSettings().items) {
        if (item.kind == kind && item.title == title)
            return &item;
    }
    return nullptr;
}

// Story Bible saves that fail, for the rows that need one.
struct FailingSaves final : StoryBibleWrites {
    // Both overrides report failure and leave the model alone, so a test sees how the caller
    // handles a failed save.
    bool upsertItems(AppModel &, const QList<NovelSettingItem> &, NovelSettingKind) override { return false; }
    bool save(AppModel &) override { return false; }
};

// A finalized chapter open in a vault with two known characters.
struct Finalized {
    // Declared first so that the fixed time already holds while the vault is built and still holds
    // while it is torn down. Dated headings can then be compared as literal text.
    Clock::Override clock{QDateTime(QDate(2026, 3, 1), QTime(9, 30))};
    VaultFixture vault;
    // Refers into the vault's fixture, so it must stay declared after it.
    AppModel &app = vault.model();

    Finalized()
    {
        // Loading comes first; the two characters then replace whatever items the load left. In
        // the other order the load could overwrite them.
        app.novelSettings().loadNovelSettings(false);
        app.novelSettings().novelSettings.modify([](NovelSettingsStore &store) {
            store.items = {character(u"林舟"_s), character(u"沈砚"_s)};
        });
    }
    // Confirmation takes the app alone and works on the open document, so the chapter is opened
    // first and a failed open skips the confirmation.
    bool finalize() { return vault.openDocument(kChapter, kBody) && confirmChapterFinalization(app); }
    // Goes straight to the confirmation without a review in between. The result is empty when the
    // handoff record could not be written, and otherwise holds the headline, the summary lines and
    // the unfinished targets.
    std::optional<MemoryDeltaConfirmationSummary> confirm(const QString &text)
    {
        return confirmMemoryDelta(app, text, vault.path(kChapter), vault.path(kHandoff));
    }
};

} // namespace

// Lets a test data column carry the optional. An empty value marks the rows that expect no audit
// report.
Q_DECLARE_METATYPE(std::optional<ProjectMemoryHardCaseKind>)

class TestMemoryDeltaConfirmation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after each test and each data row, also when one fails. The observers capture a local
    // list by reference, so one left installed would write into a list that no longer exists.
    void cleanup() { setMemoryHardCaseObserver({}); }

    // Finalize, ask, accept: the memory pipeline from 确认定稿 to canon.
    void finalizeRequestAccept()
    {
        Clock::Override clock(QDateTime(QDate(2026, 3, 1), QTime(9, 30)));
        ScriptedProvider h(kKey);
        QVERIFY(h.listen());
        h.app.preferences().preserveFullAIHistory = true;
        h.app.novelSettings().loadNovelSettings(false);
        QVERIFY(h.vault.openDocument(kChapter, kBody));
        QVERIFY(confirmChapterFinalization(h.app));
        const NovelSettingItem *snapshot = storyBibleItem(h.app, NovelSettingKind::timeline, kTitle);
        QVERIFY(snapshot);
        QCOMPARE(snapshot->subtitle, u"定稿章节快照"_s);
        QCOMPARE(snapshot->status, u"已定稿"_s);
        // Copied now, because the entry behind the pointer is expected to be rewritten by the
        // acceptance.
        const QString snapshotID = snapshot->id;
        // The record as finalization left it. The acceptance must keep this text and append to it.
        const QString finalized = QString::fromUtf8(h.vault.read(kHandoff));

        // One INSERT and one SKIP in the same answer: the skipped operation must not keep the
        // inserted one from being projected.
        const QString golden =
            u"# Memory Delta\n\n- 已确认 canon：林舟在码头等到灯灭。\n- 下一章钩子：谁熄的灯？\n\n```json\n"
            u"{\"memory_delta\":{\"unit\":\"第3章\",\"operations\":["
            u"{\"operation\":\"INSERT\",\"memory_key\":\"chapter_delta:第3章\",\"confirmed_canon\":\"林舟在码头等到灯灭。\"},"
            u"{\"operation\":\"SKIP\",\"memory_key\":\"world:港城\",\"statement\":\"证据不足\"}]}}\n```"_s;
        // Queued before the request is made, so the server has its answer ready whenever the run
        // gets to it.
        h.server.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(golden)));
        QVERIFY(requestChapterMemoryDelta(h.app));
        // The run starts once the prompt's memory sections are back from the
        // pool; its answer becomes the pending review.
        QTRY_VERIFY_WITH_TIMEOUT(h.app.aiReview().aiReview().isPending(), 20000);
        // The review can be pending while the run object still exists. Waiting for the object to
        // go and then checking again shows that the review outlives the run.
        QTRY_VERIFY(!h.app.aiRuns().findChild<AIModelRun *>());
        QVERIFY(h.app.aiReview().aiReview().isPending());
        QCOMPARE(h.app.aiReview().aiReview().sourceAction, u"记忆增量"_s);

        QVERIFY(h.app.aiReview().acceptAIReview());
        QCOMPARE(h.app.shell().statusText(), kProjected);
        // Compared whole: the old text without its outer blank space, a rule, the dated heading,
        // the answer unchanged and one final newline.
        QCOMPARE(QString::fromUtf8(h.vault.read(kHandoff)),
                 TextUnits::trimmed(finalized) + u"\n\n---\n\n## 2026-03-01 09:30 · AI 记忆增量\n\n"_s + golden +
                     u'\n');
        const QString book = QString::fromUtf8(h.vault.read(kBook));
        // One heading comes from the finalization and one from the acceptance. They are identical
        // because the clock does not move between them.
        QCOMPARE(book.count(u"## 2026-03-01 09:30 · "_s + kTitle), 2);
        // The accepted text's sections; the last one runs on to the end of the text.
        QVERIFY(book.contains(u"- 已确认 canon：林舟在码头等到灯灭。\n- 下一章钩子：谁熄的灯？\n```json\n"_s));
        const QString engrams = QString::fromUtf8(h.vault.read(kEngrams));
        QVERIFY(engrams.contains(u"operation: CONFLICT\n"_s) || engrams.contains(u"operation: INSERT\n"_s));
        QVERIFY(engrams.contains(u"memory_key: \"chapter_delta:第3章\"\n"_s));

        const NovelSettingItem *upgraded = storyBibleItem(h.app, NovelSettingKind::timeline, kTitle);
        QVERIFY(upgraded);
        // The snapshot is upgraded in place. A new id would mean a second timeline entry for the
        // same chapter.
        QCOMPARE(upgraded->id, snapshotID);
        QCOMPARE(upgraded->subtitle, u"Memory Delta"_s);
        QCOMPARE(upgraded->status, u"已确认"_s);
        // Both operations' statements, as the parser files them.
        QCOMPARE(upgraded->summary, u"林舟在码头等到灯灭。\n证据不足"_s);
        // The hook 谁熄的灯？ is filed under its first clause, so the title lacks the question mark.
        QVERIFY(storyBibleItem(h.app, NovelSettingKind::foreshadows, u"谁熄的灯"_s));
        QCOMPARE(h.app.editor().selectedURL(), h.vault.path(kHandoff));
        // The Story Bible's file holds the upgraded entry.
        const QString stored = QString::fromUtf8(h.vault.read(u".norvelle/settings/novel_settings.json"_s));
        QVERIFY(stored.contains(snapshotID));
        QVERIFY(stored.contains(u"\"subtitle\": \"Memory Delta\""_s));
    }

    // What each operation word writes, projects and audits.
    void operations_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("second"); // confirmed after a first INSERT of the same key
        QTest::addColumn<QString>("headline");
        QTest::addColumn<bool>("projected");
        QTest::addColumn<std::optional<ProjectMemoryHardCaseKind>>("hardCase");
        QTest::addColumn<bool>("queued");
        using K = ProjectMemoryHardCaseKind;
        const std::optional<K> none;
        QTest::newRow("INSERT") << u"INSERT"_s << false << kProjected << true << none << false;
        // The operation word is matched without regard to case.
        QTest::newRow("update, lower case") << u"update"_s << false << kProjected << true << none << false;
        QTest::newRow("SKIP") << u"SKIP"_s << false << kAudited << false << std::optional(K::skippedOperation)
                              << false;
        // A conflict is the one row whose report is queued for skill growth; SKIP and DELETE are
        // reported without being queued.
        QTest::newRow("CONFLICT") << u"CONFLICT"_s << false << kAudited << false
                                  << std::optional(K::conflictOperation) << true;
        // DELETE removes nothing here. It is kept as an audit record and reported under the same
        // kind as SKIP.
        QTest::newRow("DELETE") << u"DELETE"_s << false << kAudited << false << std::optional(K::skippedOperation)
                                << false;
        // With no operation word the engrams decide: the first delta under a key finds none, and
        // the second finds the earlier one and becomes an UPDATE.
        QTest::newRow("no word, first") << QString() << false << kProjected << true << none << false;
        QTest::newRow("no word, second") << QString() << true << kProjected << true << none << false;
    }
    void operations()
    {
        QFETCH(QString, operation);
        QFETCH(bool, second);
        QFETCH(QString, headline);
        QFETCH(bool, projected);
        QFETCH(std::optional<ProjectMemoryHardCaseKind>, hardCase);
        QFETCH(bool, queued);
        Finalized f;
        QVERIFY(f.finalize());
        // Uses a different canon from the delta under test. With the same one, the second
        // confirmation could leave the store equal to the copy taken below, and the projected
        // check would fail.
        if (second)
            QVERIFY(f.confirm(delta(operation, u"林舟回城。"_s)));
        // The copy, the observer and the log position are all taken after the setup, so the checks
        // below see the effects of the tested confirmation alone.
        const NovelSettingsStore before = f.app.novelSettings().novelSettings();
        QList<MemoryHardCaseReport> reports;
        setMemoryHardCaseObserver([&reports](const MemoryHardCaseReport &report) { reports.append(report); });
        const qsizetype logBefore = f.app.chat().agentLog().size();

        const auto summary = f.confirm(delta(operation, u"林舟在码头等到灯灭。"_s));
        QVERIFY(summary);
        QCOMPARE(summary->headline, headline);
        // An operation that is kept for audit is not an unfinished target.
        QVERIFY(summary->unfinished.isEmpty());
        const QString engrams = QString::fromUtf8(f.vault.read(kEngrams));
        // Operations that are not projected still leave their engram, so even the SKIP and DELETE
        // rows count one.
        QCOMPARE(engrams.count(u"norvelle_kind: \"memory_engram\""_s), second ? 2 : 1);
        if (second)
            QVERIFY2(engrams.contains(u"operation: UPDATE\n"_s), qPrintable(engrams));
        // The bullet form takes its key from the chapter's file name without the 正文 part; the JSON
        // form states its own.
        const QString key = operation.isEmpty() ? u"chapter_delta:第3章_雨夜"_s : u"character:林舟"_s;
        QVERIFY2(summary->summaryLines.contains(u" · "_s + key + u'\n'), qPrintable(summary->summaryLines));

        const NovelSettingItem *lin = storyBibleItem(f.app, NovelSettingKind::characters, u"林舟"_s);
        QVERIFY(lin);
        QCOMPARE(lin->currentState == u"林舟决定留在港城。", projected);
        // Compares the whole store, so an audited operation may not touch any entry, not just
        // 林舟's.
        QCOMPARE(f.app.novelSettings().novelSettings() == before, !projected);

        const auto audit = std::find_if(reports.cbegin(), reports.cend(), [](const MemoryHardCaseReport &report) {
            return report.title == u"Memory Delta 未回写 Story Bible";
        });
        // Guards the block below: the iterator is dereferenced only when a report is expected, and
        // this check ends the test if it was not found.
        QCOMPARE(audit != reports.cend(), hardCase.has_value());
        const QStringList log = f.app.chat().agentLog().mid(logBefore);
        const QString auditLine = u" 已保留为审计记录，未回写 Story Bible："_s + kChapter;
        if (hardCase) {
            QCOMPARE(audit->kind, *hardCase);
            QCOMPARE(audit->queueForSkillGrowth, queued);
            QVERIFY(log.contains(u"Memory Delta "_s + operation + auditLine));
        } else {
            // Matches the end of the line whatever the operation word, so a row that projects may
            // log no audit line at all.
            QVERIFY(std::none_of(log.cbegin(), log.cend(),
                                 [&](const QString &line) { return line.endsWith(auditLine); }));
        }
    }

    // The summary's Storygraph line says whether a proposal waits for review.
    // A delta in the bullet form is parsed once: one fallback report, the chapter as its source.
    void aBulletDeltaFilesOneFallbackReport()
    {
        Finalized f;
        QVERIFY(f.finalize());
        QList<MemoryHardCaseReport> reports;
        setMemoryHardCaseObserver([&reports](const MemoryHardCaseReport &report) { reports.append(report); });
        QVERIFY(f.confirm(u"- 已确认 canon：林舟在码头等到灯灭。\n- 人物状态：林舟决定留在港城。\n"_s));
        const auto isFallback = [](const MemoryHardCaseReport &report) {
            return report.kind == ProjectMemoryHardCaseKind::legacyFallback;
        };
        // Counting exactly one catches a second parse of the same text, which would report the
        // fallback again.
        QCOMPARE(std::count_if(reports.cbegin(), reports.cend(), isFallback), 1);
        const auto fallback = std::find_if(reports.cbegin(), reports.cend(), isFallback);
        // The confirmation receives both the chapter's path and the handoff's; the report has to
        // name the chapter.
        QCOMPARE(fallback->sourceURL, std::optional(f.vault.path(kChapter)));
    }

    void theStorygraphLineFollowsTheProposal()
    {
        Finalized f;
        QVERIFY(f.finalize());
        const QString pendingLine = u"Storygraph Delta：已生成待审提案，仍需作者确认后才影响结构图。"_s;
        const QString noneLine = u"Storygraph Delta：结构图已与当前项目一致，没有生成待审提案。"_s;
        // Finalization may leave a proposal of its own. It is accepted first so that the one seen
        // below can come only from the delta.
        if (f.app.storygraph().hasPendingStorygraphReview())
            f.app.storygraph().acceptStorygraphDelta();
        QVERIFY(!f.app.storygraph().hasPendingStorygraphReview());

        const auto first = f.confirm(delta(u"INSERT"_s, u"林舟回城。"_s));
        QVERIFY(first);
        QCOMPARE(f.app.storygraph().hasPendingStorygraphReview(), true);
        QVERIFY2(first->summaryLines.contains(pendingLine), qPrintable(first->summaryLines));

        // A proposal left waiting would be kept through the next confirmation, so it has to be
        // accepted before the unchanged case can be tested.
        f.app.storygraph().acceptStorygraphDelta();
        QVERIFY(!f.app.storygraph().hasPendingStorygraphReview());
        // The same delta again changes nothing the graph is built from.
        const auto again = f.confirm(delta(u"INSERT"_s, u"林舟回城。"_s));
        QVERIFY(again);
        QVERIFY(!f.app.storygraph().hasPendingStorygraphReview());
        QVERIFY2(again->summaryLines.contains(noneLine), qPrintable(again->summaryLines));
        QVERIFY(!again->summaryLines.contains(pendingLine));
    }

    // With the Storygraph live, an acceptance projects the graph once: the
    // Story Bible save's sync waits for the proposal, which takes the change
    // for review. Our own saves are not mistaken for outside changes, while
    // an outside edit afterwards is still synced.
    void aLiveStorygraphIsProjectedOncePerAcceptance_data()
    {
        QTest::addColumn<QString>("edited");
        QTest::newRow("chapter edited outside") << kChapter;
        QTest::newRow("storygraph.json edited outside") << u".norvelle/storygraph/storygraph.json"_s;
    }
    void aLiveStorygraphIsProjectedOncePerAcceptance()
    {
        QFETCH(QString, edited);
        Finalized f;
        QVERIFY(f.finalize());
        StorygraphTopic &graph = f.app.storygraph();
        // Brings the graph live: the cache is loaded, then a refresh starts a sync. Without
        // waiting for that sync, its build could fall into the counts taken below.
        graph.loadStorygraphStartupCache();
        graph.refreshStorygraphAfterChapterIndex();
        QTRY_VERIFY(!graph.isStorygraphSyncInBackground()); // its sync runs on the pool
        QVERIFY(!graph.hasPendingStorygraphReview());
        QVERIFY(QFileInfo::exists(f.vault.path(edited)));
        // Counts projections since the topic was created, so the checks compare differences from a
        // saved value.
        const auto builds = [&graph] { return graph.storygraphProjectionBuilds; };

        int before = builds();
        const auto first = f.confirm(delta(u"INSERT"_s, u"林舟回城。"_s));
        QVERIFY(first);
        // The Story Bible save and the proposal could each project the graph. One build shows that
        // they share the work.
        QCOMPARE(builds() - before, 1);
        QVERIFY(graph.hasPendingStorygraphReview());
        QVERIFY(first->summaryLines.contains(u"Storygraph Delta：已生成待审提案，仍需作者确认后才影响结构图。"_s));
        // While it waits, a further acceptance builds nothing and keeps it, saying so.
        QVERIFY(f.confirm(delta(u"INSERT"_s, u"林舟回城。"_s)));
        QCOMPARE(builds() - before, 1);
        QCOMPARE(graph.storygraphStatus(), u"Storygraph Delta 待审：先接受或拒绝，再生成新的图谱更新"_s);

        graph.acceptStorygraphDelta();
        graph.refreshStorygraphAfterChapterIndex(); // the accepted graph's save is looked at once
        QTRY_VERIFY(!graph.isStorygraphSyncInBackground());
        // Counting starts anew once the accepted graph's own sync is over, so that sync is not
        // charged to the next confirmation.
        before = builds();
        const auto again = f.confirm(delta(u"INSERT"_s, u"林舟回城。"_s));
        QVERIFY(again);
        // One build is still needed to find out that nothing changed; what is left out is the
        // proposal.
        QCOMPARE(builds() - before, 1);
        QVERIFY(!graph.hasPendingStorygraphReview());
        // The proposal's save of an unchanged graph is ours: nothing to sync.
        graph.refreshStorygraphAfterChapterIndex();
        QTRY_VERIFY(!graph.isStorygraphSyncInBackground());
        QCOMPARE(builds() - before, 1);

        if (edited == kChapter) {
            f.vault.writeText(edited, kBody + u"\n\n天亮了。"_s);
        } else {
            // The content stays the same and the modified time alone moves ten seconds on, which
            // must be enough for the file to count as edited outside.
            timespec later = modifiedTimeOf(f.vault.path(edited));
            later.tv_sec += 10;
            QVERIFY(setModifiedTime(f.vault.path(edited), later));
        }
        graph.refreshStorygraphAfterChapterIndex();
        QTRY_VERIFY(!graph.isStorygraphSyncInBackground());
        // One build for the second confirmation and one for the outside edit.
        QCOMPARE(builds() - before, 2);
        QVERIFY(graph.storygraphStatus().startsWith(u"Storygraph 已同步："_s));
    }

    // Failed targets past the handoff: the headline stays, the status line and
    // the summary name them.
    void unfinishedTargets_data()
    {
        QTest::addColumn<bool>("bookFails");
        QTest::addColumn<bool>("engramFails");
        QTest::addColumn<bool>("storyBibleFails");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("book-wide") << true << false << false << u"；未完成：全局记忆"_s;
        QTest::newRow("engram") << false << true << false << u"；未完成：engram"_s;
        QTest::newRow("Story Bible") << false << false << true << u"；未完成：Story Bible"_s;
        // The failed targets are named in a fixed order, the book-wide record, the engram and the
        // Story Bible, joined by 、.
        QTest::newRow("all three") << true << true << true << u"；未完成：全局记忆、engram、Story Bible"_s;
    }
    void unfinishedTargets()
    {
        QFETCH(bool, bookFails);
        QFETCH(bool, engramFails);
        QFETCH(bool, storyBibleFails);
        QFETCH(QString, suffix);
        Finalized f;
        QVERIFY(f.finalize());
        // These bytes are not valid UTF-8, so the existing record cannot be read as text and the
        // append to it fails.
        if (bookFails)
            f.vault.write(kBook, QByteArray("\xbd\xbb\xbd\xd3"));
        // A folder in the place of the file makes the engram write fail.
        if (engramFails)
            f.vault.makeFolder(kEngrams);
        // Declared before the override that refers to it, so the override is lifted before this
        // object is destroyed. The optional leaves normal saves in force for the other rows.
        FailingSaves failing;
        std::optional<StoryBibleWrites::Override> saves;
        if (storyBibleFails)
            saves.emplace(failing);
        const auto summary = f.confirm(delta(u"INSERT"_s, u"林舟回城。"_s));
        QVERIFY(summary);
        QCOMPARE(summary->headline, kProjected);
        QVERIFY2(summary->summaryLines.endsWith(suffix), qPrintable(summary->summaryLines));
        const QStringList log = f.app.chat().agentLog();
        if (bookFails) {
            QVERIFY(std::any_of(log.cbegin(), log.cend(),
                                [](const QString &line) { return line.startsWith(u"全局交接记录写入失败："); }));
            // A record that could not be read is left byte for byte as it was, not replaced by a
            // fresh one.
            QCOMPARE(f.vault.read(kBook), QByteArray("\xbd\xbb\xbd\xd3"));
        }
        if (engramFails) {
            QVERIFY(std::any_of(log.cbegin(), log.cend(),
                                [](const QString &line) { return line.startsWith(u"项目记忆 engram 写入失败："); }));
        }
        // The handoff record is written in every case.
        QVERIFY(f.vault.read(kHandoff).contains("AI 记忆增量"));
    }

    // A failed handoff write stops before anything of the book's memory.
    void aFailedHandoffWriteWritesNothing()
    {
        Finalized f;
        QVERIFY(f.finalize());
        const QByteArray book = f.vault.read(kBook);
        // Not valid UTF-8, so the handoff cannot be extended. It is the first target, and its
        // failure ends the confirmation with no summary.
        f.vault.write(kHandoff, QByteArray("\xb6\xa8\xb8\xe5"));
        // The outer blank lines show that the prompt below offers the trimmed text.
        const QString text = u"\n\n"_s + delta(u"INSERT"_s, u"林舟回城。"_s) + u"\n\n"_s;
        QVERIFY(!f.confirm(text));
        QCOMPARE(f.app.shell().statusText(), u"交接记录写入失败"_s);
        // The prompt carries the error and then the delta itself, so the generated text is not
        // lost when it could not be filed.
        QVERIFY(f.app.shell().promptText().startsWith(u"交接记录写入失败：\n"_s));
        QVERIFY(f.app.shell().promptText().endsWith(u"\n\n以下是本次生成的记忆增量，请手动处理：\n\n"_s +
                                                    TextUnits::trimmed(text) + u'\n'));
        QCOMPARE(f.vault.read(kBook), book);
        QVERIFY(!QFileInfo::exists(f.vault.path(kEngrams)));
        // The timeline entry is still the one finalization made, so the Story Bible was not
        // reached either.
        QCOMPARE(storyBibleItem(f.app, NovelSettingKind::timeline, kTitle)->subtitle, u"定稿章节快照"_s);
    }

    // The review of an answer whose handoff was edited afterwards is refused.
    void anEditedHandoffBlocksTheAcceptance()
    {
        ScriptedProvider h(kKey);
        QVERIFY(h.listen());
        QVERIFY(h.vault.openDocument(kChapter, kBody));
        QVERIFY(confirmChapterFinalization(h.app));
        h.server.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(delta(u"INSERT"_s, u"回城"_s))));
        QVERIFY(requestChapterMemoryDelta(h.app));
        // The run starts once the prompt's memory sections are back from the
        // pool; its answer becomes the pending review.
        QTRY_VERIFY_WITH_TIMEOUT(h.app.aiReview().aiReview().isPending(), 20000);
        QTRY_VERIFY(!h.app.aiRuns().findChild<AIModelRun *>());
        // The review was built on the handoff as it stood before this line; the added note makes
        // that base stale.
        const QByteArray edited = h.vault.read(kHandoff) + "\n作者补记。\n";
        h.vault.write(kHandoff, edited);
        QVERIFY(!h.app.aiReview().acceptAIReview());
        // The editing session's own check of the target answers first.
        QVERIFY(h.app.aiReview().aiReviewStatus().startsWith(u"记忆增量已阻止："_s));
        QCOMPARE(h.vault.read(kHandoff), edited);
        // No engram file exists, since finalization does not create one and the refused acceptance
        // got no further.
        QVERIFY(!QFileInfo::exists(h.vault.path(kEngrams)));
    }

    // A delta past the bound is refused at review, before anything is
    // written; one within it is taken.
    void aDeltaOverTheBoundIsRefusedAtReview()
    {
        Finalized f;
        QVERIFY(f.finalize());
        const QString handoff = QString::fromUtf8(f.vault.read(kHandoff));
        const QByteArray book = f.vault.read(kBook);
        AIGenerationReviewInput input;
        input.sourceAction = u"记忆增量"_s;
        input.baseText = handoff;
        // The bullet's opening adds 12 characters to a run that already fills the limit, so the
        // text is 12 over.
        input.output = u"- 已确认 canon："_s + QString(kMemoryDeltaCharacterLimit, u'雨');
        // Base text and hash match the file on disk. The check for an edited target therefore
        // passes, and the refusal can come only from the size.
        input.baseDocumentHash = Hashing::sha256Hex(handoff);
        input.targetFilePath = kHandoff;
        input.sourceFilePath = kChapter;
        f.app.aiReview().prepareAIGenerationReview(input);
        QVERIFY(f.app.aiReview().aiReview().isPending());

        QVERIFY(!f.app.aiReview().acceptAIReview());
        const QString status = f.app.aiReview().aiReviewStatus();
        QVERIFY2(status.startsWith(u"记忆增量已阻止：记忆增量过大："_s), qPrintable(status));
        // The status gives the size in characters as a reader counts them, not in UTF-16 units.
        QVERIFY(status.contains(QString::number(TextUnits::graphemeCount(input.output)) + u" 字"_s));
        QCOMPARE(f.app.shell().statusText(), u"记忆增量过大，未写入"_s);
        QCOMPARE(QString::fromUtf8(f.vault.read(kHandoff)), handoff);
        QCOMPARE(f.vault.read(kBook), book);
        QVERIFY(!QFileInfo::exists(f.vault.path(kEngrams)));
        QVERIFY(!QFileInfo::exists(f.vault.path(kJournal)));
        // The review stays for the writer to reject or shorten.
        QVERIFY(f.app.aiReview().aiReview().isPending());
    }

    // The bound counts what the writer sees as characters.
    void theBoundCountsCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("refused");
        QTest::newRow("at the bound") << QString(kMemoryDeltaCharacterLimit, u'雨') << false;
        QTest::newRow("one past it") << QString(kMemoryDeltaCharacterLimit + 1, u'雨') << true;
        // Each of these is two UTF-16 units and one character.
        QTest::newRow("astral characters within it") << u"𠀋"_s.repeated(kMemoryDeltaCharacterLimit / 2 + 1) << false;
        // The accented letters take twice the limit in UTF-16 units but exactly the limit in
        // characters. The row above is just over the limit in units and about half of it in
        // characters; counting units would refuse both.
        QTest::newRow("combining marks within it") << u"e\u0301"_s.repeated(kMemoryDeltaCharacterLimit) << false;
    }
    void theBoundCountsCharacters()
    {
        QFETCH(QString, text);
        QFETCH(bool, refused);
        // An empty result means the text is accepted.
        QCOMPARE(memoryDeltaRefusal(text).has_value(), refused);
    }

    // The engram, the growth ledger and the Story Bible keep clipped texts
    // of a long answer; the handoff record keeps the answer as it came.
    void longTextsAreKeptClipped()
    {
        Finalized f;
        QVERIFY(f.finalize());
        // Both runs of 6000 are longer than the kept limit, so canon and character state are each
        // clipped.
        const QString canon = QString(6000, u'灯');
        // Starts with the character's name, which ties the state to the Story Bible's 林舟.
        const QString state = u"林舟"_s + QString(6000, u'留');
        const QString text = u"# Memory Delta\n\n- 已确认 canon："_s + canon + u"\n- 人物状态："_s + state;
        const auto summary = f.confirm(text);
        QVERIFY(summary);
        QVERIFY(QString::fromUtf8(f.vault.read(kHandoff)).contains(text));

        const QString clipped = QString(kKeptMemoryTextLimit, u'灯') + u"\n[已截断]"_s;
        const QString engrams = QString::fromUtf8(f.vault.read(kEngrams));
        // In the engram file the clipped text is a YAML block scalar, so the mark on its second
        // line needs the same two-space indent to stay part of the value.
        QVERIFY(
            engrams.contains(u"confirmed_canon: |\n  "_s + QString(kKeptMemoryTextLimit, u'灯') + u"\n  [已截断]\n"_s));
        QVERIFY(!engrams.contains(canon));

        const NovelSettingItem *timeline = storyBibleItem(f.app, NovelSettingKind::timeline, kTitle);
        QVERIFY(timeline);
        QCOMPARE(timeline->summary, clipped);
        const NovelSettingItem *lin = storyBibleItem(f.app, NovelSettingKind::characters, u"林舟"_s);
        QVERIFY(lin);
        // The six extra characters are the line break and the five of [已截断].
        QCOMPARE(TextUnits::graphemeCount(lin->currentState), kKeptMemoryTextLimit + 6);
        QVERIFY(lin->currentState.endsWith(u"\n[已截断]"_s));

        const LoadedMemoryGrowthStore growth = loadMemoryGrowthStore(f.vault.root());
        QCOMPARE(growth.store.candidates.size(), 1);
        QCOMPARE(growth.store.candidates.constFirst().statement, clipped);
    }

    // The same text confirmed again writes its dated handoff block and its
    // book-wide entry once; the engram and the growth audit stay one.
    void theSameTextConfirmedAgainAddsNothingTwice()
    {
        Finalized f;
        QVERIFY(f.finalize());
        const QString text = delta(u"INSERT"_s, u"林舟回城。"_s);
        QVERIFY(f.confirm(text));
        const QByteArray handoff = f.vault.read(kHandoff);
        const QByteArray book = f.vault.read(kBook);
        const QByteArray engrams = f.vault.read(kEngrams);
        // Moves to another day, so a repeat written by mistake would carry a new date. The repeat
        // has to be recognised by its text and not by its heading.
        Clock::Override nextDay(QDateTime(QDate(2026, 3, 2), QTime(8, 0)));
        // The added line breaks must not make it a different text.
        const auto again = f.confirm(u"\n"_s + text + u"\n\n"_s);
        QVERIFY(again);
        QVERIFY(again->unfinished.isEmpty());
        QCOMPARE(f.vault.read(kHandoff), handoff);
        QCOMPARE(f.vault.read(kBook), book);
        QCOMPARE(f.vault.read(kEngrams), engrams);
        QCOMPARE(loadMemoryGrowthStore(f.vault.root()).store.candidates.size(), 1);
        // The journal is gone once a confirmation has finished, also when it found nothing left to
        // add.
        QVERIFY(!QFileInfo::exists(f.vault.path(kJournal)));
        // Another text is appended as before.
        QVERIFY(f.confirm(delta(u"INSERT"_s, u"林舟离港。"_s)));
        QCOMPARE(QString::fromUtf8(f.vault.read(kHandoff)).count(u" · AI 记忆增量\n"_s), 2);
        // One entry from the finalization and one for each of the two different texts.
        QCOMPARE(QString::fromUtf8(f.vault.read(kBook)).count(u"## "_s), 3);
    }

    void hookTitles_data()
    {
        QTest::addColumn<QString>("hook");
        QTest::addColumn<QString>("title");
        // Blank space alone gives a fixed title, so the entry is never left without one.
        QTest::newRow("blank") << u"  \n"_s << u"新钩子"_s;
        QTest::newRow("first clause") << u"  谁熄的灯，无人知晓。"_s << u"谁熄的灯"_s;
        QTest::newRow("line break ends the clause") << u"码头的灯\n第二行"_s << u"码头的灯"_s;
        // A leading delimiter would make the first clause empty, so the text is taken from its
        // start and cut at 24, the delimiter counted: 1 + 10 + 10 + 3.
        QTest::newRow("starts with a delimiter") << u"；一二三四五六七八九十一二三四五六七八九十一二三四五六"_s
                                                 << u"；一二三四五六七八九十一二三四五六七八九十一二三"_s;
        // The clause before the comma has 26 characters; the length limit cuts it to 24 after the
        // delimiter has been found.
        QTest::newRow("a long clause is cut at 24")
            << u"一二三四五六七八九十一二三四五六七八九十一二三四五六，后"_s
            << u"一二三四五六七八九十一二三四五六七八九十一二三四"_s;
        QTest::newRow("no delimiter") << u"灯"_s << u"灯"_s;
    }
    void hookTitles()
    {
        QFETCH(QString, hook);
        QFETCH(QString, title);
        QCOMPARE(derivedHookTitle(hook), title);
    }

    // Names in the Story Bible order, each once, without regard to case.
    void mentionedNames()
    {
        VaultFixture vault;
        // Spaces around the stored title, a draft status and different case in the text must not
        // stop the match. The name is returned trimmed and in its stored spelling.
        NovelSettingItem drafted = character(u" Ann "_s);
        drafted.status = u"草稿"_s;
        vault.model().novelSettings().novelSettings.modify([&](NovelSettingsStore &store) {
            // The second ann differs from the first only in case and is dropped; 陆离 is not in the
            // text. The expected names do not follow the order in which the items are stored here.
            store.items = {character(u"沈砚"_s), character(u"林舟"_s), drafted, character(u"ann"_s),
                           character(u"陆离"_s)};
        });
        QCOMPARE(mentionedCharacterNames(vault.model(), u"ANN 与林舟、沈砚同行"_s),
                 (QStringList{u"Ann"_s, u"林舟"_s, u"沈砚"_s}));
        QVERIFY(mentionedCharacterNames(vault.model(), u"  "_s).isEmpty());
    }
};

// Runs under a core application without a GUI, which still gives the waiting checks an event loop.
// The moc file is included because the test class is declared in this source file.
QTEST_GUILESS_MAIN(TestMemoryDeltaConfirmation)
#include "tst_memory_delta_confirmation.moc"
