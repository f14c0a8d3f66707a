/*
 * Fixes the wording that the review panel and its sheet show for a proposal, including titles,
 * button captions, help, empty messages and length lines. Small builders make a proposal and wrap
 * it with a gate report or an editing session; the result goes to aiReviewPanelPresentation()
 * together with the status text and the running flag, and the returned strings are compared with a
 * table row. No vault is set up, so paths serve as plain text whose ending tells an outline from a
 * chapter body. Further tables cover paragraph labels, character counts and gate headings.
 */
#include <QTest>

#include "ai/review/AIReviewRecords.h"
#include "ai/review/ReviewPanelPresentation.h"
#include "chapters/ChapterReadiness.h"

using namespace Qt::StringLiterals;

// QTest columns hold their cells by meta-type, which these macros declare. They specialise a Qt
// template and so must stand outside the anonymous namespace.
Q_DECLARE_METATYPE(AIGenerationReviewStore)
Q_DECLARE_METATYPE(AIReviewSheetKind)
Q_DECLARE_METATYPE(AIParagraphDiffRow)

namespace {

// The id is a constant because proposal() selects the variant by the same "v1"; changing one
// without the other would leave the selection pointing at nothing.
AIGeneratedVariant variant(const QString &text = u"候选正文。"_s)
{
    AIGeneratedVariant v;
    v.id = u"v1"_s;
    v.title = u"原始生成"_s;
    v.text = text;
    return v;
}

// The defaults describe a plain text change to a chapter body. A row alters the action or the path
// to move the proposal into another class.
AIGenerationReviewStore proposal(const QString &sourceAction = u"生成提案到审阅"_s,
                                 const QString &target = u"01_正文卷/第3章_雨夜_正文.md"_s)
{
    AIGenerationReviewStore review;
    review.sourceAction = sourceAction;
    review.baseText = u"原文。"_s;
    review.variants = {variant()};
    review.selectedVariantID = u"v1"_s;
    review.targetKind = AIEditingTargetKind::currentFile;
    review.targetFilePath = target;
    review.status = AIEditingSessionStatus::pending;
    return review;
}

// The level is free text, which lets rows try 阻断, fail, FAIL and warn against the same rule.
ChapterCandidateGateIssue issue(const QString &level, const QString &category, const QString &detail)
{
    ChapterCandidateGateIssue i;
    i.level = level;
    i.category = category;
    i.detail = detail;
    return i;
}

// Takes and returns the review by value, so calls can be nested and the caller's copy stays
// unchanged. The issues and the passed flag are independent, which the skipped re-check row needs.
AIGenerationReviewStore withGate(AIGenerationReviewStore review, QList<ChapterCandidateGateIssue> issues, bool passed)
{
    ChapterCandidateGateReport report;
    report.passed = passed;
    report.summary = u"验收摘要"_s;
    report.issues = std::move(issues);
    review.chapterGateReport = report;
    return review;
}

AIGenerationReviewStore withSession(AIGenerationReviewStore review, AIEditingSessionKind kind)
{
    AIEditingSession session;
    session.kind = kind;
    review.editingSession = session;
    return review;
}

const QString kFileHelp = u"把待审正文提案变成已接受写入；应用前会校验目标并按设置保留备份"_s;
const QString kCandidateHelp = u"把待审正文候选写入锁定章节；应用前会校验目标文件和基线，并保留备份"_s;
// Expected as the blocked help when there is a gate report but none of its issues counts as
// blocking.
const QString kNothingNamed = u"章节候选尚未通过验收，请先重试、补齐或运行审校。"_s;
// These three follow the status text and the running flag, not the proposal: rows that hold a
// proposal expect them too.
const QString kIdleEmpty = u"还没有待审阅结果。新的改稿提案会先进入这里。"_s;
const QString kFailedEmpty = u"本轮生成没有收到可审阅正文。只有成功返回的改稿提案，才会出现在这里。"_s;
const QString kRunningEmpty = u"正在生成可审阅提案。结果返回后会先停在这里，接受前不会改动正文。"_s;

} // namespace

// The panel's and the sheet's wording, decided once from the proposal.
class TestReviewPanelPresentation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decidesTexts_data()
    {
        // The first three columns are the inputs of the call; the other seven are expected
        // results, read by QTEST under the same names.
        QTest::addColumn<AIGenerationReviewStore>("review");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("lockNote");
        QTest::addColumn<QString>("accept");
        QTest::addColumn<QString>("help");
        QTest::addColumn<QString>("blockedHelp");
        QTest::addColumn<bool>("gateBlocks");
        QTest::addColumn<QString>("empty");

        // A default-constructed review stands for having no proposal, so accept captions and help
        // are expected to be empty.
        const AIGenerationReviewStore none;
        QTest::newRow("no review, generating")
            << none << u""_s << true << u"正在生成"_s
            << u"AI 正在生成可审阅结果；返回后会停在这里，接受前不会改正文。"_s << u""_s << u""_s << u""_s << false
            << kRunningEmpty;
        // The failure text may still be there from an earlier attempt while a new request runs, so
        // the flag has to win.
        QTest::newRow("no review, a running request wins over 生成失败")
            << none << u"生成失败：连接被拒绝"_s << true << u"正在生成"_s
            << u"AI 正在生成可审阅结果；返回后会停在这里，接受前不会改正文。"_s << u""_s << u""_s << u""_s << false
            << kRunningEmpty;
        QTest::newRow("no review, failed")
            << none << u"生成失败：额度不足"_s << false << u"生成失败"_s
            << u"本轮没有收到可审阅正文；可以重试，或从历史输出恢复到审阅。"_s << u""_s << u""_s << u""_s << false
            << kFailedEmpty;
        // Failure is recognised from the status text. This one lacks 失败, so 超时 must be enough
        // alone; the idle text of the next row contains neither.
        QTest::newRow("no review, 超时 without 失败")
            << none << u"请求超时，已停止"_s << false << u"生成失败"_s
            << u"本轮没有收到可审阅正文；可以重试，或从历史输出恢复到审阅。"_s << u""_s << u""_s << u""_s << false
            << kFailedEmpty;
        QTest::newRow("no review, idle")
            << none << u"暂无待审阅 AI 结果"_s << false << u"提案差异"_s
            << u"新的 AI 改稿、章节候选和 Memory Delta 会先停在这里。"_s << u""_s << u""_s << u""_s << false
            << kIdleEmpty;

        // The path alone would make this an outline, so the row shows that the memory action is
        // tested first.
        QTest::newRow("Memory Delta aimed at an outline file")
            << proposal(u"记忆增量"_s, u"01_正文卷/第3章_雨夜_细纲.md"_s) << u""_s << false
            << u"待审提案：本书记忆"_s
            << u"Memory Delta 已锁定正文来源、交接记录目标和基线版本，接受后才成为已写入记忆。"_s
            << u"接受并写入记忆"_s
            << u"把待审 Memory Delta 变成已接受写入，并写入交接记录、全局交接记录和本书记忆"_s
            << u"把待审 Memory Delta 变成已接受写入，并写入交接记录、全局交接记录和本书记忆"_s << false
            << kIdleEmpty;
        // The space before the path, the line break after it and the longer extension must not
        // hide the outline suffix.
        QTest::newRow("chapter outline gets the file help")
            << proposal(u"生成提案到审阅"_s, u" 01_正文卷/第3章_雨夜_细纲.markdown\n"_s) << u""_s << false
            << u"待审提案：章节细纲"_s
            << u"章节细纲补全已锁定目标文件和基线版本；接受后只改细纲，正文候选仍需下一步生成。"_s
            << u"接受细纲并写入"_s << kFileHelp << kFileHelp << false << kIdleEmpty;
        // A report is enough to make this a chapter candidate, without any session. Its one issue
        // is a warning, so nothing blocks, and the blocked help falls back to the general sentence
        // because it has no issue to name.
        QTest::newRow("gate report without editing session, passed")
            << withGate(proposal(), {issue(u"warn"_s, u"篇幅"_s, u"略短"_s)}, true) << u""_s << false
            << u"待审提案：章节正文候选"_s
            << u"这里就是确认入口：预览候选与 Diff，点击“接受正文候选并写入当前章”才会改正文。"_s
            << u"接受正文候选并写入当前章"_s << kCandidateHelp << kNothingNamed << false << kIdleEmpty;
        // Of the four issues the warning is passed over, and 阻断, FAIL and fail count as blocking
        // whatever their case. The help names just the first two of those three, joined by a
        // full-width semicolon, so 占位 is left out.
        QTest::newRow("candidate session, blocked by the first two of three issues")
            << withSession(withGate(proposal(),
                                    {issue(u"阻断"_s, u"格式"_s, u"含标题"_s), issue(u"warn"_s, u"篇幅"_s, u"略短"_s),
                                     issue(u"FAIL"_s, u"元话语"_s, u"出现说明"_s),
                                     issue(u"fail"_s, u"占位"_s, u"有 TODO"_s)},
                                    false),
                           AIEditingSessionKind::chapterDraftCandidate)
            << u""_s << false << u"待审提案：章节正文候选"_s
            << u"这里就是确认入口：预览候选与 Diff，点击“接受正文候选并写入当前章”才会改正文。"_s
            << u"接受正文候选并写入当前章"_s << kCandidateHelp
            << u"章节候选尚未通过验收，不能写入正文。格式：含标题；元话语：出现说明"_s << true << kIdleEmpty;
        // Without a report there is no verdict to block on, and the blocked help is the ordinary
        // help.
        QTest::newRow("candidate session without a report: not blocked")
            << withSession(proposal(), AIEditingSessionKind::chapterDraftCandidate) << u""_s << false
            << u"待审提案：章节正文候选"_s
            << u"这里就是确认入口：预览候选与 Diff，点击“接受正文候选并写入当前章”才会改正文。"_s
            << u"接受正文候选并写入当前章"_s << kCandidateHelp << kCandidateHelp << false << kIdleEmpty;
        // passed is false and the level is fail, yet the gate doesn't block: an issue saying that
        // the second AI check was not run is treated differently from a real failure.
        QTest::newRow("a skipped AI re-check does not block")
            << withGate(proposal(), {issue(u"fail"_s, u"验收门"_s, u"未运行 AI 二次深审"_s)}, false) << u""_s
            << false << u"待审提案：章节正文候选"_s
            << u"这里就是确认入口：预览候选与 Diff，点击“接受正文候选并写入当前章”才会改正文。"_s
            << u"接受正文候选并写入当前章"_s << kCandidateHelp << kNothingNamed << false << kIdleEmpty;

        AIGenerationReviewStore snapshot = proposal();
        snapshot.targetKind = AIEditingTargetKind::currentFile;
        // A default-constructed snapshot is enough: its presence, not its content, selects the
        // selection wording.
        snapshot.selectionTarget = EditorSelectionSnapshot{};
        QTest::newRow("selection snapshot wins over the target kind")
            << snapshot << u""_s << false << u"待审提案：选区修改"_s
            << u"选区提案已锁定目标，接受后才会替换原选区。"_s << u"接受选区提案并写入"_s
            << u"把待审选区提案变成已接受写入；应用前会校验目标并按设置保留备份"_s
            << u"把待审选区提案变成已接受写入；应用前会校验目标并按设置保留备份"_s << false << kIdleEmpty;
        // The reverse case, with the kind set and no snapshot, must give the same wording.
        AIGenerationReviewStore selectionKind = proposal();
        selectionKind.targetKind = AIEditingTargetKind::currentSelection;
        QTest::newRow("selection by target kind alone")
            << selectionKind << u""_s << false << u"待审提案：选区修改"_s
            << u"选区提案已锁定目标，接受后才会替换原选区。"_s << u"接受选区提案并写入"_s
            << u"把待审选区提案变成已接受写入；应用前会校验目标并按设置保留备份"_s
            << u"把待审选区提案变成已接受写入；应用前会校验目标并按设置保留备份"_s << false << kIdleEmpty;
        // The failed status and the running flag don't disturb the title or the lock note while a
        // proposal is there; only the empty message follows them.
        QTest::newRow("file")
            << proposal() << u"生成失败"_s << true << u"待审提案：正文修改"_s
            << u"正文提案已锁定目标文件和基线版本，接受前可查看 Diff。"_s << u"接受提案并写入"_s << kFileHelp
            << kFileHelp << false << kRunningEmpty;
        // The variants are still in the review, so the applied status doesn't turn it into "no
        // review". The 超时 status shows up in the empty message alone.
        AIGenerationReviewStore applied = proposal();
        applied.status = AIEditingSessionStatus::applied;
        QTest::newRow("applied but holding candidates is still classified")
            << applied << u"超时"_s << false << u"待审提案：正文修改"_s
            << u"正文提案已锁定目标文件和基线版本，接受前可查看 Diff。"_s << u"接受提案并写入"_s << kFileHelp
            << kFileHelp << false << kFailedEmpty;
    }

    void decidesTexts()
    {
        QFETCH(AIGenerationReviewStore, review);
        QFETCH(QString, status);
        QFETCH(bool, running);
        const AIReviewPanelPresentation p = aiReviewPanelPresentation(review, status, running);
        // QTEST compares the value with the named column of the current row, so the expected
        // columns need no QFETCH.
        QTEST(p.title, "title");
        QTEST(p.lockNote, "lockNote");
        QTEST(p.acceptTitle, "accept");
        QTEST(p.acceptHelp, "help");
        QTEST(p.acceptBlockedHelp, "blockedHelp");
        QTEST(p.gateBlocks, "gateBlocks");
        QTEST(p.emptyMessage, "empty");
    }

    // The issue is of a blocking level, so the text for named issues is used and not the fallback
    // in kNothingNamed, even though there is nothing to name.
    void blockedHelpWithoutNamedIssues()
    {
        // A blocking issue with empty category and detail still yields "：".
        AIGenerationReviewStore review = withGate(proposal(), {issue(u"fail"_s, u""_s, u""_s)}, false);
        QCOMPARE(aiReviewPanelPresentation(review, {}, false).acceptBlockedHelp,
                 u"章节候选尚未通过验收，不能写入正文。："_s);
    }

    void sheetKindTexts_data()
    {
        QTest::addColumn<AIGenerationReviewStore>("review");
        QTest::addColumn<AIReviewSheetKind>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("accept");
        QTest::addColumn<QString>("reject");
        QTest::addColumn<QString>("panelReject");
        QTest::addColumn<QString>("boundaryEnd");
        QTest::addColumn<QString>("deferStatus");
        QTest::addColumn<QString>("deferLine");
        // The memory action comes before the outline path here as well. It is the only kind with
        // its own reject captions; the other rows share 拒绝提案 on the sheet and 拒绝 on the panel.
        QTest::newRow("Memory Delta, also an outline target")
            << proposal(u"Memory Delta 提取"_s, u"第3章_细纲.md"_s) << AIReviewSheetKind::memoryDelta
            << u"待审提案：本书记忆"_s << u"接受并写入记忆"_s << u"拒绝记忆增量"_s << u"拒绝记忆"_s
            << u"。 Memory Delta 接受前不写入记忆；确认时校验目标和基线，拒绝后记忆不变。"_s
            << u"记忆增量提案已保留，可在右侧「提案差异」继续处理"_s
            << u"待审提案已保留：Memory Delta，接受前不写记忆"_s;
        QTest::newRow("outline keeps the plain reject caption")
            << proposal(u"细纲补全"_s, u"第3章_细纲.md"_s) << AIReviewSheetKind::chapterOutline
            << u"待审提案：章节细纲"_s << u"接受细纲并写入"_s << u"拒绝提案"_s << u"拒绝"_s
            << u"。 接受前不写正文；接受时校验目标和基线，应用前保留快照。"_s
            << u"细纲补全提案已保留，可在右侧「提案差异」继续处理"_s << u"待审提案已保留：章节细纲，接受前不写正文"_s;
        // Named as the write state names it, never a plain text change.
        QTest::newRow("a chapter candidate")
            << withGate(proposal(), {}, true) << AIReviewSheetKind::chapterDraftCandidate << u"待审提案：章节正文候选"_s
            << u"接受正文候选并写入当前章"_s << u"拒绝提案"_s << u"拒绝"_s
            << u"。 接受前不写正文；接受时校验目标和基线，应用前保留快照。"_s
            << u"正文候选已保留，可在右侧「提案差异」继续处理"_s << u"待审提案已保留：章节正文候选，接受前不改正文"_s;
        // No report, no session, no snapshot and no outline suffix: text change is what remains
        // when nothing more specific applies.
        QTest::newRow("a text change") << proposal() << AIReviewSheetKind::textChange << u"待审提案：正文修改"_s
                                       << u"接受提案并写入"_s << u"拒绝提案"_s << u"拒绝"_s
                                       << u"。 接受前不写正文；接受时校验目标和基线，应用前保留快照。"_s
                                       << u"提案已保留，可在右侧「提案差异」继续处理"_s
                                       << u"待审提案已保留：正文修改，接受前不改正文"_s;
    }

    void sheetKindTexts()
    {
        QFETCH(AIGenerationReviewStore, review);
        QFETCH(AIReviewSheetKind, kind);
        const AIReviewPanelPresentation p = aiReviewPanelPresentation(review, {}, false);
        QCOMPARE(p.sheetKind, kind);
        QTEST(p.sheetTitle, "title");
        QTEST(p.sheetAcceptTitle, "accept");
        QTEST(p.sheetRejectTitle, "reject");
        QTEST(p.rejectTitle, "panelReject");
        QFETCH(QString, boundaryEnd);
        // Only the start and the end of the sentence are pinned, so the part between them may
        // change freely. The full text is printed on failure.
        QVERIFY2(p.writeBoundary.startsWith(u"只读回答不改文件；"_s) && p.writeBoundary.endsWith(boundaryEnd),
                 qPrintable(p.writeBoundary));
        // The deferral messages depend on the kind alone. The column's value can be used because
        // it has already been compared with p.sheetKind.
        const AIReviewDeferMessages messages = aiReviewDeferMessages(kind);
        QTEST(messages.reviewStatus, "deferStatus");
        QTEST(messages.statusText, "deferLine");
    }

    void positionLabels_data()
    {
        QTest::addColumn<std::optional<int>>("left");
        QTest::addColumn<std::optional<int>>("right");
        QTest::addColumn<QString>("label");
        // Index 0 is a present value and must print R1; only an empty optional prints a dash.
        QTest::newRow("added first") << std::optional<int>() << std::optional<int>(0) << u"L- / R1"_s;
        // Indexes count from zero and labels from one, so 2 and 3 become L3 and R4.
        QTest::newRow("changed") << std::optional<int>(2) << std::optional<int>(3) << u"L3 / R4"_s;
        QTest::newRow("removed") << std::optional<int>(9) << std::optional<int>() << u"L10 / R-"_s;
    }

    void positionLabels()
    {
        AIParagraphDiffRow row;
        QFETCH(std::optional<int>, left);
        QFETCH(std::optional<int>, right);
        row.leftParagraphIndex = left;
        row.rightParagraphIndex = right;
        QTEST(paragraphPositionLabel(row), "label");
    }

    void lengthSummaryCountsCharacters()
    {
        AIGenerationReviewStore review = proposal();
        // The family emoji is three emoji tied by two joiners, eight UTF-16 units but one visible
        // character. With 雨夜 the summary must say 3, where QString::size() would give 10.
        review.baseText = u"👨‍👩‍👧雨夜"_s;
        QCOMPARE(candidateLengthSummary(review, variant(u"一二三四"_s)), u"原文 3 字 / 候选 4 字"_s);
        // The same texts under a memory action keep their counts and change just the two labels.
        review.sourceAction = u"记忆增量"_s;
        QCOMPARE(candidateLengthSummary(review, variant(u"一二三四"_s)), u"交接记录 3 字 / 增量 4 字"_s);
        QCOMPARE(variantPickerEntry(variant(u"一二三四"_s)), u"原始生成 · 4 字符"_s);
    }

    // An outline's proposal gives the outline's length as its gap line
    // measures it ("只有 N 字"); a chapter body's as its card counts it.
    void lengthSummaryUsesTheFilesMeasure_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("summary");
        // Headings, punctuation and line breaks: 43 characters, 25 字 on a card.
        const QString outline = u"# 第3章 细纲\n\n## 本章功能\n- 雨夜，他回到码头。\n## 章末推进\n- 灯灭。"_s;
        QTest::newRow("an outline") << u"01_正文卷/第3章_细纲.md"_s << outline << u"原文 43 字 / 候选 4 字"_s;
        // The same text under a body's name, so the path alone switches the measure. The candidate
        // has four plain characters and counts 4 either way.
        QTest::newRow("a chapter body") << u"01_正文卷/第3章_正文.md"_s << outline << u"原文 25 字 / 候选 4 字"_s;
    }
    void lengthSummaryUsesTheFilesMeasure()
    {
        QFETCH(QString, target);
        QFETCH(QString, base);
        QFETCH(QString, summary);
        AIGenerationReviewStore review = proposal(u"生成提案到审阅"_s, target);
        review.baseText = base;
        QCOMPARE(candidateLengthSummary(review, variant(u"一二三四"_s)), summary);
        // Ties the summary to the readiness check: its first gap line must quote the same 43, or
        // the user would see two lengths for one outline.
        if (target.endsWith(u"_细纲.md"_s))
            QVERIFY(ChapterReadiness::chapterOutlineTextGaps(base).constFirst().startsWith(u"只有 43 字"_s));
    }

    void gateHeadings_data()
    {
        QTest::addColumn<bool>("passed");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("sheet");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        // This row and "failed, panel" differ only in the summary, so the skipped state is read
        // from that text and not from the flag.
        QTest::newRow("skipped and not passed")
            << false << u"AI 二次验收已跳过"_s << false << u"本地硬检查未发现阻断，待人工审阅"_s
            << u"checkmark.circle.badge.questionmark"_s;
        QTest::newRow("passed") << true << u"好"_s << true << u"章节候选验收通过"_s << u"checkmark.seal.fill"_s;
        QTest::newRow("failed, panel") << false << u"差"_s << false << u"章节候选验收未通过"_s
                                       << u"exclamationmark.triangle.fill"_s;
        // The sheet adds a request for manual review to the failed title, while the symbol stays
        // the same as on the panel.
        QTest::newRow("failed, sheet") << false << u"差"_s << true << u"章节候选验收未通过，需人工复核"_s
                                       << u"exclamationmark.triangle.fill"_s;
    }

    void gateHeadings()
    {
        QFETCH(bool, passed);
        QFETCH(QString, summary);
        QFETCH(bool, sheet);
        // The issue list is left empty, so the heading can rest only on the flag, the summary and
        // the place where it is shown.
        ChapterCandidateGateReport report;
        report.passed = passed;
        report.summary = summary;
        const AIReviewGateHeading heading = aiReviewGateHeading(report, sheet);
        QTEST(heading.title, "title");
        QTEST(heading.symbol, "symbol");
    }
};

// The presentation is plain data, so a QCoreApplication is enough and no widget is created here.
QTEST_GUILESS_MAIN(TestReviewPanelPresentation)
#include "tst_review_panel_presentation.moc"
