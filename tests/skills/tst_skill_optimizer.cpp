/*
 * These Qt Test cases drive the skill optimizer from reading its stored JSON to the prompt text it
 * yields. Free functions and static methods are checked straight from data tables, while the flow
 * tests build a VaultFixture, take the topics from its AppModel and follow one piece of feedback
 * through the gate, the patch store, the growth queue and the workflow run. Those places are tied
 * together by the patch id, so many checks compare it across them. Tests that touch the store load
 * it first in most cases, then compare memory, the file on disk and the status line. Several
 * expected values sit exactly on a limit, so a change to a threshold or cap shows up here.
 */
#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillOptimizerFeedback.h"
#include "skills/SkillsTopic.h"
#include "support/AppDataHome.h"
#include "support/FileTimes.h"
#include "support/GoldenText.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// Both enums are used as data columns, and QTest::addColumn and QFETCH need their types known to
// the meta-type system. The macro specialises a Qt template, so it has to stay at global scope,
// outside the anonymous namespace below.
Q_DECLARE_METATYPE(SkillGrowthDestination)
Q_DECLARE_METATYPE(SkillPatchGateDecision)

namespace {

// Marks a row that has no de-AI report. Zero can't serve, because a delta of 0 is a real case with
// its own check line; the real deltas in the table run from -30 to 25.
constexpr int kNoReport = -1000;
const QString kStoreFile = u".norvelle/skill_optimizer.json"_s;

// The character is one UTF-16 unit, so the string's size() equals count and the length limits can
// be tested to the exact character.
QString characters(qsizetype count)
{
    return QString(count, u'字');
}

// The before score is fixed at 60 so expected lines can be worked out by hand: a delta of 25 gives
// 60->85 and -30 gives 60->30. Issue lists stay empty unless the caller fills them.
DeAIQualityReport deAIReport(int delta, qsizetype risks = 0)
{
    DeAIQualityReport report;
    report.beforeScore = 60;
    report.afterScore = 60 + delta;
    report.delta = delta;
    report.summary = u"少了总结腔"_s;
    // Notes are numbered from 1, which lets a test tell which of them were quoted and which were
    // dropped.
    for (qsizetype k = 0; k < risks; ++k)
        report.riskNotes.append(u"风险"_s + QString::number(k + 1));
    return report;
}

// Builds a patch that is already past the gate: the decision is set by hand and the validator
// isn't run, so patch.validation keeps its defaults. A test that needs another outcome has to set
// both gateDecision and validation.decision.
SkillPatch acceptedPatch(SkillGrowthDestination destination, const QString &action, const QString &evidence)
{
    SkillPatch patch;
    patch.destination = destination;
    // Same shape as the titles skillPatchTitle gives accepted proposals, for example 已接受轨迹 · 去 AI
    // 化 · 润色0, which the guidance test looks for word for word.
    patch.title = u"已接受轨迹 · "_s + rawValue(destination) + u" · "_s + action;
    patch.sourceAction = action;
    patch.evidenceID = evidence;
    patch.gateDecision = SkillPatchGateDecision::accepted;
    patch.afterExcerpt = characters(90);
    patch.edits = {SkillPatchEdit{.content = u"证据"_s}};
    return patch;
}

// A proposal with one variant that is selected but has no applied id, so resolving it depends on
// the fallback. Callers vary the status to play the pending, applied and rejected cases.
AIGenerationReviewStore review(const QString &action, const QString &text, AIEditingSessionStatus status,
                               const QString &runID = {})
{
    AIGenerationReviewStore proposal;
    proposal.sourceAction = action;
    proposal.baseText = u"原文一段。"_s;
    proposal.variants = {AIGeneratedVariant{.id = u"v1"_s, .title = u"原始生成"_s, .text = text}};
    proposal.selectedVariantID = u"v1"_s;
    proposal.targetFilePath = u"01_正文卷/第1章.md"_s;
    proposal.baseDocumentHash = u"hash"_s;
    proposal.status = status;
    // Without a run id the editing session stays unset, so the proposal carries neither a run nor
    // a session to trace back to.
    if (!runID.isEmpty())
        proposal.editingSession = AIEditingSession{.id = u"session"_s, .workflowRunID = runID};
    return proposal;
}

// A run with one action, current and stored.
AIWorkflowRun storedRun(AppModel &app)
{
    AIWorkflowRun run;
    run.instruction = u"记住偏好"_s;
    // The run needs an action, since the optimizer's outcome is attached to the last action and
    // the tests read it from there.
    run.actions = {AIWorkflowActionRecord{.title = u"动作"_s, .actionName = u"captureSkillFeedback"_s}};
    app.aiRuns().saveAIWorkflowRuns(run);
    // Hands back the copy the topic holds after saving, not the local one, so later comparisons
    // start from the stored state. The dereference relies on the save having made the run
    // findable.
    return *app.aiRuns().findAIWorkflowRun(run.id);
}

} // namespace

// Qt Test pairs a slot named X_data with the slot X: the first fills a table, the second runs once
// per row and fetches the columns by name. A column renamed in one of the two must be renamed in
// the other.
class TestSkillOptimizer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;

private Q_SLOTS:
    // Runs before each test function and before each data row, so rows can't see one another's
    // application data. If it fails, Qt Test skips the test body for that row.
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    // The stored form: strict, with the one optional report and the lenient destination.
    void recordsReadStrictly_data()
    {
        // Each row is one text substitution on a shared valid document: from is replaced by to. An
        // empty from leaves the document as it stands.
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<bool>("readable");
        QTest::newRow("as written") << QByteArray() << QByteArray() << true;
        // Puts an explicit null report in front of the edits key. It must read the same as a
        // missing report, leaving the optional empty.
        QTest::newRow("report null") << QByteArray(R"("edits")") << QByteArray(R"("deAIQualityReport": null, "edits")")
                                     << true;
        // Renaming the key makes the validation object missing while the JSON stays well formed,
        // so the failure comes from the strict field check and not from the parser.
        QTest::newRow("validation missing") << QByteArray(R"("validation")") << QByteArray(R"("otherKey")") << false;
        // The base document already spells the operation insert_after, so this row passes it
        // through unchanged and pins that spelling as readable.
        QTest::newRow("operation raw value") << QByteArray() << QByteArray() << true;
        // Enums are stored by raw value. The C++ enumerator's spelling must be refused, and the
        // refusal fails the whole store, not just the one edit.
        QTest::newRow("operation case name") << QByteArray(R"("insert_after")") << QByteArray(R"("insertAfter")")
                                             << false;
        // The first match in the document is the patch's gateDecision, so that field alone gets
        // the bad spelling; the decision inside validation stays valid.
        QTest::newRow("decision case name") << QByteArray(R"("waiting_review")") << QByteArray(R"("waitingReview")")
                                            << false;
        // An older label still reads as projectSkill and is written back under the current label
        // 本书规则, so loading and saving moves old data to the new name.
        QTest::newRow("older destination label") << QByteArray(R"("本书规则")") << QByteArray(R"("本书 Skill")")
                                                 << true;
    }
    void recordsReadStrictly()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(bool, readable);
        QByteArray bytes = R"({"schemaVersion": 7, "latestSummary": "s", "updatedAt": "2025-01-01 00:00",
            "rejectedPatchBuffer": [], "slowGuidance": [{"id": "g", "destination": "本书风格",
              "protectedFieldName": "OTHER", "content": "c", "sourcePatchIDs": [], "updatedAt": "u"}],
            "patches": [{"id": "p", "destination": "本书规则", "title": "t", "sourceType": "accepted_review",
              "gateDecision": "waiting_review", "workflowRunID": "", "editingSessionID": "", "artifactID": "",
              "sourceAction": "", "targetFilePath": "", "evidenceID": "e", "evidenceRefs": [], "beforeExcerpt": "",
              "afterExcerpt": "", "edits": [{"id": "x", "op": "insert_after", "target": "../../.bashrc",
              "content": "c", "rationale": "r", "supportCount": 1, "sourceType": "slow_update"}],
              "validation": {"decision": "waiting_review", "baseScore": 0, "candidateScore": 0, "delta": 0,
              "checks": [], "summary": "", "validatedAt": "v"}, "createdAt": "c", "updatedAt": "u"}]})";
        // Replaces the first occurrence and no other. Text added to the document ahead of a match
        // can therefore shift a row onto a different field.
        if (!from.isEmpty())
            bytes.replace(bytes.indexOf(from), from.size(), to);
        auto store = json::fromJsonBytes<SkillOptimizationStore>(bytes);
        QCOMPARE(bool(store), readable);
        if (!readable)
            return;
        // The version is kept as read: 7 must come back as 7.
        QCOMPARE(store->schemaVersion, 7);
        QCOMPARE(store->latestSummary, u"s"_s);
        // The field name is data as well. A stored OTHER survives reading, even though guidance
        // made by the topic carries its own fixed name.
        QCOMPARE(store->slowGuidance.first().protectedFieldName, u"OTHER"_s);
        const SkillPatch &patch = store->patches.first();
        QCOMPARE(patch.destination, SkillGrowthDestination::projectSkill);
        QCOMPARE(patch.edits.first().op, SkillPatchOperation::insertAfter);
        QVERIFY(!patch.deAIQualityReport);
        // An empty report is left out of the written object altogether, not written as null,
        // although null is accepted on reading.
        const QJsonObject written = *json::toJsonObject(patch);
        QVERIFY(!written.contains(u"deAIQualityReport"_s));
        QCOMPARE(written.value(u"destination"_s).toString(), u"本书规则"_s);
        QVERIFY(json::toJsonObject(*store)->contains(u"latestSummary"_s));
        // A fresh patch reads as waiting for review, fully written.
        const QJsonObject fresh = json::toJsonObject(SkillPatch{})->value(u"validation"_s).toObject();
        QCOMPARE(fresh.value(u"decision"_s).toString(), u"waiting_review"_s);
        QCOMPARE(fresh.value(u"checks"_s).toArray().size(), 0);
    }

    void gateScores_data()
    {
        // The accepted rows start from 78. A target adds 4, a run adds 4, text under 80 characters
        // takes off 10, and each risk note takes off 4 down to a total of 12. From 70 upwards the
        // patch is accepted; below that it waits for review.
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("target");
        QTest::addColumn<bool>("run");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("deAIDelta");
        QTest::addColumn<int>("risks");
        QTest::addColumn<int>("score");
        QTest::addColumn<SkillPatchGateDecision>("decision");
        QTest::addColumn<QString>("line");
        using D = SkillPatchGateDecision;
        // Nothing is deducted here: 78 + 4 + 4 = 86.
        QTest::newRow("bound long text") << true << true << true << 200 << kNoReport << 0 << 86 << D::accepted
                                         << u"已绑定 AIWorkflowRun。"_s;
        // The length deduction alone is enough to miss the threshold: 78 - 10 = 68, so the patch
        // waits.
        QTest::newRow("short unbound") << true << false << false << 10 << kNoReport << 0 << 68 << D::waitingReview
                                       << u"接受文本较短，只记录轨迹，后续提炼需谨慎。"_s;
        // One binding is still enough to rescue a short text: 78 + 4 - 10 = 72.
        QTest::newRow("short with target") << true << true << false << 10 << kNoReport << 0 << 72 << D::accepted
                                           << u"目标文件已绑定，可追踪来源。"_s;
        // A rejection has its own scale. Two bindings leave it at 30 here, and the next row
        // reaches 40 with a delta of +25; the decision is rejected in both.
        QTest::newRow("rejected bound") << false << true << true << 10 << kNoReport << 0 << 30 << D::rejected
                                        << u"用户拒绝提案，作为负反馈进入 rejected-edit buffer。"_s;
        QTest::newRow("rejected improving") << false << false << false << 200 << 25 << 0 << 40 << D::rejected
                                            << u"去 AI 质量变化：60->85（+25）。"_s;
        // 78 - 8 lands on the threshold itself, which counts as accepted; one point less in the
        // next row does not.
        QTest::newRow("exactly 70") << true << false << false << 200 << -8 << 0 << 70 << D::accepted << QString();
        QTest::newRow("69 waits") << true << false << false << 200 << -9 << 0 << 69 << D::waitingReview << QString();
        // 80 characters escape the length deduction and keep 78, while 79 drop to 68, so this one
        // character also flips the decision.
        QTest::newRow("80 characters") << true << false << false << 80 << kNoReport << 0 << 78 << D::accepted
                                       << QString();
        QTest::newRow("79 characters") << true << false << false << 79 << kNoReport << 0 << 68 << D::waitingReview
                                       << QString();
        // The loss taken from the report stops at 18, so 78 becomes 60 and not 48. The check line
        // still quotes the full delta of -30.
        QTest::newRow("delta -30 clamped") << true << false << false << 200 << -30 << 0 << 60 << D::waitingReview
                                           << u"去 AI 质量变化：60->30（-30）。"_s;
        QTest::newRow("delta 0") << true << false << false << 200 << 0 << 0 << 78 << D::accepted
                                 << u"去 AI 质量变化：60->60（+0）。"_s;
        QTest::newRow("one risk") << true << false << false << 200 << 0 << 1 << 74 << D::accepted
                                  << u"仍有去 AI 风险：风险1"_s;
        // Three notes cost 12, giving 66, but the check line quotes the first two. Five notes in
        // the next row cost no more and read the same.
        QTest::newRow("three risks") << true << false << false << 200 << 0 << 3 << 66 << D::waitingReview
                                     << u"仍有去 AI 风险：风险1；风险2"_s;
        QTest::newRow("five risks") << true << false << false << 200 << 0 << 5 << 66 << D::waitingReview
                                    << u"仍有去 AI 风险：风险1；风险2"_s;
    }
    void gateScores()
    {
        QFETCH(bool, accepted);
        QFETCH(bool, target);
        QFETCH(bool, run);
        QFETCH(int, length);
        QFETCH(int, deAIDelta);
        QFETCH(int, risks);
        QFETCH(int, score);
        QFETCH(SkillPatchGateDecision, decision);
        QFETCH(QString, line);
        SkillPatch patch;
        // A target made of blanks stands for no target: these rows must not receive the 4 points
        // for being bound.
        patch.targetFilePath = target ? u"a.md"_s : u"  "_s;
        patch.workflowRunID = run ? u"RUN"_s : QString();
        patch.afterExcerpt = characters(length);
        if (deAIDelta != kNoReport)
            patch.deAIQualityReport = deAIReport(deAIDelta, risks);
        // Called on the class with a bare patch, so the result rests on the patch's fields and the
        // accepted flag, with no vault or model set up.
        const SkillPatchValidationReport report = SkillGrowthTopic::validateSkillPatch(patch, accepted);
        QCOMPARE(report.candidateScore, score);
        QCOMPARE(report.decision, decision);
        // The baseline depends on the user's choice. An accepted patch at 86 shows 86 - 50 = +36,
        // while a rejected one at 30 shows 30 - 78 = -48.
        QCOMPARE(report.baseScore, accepted ? 50 : 78);
        QCOMPARE(report.delta, score - report.baseScore);
        QVERIFY(report.summary.endsWith(u" 评分 "_s + QString::number(report.baseScore) + u"->"_s +
                                        QString::number(score)));
        // Rows that are just about the score leave the line empty. On a failure the message lists
        // the check lines that were really produced.
        if (!line.isEmpty())
            QVERIFY2(report.checks.contains(line), qPrintable(report.checks.join(u" | "_s)));
    }

    void reviewDestinations_data()
    {
        // The rows follow the order in which the rules win: memory wording, then de-AI wording or
        // a de-AI report, then a selection target, then the project rules as the default.
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<bool>("report");
        QTest::addColumn<SkillGrowthDestination>("destination");
        using D = SkillGrowthDestination;
        // Carries all three signals at once. The memory wording must beat both the report and the
        // selection, and MEMORY must match despite its capitals.
        QTest::newRow("memory delta any case") << u"生成 MEMORY Delta"_s << true << true << D::projectMemory;
        QTest::newRow("记忆增量") << u"记忆增量抽取"_s << false << false << D::projectMemory;
        QTest::newRow("de-ai") << u"De-AI pass"_s << false << false << D::deAIRules;
        QTest::newRow("humanize") << u"Humanize"_s << false << false << D::deAIRules;
        QTest::newRow("去 AI") << u"去 AI 化"_s << false << false << D::deAIRules;
        QTest::newRow("去AI") << u"去AI"_s << false << false << D::deAIRules;
        QTest::newRow("润色 on a selection") << u"选区润色"_s << true << false << D::deAIRules;
        // "选区改写" holds "改写", a de-AI word: a selection rewrite never
        // reaches the style rule below it.
        QTest::newRow("改写 on a selection") << u"选区改写"_s << true << false << D::deAIRules;
        // The action has no de-AI wording, so the attached report decides. The last row uses the
        // same action without a report and falls through to projectSkill.
        QTest::newRow("a de-AI report") << u"生成提案到审阅"_s << false << true << D::deAIRules;
        // Neither memory nor de-AI wording and no report: this is where the selection target gets
        // to decide.
        QTest::newRow("selection") << u"选区扩写"_s << true << false << D::personalStyle;
        QTest::newRow("whole file") << u"生成提案到审阅"_s << false << false << D::projectSkill;
    }
    void reviewDestinations()
    {
        QFETCH(QString, action);
        QFETCH(bool, selection);
        QFETCH(bool, report);
        QFETCH(SkillGrowthDestination, destination);
        AIGenerationReviewStore proposal = review(action, u"文本"_s, AIEditingSessionStatus::applied);
        if (selection)
            proposal.targetKind = AIEditingTargetKind::currentSelection;
        if (report)
            proposal.deAIQualityReport = deAIReport(5);
        QCOMPARE(inferSkillPatchDestination(proposal), destination);
    }

    void variantsAndTitles()
    {
        AIGenerationReviewStore proposal = review(QString(), u"甲"_s, AIEditingSessionStatus::applied);
        proposal.variants.append(AIGeneratedVariant{.id = u"v2"_s, .text = u"乙"_s});
        // The id is padded with blanks and must still match v2. It also has to win over the
        // selected id, which remains v1.
        proposal.appliedVariantID = u" v2 "_s;
        QCOMPARE(resolvedReviewVariant(proposal)->text, u"乙"_s);
        // An applied id that matches nothing is no error: the result falls back to 甲, which here
        // is both the selected and the first variant.
        proposal.appliedVariantID = u"gone"_s;
        QCOMPARE(resolvedReviewVariant(proposal)->text, u"甲"_s);
        // With no variants left the result is empty, so callers have to test it before reading the
        // text.
        proposal.variants.clear();
        QVERIFY(!resolvedReviewVariant(proposal));
        QCOMPARE(skillPatchTitle(proposal, SkillGrowthDestination::projectSkill, true), u"已接受轨迹 · 本书规则 · AI 提案"_s);
        // The action is cut to 36 characters inside the title: 40 go in, 36 come out, and the
        // prefix doesn't count towards the limit.
        proposal.sourceAction = characters(40);
        QCOMPARE(skillPatchTitle(proposal, SkillGrowthDestination::deAIRules, false),
                 u"已拒绝轨迹 · 去 AI 化 · "_s + characters(36));
    }

    void evidenceText_data()
    {
        QTest::addColumn<bool>("bound");
        QTest::newRow("unbound, no excerpts") << false;
        QTest::newRow("bound, with a de-AI report") << true;
    }
    void evidenceText()
    {
        QFETCH(bool, bound);
        SkillPatch patch;
        patch.evidenceID = u"abc"_s;
        // Each empty field has its own wording in the evidence text. This is what a patch with
        // nothing but an evidence id must print.
        QString middle = u"- 来源动作：未记录\n- 目标：未绑定文件\n- Workflow：未绑定\n- Evidence ID：abc\n\n"
                         u"### 原始片段\n无\n\n### 用户拒绝的 AI 片段\n无\n"_s;
        if (bound) {
            patch.sourceAction = u"润色"_s;
            patch.targetFilePath = u"a.md"_s;
            patch.workflowRunID = u"RUN"_s;
            patch.beforeExcerpt = u"前"_s;
            patch.afterExcerpt = u"后"_s;
            DeAIQualityReport report = deAIReport(0);
            // The fixed issues are joined by their labels with a slash. No remaining issue is set,
            // so the 仍需注意 line ends right after its colon.
            report.fixedIssues = {DeAIIssueReport{.label = u"总结腔"_s}, DeAIIssueReport{.label = u"套话"_s}};
            patch.deAIQualityReport = report;
            middle = u"- 来源动作：润色\n- 目标：a.md\n- Workflow：RUN\n- Evidence ID：abc\n\n### 原始片段\n前\n\n"
                     u"### 用户拒绝的 AI 片段\n后\n\n### 去 AI 质量信号\n- 分数：60->60（+0）\n- 摘要：少了总结腔\n"
                     u"- 已修复：总结腔 / 套话\n- 仍需注意："_s;
        }
        // An exact comparison, blank lines included. Without a report two blank lines precede
        // 提炼要求, because the unbound text ends in a newline of its own; with a report there is one.
        // Passing false selects the rejection wording.
        QCOMPARE(skillPatchEvidenceMarkdown(patch, u"原始生成"_s, false),
                 u"## SkillOpt 轨迹证据\n\n### 结果\n- 用户动作：拒绝，原文未改动\n- 候选版本：原始生成\n"_s + middle +
                     u"\n\n### 提炼要求\n- 从这次轨迹提炼可复用规则，不要直接保存剧情文本。\n"
                     u"- 若是本书风格或去 AI 化规则，只写当前 vault 生效的执行方法。\n"
                     u"- 若是本书规则或记忆，只保留已确认边界；推断必须写成候选。\n"
                     u"- 被拒绝轨迹只能作为反例：说明以后不要怎样写、应该先问什么、如何缩小修改粒度。"_s);
    }

    // accepted/rejected × pending/applied × 19/20 characters × a repeat.
    void feedbackFlow_data()
    {
        // Acceptance counts once the proposal is applied and its text has at least 20 characters.
        // A rejection needs neither: it is recorded while still pending, even with a single
        // character.
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<AIEditingSessionStatus>("status");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<bool>("recorded");
        using S = AIEditingSessionStatus;
        QTest::newRow("accepted, 20 characters") << true << S::applied << 20 << false << true;
        QTest::newRow("accepted, 19 characters") << true << S::applied << 19 << false << false;
        QTest::newRow("accepted while pending") << true << S::pending << 20 << false << false;
        QTest::newRow("accepted twice") << true << S::applied << 20 << true << true;
        QTest::newRow("rejected while pending") << false << S::pending << 1 << false << true;
        QTest::newRow("rejected, 19 characters") << false << S::rejected << 19 << false << true;
        QTest::newRow("rejected twice") << false << S::rejected << 19 << true << true;
    }
    void feedbackFlow()
    {
        QFETCH(bool, accepted);
        QFETCH(AIEditingSessionStatus, status);
        QFETCH(int, length);
        QFETCH(bool, repeat);
        QFETCH(bool, recorded);
        VaultFixture vault;
        AppModel &app = vault.model();
        SkillGrowthTopic &growth = app.skillGrowth();
        growth.loadSkillOptimizer();
        growth.loadSkillGrowthQueue(true);
        // The run is stored before the proposal is made, because the proposal carries its id and
        // the feedback has to find that run.
        const AIWorkflowRun run = storedRun(app);
        // The text is padded with blanks and newlines to show that length is measured after
        // trimming: the 19-character row is 23 characters long as passed in and must still be
        // refused.
        const AIGenerationReviewStore proposal = review(u"生成提案到审阅"_s, u"  \n"_s + characters(length) + u"\n"_s,
                                                        status, run.id);
        const std::optional<SkillPatch> patch = growth.recordSkillOptimizerFeedback(proposal, accepted);
        QCOMPARE(bool(patch), recorded);
        // The second call returns nothing, and the counts below then also prove that it left no
        // second patch, artifact or outcome behind.
        if (repeat)
            QVERIFY(!growth.recordSkillOptimizerFeedback(proposal, accepted));
        const SkillOptimizationStore &store = growth.skillOptimizationStore();
        // The file appears with the first recorded patch; refused feedback must not create it.
        QCOMPARE(QFileInfo::exists(vault.path(kStoreFile)), recorded);
        if (!recorded) {
            QVERIFY(store.patches.isEmpty());
            QVERIFY(growth.skillGrowthQueue().items.isEmpty());
            // Refused feedback must not reach the run either, so the number of events is the same
            // as before the call.
            QCOMPARE(app.aiRuns().findAIWorkflowRun(run.id)->events.size(), run.events.size());
            return;
        }
        QCOMPARE(store.patches.size(), 1);
        QCOMPARE(store.patches.first(), *patch);
        // Reads the file back and compares it with memory, so a field lost in writing or reading
        // fails here.
        QCOMPARE(json::fromJsonBytes<SkillOptimizationStore>(vault.read(kStoreFile)).value(), store);
        QCOMPARE(patch->workflowRunID, run.id);
        // The order of the references is part of the check: target file, then run, then editing
        // session.
        QCOMPARE(patch->evidenceRefs, (QStringList{u"01_正文卷/第1章.md"_s, u"AIWorkflowRun:"_s + run.id,
                                                   u"AIEditingSession:session"_s}));
        QCOMPARE(patch->afterExcerpt, characters(length));
        QCOMPARE(store.latestSummary, patch->validation.summary);
        // A rejection produces slow guidance as well, built from this single patch, so the count
        // is 1 on both paths.
        QCOMPARE(store.slowGuidance.size(), 1);
        QCOMPARE(store.slowGuidance.first().sourcePatchIDs, QStringList{patch->id});
        // 78 + 4 + 4 − 10 for a short accepted text; a rejection is always buffered.
        QCOMPARE(growth.skillGrowthQueue().items.size(), accepted ? 1 : 0);
        QCOMPARE(store.rejectedPatchBuffer.size(), accepted ? 0 : 1);
        if (accepted) {
            QCOMPARE(patch->gateDecision, SkillPatchGateDecision::accepted);
            QCOMPARE(growth.skillGrowthQueue().items.first().skillPatchID, patch->id);
            QCOMPARE(growth.selectedSkillGrowthItemID(), growth.skillGrowthQueue().items.first().id);
        } else {
            QCOMPARE(store.rejectedPatchBuffer.first().patchID, patch->id);
        }
        // The first number counts validated trajectories, not stored patches: a rejected patch
        // sits in the patch list too, yet the status says 0 for it.
        QCOMPARE(growth.skillOptimizerStatus(),
                 u"Skill Optimizer：%1 条已验证轨迹，%2 条拒绝反馈，1 条慢层指导"_s.arg(accepted ? 1 : 0).arg(accepted ? 0 : 1));

        // Looks the run up again, because the variable run is a copy taken before the feedback was
        // recorded.
        const AIWorkflowRun after = *app.aiRuns().findAIWorkflowRun(run.id);
        QCOMPARE(after.artifacts.size(), 1);
        const AIWorkflowArtifact &artifact = after.artifacts.first();
        // The artifact takes the patch's own id. Recording the same patch again can then find and
        // replace it.
        QCOMPARE(artifact.id, patch->id);
        QCOMPARE(artifact.kind, AIWorkflowArtifactKind::skillPatch);
        QCOMPARE(artifact.title, accepted ? u"SkillOpt 成长轨迹"_s : u"SkillOpt 负反馈"_s);
        QCOMPARE(artifact.status, accepted ? AIWorkflowArtifactStatus::ready : AIWorkflowArtifactStatus::skipped);
        QCOMPARE(artifact.relativePath, u"SkillPatch:"_s + patch->id);
        // Found by its title prefix and not by position, so other events in the run don't disturb
        // the check.
        const auto skillEvent = std::find_if(after.events.cbegin(), after.events.cend(), [](const AIWorkflowEvent &e) {
            return e.title.startsWith(u"SkillOpt"_s);
        });
        QVERIFY(skillEvent != after.events.cend());
        QCOMPARE(skillEvent->level, accepted ? AIWorkflowEventLevel::info : AIWorkflowEventLevel::warning);
        QVERIFY(skillEvent->detail.contains(u"闸门："_s + rawValue(patch->gateDecision)));
        // The outcome belongs to the run's last action. There must be exactly one, also in the
        // rows that submit the feedback twice.
        const QList<AIWorkflowActionOutcome> outcomes = after.actions.last().actionExecution->outcomes;
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes.first().status, accepted ? AIWorkflowActionOutcomeStatus::producedArtifact
                                                   : AIWorkflowActionOutcomeStatus::rejected);
        QCOMPARE(outcomes.first().artifactID, patch->id);
    }

    void workflowRunLimits()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        AIWorkflowRun run = storedRun(app);
        // Fills the artifacts to 24 and the events to 80, so the next recording has to push
        // something out.
        for (int k = 0; k < 24; ++k)
            run.artifacts.append(AIWorkflowArtifact{.id = u"old%1"_s.arg(k)});
        for (int k = 0; k < 80; ++k)
            run.events.append(AIWorkflowEvent{.title = u"e%1"_s.arg(k)});
        app.aiRuns().saveAIWorkflowRuns(run);
        SkillPatch patch = acceptedPatch(SkillGrowthDestination::projectSkill, u"a"_s, u"e"_s);
        // Blanks around the run id must not stop the run from being found.
        patch.workflowRunID = u" "_s + run.id + u" "_s;
        // The helper marks its patch as accepted, so the waiting state is set in both places that
        // hold a decision.
        patch.validation.decision = SkillPatchGateDecision::waitingReview;
        patch.gateDecision = SkillPatchGateDecision::waitingReview;
        app.skillGrowth().recordSkillPatchOnWorkflowRun(patch);
        AIWorkflowRun after = *app.aiRuns().findAIWorkflowRun(run.id);
        QCOMPARE(after.artifacts.size(), 24);
        // The oldest entry makes room: old0 is gone, old1 moves to the front and the new artifact
        // goes to the end.
        QCOMPARE(after.artifacts.first().id, u"old1"_s);
        QCOMPARE(after.artifacts.last().id, patch.id);
        QCOMPARE(after.events.size(), 80);
        QCOMPARE(after.actions.last().actionExecution->outcomes.last().status,
                 AIWorkflowActionOutcomeStatus::waitingReview);

        // The same patch again replaces its artifact where it stands.
        after.artifacts.move(after.artifacts.size() - 1, 3);
        app.aiRuns().saveAIWorkflowRuns(after);
        // The artifact's summary comes from the validation summary, so the new wording proves that
        // the content was replaced and not merely left in place.
        patch.validation.summary = u"第二次"_s;
        app.skillGrowth().recordSkillPatchOnWorkflowRun(patch);
        const AIWorkflowRun again = *app.aiRuns().findAIWorkflowRun(run.id);
        QCOMPARE(again.artifacts.size(), 24);
        QCOMPARE(again.artifacts.at(3).id, patch.id);
        QCOMPARE(again.artifacts.at(3).summary, u"第二次"_s);

        // A run id that names no run records nothing.
        patch.workflowRunID = u"NONE"_s;
        app.skillGrowth().recordSkillPatchOnWorkflowRun(patch);
        QCOMPARE(app.aiRuns().findAIWorkflowRun(run.id)->events, again.events);
    }

    void savingAndLoading()
    {
        VaultFixture vault;
        SkillGrowthTopic &growth = vault.model().skillGrowth();
        growth.loadSkillOptimizer();
        QCOMPARE(growth.skillOptimizerStatus(), u"Skill Optimizer 已待命"_s);
        SkillOptimizationStore big;
        // Both lists start above their limits of 160 patches and 80 rejected entries, and the
        // evidence ids carry the index so the survivors can be told apart.
        for (int k = 0; k < 200; ++k)
            big.patches.append(acceptedPatch(SkillGrowthDestination::projectSkill, u"a"_s, QString::number(k)));
        for (int k = 0; k < 100; ++k)
            big.rejectedPatchBuffer.append(RejectedSkillPatch{.evidenceID = QString::number(k)});
        // A crafted target is text: nothing reads or writes it as a path.
        big.patches[0].edits = {SkillPatchEdit{.op = SkillPatchOperation::remove, .target = u"../victim.txt"_s}};
        growth.skillOptimizationStore = big;
        growth.saveSkillOptimizer();
        // Saving trims the store in memory too, not just in the file. The front of each list is
        // kept: the last surviving patch is number 159, and 160 to 199 are dropped.
        QCOMPARE(growth.skillOptimizationStore().patches.size(), 160);
        QCOMPARE(growth.skillOptimizationStore().rejectedPatchBuffer.size(), 80);
        QCOMPARE(growth.skillOptimizationStore().patches.last().evidenceID, u"159"_s);
        QCOMPARE(growth.skillOptimizerStatus(), u"Skill Optimizer：160 条已验证轨迹，80 条拒绝反馈，0 条慢层指导"_s);
        QVERIFY(!QFileInfo::exists(vault.root() + u"/../victim.txt"_s));

        // Unchanged on disk: not read again; touched: read again.
        const SkillOptimizationStore saved = growth.skillOptimizationStore();
        // Empties memory without saving. The next load then shows whether the file was read: the
        // list stays empty if it was skipped and fills again if it was not.
        growth.skillOptimizationStore.modify([](SkillOptimizationStore &store) { store.patches.clear(); });
        growth.loadSkillOptimizer();
        QVERIFY(growth.skillOptimizationStore().patches.isEmpty());
        timespec later = modifiedTimeOf(vault.path(kStoreFile));
        // The content is untouched and the modification time alone changes; a whole five seconds
        // is a step that coarse file times can show too.
        later.tv_sec += 5;
        QVERIFY(setModifiedTime(vault.path(kStoreFile), later));
        growth.loadSkillOptimizer();
        QCOMPARE(growth.skillOptimizationStore(), saved);
        QCOMPARE(growth.skillOptimizationStore().patches.first().edits.first().target, u"../victim.txt"_s);

        // Without a vault nothing is cut or written.
        vault.vault().hasProjectRootConfigured = false;
        // Puts the full 200 and 100 entries back. With no vault bound, saving must leave them at
        // that length, since trimming goes with writing.
        growth.skillOptimizationStore = big;
        growth.saveSkillOptimizer();
        QCOMPARE(growth.skillOptimizationStore(), big);
        QCOMPARE(growth.skillOptimizerStatus(), u"Skill Optimizer 已保留在当前会话，尚未绑定 Vault"_s);
        growth.loadSkillOptimizer();
        QCOMPARE(growth.skillOptimizerStatus(), u"Skill Optimizer 等待绑定 Vault"_s);
    }

    // A damaged store is kept beside the new one, and the status names the copy.
    void damagedStoreIsSetAside()
    {
        VaultFixture vault;
        // Valid JSON of the wrong shape: patches is text where a list is expected, so the failure
        // arises while the store is decoded.
        vault.write(kStoreFile, R"({"schemaVersion": 1, "patches": "no"})");
        SkillGrowthTopic &growth = vault.model().skillGrowth();
        growth.loadSkillOptimizer();
        const QString status = growth.skillOptimizerStatus();
        QVERIFY2(status.startsWith(u"Skill Optimizer 读取失败："_s), qPrintable(status));
        // The copy keeps the original name plus a suffix that varies, hence the wildcard. Its
        // exact name is then looked for at the end of the status.
        const QStringList copies =
            QDir(vault.path(u".norvelle"_s)).entryList({u"skill_optimizer.json.unreadable-*"_s}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QVERIFY2(status.endsWith(u"；原文件已另存为 "_s + copies.first()), qPrintable(status));
        QVERIFY(growth.skillOptimizationStore().patches.isEmpty());
        // A second load must not replace the failure message with the idle one, or the user would
        // lose the name of the copy.
        growth.loadSkillOptimizer();
        QCOMPARE(growth.skillOptimizerStatus(), status);
    }

    void guidance()
    {
        VaultFixture vault;
        SkillGrowthTopic &growth = vault.model().skillGrowth();
        using D = SkillGrowthDestination;
        // With no data at all the two blocks differ: the distilling block gives a sentence saying
        // there are no trajectories, while the slow layer is empty and adds nothing to a prompt.
        QCOMPARE(growth.skillOptimizerGuidanceBlock(D::deAIRules),
                 u"暂无 SkillOpt 轨迹；本次仍按来源证据和反漂移审计提炼。"_s);
        QCOMPARE(growth.skillOptimizerSlowLayerBlock(1200), QString());

        SkillOptimizationStore store;
        // Ten patches go in so that the limit of six used for guidance is visible: 润色0 to 润色5 are
        // quoted and 润色6 is not.
        for (int k = 0; k < 10; ++k)
            store.patches.append(acceptedPatch(D::deAIRules, u"润色%1"_s.arg(k), u"e%1"_s.arg(k)));
        // The line break in the summary is there to be flattened. As a list item it must read 不要
        // 这样 on one line, or it would break the list in the prompt.
        store.rejectedPatchBuffer.append(
            RejectedSkillPatch{.patchID = u"R"_s, .destination = D::deAIRules, .summary = u"不要\n这样"_s});
        const SlowSkillGuidance older{.destination = D::projectMemory, .content = u"旧指导"_s};
        store.slowGuidance.append(older);
        growth.skillOptimizationStore = store;
        // Patches without guidance or buffer entries say nothing to the model.
        growth.skillOptimizationStore.modify([](SkillOptimizationStore &s) { s.rejectedPatchBuffer.clear(); s.slowGuidance.clear(); });
        QCOMPARE(growth.skillOptimizerSlowLayerBlock(1200), QString());
        growth.skillOptimizationStore = store;

        growth.updateSlowSkillGuidance(D::deAIRules);
        growth.updateSlowSkillGuidance(D::projectMemory); // no trajectory: kept as it was
        const QList<SlowSkillGuidance> &entries = growth.skillOptimizationStore().slowGuidance;
        // There is one entry per destination. The fresh one goes to the front, and the older entry
        // for another destination stays as it was behind it.
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.last(), older);
        const SlowSkillGuidance &made = entries.first();
        QCOMPARE(made.protectedFieldName, u"NORVELLE_SLOW_SKILL_GUIDANCE"_s);
        QStringList ids;
        for (int k = 0; k < 6; ++k)
            ids.append(store.patches.at(k).id);
        // The sources are the six patches used, in store order, followed by the patch id of the
        // rejected entry.
        QCOMPARE(made.sourcePatchIDs, ids + QStringList{u"R"_s});
        QVERIFY(made.content.contains(u"- 保留：润色5；证据 e5"_s));
        QVERIFY(!made.content.contains(u"润色6"_s));
        QVERIFY(made.content.contains(u"负反馈：\n- 避免：不要 这样\n"_s));

        const QString block = growth.skillOptimizerGuidanceBlock(D::deAIRules);
        QVERIFY(block.startsWith(u"### SkillOpt 慢层指导\n当后续 AI 提炼「去 AI 化」"_s));
        QVERIFY(block.contains(u"### 最近正向轨迹\n- 已接受轨迹 · 去 AI 化 · 润色0 · 证据 e0\n"_s));
        QVERIFY(block.endsWith(u"### Rejected-Edit Buffer\n- 不要 这样"_s));
        // Leaves nothing but the rejected entry. The block must then keep its three sections, with
        // a placeholder in each of the two empty ones, and not shrink to the sentence for an empty
        // store.
        growth.skillOptimizationStore.modify([](SkillOptimizationStore &s) {
            s.patches.clear();
            s.slowGuidance.clear();
        });
        QCOMPARE(growth.skillOptimizerGuidanceBlock(D::deAIRules),
                 u"### SkillOpt 慢层指导\n暂无慢层指导。\n\n### 最近正向轨迹\n- 暂无\n\n### Rejected-Edit Buffer\n- 不要 这样"_s);
    }

    void slowLayerBudget()
    {
        VaultFixture vault;
        SkillGrowthTopic &growth = vault.model().skillGrowth();
        SkillOptimizationStore store;
        // 1500 characters of guidance are more than the budget of 1200 used below, so the cut is
        // certain to happen.
        store.slowGuidance.append(SlowSkillGuidance{.destination = SkillGrowthDestination::personalStyle,
                                                    .content = characters(1500)});
        growth.skillOptimizationStore = store;
        const QString whole = growth.skillOptimizerSlowLayerBlock(100000);
        QVERIFY(whole.startsWith(u"### SkillOpt 用户反馈慢层\n"_s));
        QVERIFY(whole.contains(u"已验证正向轨迹：0 条\n\n#### 本书风格\n"_s));
        QVERIFY(whole.contains(u"#### 最近拒绝方向\n- 暂无\n"_s));
        const QString cut = growth.skillOptimizerSlowLayerBlock(1200);
        // The budget covers the text itself. The cut marker comes on a line of its own after the
        // first 1200 characters, so the result is slightly longer than the budget.
        QCOMPARE(cut, whole.left(1200) + u"\n[SkillOpt 慢层已截断]"_s);
        // The rule layers of every system prompt carry it.
        QVERIFY(vault.model().skills().ruleLayersPromptBlock(4000, 4000, false).contains(u"### SkillOpt 用户反馈慢层"_s));
    }

    void growthCandidates_data()
    {
        // An explicit instruction and an accepted trajectory get different headings for the same
        // destination. The de-AI section appears in two of the ten cases: trajectories for style
        // and for the de-AI rules.
        QTest::addColumn<SkillGrowthDestination>("destination");
        QTest::addColumn<bool>("instruction");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<bool>("withDeAI");
        using D = SkillGrowthDestination;
        QTest::newRow("common, instruction") << D::commonSkill << true << u"用户明确的通用方法偏好"_s << false;
        QTest::newRow("style, instruction") << D::personalStyle << true << u"用户明确偏好的本书风格"_s << false;
        QTest::newRow("de-AI, instruction") << D::deAIRules << true << u"用户明确偏好的去 AI 规则"_s << false;
        QTest::newRow("project, instruction") << D::projectSkill << true << u"用户明确的本书规则"_s << false;
        QTest::newRow("memory, instruction") << D::projectMemory << true << u"用户明确的记忆偏好"_s << false;
        QTest::newRow("common, trajectory") << D::commonSkill << false << u"通用方法轨迹"_s << false;
        QTest::newRow("style, trajectory") << D::personalStyle << false << u"用户接受的风格方向"_s << true;
        QTest::newRow("de-AI, trajectory") << D::deAIRules << false << u"已验证去 AI 修改方向"_s << true;
        QTest::newRow("project, trajectory") << D::projectSkill << false << u"本书工作流规则"_s << false;
        QTest::newRow("memory, trajectory") << D::projectMemory << false << u"记忆抽取流程"_s << false;
    }

    // Each destination's whole candidate text, for an instruction and a trajectory.
    void growthCandidateTexts_data()
    {
        QTest::addColumn<SkillGrowthDestination>("destination");
        QTest::addColumn<bool>("instruction");
        using D = SkillGrowthDestination;
        const std::pair<D, const char *> destinations[] = {{D::commonSkill, "common"}, {D::personalStyle, "style"},
                                                           {D::deAIRules, "deai"}, {D::projectSkill, "project"},
                                                           {D::projectMemory, "memory"}};
        for (const auto &[destination, name] : destinations) {
            // The row name becomes part of the golden file's name, for example
            // patch_candidate_common_instruction.md, so renaming a row makes the test look for
            // another file.
            QTest::addRow("%s_instruction", name) << destination << true;
            QTest::addRow("%s_trajectory", name) << destination << false;
        }
    }
    void growthCandidateTexts()
    {
        QFETCH(SkillGrowthDestination, destination);
        QFETCH(bool, instruction);
        SkillPatch patch = acceptedPatch(destination, u"  "_s, u"E1"_s);
        patch.sourceType = instruction ? SkillPatchSourceType::userInstruction : SkillPatchSourceType::acceptedReview;
        patch.afterExcerpt = u"原句"_s;
        // A negative delta covers the falling case, 60->58. The empty label among the fixed issues
        // shows how the text treats an issue that has no name.
        DeAIQualityReport report = deAIReport(-2);
        report.fixedIssues = {DeAIIssueReport{.label = QString()}, DeAIIssueReport{.label = u"总结腔"_s}};
        report.remainingIssues = {DeAIIssueReport{.label = u"旁白解释"_s}, DeAIIssueReport{.label = u"空泛形容"_s}};
        patch.deAIQualityReport = report;
        QCOMPARE_GOLDEN(SkillGrowthTopic::skillPatchGrowthContent(patch),
                        u"skills/patch_candidate_"_s + QString::fromLatin1(QTest::currentDataTag()) + u".md"_s);
    }
    void growthCandidates()
    {
        QFETCH(SkillGrowthDestination, destination);
        QFETCH(bool, instruction);
        QFETCH(QString, heading);
        QFETCH(bool, withDeAI);
        VaultFixture vault;
        SkillGrowthTopic &growth = vault.model().skillGrowth();
        growth.loadSkillGrowthQueue(true);
        // The action is blank on purpose: a trajectory's text must then speak of 「本轮 AI 提案」 and
        // not print an empty pair of quotes.
        SkillPatch patch = acceptedPatch(destination, u"  "_s, u"E1"_s);
        patch.sourceType = instruction ? SkillPatchSourceType::userInstruction : SkillPatchSourceType::acceptedReview;
        patch.afterExcerpt = u"原句"_s;
        patch.evidenceRefs = {u"a.md"_s, u"b.md"_s};
        // 950 characters pass the 900 limit of the source excerpt, so the checks below can tell
        // the full content from the shortened excerpt.
        patch.edits.first().content = characters(950);
        DeAIQualityReport report = deAIReport(3);
        // The one fixed issue has an empty label, so the feedback line must read 无明确项, just as if
        // nothing had been listed.
        report.fixedIssues = {DeAIIssueReport{.label = QString()}};
        patch.deAIQualityReport = report;
        const QString text = SkillGrowthTopic::skillPatchGrowthContent(patch);
        QVERIFY2(text.startsWith(u"## SkillOpt 候选："_s + heading + u"\n\n"_s), qPrintable(text));
        QCOMPARE(text.contains(u"\n### 去 AI 质量反馈\n- 本次质量变化：60->63（+3）。\n- 后续同类任务优先延续已改善项：无明确项。"_s),
                 withDeAI);
        QCOMPARE(text.contains(u"用户明确要求记住：原句\n"_s), instruction);
        QCOMPARE(text.contains(u"「本轮 AI 提案」"_s), !instruction);

        growth.enqueueSkillPatchGrowthItem(patch);
        const SkillGrowthItem &item = growth.skillGrowthQueue().items.first();
        QCOMPARE(growth.selectedSkillGrowthItemID(), item.id);
        QCOMPARE(item.status, SkillGrowthStatus::candidate);
        QCOMPARE(item.aiSummary, text);
        // The patch's own references come first and a link to the patch itself is added at the
        // end, which lets an entry be traced back to the store.
        QCOMPARE(*item.evidenceRefs, (QStringList{u"a.md"_s, u"b.md"_s, u"SkillPatch:"_s + patch.id}));
        QCOMPARE(item.content.size(), 950);
        QCOMPARE(item.sourceExcerpt->size(), 900);
        // The user's own words count as human revision with full weight 1.0; a trajectory is a
        // system observation at 0.78.
        QCOMPARE(*item.evidenceKind, instruction ? SkillGrowthEvidenceKind::humanRevision
                                                 : SkillGrowthEvidenceKind::systemObservation);
        QCOMPARE(*item.evidenceWeight, instruction ? 1.0 : 0.78);
        QVERIFY(!item.trustManifest);

        // Once per patch and per evidence, whatever the entry's status.
        growth.skillGrowthQueue.modify([](SkillGrowthQueue &queue) { queue.items.first().status = SkillGrowthStatus::archived; });
        SkillPatch sameEvidence = patch;
        // The id changes and the evidence id stays, so the match on evidence is what stops the
        // second entry. The first entry was archived just before, which must not reopen the way.
        sameEvidence.id = u"other"_s;
        growth.enqueueSkillPatchGrowthItem(sameEvidence);
        QCOMPARE(growth.skillGrowthQueue().items.size(), 1);
        QCOMPARE(growth.skillGrowthStatus(), u"SkillOpt 轨迹已存在于成长队列，未重复加入"_s);
    }

    void preferenceDestinations_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<SkillGrowthDestination>("destination");
        using D = SkillGrowthDestination;
        // The sentence speaks of all novels and of the explaining tone in one breath. The wider
        // scope wins, so the order of the rules matters.
        QTest::newRow("common before de-AI") << u"以后所有小说都少用解释腔"_s << D::commonSkill;
        QTest::newRow("lower-cased AI") << u"少一点AI味"_s << D::deAIRules;
        QTest::newRow("memory") << u"交接里要写清伏笔"_s << D::projectMemory;
        QTest::newRow("project") << u"这个世界观的设定要保持"_s << D::projectSkill;
        QTest::newRow("style") << u"句子再有画面感一点"_s << D::personalStyle;
    }
    void preferenceDestinations()
    {
        QFETCH(QString, text);
        QFETCH(SkillGrowthDestination, destination);
        QCOMPARE(SkillGrowthTopic::inferPreferenceDestination(text), destination);
    }

    void preferenceCapture()
    {
        // Fixes the application's time until the end of the test, so the validation stamp can be
        // compared as the exact text 2026-03-01 09:30.
        const Clock::Override clock(QDateTime(QDate(2026, 3, 1), QTime(9, 30)));
        VaultFixture vault;
        AppModel &app = vault.model();
        SkillGrowthTopic &growth = app.skillGrowth();
        growth.loadSkillOptimizer();
        growth.loadSkillGrowthQueue(true);

        // After trimming two characters remain, which is too short. The refusal is told in both
        // the chat and the shell status, and no store file is made; four characters further down
        // are enough.
        growth.captureSkillPreference(u" 记住 "_s, QString());
        QCOMPARE(app.chat().aiChatStatus(), u"要记住的偏好太短，请多说一句边界"_s);
        QCOMPARE(app.shell().statusText(), u"Skills 成长未记录"_s);
        QVERIFY(!QFileInfo::exists(vault.path(kStoreFile)));

        QVERIFY(vault.openDocument(u"01_正文卷/第1章.md"_s, u"正文"_s));
        CurrentChapterContext chapter;
        // The captured preference takes its target from what is open, so the document and the
        // chapter context are set to the same path before the call.
        chapter.relativePath = u"01_正文卷/第1章.md"_s;
        app.chapters().currentChapterContext = chapter;
        const AIWorkflowRun run = storedRun(app);
        growth.captureSkillPreference(u"记住短句"_s, run.id);
        // 短句 sends the preference to the de-AI rules, and that destination then shows up in the
        // chat status, the title and the validation summary.
        QCOMPARE(app.chat().aiChatStatus(), u"已记住为 去 AI 化 成长候选"_s);
        QCOMPARE(app.shell().statusText(), u"SkillOpt 已记录用户偏好"_s);
        const SkillPatch patch = growth.skillOptimizationStore().patches.first();
        QCOMPARE(patch.title, u"用户偏好 · 去 AI 化"_s);
        QCOMPARE(patch.targetFilePath, u"01_正文卷/第1章.md"_s);
        QCOMPARE(patch.evidenceRefs,
                 (QStringList{u"AIChatInstruction"_s, u"01_正文卷/第1章.md"_s, u"AIWorkflowRun:"_s + run.id}));
        QCOMPARE(patch.validation.summary, u"用户偏好已通过 SkillOpt 验证闸门，进入 去 AI 化 成长候选。"_s);
        QCOMPARE(patch.validation.validatedAt, u"2026-03-01 09:30"_s);
        QCOMPARE(growth.skillGrowthQueue().items.first().skillPatchID, patch.id);
        QCOMPARE(app.aiRuns().findAIWorkflowRun(run.id)->artifacts.last().id, patch.id);
        QVERIFY(QFileInfo::exists(vault.path(kStoreFile)));

        // The same wording with other padding and no run id still counts as a repeat, so neither
        // the blanks nor the run makes a preference new.
        growth.captureSkillPreference(u"\n 记住短句  "_s, QString());
        QCOMPARE(app.chat().aiChatStatus(), u"这条偏好已经记录过了"_s);
        QCOMPARE(app.shell().statusText(), u"SkillOpt 未重复记录"_s);
        QCOMPARE(growth.skillOptimizationStore().patches.size(), 1);
    }

    // A key written into a preference is never stored, hashed or sent.
    void secretsAreRedacted()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        SkillGrowthTopic &growth = app.skillGrowth();
        growth.loadSkillOptimizer();
        growth.loadSkillGrowthQueue(true);
        const QString key = u"sk-abcdefghijklmnopqrstuvwxyz012345"_s;
        growth.captureSkillPreference(u"记住，我的 key 是 "_s + key, QString());
        // Differs from the first preference in the key alone. One stored patch is the proof that
        // the key is replaced before duplicates are compared; otherwise the two texts would count
        // as different.
        growth.captureSkillPreference(u"记住，我的 key 是 sk-ZYXWVUTSRQPONMLKJIHGFEDCBA987654"_s, QString());
        QCOMPARE(growth.skillOptimizationStore().patches.size(), 1);
        // Searches the raw bytes of both files, so the key would be found in whatever field it had
        // slipped into.
        QVERIFY(!vault.read(kStoreFile).contains(key.toUtf8()));
        QVERIFY(!vault.read(u".norvelle/skill_growth_queue.json"_s).contains(key.toUtf8()));
        const QString layers = app.skills().ruleLayersPromptBlock(4000, 4000, false);
        // Checks first that the optimizer's block is in the prompt. Without this the missing key
        // below could simply mean that the block was empty.
        QVERIFY(layers.contains(u"### SkillOpt 用户反馈慢层"_s));
        QVERIFY(!growth.skillOptimizerSlowLayerBlock(2400).contains(key));
        QVERIFY(!layers.contains(key));
    }

    // Without a vault the lesson stays in this session: no file anywhere.
    void withoutVaultNothingIsWritten()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        // Switched off before anything is loaded, so the whole capture runs without a bound vault.
        vault.vault().hasProjectRootConfigured = false;
        SkillGrowthTopic &growth = app.skillGrowth();
        growth.loadSkillOptimizer();
        growth.captureSkillPreference(u"句子再有画面感一点"_s, QString());
        // The patch and its queue entry are still made in memory; what is left out is the writing,
        // down to the .norvelle folder itself.
        QCOMPARE(growth.skillOptimizationStore().patches.size(), 1);
        QCOMPARE(growth.skillGrowthQueue().items.size(), 1);
        QCOMPARE(growth.skillOptimizerStatus(), u"Skill Optimizer 已保留在当前会话，尚未绑定 Vault"_s);
        QVERIFY(!QFileInfo::exists(vault.path(u".norvelle"_s)));
    }
};

// Starts the tests on QCoreApplication, with no window system needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSkillOptimizer)
#include "tst_skill_optimizer.moc"
