/*
 * Checks the gate that decides whether an AI proposal may be written into a vault, and the code
 * that records and obeys its verdict. A row name from the table goes to arrange(), which starts
 * from the valid proposal of fileReview() and changes the vault or the review to suit; the
 * resulting check is then looked up by title. Later tests pass check lists on to a workflow run,
 * and finally try a real accept through the model and compare the file's bytes. The FIFO row needs
 * POSIX mkfifo, hence the system header.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIWorkflowReview.h"
#include "app/AppModel.h"
#include "app/Hashing.h"
#include "editor/EditorTopic.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kChapter = u"01_正文卷/第1章.md"_s;
// The baseline hashes are taken from this string, not from the file, so a row can delete or
// replace the file and still hold the matching hash. The snapshot text 雨还 is a real piece of it.
const QString kText = u"林舟推开门，雨还在下。\n"_s;

// The id is left as the type makes it; fileReview() copies it from the stored variant instead of
// naming one.
AIGeneratedVariant variant(const QString &title)
{
    AIGeneratedVariant v;
    v.title = title;
    v.text = u"候选正文"_s;
    return v;
}

// One candidate for the chapter file, no baseline.
AIGenerationReviewStore fileReview()
{
    AIGenerationReviewStore review;
    review.sourceAction = u"生成提案到审阅"_s;
    review.variants = {variant(u"原始生成"_s)};
    // Has to follow the assignment of variants, because first() needs a non-empty list.
    review.selectedVariantID = review.variants.first().id;
    review.targetKind = AIEditingTargetKind::currentFile;
    review.targetFilePath = kChapter;
    review.status = AIEditingSessionStatus::pending;
    return review;
}

// Length and text are set independently so that a row can make them disagree, such as length 0
// with one character of text.
EditorSelectionSnapshot snapshot(int length, const QString &text)
{
    EditorSelectionSnapshot s;
    s.relativePath = kChapter;
    s.length = length;
    s.text = text;
    return s;
}

// The score before is always 60, so a delta of -1 gives 59 after. The de-AI rows vary just the
// delta and the notes, which shows which of the two causes a warning.
DeAIQualityReport deAI(int delta, const QStringList &notes)
{
    DeAIQualityReport report;
    report.beforeScore = 60;
    report.afterScore = 60 + delta;
    report.delta = delta;
    report.summary = u"去 AI 改写完成"_s;
    report.riskNotes = notes;
    return report;
}

// The summary matters as much as the flag: the failed report's 字数不足 is the detail the table
// expects from the chapter check.
ChapterCandidateGateReport gateReport(bool passed)
{
    ChapterCandidateGateReport report;
    report.passed = passed;
    report.summary = passed ? u"验收通过"_s : u"字数不足"_s;
    return report;
}

// The outside file a link in an imported vault may point at.
QString outsideFile(VaultFixture &vault)
{
    // cleanPath folds the "..", so for a root /a/vault the file is /a/bashrc, beside the vault and
    // not in it.
    const QString path = QDir::cleanPath(vault.root() + u"/../bashrc"_s);
    writeTestFile(path, "export SECRET=1\n");
    return path;
}

// Sets up the vault and the review for one row of the gate table.
void arrange(VaultFixture &vault, AIGenerationReviewStore &review, const QString &row)
{
    // Written before any branch, so the folder exists for the links made below. A row name that
    // matches no branch leaves the plain valid case, which "chapter path" and "file without
    // snapshot" rely on; a misspelt name would do the same without notice. The function returns
    // void because QVERIFY expands to a bare return.
    vault.writeText(kChapter, kText);
    if (row == u"two variants")
        review.variants.append(variant(u"轻整理版"_s));
    else if (row == u"no variants")
        review.variants.clear();
    else if (row == u"de-AI delta 0")
        review.deAIQualityReport = deAI(0, {});
    else if (row == u"de-AI delta -1")
        review.deAIQualityReport = deAI(-1, {});
    else if (row == u"de-AI risk notes")
        review.deAIQualityReport = deAI(5, {u"对白偏少"_s, u"节奏平"_s});
    else if (row == u"kind none with path")
        review.targetKind = AIEditingTargetKind::none;
    else if (row == u"session kind none") {
        // review.targetKind stays currentFile here, so the block this row expects can only come
        // from the kind held in the session.
        AIEditingSession session;
        session.targetKind = AIEditingTargetKind::none;
        review.editingSession = session;
    } else if (row == u"blank path")
        review.targetFilePath = u"  \n"_s;
    else if (row == u"absolute path")
        review.targetFilePath = vault.path(kChapter);
    else if (row == u"leading dot-dot")
        review.targetFilePath = u"../外面.md"_s;
    else if (row == u"inner dot-dot")
        review.targetFilePath = u"01_正文卷/../01_正文卷/第1章.md"_s;
    else if (row == u"dot piece")
        review.targetFilePath = u"01_正文卷/./第1章.md"_s;
    else if (row == u"vault folder itself")
        review.targetFilePath = u"."_s;
    else if (row == u"new file inside")
        review.targetFilePath = u"01_正文卷/第9章.md"_s;
    else if (row == u"link out") {
        QVERIFY(QFile::link(outsideFile(vault), vault.path(u"01_正文卷/x.md"_s)));
        review.targetFilePath = u"01_正文卷/x.md"_s;
    } else if (row == u"linked folder out") {
        // The last path piece is an ordinary file and its parent folder is the link. Looking at
        // the final piece alone would miss this case.
        const QString outside = QDir::cleanPath(vault.root() + u"/../外部"_s);
        writeTestFile(outside + u"/第1章.md"_s, "外部\n");
        QVERIFY(QFile::link(outside, vault.path(u"外链"_s)));
        review.targetFilePath = u"外链/第1章.md"_s;
    } else if (row == u"link inside") {
        // Both ends of this link lie in the vault, yet the table expects a block. Resolving the
        // link and testing that the result is inside would therefore not satisfy the row.
        QVERIFY(QFile::link(vault.path(kChapter), vault.path(u"01_正文卷/别名.md"_s)));
        review.targetFilePath = u"01_正文卷/别名.md"_s;
    } else if (row == u"snapshot length 0") {
        // The kind remains currentFile in the three snapshot rows, so the mere presence of a
        // snapshot brings up the selection check. Length 0 and blank text must each block alone.
        review.selectionTarget = snapshot(0, u"雨"_s);
    } else if (row == u"snapshot blank text") {
        review.selectionTarget = snapshot(3, u"  \n"_s);
    } else if (row == u"snapshot usable") {
        review.selectionTarget = snapshot(2, u"雨还"_s);
    } else if (row == u"selection without snapshot") {
        review.targetKind = AIEditingTargetKind::currentSelection;
    } else if (row.startsWith(u"memory")) {
        // "memory lower-case" gets an action in small letters and expects no Canon check, so the
        // match on Memory Delta is case-sensitive. The other memory rows begin with the Chinese
        // action name.
        review.sourceAction = row.contains(u"lower") ? u"memory delta"_s : u"抽取记忆增量"_s;
        // The spaces around the path are deliberate input: the expected detail shows it trimmed.
        if (row.contains(u"with source"))
            review.sourceFilePath = u" 01_正文卷/第1章.md "_s;
        if (row.contains(u"Memory Delta"))
            review.sourceAction = u"Memory Delta 抽取"_s;
    } else if (row == u"chapter report failed" || row == u"chapter report applied") {
        // Two rows share this failed report. They differ in the title they look up and in the
        // artifact status passed to the gate.
        review.chapterGateReport = gateReport(false);
    } else if (row == u"chapter report pending") {
        review.chapterGateReport = gateReport(true);
    } else if (row == u"hash equal") {
        // Surrounding white space must not spoil the match, while the upper-case row below must
        // fail it: the stored hash is trimmed but its case is not folded.
        review.baseDocumentHash = u" "_s + Hashing::sha256Hex(kText) + u"\n"_s;
    } else if (row == u"hash upper-case") {
        review.baseDocumentHash = Hashing::sha256Hex(kText).toUpper();
    } else if (row == u"hash blank") {
        // A hash of spaces counts as no baseline, so the check is absent rather than blocked.
        review.baseDocumentHash = u"   "_s;
    } else if (row == u"hash changed") {
        review.baseDocumentHash = Hashing::sha256Hex(u"旧的正文\n"_s);
    } else if (row == u"hash deleted target") {
        review.baseDocumentHash = Hashing::sha256Hex(kText);
        QVERIFY(QFile::remove(vault.path(kChapter)));
    } else if (row == u"hash GBK target") {
        review.baseDocumentHash = Hashing::sha256Hex(kText);
        // 0xC1 can't occur in valid UTF-8, so the file exists but can't be decoded as such. The
        // expected answer is "unreadable", not "changed".
        vault.write(kChapter, QByteArray("\xc1\xd6\xd6\xdb\n"));
    } else if (row == u"hash FIFO target") {
        review.baseDocumentHash = Hashing::sha256Hex(kText);
        // mkfifo fails if the name is already taken, so the chapter has to go first.
        QVERIFY(QFile::remove(vault.path(kChapter)));
        // Opening a FIFO for reading normally waits until a writer appears, and none ever does
        // here. A gate that simply opened the target would hang the test instead of reporting it
        // unreadable.
        QCOMPARE(mkfifo(QFile::encodeName(vault.path(kChapter)).constData(), 0600), 0);
    } else if (row == u"hash unsaved edits" || row == u"hash disk text with unsaved edits") {
        // The file has to be open before its text is changed. Nothing saves it, so the disk keeps
        // kText while the editor holds one more sentence. The edited text's hash must pass and the
        // disk text's hash must block: the open buffer is what the baseline is compared with.
        QVERIFY(vault.editor().openFile(vault.path(kChapter)));
        const QString edited = kText + u"他没有回头。\n"_s;
        vault.editor().editorSourceTextDidChange(edited);
        review.baseDocumentHash = Hashing::sha256Hex(row == u"hash unsaved edits" ? edited : kText);
    } else if (row == u"hash selection file open") {
        QVERIFY(vault.editor().openFile(vault.path(kChapter)));
        // With the path cleared, the chapter is named just by the open editor and by the
        // snapshot's relativePath, and the baseline must still be found.
        review.targetFilePath.clear();
        review.targetKind = AIEditingTargetKind::currentSelection;
        review.selectionTarget = snapshot(2, u"雨还"_s);
        review.baseDocumentHash = Hashing::sha256Hex(kText);
    }
}

// Returns the first match, or null if the title is absent. The pointer goes into the caller's
// list, so that list must be a named variable that outlives it, not a temporary.
const AISupervisorContractCheck *checkTitled(const QList<AISupervisorContractCheck> &checks, const QString &title)
{
    for (const AISupervisorContractCheck &check : checks) {
        if (check.title == title)
            return &check;
    }
    return nullptr;
}

// Holds exactly one action, the one the recording tests read back through constLast().
AIWorkflowRun runWithAction()
{
    AIWorkflowRun run;
    run.instruction = u"改写第1章"_s;
    run.status = AIWorkflowRunStatus::dispatched;
    run.actions = {AIWorkflowActionRecord{}};
    return run;
}

} // namespace

// Tests that need files create their VaultFixture as a local, so each data row starts from a new
// one and no row depends on another.
class TestReviewGate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One row per branch of the gate: the check it decides, or "" when the
    // check must be absent.
    void gateChecks_data()
    {
        // QFETCH in gateChecks() finds the columns by name and type, so both places must change
        // together.
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("detail");
        // The three words are compared with rawValue() of the status, so they must equal the
        // enum's raw strings. The empty one marks a row whose check must not exist.
        const QString pass = u"通过"_s, warn = u"注意"_s, block = u"阻止"_s, none;
        // The name serves both as the row's label in the test output and as the key arrange()
        // compares, so a failing label leads straight to its branch.
        const auto row = [](const char *name, const QString &title, const QString &status, const QString &detail,
                            bool applied = false) {
            QTest::newRow(name) << QString::fromUtf8(name) << applied << title << status << detail;
        };
        // The path is appended as the proposal spells it: "dot piece" keeps its "/./" in the
        // detail.
        const QString vaultPass = u"目标限定在当前 vault："_s;
        const QString vaultBlock = u"目标路径不在当前 vault 内："_s;
        row("no variants", u"提案产物"_s, block, u"没有可审阅候选，不能进入写入流程。"_s);
        row("two variants", u"提案产物"_s, pass, u"2 个候选等待接受或拒绝。"_s);
        row("de-AI delta 0", u"去 AI 质量报告"_s, pass, u"去 AI 改写完成"_s);
        // Zero is the border: a delta of 0 passes and -1 warns. The next row has a gain of 5 and
        // still warns because of its notes, which follow the summary separated by spaces.
        row("de-AI delta -1", u"去 AI 质量报告"_s, warn, u"去 AI 改写完成"_s);
        row("de-AI risk notes", u"去 AI 质量报告"_s, warn, u"去 AI 改写完成 对白偏少 节奏平"_s);
        row("kind none with path", u"写入目标"_s, block, u"提案缺少明确目标，不能落地到正文或 canon。"_s);
        row("session kind none", u"写入目标"_s, block, u"提案缺少明确目标，不能落地到正文或 canon。"_s);
        row("blank path", u"写入目标"_s, block, u"目标路径为空，不能接受提案。"_s);
        row("chapter path", u"Vault 边界"_s, pass, vaultPass + kChapter);
        // The target need not exist yet; a proposal may create a file.
        row("new file inside", u"Vault 边界"_s, pass, vaultPass + u"01_正文卷/第9章.md"_s);
        row("dot piece", u"Vault 边界"_s, pass, vaultPass + u"01_正文卷/./第1章.md"_s);
        row("leading dot-dot", u"Vault 边界"_s, block, vaultBlock + u"../外面.md"_s);
        // Folding this path leads back to the chapter itself, but a ".." piece blocks even then.
        row("inner dot-dot", u"Vault 边界"_s, block, vaultBlock + u"01_正文卷/../01_正文卷/第1章.md"_s);
        row("vault folder itself", u"Vault 边界"_s, block, vaultBlock + u"."_s);
        row("link out", u"Vault 边界"_s, block, vaultBlock + u"01_正文卷/x.md"_s);
        row("linked folder out", u"Vault 边界"_s, block, vaultBlock + u"外链/第1章.md"_s);
        row("link inside", u"Vault 边界"_s, block, vaultBlock + u"01_正文卷/别名.md"_s);
        row("snapshot length 0", u"选区快照"_s, block, u"选区提案缺少有效选区快照。"_s);
        row("snapshot blank text", u"选区快照"_s, block, u"选区提案缺少有效选区快照。"_s);
        row("snapshot usable", u"选区快照"_s, pass, u"选区文本和上下文已锁定。"_s);
        row("selection without snapshot", u"选区快照"_s, block, u"选区提案缺少有效选区快照。"_s);
        row("file without snapshot", u"选区快照"_s, none, none);
        row("memory pending", u"Canon 门禁"_s, warn, u"Memory Delta 仍是提案，确认前不得写入本书记忆。"_s);
        row("memory applied", u"Canon 门禁"_s, pass, u"Memory Delta 已通过接受/拒绝流程处理。"_s, true);
        row("memory Memory Delta", u"Canon 门禁"_s, warn, u"Memory Delta 仍是提案，确认前不得写入本书记忆。"_s);
        row("memory without source", u"记忆来源"_s, block, u"缺少正文来源，不能写入稳定记忆。"_s);
        row("memory with source", u"记忆来源"_s, pass, u"正文来源：01_正文卷/第1章.md"_s);
        row("memory lower-case", u"Canon 门禁"_s, none, none);
        row("chapter report failed", u"章节候选验收"_s, warn, u"字数不足"_s);
        row("chapter report pending", u"正文覆盖边界"_s, pass,
            u"章节正文候选必须先停在提案差异，接受前不会覆盖正式正文。"_s);
        row("chapter report applied", u"正文覆盖边界"_s, warn,
            u"章节正文候选必须先停在提案差异，接受前不会覆盖正式正文。"_s, true);
        const QString matches = u"目标仍匹配生成提案时的 baseDocumentHash。"_s;
        const QString changed = u"目标内容已变化，候选已保留；必须拒绝本轮候选、重新生成，或恢复对应版本后再应用。"_s;
        const QString unreadable = u"无法读取目标文本，不能确认 baseDocumentHash。"_s;
        row("hash equal", u"基线一致性"_s, pass, matches);
        row("hash upper-case", u"基线一致性"_s, block, changed);
        row("hash changed", u"基线一致性"_s, block, changed);
        row("hash blank", u"基线一致性"_s, none, none);
        row("hash deleted target", u"基线一致性"_s, block, unreadable);
        row("hash GBK target", u"基线一致性"_s, block, unreadable);
        row("hash FIFO target", u"基线一致性"_s, block, unreadable);
        row("hash unsaved edits", u"基线一致性"_s, pass, matches);
        row("hash disk text with unsaved edits", u"基线一致性"_s, block, changed);
        row("hash selection file open", u"基线一致性"_s, pass, matches);
    }
    void gateChecks()
    {
        QFETCH(QString, row);
        QFETCH(bool, applied);
        QFETCH(QString, title);
        QFETCH(QString, status);
        QFETCH(QString, detail);
        VaultFixture vault;
        AIGenerationReviewStore review = fileReview();
        arrange(vault, review, row);
        const auto checks = aiReviewAcceptanceChecks(
            vault.model(), review,
            applied ? AIWorkflowArtifactStatus::applied : AIWorkflowArtifactStatus::pendingReview);
        // The list is kept in a variable above because this pointer refers into it.
        const AISupervisorContractCheck *check = checkTitled(checks, title);
        if (status.isEmpty()) {
            QVERIFY2(!check, qPrintable(title));
            return;
        }
        // Has to come before the comparisons, which dereference the pointer.
        QVERIFY2(check, qPrintable(title));
        QCOMPARE(rawValue(check->status), status);
        QCOMPARE(check->detail, detail);
    }

    // Pins the order of the checks as well: with no candidates the first one blocks, and the
    // boundary and baseline checks still follow. The write-target title is missing because a
    // usable target produces no such check.
    void aBlockedCheckDoesNotStopTheOthers()
    {
        VaultFixture vault;
        AIGenerationReviewStore review = fileReview();
        arrange(vault, review, u"no variants"_s);
        review.baseDocumentHash = Hashing::sha256Hex(kText);
        QStringList titles;
        for (const AISupervisorContractCheck &check :
             aiReviewAcceptanceChecks(vault.model(), review, AIWorkflowArtifactStatus::pendingReview))
            titles.append(check.title);
        QCOMPARE(titles, (QStringList{u"提案产物"_s, u"Vault 边界"_s, u"基线一致性"_s}));
    }

    // The review is filled so that every optional check appears, giving nine with some warnings
    // but no block. The event text stops at eight lines, while the action's execution keeps all
    // nine, so the execution is the complete record.
    void hardValidationRecordsEightLinesAndEveryCheck()
    {
        VaultFixture vault;
        AIGenerationReviewStore review = fileReview();
        vault.writeText(kChapter, kText);
        review.deAIQualityReport = deAI(-2, {});
        review.selectionTarget = snapshot(2, u"雨还"_s);
        review.sourceAction = u"记忆增量"_s;
        review.sourceFilePath = kChapter;
        review.chapterGateReport = gateReport(true);
        review.baseDocumentHash = Hashing::sha256Hex(kText);
        const auto checks = aiReviewAcceptanceChecks(vault.model(), review, AIWorkflowArtifactStatus::pendingReview);
        QCOMPARE(checks.size(), 9);
        QVERIFY(!hasBlockedCheck(checks));

        AIWorkflowRun run = runWithAction();
        recordAIArtifactHardValidation(checks, run, u"2026-12-17 10:00"_s, false);
        QCOMPARE(run.events.size(), 1);
        const AIWorkflowEvent &event = run.events.constLast();
        QCOMPARE(event.title, u"产物硬校验"_s);
        QCOMPARE(event.kind, AIWorkflowEventKind::contract);
        QCOMPARE(event.level, AIWorkflowEventLevel::warning);
        const QStringList lines = event.detail.split(u'\n');
        QCOMPARE(lines.size(), 8);
        // Each line reads title, full-width colon, status, middle dot, detail.
        QCOMPARE(lines.first(), u"提案产物：通过 · 1 个候选等待接受或拒绝。"_s);
        const AIWorkflowActionExecution &execution = *run.actions.constLast().actionExecution;
        QCOMPARE(execution.validationChecks->size(), 9);
        QCOMPARE(execution.phase, AIWorkflowExecutorPhase::validating);
        QCOMPARE(execution.statusLine, u"产物硬校验通过，等待用户接受或拒绝。"_s);
        QCOMPARE(execution.startedAt, u"2026-12-17 10:00"_s);
        // Passing leaves the action's own status alone; only its execution moves to validating,
        // since the user has yet to decide.
        QCOMPARE(run.actions.constLast().status, AISupervisorPlanStatus::idle);
    }

    // The last argument tells the recorder that the result is blocked. The event kind then changes
    // from contract to blocked, while the level is warning in both tests.
    void aBlockedResultBlocksTheActionAndARunWithoutActionsGetsTheEventOnly()
    {
        AISupervisorContractCheck blocked;
        blocked.title = u"写入目标"_s;
        blocked.status = AISupervisorContractStatus::blocked;
        blocked.detail = u"目标路径为空，不能接受提案。"_s;
        AIWorkflowRun run = runWithAction();
        recordAIArtifactHardValidation({blocked}, run, u"2026-12-17 10:00"_s, true);
        QCOMPARE(run.events.constLast().kind, AIWorkflowEventKind::blocked);
        QCOMPARE(run.events.constLast().level, AIWorkflowEventLevel::warning);
        QCOMPARE(run.actions.constLast().status, AISupervisorPlanStatus::blocked);
        QCOMPARE(run.actions.constLast().actionExecution->phase, AIWorkflowExecutorPhase::blocked);
        QCOMPARE(run.actions.constLast().actionExecution->statusLine, u"产物硬校验未通过，提案不能落地。"_s);

        // With no action to attach an execution to, the recorder must not touch the empty list,
        // but the event is still added.
        AIWorkflowRun bare;
        recordAIArtifactHardValidation({blocked}, bare, u"2026-12-17 10:00"_s, true);
        QCOMPARE(bare.events.size(), 1);
        QVERIFY(bare.actions.isEmpty());

        // An empty check list leaves no trace: neither an event nor an execution.
        AIWorkflowRun untouched = runWithAction();
        recordAIArtifactHardValidation({}, untouched, u"2026-12-17 10:00"_s, false);
        QVERIFY(untouched.events.isEmpty());
        QVERIFY(!untouched.actions.constLast().actionExecution);
    }

    // An imported vault whose chapter is a link to a file outside: the accept
    // asks the gate again and writes nothing while it blocks.
    void anAcceptLeavesTheFileAloneWhileTheGateBlocks_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("link out") << u"link out"_s;
        QTest::newRow("edited since generation") << u"edited"_s;
    }
    void anAcceptLeavesTheFileAloneWhileTheGateBlocks()
    {
        QFETCH(QString, cause);
        VaultFixture vault;
        // A reference into the fixture's model, valid only while vault lives.
        AIReviewTopic &reviews = vault.model().aiReview();
        QString file;
        AIGenerationReviewStore review = fileReview();
        if (cause == u"link out") {
            vault.writeText(kChapter, kText);
            // The file watched is the link's destination, since a write through the link would
            // change those bytes.
            file = outsideFile(vault);
            QVERIFY(QFile::link(file, vault.path(u"01_正文卷/x.md"_s)));
            QVERIFY(vault.editor().openFile(vault.path(kChapter)));
            review.targetFilePath = u"01_正文卷/x.md"_s;
        } else {
            file = vault.path(kChapter);
            QVERIFY(vault.openDocument(kChapter, kText));
            // The hash belongs to a different text from the one on disk, as if the chapter had
            // been edited after the proposal was made.
            review.baseDocumentHash = Hashing::sha256Hex(u"生成时的正文\n"_s);
        }
        // Read before the accept, so the later comparison is byte for byte.
        const QByteArray before = readTestFile(file);
        reviews.aiReview = review;
        QVERIFY(!reviews.acceptAIReview());
        QCOMPARE(readTestFile(file), before);
        // A refused accept must keep the proposal pending, so the candidate isn't lost and can
        // still be rejected or applied later.
        QVERIFY(reviews.aiReview().isPending());
        QVERIFY2(reviews.aiReviewStatus().contains(cause == u"link out" ? u"目标路径不在当前 vault 内：01_正文卷/x.md"_s
                                                                         : u"目标内容已变化"_s),
                 qPrintable(reviews.aiReviewStatus()));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestReviewGate)
#include "tst_review_gate.moc"
