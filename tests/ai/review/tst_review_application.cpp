/*
 * Drives AI proposals through a temporary vault and checks what reaches the disk, the editor and
 * the status lines. The usual path is: open a document, prepare a proposal from its current text,
 * then accept, append, merge, reject or roll back. Successful writes are compared with an expected
 * text; refused ones must leave the file untouched and the proposal pending. Order matters
 * throughout, because a proposal is tied to the text and path it was prepared from. Where outside
 * effects count, fake services record the calls in a list that the tests search.
 */
#include <QDir>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "platform/rtf/RichTextFiles.h"
#include "support/FakeReviewServices.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "typst/TypstTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kPicture = u"[图片：雨.png]"_s;

// The middle paragraph has a run with no text, so the picture exists purely as an attachment. That
// makes attachmentCount() equal 1, the number later checks use to tell whether a write kept the
// picture.
RichText::AttributedText documentWithPicture()
{
    RichText::AttributedText text;
    RichText::Attachment picture;
    picture.fileName = u"雨.png"_s;
    // Starts with the PNG signature but holds no decodable image; the tests count attachments and
    // compare bytes, and do not render it.
    picture.data = QByteArrayLiteral("\x89PNG\r\n\x1a\n-picture-bytes");
    text.paragraphs = {RichText::Paragraph{{}, {RichText::Run{u"第一段。"_s, {}, std::nullopt}}},
                       RichText::Paragraph{{}, {RichText::Run{QString(), {}, picture}}},
                       RichText::Paragraph{{}, {RichText::Run{u"第二段。"_s, {}, std::nullopt}}}};
    return text;
}

// Opens a document of the given kind holding "第一段。" and "第二段。" (and,
// for the rich-text kinds, a picture between them). Answers its vault path.
QString openDocumentOfKind(VaultFixture &vault, const QString &kind)
{
    const QString relative = u"草稿/片段."_s + kind;
    // Rich-text documents have to exist on disk before they can be opened, since a plain string
    // cannot carry the picture. The folder is therefore made first and the file or package written
    // straight into it.
    if (kind == u"rtf"_s || kind == u"rtfd"_s) {
        QDir().mkpath(vault.path(u"草稿"_s));
        const Status written = kind == u"rtf"_s ? RichText::writeRtfFile(vault.path(relative), documentWithPicture())
                                                : RichText::writeRtfdPackage(vault.path(relative), documentWithPicture());
        if (!written || !vault.editor().openFile(vault.path(relative)))
            return QString();
        return relative;
    }
    QString text = u"第一段。\n\n第二段。\n"_s;
    // The same prose gets wrapped in the managed template, so the typ rows can check that a write
    // keeps the template marker.
    if (kind == u"typ"_s)
        text = vault.model().typst().managedChapterSource(text);
    // An empty string signals failure, whichever branch was taken; callers check isEmpty() before
    // they go on.
    return vault.openDocument(relative, text) ? relative : QString();
}

// The open document's text with the second paragraph rewritten.
QString rewrittenText(VaultFixture &vault)
{
    // Works on the editor's plain text, so for rich-text kinds whatever stands for the picture
    // there stays in the candidate. Once the rewrite has been written, "第二段。" no longer occurs and
    // the replacement does nothing, so expected values must be taken before accepting.
    return vault.editor().currentEditorPlainText().replace(u"第二段。"_s, u"第二段改写。"_s);
}

// Needs an open document: the base text, its hash and the target path are all read from the editor
// at this moment. A later edit or a switch to another file therefore puts the proposal out of step
// with the editor, which the refusal tests rely on.
void propose(VaultFixture &vault, const QString &output, const QString &action = u"生成提案到审阅"_s)
{
    const QString base = vault.editor().currentEditorPlainText();
    AIGenerationReviewInput input;
    input.sourceAction = action;
    input.baseText = base;
    input.output = output;
    input.baseDocumentHash = Hashing::sha256Hex(base);
    input.targetFilePath = vault.vault().vaultRelativePath(vault.editor().selectedURL());
    vault.model().aiReview().prepareAIGenerationReview(input);
}

// Reads through the editor's own reader, so the result compares directly with editor text whatever
// the file format. An unreadable file yields a marker string, which makes the comparison fail with
// a visible value instead of dereferencing an empty result.
QString diskText(VaultFixture &vault, const QString &relative)
{
    const auto text = vault.editor().readDocumentTextAsShown(vault.path(relative));
    return text ? *text : u"<unreadable>"_s;
}

// A file, or every file of a package, as bytes.
QByteArray diskBytes(VaultFixture &vault, const QString &relative)
{
    const QString path = vault.path(relative);
    if (!QFileInfo(path).isDir())
        return vault.read(relative);
    // An rtfd document is a folder, so its files are joined in name order to give a stable result.
    // Including the names means a renamed file counts as a change even if its bytes are the same.
    // Subfolders are not visited.
    QByteArray all;
    for (const QString &name : QDir(path).entryList(QDir::Files, QDir::Name))
        all += name.toUtf8() + '\n' + readTestFile(QDir(path).filePath(name));
    return all;
}

} // namespace

// Qt Test calls a slot once for each row its matching _data slot adds, and QFETCH picks up that
// row's columns by name. Each test builds its own VaultFixture, so no document or proposal carries
// over from one row to the next.
class TestReviewApplication : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesEveryFileKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("operation");
        // Crosses five kinds with four operations, giving 20 rows with names such as "rtfd diff
        // merge".
        for (const QString &kind : {u"md"_s, u"typ"_s, u"txt"_s, u"rtf"_s, u"rtfd"_s}) {
            for (const QString &operation : {u"accept"_s, u"append"_s, u"merge ticked"_s, u"diff merge"_s})
                QTest::addRow("%s %s", qPrintable(kind), qPrintable(operation)) << kind << operation;
        }
    }
    // Runs one successful write and then makes the same checks for all the operations: the
    // proposal is closed, disk and editor agree with the expected text, and a backup exists to
    // roll back to.
    void writesEveryFileKind()
    {
        QFETCH(QString, kind);
        QFETCH(QString, operation);
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        const QString relative = openDocumentOfKind(vault, kind);
        QVERIFY(!relative.isEmpty());
        // Kept from before the proposal, both to build the expected text of the additive
        // operations and to compare with the snapshot afterwards.
        const QString before = vault.editor().currentEditorPlainText();

        QString expected;
        if (operation == u"accept"_s) {
            propose(vault, rewrittenText(vault));
            // Computed before accepting. Read afterwards, it would simply return whatever had been
            // written, and the comparison would prove nothing.
            expected = rewrittenText(vault);
            QVERIFY(review.acceptAIReview());
        } else if (operation == u"append"_s) {
            propose(vault, u"新增一段。"_s);
            // An append trims the document's end and puts one blank line before the new paragraph,
            // so "第二段。\n" becomes "第二段。\n\n新增一段。".
            expected = TextUnits::trimmed(before) + u"\n\n新增一段。"_s;
            review.appendAIReviewToDocument();
        } else if (operation == u"merge ticked"_s) {
            propose(vault, u"甲段。\n\n乙段。\n\n丙段。\n\n丁段。\n\n戊段。"_s);
            // The candidate has five paragraphs, numbered 0 to 4. Index 7 is out of range and must
            // be ignored, while index 2 picks 丙段, so exactly one paragraph is merged, as the
            // status line below reports.
            review.aiReview.modify([](AIGenerationReviewStore &r) { r.selectedParagraphIndexes = {7, 2}; });
            expected = TextUnits::trimmed(before) + u"\n\n丙段。"_s;
            review.mergeSelectedAIReviewParagraphs();
            QCOMPARE(review.aiReviewStatus(), u"已接受写入：1 段已合并到正文，提案记录已处理"_s);
        } else {
            propose(vault, rewrittenText(vault));
            expected = rewrittenText(vault);
            review.selectAllChangedAIReviewParagraphs();
            // Just the rewritten paragraph differs from the base, so selecting all changes ticks
            // one index; the unchanged paragraph, and the picture where there is one, are left
            // out.
            QCOMPARE(review.aiReview().selectedParagraphIndexes.size(), 1);
            review.applyAIReviewDiffMerge();
        }
        QVERIFY2(!review.aiReview().isPending(), qPrintable(review.aiReviewStatus()));
        // Both sides are trimmed because the kinds may differ in their trailing newline, which is
        // not what this test is about.
        QCOMPARE(TextUnits::trimmed(diskText(vault, relative)), TextUnits::trimmed(expected));
        QCOMPARE(TextUnits::trimmed(vault.editor().currentEditorPlainText()), TextUnits::trimmed(expected));
        QCOMPARE(review.lastAppliedAIReview().status, AIEditingSessionStatus::applied);
        QVERIFY(review.lastAppliedAIReview().backupPath);
        QVERIFY(review.canRollbackLastAppliedAIReview());
        // The raw file is searched here, since the write has to put the candidate's text in place
        // without losing the template around it.
        if (kind == u"typ"_s)
            QVERIFY(vault.read(relative).contains("// norvelle-template-start"));
        if (kind == u"rtf"_s || kind == u"rtfd"_s) {
            const auto written = vault.editor().readAttributedDocument(vault.path(relative));
            QVERIFY(written);
            // The candidate is plain text and holds no picture bytes, so the one attachment
            // counted here must have been carried over from the original document.
            QCOMPARE(written->attachmentCount(), 1);
            // The snapshot keeps the picture too: what a rollback offers back is the document as it was.
            const QString snapshot = vault.path(*review.lastAppliedAIReview().backupPath);
            const auto kept = vault.editor().readAttributedDocument(snapshot);
            QVERIFY(kept);
            QCOMPARE(kept->attachmentCount(), 1);
            QCOMPARE(RichText::plainTextReplacingAttachments(*kept), before);
        }
    }

    void richTextCandidateWithoutPictureIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("rtf") << u"rtf"_s;
        QTest::newRow("rtfd") << u"rtfd"_s;
    }
    // Accepting a whole-document candidate that leaves out the picture would delete it, so the
    // write is refused. The file's bytes, the editor's attachment and the pending proposal must
    // all survive.
    void richTextCandidateWithoutPictureIsRefused()
    {
        QFETCH(QString, kind);
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        const QString relative = openDocumentOfKind(vault, kind);
        QVERIFY(!relative.isEmpty());
        const QByteArray bytes = diskBytes(vault, relative);
        // Both text paragraphs are present but nothing stands for the picture between them, which
        // is the sole reason for the refusal.
        propose(vault, u"第一段。\n\n第二段改写。"_s);
        QVERIFY(!review.acceptAIReview());
        QCOMPARE(review.aiReviewStatus(), u"候选缺少原文图片，无法整篇替换，请用选区替换"_s);
        QVERIFY(review.aiReview().isPending());
        // Compares bytes rather than text: a rewrite giving the same words but different
        // formatting or package files would also fail.
        QCOMPARE(diskBytes(vault, relative), bytes);
        QCOMPARE(vault.editor().richTextBridge.content().attachmentCount(), 1);
    }

    // Merges one ticked change into a document of 5000 paragraphs. The ticked one sits near the
    // end, so a diff that stopped early or dropped the tail would show up in the paragraph list.
    void diffMergeKeepsEveryBaseParagraph()
    {
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        QStringList base;
        for (int i = 0; i < 5000; ++i)
            base.append(u"段落"_s + QString::number(i) + u"。"_s);
        QVERIFY(vault.openDocument(u"草稿/长文.md"_s, base.join(u"\n\n"_s)));
        QStringList candidate = base;
        // Three differences are proposed, at 4500, at 20 and a new paragraph at 5000. Paragraphs
        // are replaced in place, so index 4500 means the same paragraph in base and candidate.
        // With only that one ticked, the result still has 5000 paragraphs and paragraph 20 keeps
        // its base text.
        candidate[4500] = u"改写4500。"_s;
        candidate[20] = u"未勾选的改写。"_s;
        candidate.append(u"未勾选的新段。"_s);
        propose(vault, candidate.join(u"\n\n"_s));
        review.aiReview.modify([](AIGenerationReviewStore &r) { r.selectedParagraphIndexes = {4500}; });
        review.applyAIReviewDiffMerge();
        QVERIFY2(!review.aiReview().isPending(), qPrintable(review.aiReviewStatus()));
        const QStringList written = aiReviewParagraphs(diskText(vault, u"草稿/长文.md"_s));
        // Every base paragraph stays (a removal is never applied), the tail included.
        QStringList expected = base;
        expected[4500] = u"改写4500。"_s;
        QCOMPARE(written, expected);
    }

    // The status column holds the start of the expected message, as the check uses startsWith;
    // what follows "备份失败：", for instance, is left open.
    void refusedWritesLeaveTheFile_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("status");
        QTest::newRow("snapshot fails") << u"snapshot"_s << u"备份失败："_s;
        QTest::newRow("typed after generation")
            << u"stale"_s << u"替换正文已阻止：目标内容已变化，候选已保留；必须拒绝本轮候选、重新生成，或恢复对应版本后再应用"_s;
        QTest::newRow("other file open") << u"other"_s << u"替换正文已阻止：提案属于 草稿/甲.md，当前文件是 草稿/乙.md"_s;
        QTest::newRow("outline-shaped text into a chapter")
            << u"guard"_s << u"替换正文已拦截：候选像细纲/审查/说明，不像正文。命中：细纲结构"_s;
    }
    // The proposal is prepared first and the obstacle set up after it, so the acceptance itself
    // has to notice the change. The guard row needs no later step, because its candidate is the
    // obstacle.
    void refusedWritesLeaveTheFile()
    {
        QFETCH(QString, situation);
        QFETCH(QString, status);
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        // The outline guard is tried on a chapter under 01_正文卷; the other rows use an ordinary
        // draft.
        const QString relative = situation == u"guard"_s ? u"01_正文卷/第1章.md"_s : u"草稿/甲.md"_s;
        QVERIFY(vault.openDocument(relative, u"原文。\n"_s));
        propose(vault, situation == u"guard"_s ? u"本章功能：铺垫。\n体量目标：三千字。"_s : u"新文。"_s);
        // A plain file occupies the snapshot folder's path, so the folder cannot be created and
        // the backup fails. The document must then stay unwritten, as there would be nothing to
        // return to.
        if (situation == u"snapshot"_s)
            vault.write(u".norvelle/file_snapshots"_s, "a file where the folder belongs");
        // Changes the text in the editor but not on disk, so the proposal's base no longer matches
        // what the user sees.
        if (situation == u"stale"_s)
            vault.editor().editorSourceTextDidChange(u"原文。！\n"_s);
        if (situation == u"other"_s)
            QVERIFY(vault.openDocument(u"草稿/乙.md"_s, u"别的。\n"_s));
        // Taken after the obstacle is in place, so the typed text of the stale row and the other
        // open file have to survive the refusal as well.
        const QString editorBefore = vault.editor().currentEditorPlainText();
        QVERIFY(!review.acceptAIReview());
        QVERIFY2(review.aiReviewStatus().startsWith(status), qPrintable(review.aiReviewStatus()));
        QVERIFY(review.aiReview().isPending());
        QCOMPARE(vault.read(relative), QByteArray("原文。\n"));
        QCOMPARE(vault.editor().currentEditorPlainText(), editorBefore);
    }

    // A write that would leave the file past what the editor opens is
    // refused before the snapshot and the write: the append of a candidate
    // within its bound to a long file, and a selection of that file
    // replaced by it.
    void writePastWhatTheEditorOpensIsRefused_data()
    {
        QTest::addColumn<bool>("selection");
        QTest::newRow("appended") << false;
        QTest::newRow("a selection replaced") << true;
    }
    void writePastWhatTheEditorOpensIsRefused()
    {
        QFETCH(bool, selection);
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        const QString relative = u"草稿/长稿.md"_s;
        // Each of these characters takes 3 bytes in UTF-8. The base is about 3000 bytes short of
        // the limit, plus 6 bytes for the last two characters, which leaves room for at most 2996
        // bytes. Both rows add at least 3000, so they cross the limit by a few bytes.
        const QString base = QString(int(EditorTopic::kMaxDocumentBytes / 3) - 1000, u'旧') + u"选中"_s;
        QVERIFY(vault.openDocument(relative, base));
        if (selection) {
            // Selects the last two characters, "选中", by start and length, so the snapshot taken
            // next has a real selection to describe.
            vault.editor().saveEditorSession(int(base.size()) - 2, 2, 0.0, true);
            const std::optional<EditorSelectionSnapshot> target = currentEditorSelectionSnapshot(vault.model());
            QVERIFY(target);
            AIGenerationReviewInput input;
            input.sourceAction = u"AI 选区改写"_s;
            input.baseText = target->text;
            // Replacing 2 characters with 1002 adds 1000 characters, or 3000 bytes, the same
            // growth as the appended text in the other row.
            input.output = QString(1002, u'新');
            input.selectionTarget = *target;
            review.prepareAIGenerationReview(input);
            // Makes sure the proposal kept its selection; without it, accepting would not exercise
            // a selection replacement.
            QVERIFY(review.aiReview().selectionTarget);
            QVERIFY(!review.acceptAIReview());
        } else {
            propose(vault, QString(1000, u'新'));
            review.appendAIReviewToDocument();
        }
        // The overshoot is only some bytes, so the size rounds to the limit itself and the message
        // shows 16.0 MB against 16 MB.
        QVERIFY2(review.aiReviewStatus().startsWith(u"写入后文件过大（16.0 MB，上限 16 MB），编辑器将无法再打开，未写入"_s),
                 qPrintable(review.aiReviewStatus()));
        QCOMPARE(vault.model().shell().statusText(), u"已阻止写入：文件将过大，编辑器无法再打开"_s);
        QVERIFY(review.aiReview().isPending());
        QCOMPARE(vault.read(relative), base.toUtf8());
        // No snapshot may exist, which shows that the size is checked before the backup step and
        // not merely before the write.
        QVERIFY(vault.model().history().fileSnapshots(vault.path(relative)).isEmpty());
    }

    void snapshotFailureOnARealDisk_data()
    {
        QTest::addColumn<QString>("failure");
        ScratchFileSystem::addFailureRows();
    }
    // Repeats the failed backup with failures of an actual file system. Where none can be mounted
    // the test is skipped, not failed.
    void snapshotFailureOnARealDisk()
    {
        QFETCH(QString, failure);
        ScratchFileSystem disk;
        if (!disk.isMounted())
            QSKIP("no scratch file system can be mounted here; the blocked snapshot folder of "
                  "refusedWritesLeaveTheFile stands in");
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        // The vault root has to move to the scratch disk before the file is opened and proposed
        // on, so that the target path and the snapshot folder both belong to that disk.
        vault.vault().projectRoot = disk.path();
        const QString file = disk.path() + u"/草稿/甲.md"_s;
        QDir().mkpath(disk.path() + u"/草稿"_s);
        QVERIFY(TextFile::writeUtf8Atomically(file, u"原文。\n"_s));
        QVERIFY(vault.editor().openFile(file));
        propose(vault, u"新文。"_s);
        // Applied last, because creating the file, opening it and preparing the proposal all have
        // to succeed first.
        QVERIFY(disk.applyFailure(failure));
        QVERIFY(!review.acceptAIReview());
        QVERIFY2(review.aiReviewStatus().startsWith(u"备份失败："_s), qPrintable(review.aiReviewStatus()));
        QVERIFY(review.aiReview().isPending());
        QCOMPARE(vault.editor().currentEditorPlainText(), u"原文。\n"_s);
        QCOMPARE(readTestFile(file), QByteArray("原文。\n"));
    }

    // Accepting a chapter sends different texts to different places: the proposal and chat status
    // show the open loop, the shell shows the short headline, and the applied session keeps the
    // headline with its next steps.
    void acceptedChapterCandidateGuidance()
    {
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        const QString chapter = u"01_正文卷/第12章_雨夜.md"_s;
        QVERIFY(vault.openDocument(chapter, u"旧正文。\n"_s));
        const QString base = vault.editor().currentEditorPlainText();
        AIGenerationReviewInput input;
        input.sourceAction = u"生成提案到审阅"_s;
        input.baseText = base;
        input.output = u"雨一直下。他推开门。"_s;
        input.baseDocumentHash = Hashing::sha256Hex(base);
        input.targetFilePath = chapter;
        // A passed gate report travels with the input, as for a candidate that has already cleared
        // the chapter check.
        ChapterCandidateGateReport report;
        report.passed = true;
        input.chapterGateReport = report;
        review.prepareAIGenerationReview(input);
        QVERIFY(review.acceptAIReview());
        const QString headline = vault.chapters().chapterDisplayTitle(vault.path(chapter)) +
                                 u" 正文候选已接受：已保存为正式正文"_s;
        const QString message = headline + u"\n下一步：点「确认定稿」写入定稿交接，再抽取 Memory Delta。\n"_s +
                                u"闭环：正文真源 → 定稿交接 → Memory Delta 待审 → Storygraph Delta 待审；继续下一章前先沉淀本章记忆。"_s;
        // The review panel shows the chapter's open post-accept loop; this
        // review has no stored commit, so all three wait.
        const QString loop = vault.chapters().currentChapterContext()->chapterDisplayLabel() +
                             u" 已接受为正文。下一步：确认定稿交接 -> 生成 Memory Delta 候选 -> 生成 Storygraph Delta "
                             u"待审投影 -> 刷新导出 readiness。当前闭环：交接 待投影 · Memory 待投影 · Storygraph 待投影。"_s;
        QCOMPARE(review.aiReviewStatus(), loop);
        QCOMPARE(vault.model().chat().aiChatStatus(), loop);
        QCOMPARE(vault.model().shell().statusText(), headline);
        QCOMPARE(review.lastAppliedAIReview().editingSession->validationSummary, message);
        // The candidate had no final newline; the saved chapter gets one.
        QCOMPARE(vault.read(chapter), QByteArray("雨一直下。他推开门。\n"));
    }

    // The accepted chapter keeps its template heading and every paragraph's
    // indent, the first one's too.
    void acceptedChapterKeepsTheFirstIndent_data()
    {
        QTest::addColumn<QString>("output");
        QTest::newRow("indented prose") << u"　　雨一直下。\n\n　　他推开门。"_s;
        // Should give the same file as the row above: leading blank lines go, but the ideographic
        // spaces after them stay. A plain trim of the whole candidate would strip both, since
        // U+3000 counts as whitespace.
        QTest::newRow("after blank lines") << u"\n\n　　雨一直下。\n\n　　他推开门。\n"_s;
    }
    void acceptedChapterKeepsTheFirstIndent()
    {
        QFETCH(QString, output);
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        const QString chapter = u"01_正文卷/第12章_雨夜.md"_s;
        QVERIFY(vault.openDocument(chapter, u"# 第12章《雨夜》\n\n> 本章字数/体量目标：3000字\n\n正文从这里开始。\n"_s));
        propose(vault, output);
        QVERIFY(review.acceptAIReview());
        // Of the template only the heading remains. The word-target quote and the placeholder
        // sentence give way to the candidate's prose.
        QCOMPARE(vault.read(chapter), u"# 第12章《雨夜》\n\n　　雨一直下。\n\n　　他推开门。\n"_s.toUtf8());
    }

    void withoutBackupsNoRollback()
    {
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        // Set before accepting, because the backup is made during the acceptance. The write still
        // goes through; it just leaves nothing to roll back to.
        vault.model().preferences().preserveAIBackups = false;
        QVERIFY(vault.openDocument(u"草稿/甲.md"_s, u"原文。\n"_s));
        propose(vault, u"新文。"_s);
        QVERIFY(review.acceptAIReview());
        QVERIFY(!review.lastAppliedAIReview().backupPath);
        QVERIFY(!review.canRollbackLastAppliedAIReview());
        // Asking anyway is allowed and ends in a status message, with no new proposal needed.
        review.rollbackLastAppliedAIReview();
        QCOMPARE(review.aiReviewStatus(), u"没有可回滚的 AI 应用备份"_s);
        QCOMPARE(vault.model().shell().statusText(), u"最近没有可恢复的 AI 应用记录"_s);
    }

    // Rolling back writes nothing by itself: it prepares a proposal whose candidate is the
    // snapshot, and the old text returns only when that proposal is accepted.
    void rollbackIsOnlyAProposal()
    {
        VaultFixture vault;
        FakeReviewServices fakes;
        AIReviewTopic &review = vault.model().aiReview();
        fakes.install(review);
        QVERIFY(vault.openDocument(u"草稿/甲.md"_s, u"原文。\n"_s));
        propose(vault, u"新文。"_s);
        QVERIFY(review.acceptAIReview());
        const QByteArray afterAccept = vault.read(u"草稿/甲.md"_s);
        QCOMPARE(afterAccept, QByteArray("新文。\n"));

        review.rollbackLastAppliedAIReview();
        QCOMPARE(vault.read(u"草稿/甲.md"_s), afterAccept);
        QVERIFY(review.aiReview().isPending());
        QCOMPARE(review.aiReview().sourceAction, u"回滚上次 AI 应用：草稿/甲.md"_s);
        QCOMPARE(review.aiReview().editingSession->kind, AIEditingSessionKind::rollbackProposal);
        // The roles are swapped: the current text is now the base, and the snapshot's text is the
        // candidate. It appears without its final newline, which the write adds back, so the file
        // ends up as "原文。\n" again.
        QCOMPARE(review.aiReview().baseText, u"新文。\n"_s);
        QCOMPARE(review.aiReview().variants.first().text, u"原文。"_s);
        QCOMPARE(review.aiReview().variants.last().title, u"拼接预览"_s);
        QCOMPARE(vault.model().shell().statusText(), u"回滚也会先进入提案差异，接受后才写入正文"_s);
        QVERIFY(fakes.calls.contains(u"resolution 待审 回滚提案已恢复到审阅 回滚上次 AI 应用：草稿/甲.md"_s));

        QVERIFY(review.acceptAIReview());
        QCOMPARE(vault.read(u"草稿/甲.md"_s), QByteArray("原文。\n"));
        // Accepting the rollback makes a backup of its own, so the rollback can be undone in the
        // same way.
        QVERIFY(review.canRollbackLastAppliedAIReview());
    }

    // Each row lets one of the two stored paths leave the vault, by climbing out with ".." or by
    // being absolute, so both paths have to be checked separately.
    void storedPathsStayInTheVault_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("backup");
        QTest::newRow("backup escapes") << u"草稿/甲.md"_s << u"../x"_s;
        QTest::newRow("target escapes") << u"../../etc/hostname"_s << u".norvelle/file_snapshots/x.md"_s;
        QTest::newRow("absolute backup") << u"草稿/甲.md"_s << u"/etc/hostname"_s;
    }
    void storedPathsStayInTheVault()
    {
        QFETCH(QString, target);
        QFETCH(QString, backup);
        VaultFixture vault;
        AIReviewTopic &review = vault.model().aiReview();
        QVERIFY(vault.openDocument(u"草稿/甲.md"_s, u"原文。\n"_s));
        // The applied record is filled in by hand, since a normal acceptance would store paths
        // inside the vault. It has a variant, an applied status and a backup path, so the rollback
        // gets as far as the path check.
        AIGenerationReviewStore applied;
        applied.variants = {AIGeneratedVariant{}};
        applied.status = AIEditingSessionStatus::applied;
        applied.targetFilePath = target;
        applied.backupPath = backup;
        review.lastAppliedAIReview = applied;
        review.rollbackLastAppliedAIReview();
        QCOMPARE(review.aiReviewStatus(), u"目标路径不在当前 Vault 内"_s);
        QVERIFY(!review.aiReview().isPending());
        // The open file must not change, so a refused rollback may not first switch the editor to
        // the stored target.
        QCOMPARE(vault.editor().selectedURL(), vault.path(u"草稿/甲.md"_s));
    }

    void rejectRestoreReject()
    {
        VaultFixture vault;
        FakeReviewServices fakes;
        AIReviewTopic &review = vault.model().aiReview();
        fakes.install(review);
        QVERIFY(vault.openDocument(u"草稿/甲.md"_s, u"原文。\n"_s));
        propose(vault, u"一\n\n二\n\n三\n\n四"_s);
        // Changes the paragraph selection before the copy is taken, so the restore has to bring
        // back the user's choice as well as the candidate text.
        review.toggleAIReviewParagraphSelection(1);
        const AIGenerationReviewStore pending = review.aiReview();

        review.rejectAIReview();
        QCOMPARE(review.aiReviewStatus(), u"已拒绝本轮 AI 候选，原文未改动"_s);
        QVERIFY(!review.aiReview().isPending());
        QCOMPARE(review.lastRejectedAIReview().status, AIEditingSessionStatus::rejected);
        QCOMPARE(review.lastRejectedAIReview().editingSession->validationSummary, u"已拒绝本轮 AI 候选，原文未改动。"_s);
        QVERIFY(fakes.calls.contains(u"resolution 跳过 提案已拒绝 生成提案到审阅"_s));
        QVERIFY(fakes.calls.contains(u"commit rejected 生成提案到审阅"_s));
        QVERIFY(fakes.calls.contains(u"optimizer rejected 生成提案到审阅"_s));

        // The second round restores again without a rejection in between. Both must succeed with
        // the same result, so restoring may not use up the remembered candidate.
        for (int round = 0; round < 2; ++round) {
            review.restoreLastRejectedAIReview();
            QCOMPARE(review.aiReviewStatus(), u"已恢复最近一次被拒绝的候选"_s);
            QVERIFY(review.aiReview().isPending());
            QCOMPARE(review.aiReview().variants, pending.variants);
            QCOMPARE(review.aiReview().selectedVariantID, pending.selectedVariantID);
            QCOMPARE(review.aiReview().selectedParagraphIndexes, pending.selectedParagraphIndexes);
            QVERIFY(review.showingAIReviewQuickSheet());
            QCOMPARE(vault.model().shell().statusText(), u"请接受提案，或在 AI 审阅继续处理"_s);
        }
        QVERIFY(fakes.calls.contains(u"commit restored 生成提案到审阅"_s));
        review.rejectAIReview();
        QVERIFY(!review.aiReview().isPending());
        QVERIFY(!review.showingAIReviewQuickSheet());
        QCOMPARE(vault.read(u"草稿/甲.md"_s), QByteArray("原文。\n"));

        // Nothing pending: the same line, nothing remembered or recorded.
        const qsizetype recorded = fakes.calls.size();
        review.rejectAIReview();
        QCOMPARE(fakes.calls.size(), recorded);
        // An empty record counts as nothing to restore, and the call reports that instead of
        // opening a blank proposal.
        review.lastRejectedAIReview = AIGenerationReviewStore{};
        review.restoreLastRejectedAIReview();
        QCOMPARE(review.aiReviewStatus(), u"没有可恢复的候选"_s);
    }

    void memoryDelta()
    {
        VaultFixture vault;
        FakeReviewServices fakes;
        AIReviewTopic &review = vault.model().aiReview();
        fakes.install(review);
        // The fake confirmation returns this fixed summary, so the status line and the commit
        // entry can be traced back to its headline.
        fakes.memorySummary = MemoryDeltaConfirmationSummary{u"Memory Delta 已确认：写入交接记录 / 全局记忆 / engram，并更新 Story Bible 投影"_s,
                                                            u"Memory Delta 已确认\n正文来源：01_正文卷/第1章.md"_s,
                                                            u"01_正文卷/第1章.md"_s, u"01_正文卷/第1章_交接.md"_s};
        const QString handoffText = u"交接：林默离开旧城。\n"_s;
        vault.writeText(u"01_正文卷/第1章_交接.md"_s, handoffText);
        vault.writeText(u"01_正文卷/第1章.md"_s, u"正文。\n"_s);
        const QString delta = u"## Memory Delta\n- 林默离开旧城"_s;
        // Hides the file-level helper of the same name. The base here is the handoff record's
        // text, not the editor's, and the source chapter is passed separately from the target.
        auto propose = [&](const QString &target) {
            AIGenerationReviewInput input;
            input.sourceAction = u"记忆增量"_s;
            input.baseText = handoffText;
            input.output = delta;
            input.baseDocumentHash = Hashing::sha256Hex(handoffText);
            input.targetFilePath = target;
            input.sourceFilePath = u"01_正文卷/第1章.md"_s;
            review.prepareAIGenerationReview(input);
        };

        propose(u"01_正文卷/第1章_交接.md"_s);
        QCOMPARE(review.aiReview().editingSession->kind, AIEditingSessionKind::memoryDelta);
        // One changed character is enough to make the file's hash differ from the one stored in
        // the proposal, so the delta counts as outdated.
        vault.writeText(u"01_正文卷/第1章_交接.md"_s, u"交接：林默离开旧城！\n"_s);
        QVERIFY(!review.acceptAIReview());
        QCOMPARE(review.aiReviewStatus(), u"记忆增量已阻止：交接记录在生成后发生变化，请重新抽取"_s);
        QCOMPARE(vault.model().shell().statusText(), u"已阻止把过期 Memory Delta 写入交接记录"_s);
        // Searching the joined log covers both the confirmation and the commit entry, as both
        // contain "memory ".
        QVERIFY(!fakes.calls.join(u'\n').contains(u"memory "_s));

        // Putting the original text back makes the same pending candidate acceptable again, so the
        // refusal must not have consumed it.
        vault.writeText(u"01_正文卷/第1章_交接.md"_s, handoffText);
        QVERIFY(review.acceptAIReview());
        QVERIFY(fakes.calls.contains(u"memory "_s + delta + u' ' + vault.path(u"01_正文卷/第1章.md"_s) + u' ' +
                                     vault.path(u"01_正文卷/第1章_交接.md"_s)));
        // The commit is told the confirmation's summary line, never the answer's Markdown.
        QVERIFY(fakes.calls.contains(u"commit memory 01_正文卷/第1章.md 01_正文卷/第1章_交接.md "_s +
                                     fakes.memorySummary->headline));
        QVERIFY(!fakes.calls.join(u'\n').contains(u"commit memory 01_正文卷/第1章.md 01_正文卷/第1章_交接.md ##"_s));
        QCOMPARE(review.lastAppliedAIReview().status, AIEditingSessionStatus::applied);
        QVERIFY(!review.lastAppliedAIReview().backupPath);
        QCOMPARE(vault.model().shell().statusText(), fakes.memorySummary->headline);
        // The fake confirmation does not write, so an unchanged record shows that accepting leaves
        // the file to the service and does not write it a second time.
        QCOMPARE(vault.read(u"01_正文卷/第1章_交接.md"_s), handoffText.toUtf8());

        // Cleared so that entries from the successful run above cannot satisfy or spoil the search
        // below.
        fakes.calls.clear();
        propose(u"../x"_s);
        QVERIFY(!review.acceptAIReview());
        QCOMPARE(review.aiReviewStatus(), u"记忆增量已阻止：目标路径不在当前 Vault 内"_s);
        QVERIFY(!fakes.calls.join(u'\n').contains(u"memory "_s));

        // The program's pipeline appends the delta to the handoff record.
        review.services = AIReviewServices::standard(vault.model());
        propose(u"01_正文卷/第1章_交接.md"_s);
        QVERIFY(review.acceptAIReview());
        QVERIFY(vault.model().shell().statusText().startsWith(u"Memory Delta 已确认："_s));
        const QString written = QString::fromUtf8(vault.read(u"01_正文卷/第1章_交接.md"_s));
        // Checks the start and the end of the record but not the part of the heading between "## "
        // and " · AI 记忆增量", so that part may vary.
        QVERIFY(written.startsWith(TextUnits::trimmed(handoffText) + u"\n\n---\n\n## "_s));
        QVERIFY(written.endsWith(u" · AI 记忆增量\n\n"_s + TextUnits::trimmed(delta) + u'\n'));
        QVERIFY(!review.aiReview().isPending());
    }

    // An accepted outline drafted from an idea opens the real plan too.
    void theAcceptedOutlineOpensThePlan()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        vault.writeText(u"00_大纲与设定/主纲要.md"_s, u"# 书稿\n\n## 人物\n\n林舟，主角。\n"_s);
        AIGenerationReviewStore applied;
        applied.status = AIEditingSessionStatus::applied;
        applied.sourceAction = u"从 IDEA 建书"_s;
        applied.targetKind = AIEditingTargetKind::currentFile;
        applied.targetFilePath = u"00_大纲与设定/主纲要.md"_s;
        // Calls the follow-up step directly with a hand-made applied record, so this covers what
        // happens after an outline is accepted, not the acceptance itself. The plan opens as a
        // preview, and its status says the project files are written after confirmation.
        QVERIFY(app.aiReview().continueAfterMainOutlineAccepted(applied));
        QVERIFY(app.vault().showingOutlineEnrichmentPreview());
        QCOMPARE(app.vault().outlineEnrichmentPreview().sourceRelativePath, u"00_大纲与设定/主纲要.md"_s);
        QCOMPARE(app.aiReview().aiReviewStatus(), u"主纲已接受；项目工程化预览已打开，确认后再写入多文件工程"_s);
        QCOMPARE(app.shell().statusText(), u"主纲已接受，项目工程预览已就绪"_s);
    }
};

// Runs under QCoreApplication without a GUI application, so code reached from these tests must not
// depend on one. The moc include after it is needed because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_GUILESS_MAIN(TestReviewApplication)
#include "tst_review_application.moc"
