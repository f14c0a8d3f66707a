/*
 * Feeds generated text into AIReviewTopic and checks the proposal that comes out: its candidate
 * versions, session kind, target and status lines. Tests that need a vault build their own
 * VaultFixture and usually start with prepareAIGenerationReview; what that call stores is then
 * read by the summary lines, the pre-apply check, the chapter write guard or accept. Preparing a
 * second proposal replaces a pending one, so several tests call it twice on purpose. The expected
 * strings are exact user-facing messages, so a change of wording in the topic shows up here.
 */
#include <QTest>

#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "support/FakeReviewServices.h"
#include "support/VaultFixture.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Keeps the order of the variants, which matters because candidateVersions compares the first
// three titles by position.
QStringList titles(const AIGenerationReviewStore &review)
{
    QStringList list;
    for (const AIGeneratedVariant &variant : review.variants)
        list.append(variant.title);
    return list;
}

// Sets just the three fields the tests share. Target path, baseline hash, selection, gate report
// and the sheet flag stay at their defaults, so a test that cares about one of them sets it on the
// returned input.
AIGenerationReviewInput inputFor(const QString &action, const QString &base, const QString &output)
{
    AIGenerationReviewInput input;
    input.sourceAction = action;
    input.baseText = base;
    input.output = output;
    return input;
}

// A selection of two UTF-16 units, so length agrees with text. The hash is a plain marker rather
// than a real digest, which lets a test tell the selection's own hash from one computed over the
// base text.
EditorSelectionSnapshot selectionOf(const QString &file)
{
    EditorSelectionSnapshot snapshot;
    snapshot.relativePath = file;
    snapshot.text = u"旧句"_s;
    snapshot.length = 2;
    snapshot.documentHash = u"selectionhash"_s;
    return snapshot;
}

} // namespace

class TestReviewPreparation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The texts column lists the expected candidates in order: the output as generated, the
    // lightly tidied one, the compact one, and a fourth that appends to the base when that preview
    // is offered and the base has text.
    void candidateVersions_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("appendPreview");
        QTest::addColumn<QStringList>("texts");
        // The original keeps all four line feeds, while both tidied versions shrink the run to
        // two, which is one blank line between paragraphs.
        QTest::newRow("four line feeds") << u"甲\n\n\n\n乙"_s << QString() << false
                                         << QStringList{u"甲\n\n\n\n乙"_s, u"甲\n\n乙"_s, u"甲\n\n乙"_s};
        // The first line keeps its indent as the later ones do; only the
        // compact version trims the lines.
        QTest::newRow("indentation") << u"  甲\n\t乙  \r\n丙"_s << QString() << false
                                     << QStringList{u"  甲\n\t乙  \r\n丙"_s, u"  甲\n\t乙  \n丙"_s, u"甲\n乙\n丙"_s};
        // Blank lines around the whole text go even from the original version, but the two
        // full-width spaces that open the first paragraph stay. Trimming the whole string at once
        // would take that indent too and leave the first paragraph unlike the second.
        QTest::newRow("a paragraph's indent after blank lines")
            << u"\n\n　　雨落下来。\n\n　　风停了。\n"_s << QString() << false
            << QStringList{u"　　雨落下来。\n\n　　风停了。"_s, u"　　雨落下来。\n\n　　风停了。"_s,
                           u"雨落下来。\n\n风停了。"_s};
        // A base of nothing but whitespace has nothing to append to, so asking for the preview
        // still yields three candidates.
        QTest::newRow("append preview, blank base") << u"新"_s << u" \n "_s << true
                                                    << QStringList{u"新"_s, u"新"_s, u"新"_s};
        // The preview joins the trimmed base and the tidied output with one blank line: " 旧行 \n"
        // becomes 旧行, and the output's three line feeds become two. It uses the tidied text, not
        // the original.
        QTest::newRow("append preview") << u"新\n\n\n段"_s << u" 旧行 \n"_s << true
                                        << QStringList{u"新\n\n\n段"_s, u"新\n\n段"_s, u"新\n\n段"_s,
                                                       u"旧行\n\n新\n\n段"_s};
    }
    void candidateVersions()
    {
        QFETCH(QString, output);
        QFETCH(QString, base);
        QFETCH(bool, appendPreview);
        QFETCH(QStringList, texts);
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        AIGenerationReviewInput input = inputFor(u"生成提案到审阅"_s, base, output);
        // Asking for the preview is separate from getting it: the blank base row sets this flag
        // too and has no fourth candidate.
        input.offerAppendPreview = appendPreview;
        review.prepareAIGenerationReview(input);
        QStringList got;
        for (const AIGeneratedVariant &variant : review.aiReview().variants)
            got.append(variant.text);
        QCOMPARE(got, texts);
        // Cut to three because the appended preview may follow, and its title is not compared
        // here.
        QCOMPARE(titles(review.aiReview()).mid(0, 3), (QStringList{u"原始生成"_s, u"轻整理版"_s, u"紧凑版"_s}));
        // The candidate selected at the start is the unchanged output, so tidying is something the
        // user has to choose.
        QCOMPARE(review.aiReview().selectedVariantID, review.aiReview().variants.first().id);
        // The session's count includes the appended preview, so it is 4 for the last row and 3 for
        // the others.
        QCOMPARE(review.aiReview().editingSession->variantCount, texts.size());
    }

    // The kind comes from the wording of the action plus two flags. Several rows hold words that
    // fit more than one kind, so they pin the order in which the rules are tried.
    void sessionKinds_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<bool>("gate");
        QTest::addColumn<AIEditingSessionKind>("kind");
        using K = AIEditingSessionKind;
        QTest::newRow("rollback") << u"回滚上次 AI 应用：草稿/甲.md"_s << false << false << K::rollbackProposal;
        QTest::newRow("snapshot restore") << u"快照恢复：应用前"_s << false << false << K::restoreProposal;
        QTest::newRow("history") << u"历史恢复：生成"_s << false << false << K::restoreProposal;
        // Written in capitals and lower case mixed, so a case-sensitive match would miss it.
        QTest::newRow("memory delta, any case") << u"MEMORY delta 抽取"_s << false << false << K::memoryDelta;
        // This action holds both the word for a memory delta and the one for a restore. The memory
        // delta has to be tested first, or it would be classed as a restoreProposal.
        QTest::newRow("记忆增量 before 恢复") << u"记忆增量恢复"_s << false << false << K::memoryDelta;
        // The same action as the next row; the selection flag alone turns a chat answer into a
        // selection rewrite.
        QTest::newRow("chat answer with a selection") << u"AI 对话回答"_s << true << false << K::selectionRewrite;
        QTest::newRow("chat answer") << u"AI 对话回答"_s << false << false << K::chatAnswerProposal;
        // The same action as the plain row, so the gate flag is what makes it a chapter draft.
        QTest::newRow("gate report") << u"生成提案到审阅"_s << false << true << K::chapterDraftCandidate;
        QTest::newRow("plain") << u"生成提案到审阅"_s << false << false << K::currentFileProposal;
    }
    void sessionKinds()
    {
        QFETCH(QString, action);
        QFETCH(bool, selection);
        QFETCH(bool, gate);
        QFETCH(AIEditingSessionKind, kind);
        QCOMPARE(classifyAIEditingSessionKind(action, selection, gate), kind);
    }

    // Prepares three proposals in a row on one vault. Later steps rely on earlier ones: the file
    // opened for the second is still open for the third, and the second is still pending when the
    // third replaces it.
    void targetResolution()
    {
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();

        // No selection, no path, no open file.
        review.prepareAIGenerationReview(inputFor(u"AI 对话回答"_s, u"底"_s, u"答"_s));
        QCOMPARE(review.aiReview().targetKind, AIEditingTargetKind::none);
        QCOMPARE(review.aiReview().targetFilePath, QString());
        // With no hash given, the baseline is computed from the base text handed in.
        QCOMPARE(review.aiReview().baseDocumentHash, Hashing::sha256Hex(u"底"_s));
        QCOMPARE(review.aiReviewStatus(), u"已生成 3 个候选版本，请审阅后应用"_s);

        // The open file becomes the target.
        QVERIFY(vault.openDocument(u"草稿/甲.md"_s, u"原文"_s));
        review.prepareAIGenerationReview(inputFor(u"AI 对话回答"_s, u"底"_s, u"答"_s));
        QCOMPARE(review.aiReview().targetKind, AIEditingTargetKind::currentFile);
        QCOMPARE(review.aiReview().targetFilePath, u"草稿/甲.md"_s);

        // A selection wins over the given path and hash; no quick sheet.
        AIGenerationReviewInput input = inputFor(u"AI 对话回答"_s, u"旧句"_s, u"新句"_s);
        // This path and the hash below are decoys that differ from the selection's values, so the
        // later comparisons show which source was used.
        input.targetFilePath = u"别处.md"_s;
        input.baseDocumentHash = u"given"_s;
        input.selectionTarget = selectionOf(u"草稿/甲.md"_s);
        // Asked for on purpose: the sheet must stay closed for a selection even when the input
        // requests it.
        input.showQuickSheet = true;
        review.prepareAIGenerationReview(input);
        QCOMPARE(review.aiReview().targetKind, AIEditingTargetKind::currentSelection);
        QCOMPARE(review.aiReview().targetFilePath, u"草稿/甲.md"_s);
        QCOMPARE(review.aiReview().baseDocumentHash, u"selectionhash"_s);
        QCOMPARE(review.aiReview().editingSession->kind, AIEditingSessionKind::selectionRewrite);
        QVERIFY(!review.showingAIReviewQuickSheet());
        // It replaced the proposal still pending, and says so.
        QCOMPARE(review.aiReviewStatus(), u"已替换上一份待审候选；已生成 3 个选区候选，请审阅后替换原选区"_s);
        QCOMPARE(vault.model().shell().rightPanelMode(), RightPanelMode::aiReview);
    }

    // Both rows ask for the quick sheet, so the sheet column shows the effect of the gate result
    // alone.
    void quickSheetAndGateHeadline_data()
    {
        QTest::addColumn<bool>("passed");
        QTest::addColumn<bool>("sheet");
        QTest::addColumn<QString>("status");
        QTest::newRow("passed") << true << true << u"章节候选验收通过：摘要"_s;
        QTest::newRow("not passed") << false << false << u"章节候选验收仍未通过，已交给你人工复核：摘要"_s;
    }
    // With a gate report attached, the status line leads with the gate's verdict and its summary
    // instead of the usual count of candidates.
    void quickSheetAndGateHeadline()
    {
        QFETCH(bool, passed);
        QFETCH(bool, sheet);
        QFETCH(QString, status);
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        AIGenerationReviewInput input = inputFor(u"生成提案到审阅"_s, QString(), u"甲\n\n乙"_s);
        input.showQuickSheet = true;
        ChapterCandidateGateReport report;
        report.passed = passed;
        report.summary = u"摘要"_s;
        input.chapterGateReport = report;
        review.prepareAIGenerationReview(input);
        QCOMPARE(review.showingAIReviewQuickSheet(), sheet);
        QCOMPARE(review.aiReviewStatus(), status);
        // The output splits at its blank line into paragraphs 0 and 1, and both start out
        // selected.
        QCOMPARE(review.aiReview().selectedParagraphIndexes, (QList<int>{0, 1}));
    }

    // Output made of spaces, tabs and line feeds counts as empty. The call must then report the
    // problem and return before it touches the store, or the user would lose a proposal not yet
    // decided on.
    void emptyOutputKeepsThePendingProposal()
    {
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        review.prepareAIGenerationReview(inputFor(u"生成提案到审阅"_s, u"底"_s, u"候选"_s));
        // A copy taken by value, so the comparison at the end covers the whole store and not a few
        // chosen fields.
        const AIGenerationReviewStore pending = review.aiReview();
        review.prepareAIGenerationReview(inputFor(u"生成提案到审阅"_s, u"底"_s, u" \n\t\n"_s));
        QCOMPARE(review.aiReviewStatus(), u"AI 返回为空，无法审阅"_s);
        QCOMPARE(review.aiReview(), pending);
    }

    // A text past what a candidate may hold never becomes the proposal,
    // whatever made it (a chat answer taken over, a history record); the
    // pending one stays.
    void candidatePastTheBoundIsRefused()
    {
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        review.prepareAIGenerationReview(inputFor(u"AI 对话回答"_s, u"底"_s, u"候选"_s));
        const AIGenerationReviewStore pending = review.aiReview();
        // Four-byte characters: two UTF-16 units each.
        const QString past = QString(u"𠀀"_s).repeated(int(kMaxCandidateBytes / 4) + 1);
        review.prepareAIGenerationReview(inputFor(u"AI 对话回答"_s, u"底"_s, past));
        // The excess is at most four bytes, so the size shown rounds to 8.0 MB, the same figure as
        // the limit.
        QCOMPARE(review.aiReviewStatus(), u"AI 候选过大（8.0 MB，上限 8 MB），未进入审阅；请缩小范围后重新生成"_s);
        QCOMPARE(vault.model().shell().statusText(), u"AI 候选过大，未进入审阅"_s);
        QCOMPARE(review.aiReview(), pending);
        // At the bound itself it is a candidate.
        review.prepareAIGenerationReview(
            inputFor(u"AI 对话回答"_s, u"底"_s, QString(u"𠀀"_s).repeated(int(kMaxCandidateBytes / 4))));
        // The bound is inclusive: exactly kMaxCandidateBytes is accepted, and this proposal takes
        // the place of the pending one.
        QVERIFY(review.aiReview().isPending());
        // Each character is two UTF-16 units, so a text of kMaxCandidateBytes / 4 characters has a
        // size of kMaxCandidateBytes / 2. This also shows that nothing was cut off.
        QCOMPARE(review.aiReview().variants.first().text.size(), kMaxCandidateBytes / 2);
    }

    // The fakes log the calls the topic makes to its services as strings, so this test checks
    // their order as well as their content.
    void replacedProposalIsResolved()
    {
        VaultFixture vault;
        FakeReviewServices fakes;
        AIReviewTopic &review = vault.model().aiReview();
        fakes.install(review);
        AIGenerationReviewInput first = inputFor(u"章节正文候选"_s, u"底"_s, u"一稿"_s);
        // Tying the first proposal to a chapter commit is what brings the rejected commit into the
        // log when it is replaced.
        first.chapterCommitID = u"commit-1"_s;
        review.prepareAIGenerationReview(first);
        QCOMPARE(fakes.calls, QStringList{u"artifact 章节正文候选"_s});
        QVERIFY(!review.aiReviewStatus().contains(u"已替换上一份待审候选"_s));
        review.prepareAIGenerationReview(inputFor(u"AI 对话回答"_s, u"底"_s, u"二稿"_s));
        // The replacement is said, not silent.
        QVERIFY2(review.aiReviewStatus().startsWith(u"已替换上一份待审候选"_s), qPrintable(review.aiReviewStatus()));
        // The old proposal is closed before the new one is recorded: its commit is rejected, its
        // resolution is logged as skipped, and then the artifact of the new proposal follows. The
        // closing entries carry the old action, not the new one.
        QCOMPARE(fakes.calls, (QStringList{u"artifact 章节正文候选"_s, u"commit rejected 章节正文候选"_s,
                                           u"resolution 跳过 提案已被新提案替换 章节正文候选"_s,
                                           u"artifact AI 对话回答"_s}));
        // A proposal no longer pending is not resolved again.
        review.rejectAIReview();
        // Cleared after the rejection, so that calls made by rejecting do not mix with those of
        // the next proposal.
        fakes.calls.clear();
        review.prepareAIGenerationReview(inputFor(u"AI 对话回答"_s, u"底"_s, u"三稿"_s));
        QCOMPARE(fakes.calls, QStringList{u"artifact AI 对话回答"_s});
        QVERIFY(!review.aiReviewStatus().contains(u"已替换上一份待审候选"_s));
    }

    void workflowRunIsTraced()
    {
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        AIWorkflowRun run;
        // Long enough to show the cut: the summary prints just the first eight characters,
        // 01234567.
        run.id = u"0123456789abcdef0123456789abcdef0123"_s;
        run.instruction = u"写第三章"_s;
        run.status = AIWorkflowRunStatus::dispatched;
        // The run is put in place before the proposal is prepared, since the summary is expected
        // to name it.
        vault.model().aiRuns().aiWorkflowRun = run;
        QVERIFY(vault.openDocument(u"草稿/甲.md"_s, u"原文"_s));
        review.prepareAIGenerationReview(inputFor(u"生成提案到审阅"_s, u"原文"_s, u"新文"_s));
        QCOMPARE(review.pendingAIReviewSummary(),
                 u"当前文件提案 · 运行 01234567 · 接受前不会覆盖当前文件；应用时会校验 baseDocumentHash。 · "
                 u"拒绝提案即可回滚；接受后保留最近应用记录和文件备份。"_s);
        // The target line shows the first ten characters of the baseline hash, enough to tell
        // versions apart by eye.
        QCOMPARE(review.pendingAIReviewTargetLine(),
                 u"文件：草稿/甲.md · 基线 "_s + Hashing::sha256Hex(u"原文"_s).left(10));
        QCOMPARE(review.pendingAIReviewEvidenceLine(),
                 u"证据：目标文件、Story Bible、本书记忆和显式上下文；资料摘要不是 canon 或 Memory 真源"_s);
    }

    // Covers two states: no proposal at all, then a pending one with neither a usable target nor a
    // baseline. The three lines must give readable text for the first, and the target and summary
    // lines for the second.
    void summaryLinesWithoutProposal()
    {
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        QCOMPARE(review.pendingAIReviewTargetLine(), u"没有待审提案"_s);
        QCOMPARE(review.pendingAIReviewSummary(), u"没有待审提案"_s);
        QCOMPARE(review.pendingAIReviewEvidenceLine(), u"证据：没有待审提案"_s);
        // Built by hand and put straight into the topic, because preparing a proposal would fill
        // in a hash and a session. One variant and a pending status are enough for the lines to
        // treat it as a proposal.
        AIGenerationReviewStore unbound;
        unbound.variants = {AIGeneratedVariant{}};
        unbound.status = AIEditingSessionStatus::pending;
        // A path of spaces has to read as no target, so testing for an empty string alone would
        // not do.
        unbound.targetFilePath = u"  "_s;
        review.aiReview = unbound;
        QCOMPARE(review.pendingAIReviewTargetLine(), u"文件：未绑定目标 · 基线 无基线"_s);
        QCOMPARE(review.pendingAIReviewSummary(), u"当前文件提案 · 无运行轨迹 · 接受前不写入真源"_s);
    }

    // Restoring from a snapshot or from the prompt history goes through the same proposal as
    // generated text. Nothing reaches the file until the proposal is accepted.
    void restoresBecomeProposals()
    {
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        HistoryTopic &history = vault.model().history();
        QVERIFY(vault.openDocument(u"草稿/甲.md"_s, u"现在的文字"_s));
        QVERIFY(history.snapshotFile(vault.path(u"草稿/甲.md"_s), u"早先的文字"_s, u"应用前"_s, u"ai-review"_s));
        history.refreshFileSnapshots(true);
        // Stops the test here if the list is empty, before first() is called on it.
        QCOMPARE(history.snapshots().size(), 1);
        history.restoreFileSnapshotAsProposal(history.snapshots().first());
        QVERIFY(review.aiReview().isPending());
        QVERIFY(review.aiReview().sourceAction.startsWith(u"快照恢复："_s));
        QCOMPARE(review.aiReview().editingSession->kind, AIEditingSessionKind::restoreProposal);
        QCOMPARE(review.aiReview().variants.first().text, u"早先的文字"_s);
        // The baseline is the text now in the file, not the snapshot's. The snapshot is the
        // candidate, and the hash must match what it would overwrite.
        QCOMPARE(review.aiReview().baseDocumentHash, Hashing::sha256Hex(u"现在的文字"_s));
        QCOMPARE(review.aiReview().targetFilePath, u"草稿/甲.md"_s);
        QCOMPARE(vault.read(u"草稿/甲.md"_s), QByteArray("现在的文字"));

        PromptHistoryEntry entry;
        entry.action = u"生成提案到审阅"_s;
        entry.filePath = u"草稿/甲.md"_s;
        entry.status = u"成功"_s;
        entry.output = u"记录里的文字"_s;
        // The snapshot proposal is still pending at this point, so this also replaces it.
        history.restorePromptHistoryCandidate(entry);
        QCOMPARE(review.aiReview().sourceAction, u"历史恢复：生成提案到审阅"_s);
        QCOMPARE(review.aiReview().editingSession->kind, AIEditingSessionKind::restoreProposal);
        QCOMPARE(review.aiReview().variants.first().text, u"记录里的文字"_s);
        QVERIFY(review.acceptAIReview());
        // Accepting writes the candidate with a closing line feed that the history record did not
        // have.
        QCOMPARE(vault.read(u"草稿/甲.md"_s), QByteArray("记录里的文字\n"));
    }

    // The numbers in the row names follow the order of the checks. An empty statusText means the
    // shell's text must stay as it was.
    void preApplyCheck_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("statusText");
        QTest::newRow("1 nothing pending") << u"none"_s << false << u"没有待应用的 AI 提案"_s << QString();
        // The detail of the blocked check is put into the message after the action's label.
        QTest::newRow("2 blocked check, stale") << u"blocked"_s << false << u"替换正文已阻止：目标内容已变化"_s
                                                << u"已阻止把过期 AI 提案写入已变化正文，候选仍待审"_s;
        QTest::newRow("3 selection of another file")
            << u"selection elsewhere"_s << false << u"替换正文已阻止：选区提案属于 草稿/乙.md，请先回到该文件"_s
            << u"已阻止跨文件应用 AI 提案"_s;
        // The file is edited after the proposal is made and the check still allows it: a selection
        // proposal is not held to the whole-file baseline at this stage.
        QTest::newRow("3 selection here, file changed") << u"selection here"_s << true << QString() << QString();
        QTest::newRow("4 no target") << u"no target"_s << false
                                     << u"替换正文已阻止：提案缺少明确写入目标，请重新生成"_s << u"AI 提案缺少目标文件"_s;
        QTest::newRow("5 no file open") << u"closed"_s << false << u"当前没有打开正文文件，无法替换正文"_s
                                        << u"请先打开提案对应文件"_s;
        QTest::newRow("6 another file") << u"other file"_s << false
                                        << u"替换正文已阻止：提案属于 草稿/乙.md，当前文件是 草稿/甲.md"_s
                                        << u"已阻止跨文件应用 AI 提案"_s;
        QTest::newRow("7 changed since") << u"changed"_s << false
                                         << u"替换正文已阻止：当前文件已不同于生成提案时的版本，候选已保留；"
                                            u"请拒绝本轮候选、重新生成，或恢复对应版本后再应用"_s
                                         << u"已阻止把过期 AI 提案写入已变化正文，候选仍待审"_s;
        // The file is edited here too. With no baseline there is nothing to compare against, so
        // the change does not block.
        QTest::newRow("empty hash skips the baseline") << u"no hash"_s << true << QString() << QString();
        QTest::newRow("allowed") << u"fine"_s << true << QString() << QString();
    }
    // Prepares a sound proposal, then spoils one thing according to the situation. The changes
    // come after preparing because preparing would otherwise fill in the target and hash again.
    void preApplyCheck()
    {
        QFETCH(QString, situation);
        QFETCH(bool, allowed);
        QFETCH(QString, status);
        QFETCH(QString, statusText);
        VaultFixture vault;
        FakeReviewServices fakes;
        AIReviewTopic &review = vault.model().aiReview();
        fakes.install(review);
        QVERIFY(vault.openDocument(u"草稿/甲.md"_s, u"原文"_s));
        AIGenerationReviewInput input = inputFor(u"生成提案到审阅"_s, u"原文"_s, u"新文"_s);
        input.targetFilePath = situation == u"other file"_s ? u"草稿/乙.md"_s : u"草稿/甲.md"_s;
        // The target path above stays at 甲 in both selection rows; the selection's own file
        // overrides it.
        if (situation.startsWith(u"selection"_s))
            input.selectionTarget = selectionOf(situation == u"selection here"_s ? u"草稿/甲.md"_s : u"草稿/乙.md"_s);
        if (situation != u"none"_s)
            review.prepareAIGenerationReview(input);
        if (situation == u"blocked"_s) {
            // Placed first and with its own detail, so the expected message proves that a warning
            // neither blocks nor lends its text.
            AISupervisorContractCheck warning;
            warning.status = AISupervisorContractStatus::warning;
            warning.detail = u"注意而已"_s;
            AISupervisorContractCheck blocked;
            blocked.status = AISupervisorContractStatus::blocked;
            blocked.detail = u"目标内容已变化"_s;
            fakes.checks = {warning, blocked};
        }
        if (situation == u"no target"_s)
            review.aiReview.modify([](AIGenerationReviewStore &r) { r.targetKind = AIEditingTargetKind::none; });
        if (situation == u"no hash"_s)
            review.aiReview.modify([](AIGenerationReviewStore &r) { r.baseDocumentHash.clear(); });
        // Edits the open document without saving, so its text no longer hashes to the baseline of
        // 原文.
        if (situation == u"changed"_s || situation == u"no hash"_s || situation == u"selection here"_s)
            vault.editor().editorSourceTextDidChange(u"原文！"_s);
        if (situation == u"closed"_s)
            vault.editor().resetEditorWorkspace();
        // Read after the set-up, since preparing a proposal sets status lines of its own. An
        // allowed check must leave both as they are.
        const QString statusTextBefore = vault.model().shell().statusText();
        const QString reviewStatusBefore = review.aiReviewStatus();
        QCOMPARE(review.canApplyPendingAIReview(u"替换正文"_s), allowed);
        QCOMPARE(review.aiReviewStatus(), allowed ? reviewStatusBefore : status);
        QCOMPARE(vault.model().shell().statusText(), statusText.isEmpty() ? statusTextBefore : statusText);
    }

    // Rows come in pairs around each threshold: one phrase passes and two are stopped, one
    // instruction line passes and two are stopped, two headings pass and three are stopped.
    void writeGuard_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("gate"); // 0 none, 1 passed, 2 failed with five blocking issues
        QTest::addColumn<QString>("status"); // empty: allowed
        const QString chapter = u"01_正文卷/第1章.md"_s;
        // Advice that follows when the text was recognised as an outline or notes. The messages
        // for a blank candidate and a failed gate do not carry it.
        const QString tail = u"。请用编辑区章控，或在右侧 AI 输入“重新生成正文候选”，也可以先把这轮提案放进提示词/细纲。"_s;
        QTest::newRow("blank candidate") << chapter << u"  \n "_s << 0 << u"替换正文已拦截：候选像细纲/审查/说明，不像正文。候选为空。"_s;
        // Two phrases of one group, which would be stopped without a gate report; a passed report
        // takes precedence over the phrase rules.
        QTest::newRow("passed gate lets an outline through") << chapter << u"本章功能\n体量目标"_s << 1 << QString();
        // The report has issues c0 to c4, but the message lists the first three. The text itself
        // is harmless, so the report alone is what stops it.
        QTest::newRow("failed gate shows three issues")
            << chapter << u"正文"_s << 2
            << u"替换正文已拦截：章节候选验收未通过。c0：d0；c1：d1；c2：d2"_s;
        QTest::newRow("one phrase is not enough") << chapter << u"本章功能很简单，他走了。"_s << 0 << QString();
        QTest::newRow("two phrases of a group") << chapter << u"本章功能，体量目标"_s << 0
                                                << u"替换正文已拦截：候选像细纲/审查/说明，不像正文。命中：细纲结构"_s + tail;
        QTest::newRow("one instruction line") << chapter << u"任务：走\n他走了"_s << 0 << QString();
        // The label appears twice because hits are listed as they occur and equal labels are not
        // merged.
        QTest::newRow("two instruction lines, twice AI说明")
            << chapter << u"以下是正文，我会写。\n任务：走\n要求：快"_s << 0
            << u"替换正文已拦截：候选像细纲/审查/说明，不像正文。命中：AI说明、AI说明"_s + tail;
        QTest::newRow("two headings pass") << chapter << u"# 一\n## 二\n正文"_s << 0 << QString();
        QTest::newRow("three headings") << chapter << u"# 一\n## 二\n### 三"_s << 0
                                        << u"替换正文已拦截：候选像细纲/审查/说明，不像正文。命中：多级标题"_s + tail;
        // The same text as in the row with two phrases, so the file's path is what exempts it.
        QTest::newRow("settings file is never guarded") << u"00_大纲与设定/设定.md"_s << u"本章功能，体量目标"_s << 0
                                                        << QString();
    }
    // The text under guard is passed in separately from the prepared proposal, whose own output is
    // always 新文. The proposal supplies the target, taken from the open file, and the gate report.
    void writeGuard()
    {
        QFETCH(QString, file);
        QFETCH(QString, text);
        QFETCH(int, gate);
        QFETCH(QString, status);
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        QVERIFY(vault.openDocument(file, u"原文"_s));
        AIGenerationReviewInput input = inputFor(u"生成提案到审阅"_s, u"原文"_s, u"新文"_s);
        if (gate > 0) {
            ChapterCandidateGateReport report;
            report.passed = gate == 1;
            // The second condition keeps the loop from running for a passed report, which
            // therefore has no issues.
            for (int i = 0; i < 5 && gate == 2; ++i) {
                ChapterCandidateGateIssue issue;
                issue.level = u"fail"_s;
                issue.category = u"c"_s + QString::number(i);
                issue.detail = u"d"_s + QString::number(i);
                report.issues.append(issue);
            }
            input.chapterGateReport = report;
        }
        review.prepareAIGenerationReview(input);
        const bool allowed = review.guardChapterCandidateWrite(text, u"替换正文"_s);
        QCOMPARE(allowed, status.isEmpty());
        // An allowed row has no expected message, so the status line is compared just for the
        // blocked ones.
        if (!allowed)
            QCOMPARE(review.aiReviewStatus(), status);
    }
};

// Runs the tests on a QCoreApplication, with no GUI. The moc file is included below because the
// class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestReviewPreparation)
#include "tst_review_preparation.moc"
