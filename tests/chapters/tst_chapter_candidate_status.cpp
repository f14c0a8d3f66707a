/*
 * Checks what the program reports about the chapter being worked on: whether there is one, how far
 * its draft candidate has come, and what an accepted chapter still needs. The tests put files,
 * topic state and a commit store into a VaultFixture, then call the status functions on its model
 * and compare the texts. Reviews come from gate() and pendingReview(), commits from writeCommit(),
 * which saves them as JSON where the status functions pick them up. The Rule and State enums carry
 * the choice of setup from the data rows into the test bodies.
 */
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "app/JsonStore.h"
#include "ai/director/ChapterPostAcceptLoop.h"
#include "chapters/ChapterCandidateStatus.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "support/GoldenText.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// An outline that carries a draft: long enough, cue words, no placeholder left.
QString executableOutline()
{
    return goldenText(u"chapters/executable_outline.md"_s);
}

// The row for chapter 3, 雨夜, agrees with the file names that chain() writes, so outline and files
// describe the same chapter.
const QString kMainOutline = u"# 总纲\n\n| 章 | 标题 | 功能 | 卷 | 字数 |\n|---|---|---|---|---|\n"
                             u"| 3 | 雨夜 | 追查旧案 | 第一卷 | 3000字 |\n"_s;

// The sentence has 22 characters, so the draft has 220 and none of the placeholder text that the
// other states put in the file.
const QString kRealDraft = u"雨从傍晚开始下，码头上的灯一盏接一盏地灭了。"_s.repeated(10);

// A skipped AI review shows in the summary text alone; no other field of the report records it
// here. gate(false, false, false) and gate(false, true, false) differ in nothing else, yet chain()
// expects 验收未通过 for the first and 待人工审阅 for the second. Rewording the skipped summary can
// therefore change which status comes out.
ChapterCandidateGateReport gate(bool passed, bool skipped, bool blocking)
{
    ChapterCandidateGateReport report;
    report.passed = passed;
    report.summary = skipped ? u"AI 二次验收已跳过；字数 3100。"_s : u"字数 3100，任务覆盖完整。"_s;
    if (blocking) {
        ChapterCandidateGateIssue issue;
        issue.level = u"fail"_s;
        issue.category = u"本地硬检查"_s;
        issue.detail = u"正文少于目标字数的一半"_s;
        report.issues.append(issue);
    }
    return report;
}

// Report and session kind are independent, so a row can show that either one is enough by itself.
// The review is pending and holds one variant whichever of them is given.
AIGenerationReviewStore pendingReview(std::optional<ChapterCandidateGateReport> report,
                                      std::optional<AIEditingSessionKind> kind)
{
    AIGenerationReviewStore review;
    review.status = AIEditingSessionStatus::pending;
    AIGeneratedVariant variant;
    variant.text = u"候选正文"_s;
    review.variants.append(variant);
    review.chapterGateReport = report;
    if (kind) {
        AIEditingSession session;
        session.kind = *kind;
        review.editingSession = session;
    }
    return review;
}

// Saves a store with a single commit whose draft projection is done; the other three stay pending
// unless given. It returns void because QVERIFY contains a bare return, and a failed write leaves
// this helper but not the test that called it.
void writeCommit(VaultFixture &vault, ChapterCommitStatus status, qint64 number,
                 ChapterCommitProjectionState handoff = ChapterCommitProjectionState::pending,
                 ChapterCommitProjectionState memory = ChapterCommitProjectionState::pending,
                 ChapterCommitProjectionState storygraph = ChapterCommitProjectionState::pending)
{
    ChapterCommitRecord commit;
    commit.chapterNumber = number;
    commit.chapterLabel = u"第%1章"_s.arg(number);
    commit.chapterTitle = u"雨夜"_s;
    commit.status = status;
    // The number is padded to two digits: 3 gives 01_正文卷/第03章_雨夜.md, the very path that chain()
    // opens.
    commit.targetFilePath = u"01_正文卷/第%1章_雨夜.md"_s.arg(number, 2, 10, QChar(u'0'));
    commit.projectionStatus.draft = ChapterCommitProjectionState::done;
    commit.projectionStatus.handoff = handoff;
    commit.projectionStatus.memory = memory;
    commit.projectionStatus.storygraph = storygraph;
    ChapterCommitStore store;
    store.commits.append(commit);
    QVERIFY(bool(writeJSONFile(store, vault.path(u".norvelle/story_runtime/chapter_commits.json"_s))));
}

} // namespace

// Names the one condition that chapterWork() adds to its neutral vault; none adds nothing and
// outsideContainer adds one that must not count.
enum class Rule { none, openChapter, container, outsideContainer, numberInInput, nextChapter, plan, candidate, gate, commit };
// Names the situation chain() builds for chapter 3. Most values select a review, a plan or a
// commit, while draftExists and thinOutline change the text of the files, and placeholderDraft is
// the plain starting point.
enum class State { gatePassed, gateFailed, skippedPassed, skippedFailed, skippedBlocking, candidate, plan,
                       draftExists, placeholderDraft, thinOutline, openCommit };

// These declarations have to stand at global scope, after the enums and before the addColumn and
// QFETCH calls that use them as metatypes.
Q_DECLARE_METATYPE(Rule)
Q_DECLARE_METATYPE(State)

class TestChapterCandidateStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chapterWork_data()
    {
        QTest::addColumn<Rule>("rule");
        QTest::addColumn<bool>("active");
        QTest::newRow("nothing") << Rule::none << false;
        QTest::newRow("open chapter") << Rule::openChapter << true;
        QTest::newRow("manuscript folder") << Rule::container << true;
        QTest::newRow("folder outside the manuscript") << Rule::outsideContainer << false;
        QTest::newRow("第12章 in the input") << Rule::numberInInput << true;
        QTest::newRow("next chapter asked for") << Rule::nextChapter << true;
        QTest::newRow("planned chapter draft") << Rule::plan << true;
        QTest::newRow("chapter candidate in review") << Rule::candidate << true;
        QTest::newRow("gate report in review") << Rule::gate << true;
        QTest::newRow("open chapter commit") << Rule::commit << true;
    }
    void chapterWork()
    {
        QFETCH(Rule, rule);
        QFETCH(bool, active);
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第01章_开端.md"_s, u"正文"_s);
        vault.writeText(u"00_大纲与设定/笔记.md"_s, u"笔记"_s);
        // The starting point is an open note outside the manuscript folder and an input that names
        // no chapter. It must count as inactive, or the rows expecting true would prove nothing
        // about the condition they add.
        QVERIFY(vault.openDocument(u"00_大纲与设定/笔记.md"_s, u"笔记"_s));
        vault.model().chat().aiChatInput = u"帮我润色这段"_s;
        switch (rule) {
        case Rule::none:
            break;
        case Rule::openChapter:
            QVERIFY(vault.openDocument(u"01_正文卷/第01章_开端.md"_s, u"正文"_s));
            break;
        case Rule::container:
            vault.chapters().selectedContainerURL = vault.path(u"01_正文卷"_s);
            break;
        case Rule::outsideContainer:
            vault.chapters().selectedContainerURL = vault.path(u"00_大纲与设定"_s);
            break;
        case Rule::numberInInput:
            vault.model().chat().aiChatInput = u"第12章"_s;
            break;
        case Rule::nextChapter:
            vault.model().chat().aiChatInput = u"写下一章正文"_s;
            break;
        case Rule::plan:
            vault.model().chat().aiSupervisorPlan.modify(
                [](AISupervisorActionPlan &plan) { plan.actionName = u"generateChapterDraft"_s; });
            break;
        case Rule::candidate:
            // A session of the draft candidate kind is enough without a gate report; the gate case
            // below is the reverse, a report without a session.
            vault.model().aiReview().aiReview = pendingReview(std::nullopt, AIEditingSessionKind::chapterDraftCandidate);
            break;
        case Rule::gate:
            vault.model().aiReview().aiReview = pendingReview(gate(true, false, false), std::nullopt);
            break;
        case Rule::commit:
            // The commit targets 第01章_雨夜.md while the test wrote 第01章_开端.md, so the row rests on
            // the stored commit and not on a matching file.
            writeCommit(vault, ChapterCommitStatus::applied, 1);
            break;
        }
        QCOMPARE(isChapterWorkContextActive(vault.model()), active);
    }

    void chain_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("note");
        const QString head = u"当前章候选链路：第3章《雨夜》 · "_s;
        QTest::newRow("gate passed") << State::gatePassed << head + u"验收通过"_s
                                     << u"章节验收通过：字数 3100，任务覆盖完整。"_s;
        QTest::newRow("gate failed") << State::gateFailed << head + u"验收未通过"_s
                                     << u"章节验收未通过：字数 3100，任务覆盖完整。"_s;
        // Both skipped rows without an issue share this note: once the AI review was skipped, the
        // report's passed flag makes no difference.
        const QString skippedNote = u"本地硬检查未发现阻断，AI 深审跳过或待人工复核：AI 二次验收已跳过；字数 3100。"_s;
        QTest::newRow("AI review skipped, passed") << State::skippedPassed << head + u"本地硬检查通过，待人工审阅"_s
                                                   << skippedNote;
        QTest::newRow("AI review skipped, not passed")
            << State::skippedFailed << head + u"本地硬检查通过，待人工审阅"_s << skippedNote;
        // A failed local hard check is no "本地硬检查通过".
        QTest::newRow("AI review skipped, a blocking issue")
            << State::skippedBlocking << head + u"验收未通过"_s
            << u"章节验收未通过：AI 二次验收已跳过；字数 3100。"_s;
        QTest::newRow("candidate in the diff") << State::candidate << head + u"提案差异待审"_s
                                               << u"章节正文候选已在提案差异中，接受前不会覆盖正式正文。"_s;
        // Shared by the states that have neither a review nor a commit. Their status lines differ,
        // but the second part of the note stays the same.
        const QString nothingYet =
            u"正文生成会先锁定章节合约，再生成候选、验收字数/任务/canon/去 AI，最后停在提案差异。"_s;
        QTest::newRow("generation planned") << State::plan << head + u"已进入生成计划"_s << nothingYet;
        QTest::newRow("draft exists") << State::draftExists << head + u"正文已存在"_s << nothingYet;
        QTest::newRow("placeholder draft") << State::placeholderDraft << head + u"可生成正文候选"_s << nothingYet;
        QTest::newRow("thin outline") << State::thinOutline << head + u"先补细纲"_s << nothingYet;
        // An open commit replaces the candidate line, so the shared head is missing here. In the
        // note a done projection reads 已投影 and a pending one 待投影.
        QTest::newRow("open commit") << State::openCommit << u"第3章《雨夜》 · 接受后闭环"_s
                                     << u"正文 已投影 · 交接 待投影 · Memory 待投影 · Storygraph 待投影\n"
                                        u"正文已接受；交接、Memory Delta 和 Storygraph Delta 仍需受控确认。"_s;
    }
    void chain()
    {
        QFETCH(State, state);
        QFETCH(QString, line);
        QFETCH(QString, note);
        VaultFixture vault;
        vault.writeMainOutline(u"00_大纲与设定/总纲.md"_s, kMainOutline);
        vault.writeText(u"01_正文卷/第03章_雨夜_细纲.md"_s,
                        state == State::thinOutline ? u"# 第3章细纲\n\n- 场景：\n"_s : executableOutline());
        // The file and the opened document get the same text, so the result does not depend on
        // which of the two is read.
        vault.writeText(u"01_正文卷/第03章_雨夜.md"_s, state == State::draftExists ? kRealDraft : u"正文从这里开始"_s);
        QVERIFY(vault.openDocument(u"01_正文卷/第03章_雨夜.md"_s,
                                   state == State::draftExists ? kRealDraft : u"正文从这里开始"_s));
        AIReviewTopic &review = vault.model().aiReview();
        switch (state) {
        case State::gatePassed:
            // This state has both a report and a candidate session, and the expected line is the
            // gate's 验收通过. A report therefore goes before 提案差异待审.
            review.aiReview = pendingReview(gate(true, false, false), AIEditingSessionKind::chapterDraftCandidate);
            break;
        case State::gateFailed:
            review.aiReview = pendingReview(gate(false, false, false), std::nullopt);
            break;
        case State::skippedPassed:
            review.aiReview = pendingReview(gate(true, true, false), std::nullopt);
            break;
        case State::skippedFailed:
            review.aiReview = pendingReview(gate(false, true, false), std::nullopt);
            break;
        case State::skippedBlocking:
            review.aiReview = pendingReview(gate(false, true, true), std::nullopt);
            break;
        case State::candidate:
            review.aiReview = pendingReview(std::nullopt, AIEditingSessionKind::chapterDraftCandidate);
            break;
        case State::plan:
            // The files are the same as for placeholderDraft, so a planned generation has to win
            // over 可生成正文候选.
            vault.model().chat().aiSupervisorPlan.modify(
                [](AISupervisorActionPlan &plan) { plan.actionName = u"generateChapterDraft"_s; });
            break;
        // The file texts chosen above already make up these three states.
        case State::draftExists:
        case State::placeholderDraft:
        case State::thinOutline:
            break;
        case State::openCommit:
            writeCommit(vault, ChapterCommitStatus::applied, 3);
            break;
        }
        QCOMPARE(currentChapterCandidateChainStatus(vault.model()), line);
        const QString gateNote = chapterCandidateGateStatusNote(vault.model());
        // The prefix stops at the opening bracket because the text inside it is left open, as the
        // outline differs between states. The actual note is printed on failure.
        QVERIFY2(gateNote.startsWith(u"目标章：第3章《雨夜》 · 细纲：01_正文卷/第03章_雨夜_细纲.md（"_s),
                 qPrintable(gateNote));
        // section with start 1 returns everything after the first line break, so the two-line note
        // of the open commit is compared whole.
        QCOMPARE(gateNote.section(u'\n', 1), note);
    }

    // A commit is open only once applied, and only until its projections are done.
    void openCommits_data()
    {
        QTest::addColumn<ChapterCommitStatus>("status");
        QTest::addColumn<ChapterCommitProjectionState>("handoff");
        QTest::addColumn<bool>("open");
        // Memory and Storygraph keep writeCommit()'s pending default in all four rows, so
        // unfinished projections exist in each and the commit status decides the outcome.
        QTest::newRow("applied, handoff pending") << ChapterCommitStatus::applied << ChapterCommitProjectionState::pending << true;
        QTest::newRow("applied, handoff skipped") << ChapterCommitStatus::applied << ChapterCommitProjectionState::skipped << true;
        QTest::newRow("waiting for review") << ChapterCommitStatus::waitingReview << ChapterCommitProjectionState::pending << false;
        QTest::newRow("rejected") << ChapterCommitStatus::rejected << ChapterCommitProjectionState::pending << false;
    }
    void openCommits()
    {
        QFETCH(ChapterCommitStatus, status);
        QFETCH(ChapterCommitProjectionState, handoff);
        QFETCH(bool, open);
        VaultFixture vault;
        writeCommit(vault, status, 3, handoff);
        // The commit lookup and the status line must agree. No document is opened and no chapter
        // context is set, so the applied commit has to be found from the store alone.
        QCOMPARE(currentChapterCommit(vault.model()).has_value(), open);
        QCOMPARE(chapterPostAcceptLoopStatusLine(vault.model()),
                 open ? u"第3章《雨夜》 · 接受后闭环"_s : u"章节闭环：暂无待处理章节"_s);
    }

    // What the open commit needs next: the handoff, then Memory, then the Storygraph.
    void commitNextStep_data()
    {
        using P = ChapterCommitProjectionState;
        QTest::addColumn<bool>("commit");
        QTest::addColumn<P>("handoff");
        QTest::addColumn<P>("memory");
        QTest::addColumn<P>("storygraph");
        QTest::addColumn<QString>("hint");
        QTest::newRow("no commit") << false << P::pending << P::pending << P::pending
                                   << u"下一步：继续从章节工程板推进当前写作队列。"_s;
        QTest::newRow("handoff pending") << true << P::pending << P::pending << P::pending
                                         << u"下一步：确认定稿交接，让这一章有可追溯的章末状态和下一章约束。"_s;
        // Memory and Storygraph are done here, so the skipped handoff by itself must keep the
        // commit open and still be asked for.
        QTest::newRow("handoff skipped is not done") << true << P::skipped << P::done << P::done
                                                     << u"下一步：确认定稿交接，让这一章有可追溯的章末状态和下一章约束。"_s;
        QTest::newRow("memory pending") << true << P::done << P::pending << P::done
                                        << u"下一步：生成并审阅 Memory Delta 候选；确认前不写入长期记忆。"_s;
        // A skipped Memory step counts as settled, unlike a skipped handoff: the hint moves on to
        // the Storygraph.
        QTest::newRow("storygraph pending") << true << P::done << P::skipped << P::pending
                                            << u"下一步：生成 Storygraph Delta 待审投影；Storygraph 不反向覆盖正文或 canon。"_s;
    }
    void commitNextStep()
    {
        QFETCH(bool, commit);
        QFETCH(ChapterCommitProjectionState, handoff);
        QFETCH(ChapterCommitProjectionState, memory);
        QFETCH(ChapterCommitProjectionState, storygraph);
        VaultFixture vault;
        // Without a commit the three projection columns have no effect; they are filled because a
        // row needs a value for each column.
        if (commit)
            writeCommit(vault, ChapterCommitStatus::applied, 3, handoff, memory, storygraph);
        // QTEST fetches the hint column itself, which is why it has no QFETCH above.
        QTEST(chapterPostAcceptNextStep(vault.model()), "hint");
    }

    // With volumes numbered from 1 each, the open file's own commit goes
    // before a newer one of another volume's chapter of the same number.
    void theOpenFilesCommitFirst()
    {
        VaultFixture vault;
        ChapterCommitStore store;
        for (const QString &volume : {u"01_正文卷"_s, u"02_第二卷"_s}) {
            ChapterCommitRecord commit;
            commit.chapterNumber = 3;
            commit.chapterLabel = volume + u" 第3章"_s;
            commit.status = ChapterCommitStatus::applied;
            commit.targetFilePath = volume + u"/第03章_雨夜.md"_s;
            // The first volume's commit is a day newer, so a choice by time alone would pick it.
            // That makes the first check below meaningful, since it expects the older commit.
            commit.updatedAt = volume == u"01_正文卷" ? u"2026-01-05 10:00"_s : u"2026-01-04 10:00"_s;
            store.commits.append(commit);
        }
        QVERIFY(bool(writeJSONFile(store, vault.path(u".norvelle/story_runtime/chapter_commits.json"_s))));
        CurrentChapterContext context;
        // Both commits carry number 3, so the context cannot tell them apart; the selected file
        // has to.
        context.chapterNumber = 3;
        vault.chapters().currentChapterContext = context;
        vault.model().editor().selectedURL = vault.path(u"02_第二卷/第03章_雨夜.md"_s);
        QCOMPARE(currentChapterCommit(vault.model())->chapterLabel, u"02_第二卷 第3章"_s);
        // The outline file is in the second volume too, but its path is no commit's target.
        // Sharing the folder is not enough, so the newer commit wins again.
        vault.model().editor().selectedURL = vault.path(u"02_第二卷/第03章_雨夜_细纲.md"_s);
        QCOMPARE(currentChapterCommit(vault.model())->chapterLabel, u"01_正文卷 第3章"_s);
    }

    // A damaged commit store reads as none.
    void aDamagedCommitStoreIsNoCommit()
    {
        VaultFixture vault;
        vault.write(u".norvelle/story_runtime/chapter_commits.json"_s, "{ not json");
        // Unreadable JSON must end in an empty optional and the ordinary text for no commit, not
        // in an error shown to the user.
        QVERIFY(!currentChapterCommit(vault.model()));
        QCOMPARE(chapterPostAcceptLoopDetail(vault.model()), u"暂无已接受且待闭合的 Chapter Commit。"_s);
    }

    void theNoteOfAChapterWithoutFiles()
    {
        VaultFixture vault;
        // The chapter number comes from the chat input alone; the test writes no outline or draft
        // for chapter 3. The whole note is compared with a stored text, so any change of wording
        // means updating that file too.
        vault.model().chat().aiChatInput = u"第3章"_s;
        QCOMPARE_GOLDEN(chapterCandidateGateStatusNote(vault.model()), u"chapters/gate_note_no_files.txt"_s);
    }
};

QTEST_GUILESS_MAIN(TestChapterCandidateStatus)
#include "tst_chapter_candidate_status.moc"
