/*
 * Drives the manuscript export and the readiness check through the application model and compares
 * the files, status lines, task records and chat messages they leave. A test writes chapters into
 * a VaultFixture, scripts the save panel's answer, starts the export and polls the task center
 * until the worker's task has ended. The answer and any exportJobHook must be in place before the
 * export starts, because both are used while it is being set up. Job hooks and a JobLatch hold or
 * disturb the worker at a chosen step, which gives races a fixed order. The PDF tests also run
 * pdftotext and pdftoppm.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowRecords.h"
#include "app/AppModel.h"
#include "app/Json.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "manuscript/ManuscriptExport.h"
#include "manuscript/ManuscriptTopic.h"
#include "support/FileTimes.h"
#include "support/JobLatch.h"
#include "support/ManuscriptExportWait.h"
#include "support/ScratchFileSystem.h"
#include "support/ScriptedUserPrompt.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"
#include "typst/TypstBookSettings.h"
#include "typst/TypstTemplate.h"
#include "typst/TypstTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// Both types are columns of data-driven tests, and QTest::addColumn and QFETCH carry values
// through Qt's meta-type system. The macro specialises a Qt template, so it has to stand at global
// scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(ManuscriptExportFormat)
Q_DECLARE_METATYPE(std::optional<ManuscriptExportFormat>)

namespace {

// The numbers and words the tests expect come from these two chapters: "已导出 2 个文档", an
// includedCount of 2, and 风起云涌 as the mark that chapter 1 reached an output. Changing a title, a
// file name or that phrase breaks comparisons all over the class.
void writeBook(VaultFixture &vault)
{
    vault.writeText(u"01_正文卷/第1章_雨夜.md"_s, u"# 雨夜\n风起云涌，山雨欲来。"_s);
    vault.writeText(u"01_正文卷/第2章_山路.md"_s, u"# 山路\n他踏上山路，回头望了一眼。"_s);
}

// Hands back a copy of the record, so a caller sees the state of one moment and has to ask again
// to see progress. An unknown id gives nullopt; the tests that dereference the result at once rely
// on an id just taken from lastTaskID().
std::optional<NORVELLETaskRecord> task(AppModel &model, const QString &id)
{
    for (const NORVELLETaskRecord &record : model.taskCenter().taskCenter().tasks) {
        if (record.id == id)
            return record;
    }
    return std::nullopt;
}

// The front of the list is taken as the newest task, so the id must be read before another task
// starts. With no task it is an empty string, which task() and finished() then simply fail to
// find.
QString lastTaskID(AppModel &model)
{
    const auto &tasks = model.taskCenter().taskCenter().tasks;
    return tasks.isEmpty() ? QString() : tasks.first().id;
}

// Names starting with a dot are what an export would leave behind if it did not tidy its temporary
// files, so tests compare this list with an empty one. The filter is needed because QDir::Hidden
// adds hidden files to the normal ones instead of selecting them. A folder that does not exist
// also gives an empty list.
QStringList hiddenFilesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression(u"^\\."_s));
}

// A file that cannot be opened reads as empty, the same as an empty file. Tests that compare bytes
// before and after therefore need a file known to have content, or a separate check that it
// exists.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The PDF's text as pdftotext reads it, all white space removed.
QString pdfText(const QString &pdf)
{
    QProcess process;
    process.start(u"pdftotext"_s, {u"-enc"_s, u"UTF-8"_s, pdf, u"-"_s});
    // The wait is bounded at two minutes, and its result is not looked at: if the program is
    // absent or too slow, the text comes out empty or short and the caller's comparison fails with
    // it.
    process.waitForFinished(120'000);
    QString text = QString::fromUtf8(process.readAllStandardOutput());
    // Line breaks and gaps in extracted text depend on the page layout. Without white space a
    // phrase is found even where the page wraps it; "#set text(size: 30pt)" has to be looked up as
    // "#settext(size:30pt)".
    text.remove(QRegularExpression(u"\\s+"_s));
    return text;
}

// One page of the PDF: its text (white space removed), and the colour of a
// pixel near its top left corner and of its centre, rendered small.
struct PdfPage {
    QString text;
    // Three raw bytes, red, green and blue. Empty when the page could not be rendered, or when the
    // point lies past the end of the image data.
    QByteArray corner;
    QByteArray centre;
};
PdfPage pdfPage(const QString &pdf, int page)
{
    PdfPage result;
    const QString number = QString::number(page);
    QProcess text;
    // Giving the same number as first and last page limits the output to that one page. Pages are
    // counted from 1 by their place in the file, whatever number is printed on them.
    text.start(u"pdftotext"_s, {u"-enc"_s, u"UTF-8"_s, u"-f"_s, number, u"-l"_s, number, pdf, u"-"_s});
    text.waitForFinished(120'000);
    result.text = QString::fromUtf8(text.readAllStandardOutput());
    result.text.remove(QRegularExpression(u"\\s+"_s));
    // A binary PPM: "P6\n<width> <height>\n255\n", then three bytes a pixel.
    QProcess render;
    // At 12 dots per inch an A5 page is only about 70 pixels wide, which is enough to tell a
    // filled page from a white margin. No output name is given, so the image goes to standard
    // output.
    render.start(u"pdftoppm"_s, {u"-f"_s, number, u"-l"_s, number, u"-r"_s, u"12"_s, pdf});
    render.waitForFinished(120'000);
    const QByteArray ppm = render.readAllStandardOutput();
    // The header fits easily into the first 64 bytes. Pixel bytes in that slice may equal a
    // newline and add further parts, but those come after the first three, the only ones used.
    const QList<QByteArray> head = ppm.left(64).split('\n');
    // Without a readable header the text is still returned and both colours stay empty.
    if (head.size() < 3 || head[0] != "P6")
        return result;
    const QList<QByteArray> size = head[1].split(' ');
    const int width = size.value(0).toInt();
    const int height = size.value(1).toInt();
    // The three header parts plus the three newlines that split() removed. For "P6", "70 100" and
    // "255" that is 2 + 6 + 3 + 3 = 14, the offset of the first pixel byte.
    const qsizetype start = head[0].size() + head[1].size() + head[2].size() + 3;
    // Rows follow one another without padding, three bytes a pixel. With a width of 70 and a start
    // of 14, pixel (1, 1) begins at 14 + (1 * 70 + 1) * 3 = 227. The row is widened to qsizetype
    // before it is multiplied.
    const auto pixel = [&](int x, int y) { return ppm.mid(start + (qsizetype(y) * width + x) * 3, 3); };
    // One pixel in from the edge, so that a blended outermost row or column does not decide the
    // result.
    result.corner = pixel(1, 1);
    result.centre = pixel(width / 2, height / 2);
    return result;
}

// Any status other than running and queued counts as ended, failure included, so tests check the
// status separately afterwards. A task that is not found counts as not ended, which lets a polling
// loop start before the task exists.
bool finished(AppModel &model, const QString &taskID)
{
    const auto record = task(model, taskID);
    return record && record->status != NORVELLETaskStatus::running && record->status != NORVELLETaskStatus::queued;
}

// The checkpoint of that label; an empty one without it.
NORVELLETaskCheckpoint checkpoint(const NORVELLETaskRecord &record, const QString &label)
{
    // If a label was recorded twice, the first checkpoint in the list is the one returned.
    for (const NORVELLETaskCheckpoint &kept : record.checkpoints) {
        if (kept.label == label)
            return kept;
    }
    return {};
}

} // namespace

// The book leaves the window: from the command to the output with its receipt.
class TestManuscriptExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The book's first page is its own: the title page or a cover image over
    // the whole page, without a number; the numbers start on the page after.
    // Only a template the writer wrote keeps its own page rules.
    void theFirstPageIsUnnumbered_data()
    {
        // With a cover the first page must be the image alone; without one it must carry the
        // project name. The third row is about which template reaches the job, not about the
        // pages.
        QTest::addColumn<bool>("cover");
        QTest::addColumn<QString>("writersTemplate"); // empty: the one the settings generate
        QTest::newRow("title page") << false << QString();
        QTest::newRow("cover image") << true << QString();
        QTest::newRow("the writer's template")
            << false << u"#set page(paper: \"a5\", numbering: \"1\")\n#set text(font: \"Noto Serif SC\")"_s;
    }
    void theFirstPageIsUnnumbered()
    {
        QFETCH(bool, cover);
        QFETCH(QString, writersTemplate);
        VaultFixture vault;
        writeBook(vault);
        AppModel &model = vault.model();
        // The title page is expected to show exactly this name, so it has to be set and saved
        // before the export runs.
        vault.vault().projectMetadata.modify([](NORVELLEProjectMetadata &metadata) { metadata.projectName = u"长夜"_s; });
        if (cover) {
            vault.write(u"art/cover.png"_s,
                        QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGO4oKAARAwQCgAg"
                                               "jgRBUcmqiQAAAABJRU5ErkJggg=="));
            vault.vault().projectMetadata.modify(
                [](NORVELLEProjectMetadata &metadata) { metadata.coverImageRelativePath = u"art/cover.png"_s; });
        }
        QVERIFY(vault.vault().saveProjectMetadata(false));
        TypstTopic &typst = model.typst();
        // A precondition: the template that the settings generate is tested for the preset a new
        // vault starts with.
        QCOMPARE(typst.typstBookPreset(), TypstBookPreset::readingCopy);
        if (!writersTemplate.isEmpty())
            typst.typstTemplateCode = writersTemplate;
        // Starts as a value that neither branch expects. If the hook never ran, the comparison
        // below fails, instead of passing by chance on an empty optional.
        std::optional<QString> compiledWith = u"(no export)"_s;
        model.manuscript().exportJobHook = [&compiledWith](ManuscriptExportJob &job) {
            compiledWith = job.templateCode;
        };
        const QString output = vault.path(u"导出/书.pdf"_s);
        vault.prompt().answerSave(output);
        QVERIFY(exportManuscriptSettled(model.manuscript(), ManuscriptExportFormat::pdf));
        const QString taskID = lastTaskID(model);
        QTRY_VERIFY_WITH_TIMEOUT(finished(model, taskID), 120000);
        QCOMPARE(task(model, taskID)->status, NORVELLETaskStatus::succeeded);
        // An empty optional in the job means the generated template is in use; the writer's own
        // code is expected to arrive word for word.
        QCOMPARE(compiledWith, writersTemplate.isEmpty() ? std::nullopt : std::optional<QString>(writersTemplate));
        // The writer's template sets its own page numbering, so the checks on an unnumbered first
        // page do not apply to it.
        if (!writersTemplate.isEmpty())
            return;

        const PdfPage first = pdfPage(output, 1);
        const PdfPage contents = pdfPage(output, 2);
        if (cover) {
            // The image fills the page, corners included; no text on it.
            QCOMPARE(first.text, QString());
            // Equal colours near the corner and at the centre show that the image reaches the
            // edges; a page margin would leave the corner white. The next check, strong red and
            // little green, rules out that both points are merely blank paper.
            QCOMPARE(first.corner, first.centre);
            QVERIFY2(uchar(first.corner[0]) > 180 && uchar(first.corner[1]) < 80, first.corner.toHex().constData());
        } else {
            QCOMPARE(first.text, u"长夜"_s);
        }
        // The contents are the second page of the file but print the number 1, as the last text on
        // the page. If the first page were counted, the text would end in 2.
        QVERIFY2(contents.text.startsWith(u"目录"_s) && contents.text.endsWith(u"1"_s), qPrintable(contents.text));
    }

    void eachFormatLandsWithItsReceipt_data()
    {
        QTest::addColumn<ManuscriptExportFormat>("format");
        QTest::addColumn<QString>("name");
        // The name's extension belongs to the row's format. The test also uses the name to build
        // the expected status lines and the receipt's path.
        QTest::newRow("markdown") << ManuscriptExportFormat::markdown << u"书.md"_s;
        QTest::newRow("plain text") << ManuscriptExportFormat::plainText << u"书.txt"_s;
        QTest::newRow("docx") << ManuscriptExportFormat::docx << u"书.docx"_s;
        QTest::newRow("html") << ManuscriptExportFormat::html << u"书.html"_s;
        QTest::newRow("json") << ManuscriptExportFormat::json << u"书.json"_s;
        QTest::newRow("pdf") << ManuscriptExportFormat::pdf << u"书.pdf"_s;
    }
    void eachFormatLandsWithItsReceipt()
    {
        QFETCH(ManuscriptExportFormat, format);
        QFETCH(QString, name);
        VaultFixture vault;
        writeBook(vault);
        AppModel &model = vault.model();
        ManuscriptTopic &manuscript = model.manuscript();
        const QString output = vault.path(u"导出/"_s + name);
        // Queued before the export starts, since the panel takes its answer from the script and no
        // user is there to give one.
        vault.prompt().answerSave(output);

        QVERIFY(exportManuscriptSettled(manuscript, format));
        QCOMPARE(manuscript.manuscriptBuildOptions().format, format);
        QCOMPARE(vault.prompt().savePanels().size(), 1);
        const UserPrompt::SavePanel panel = vault.prompt().savePanels().first();
        QCOMPARE(panel.title, u"导出手稿"_s);
        // Only the last part of the start folder is compared, as the vault's own location differs
        // from run to run.
        QCOMPARE(QDir(panel.startFolder).dirName(), u"导出"_s);
        QVERIFY2(panel.proposedName.contains(u"_手稿_"_s), qPrintable(panel.proposedName));
        // The lines for a running export are read here, before the polling below spins the event
        // loop and lets later stages and the final message replace them.
        QVERIFY(manuscript.manuscriptBuildStatus().startsWith(u"正在后台导出 "_s + rawValue(format)));
        QCOMPARE(model.shell().statusText(), u"手稿导出已进入后台任务"_s);
        // Kept in a variable so that the later checks stay with this task whatever the task center
        // lists first by then.
        const QString taskID = lastTaskID(model);
        QCOMPARE(task(model, taskID)->title, u"导出手稿："_s + rawValue(format));
        QCOMPARE(task(model, taskID)->relatedPath, u"导出/"_s + name);

        QTRY_VERIFY_WITH_TIMEOUT(finished(model, taskID), 60000);
        // A copy taken after the task has ended, so logs and checkpoints below all come from the
        // same final state.
        const NORVELLETaskRecord record = *task(model, taskID);
        QCOMPARE(record.status, NORVELLETaskStatus::succeeded);
        const QString status = manuscript.manuscriptBuildStatus();
        // The word count in the middle is left open; the fixed parts around it are the document
        // count, the passed consistency check and the file name.
        QVERIFY2(status.startsWith(u"已导出 2 个文档 · "_s) && status.contains(u" 词/字 · 一致性校验通过 · "_s) &&
                     status.endsWith(u" · "_s + name),
                 qPrintable(status));
        QCOMPARE(model.shell().statusText(), u"手稿导出完成：导出/"_s + name);
        QCOMPARE(vault.prompt().revealed(), QStringList{vault.path(u"导出"_s)});
        QVERIFY(model.taskCenter().taskCenterStatus().startsWith(u"任务完成：已导出 2 个文档 · "_s));
        QVERIFY(QFileInfo(output).size() > 0);
        QVERIFY(QFileInfo::exists(output + u".norvelle-export.json"_s));
        // The finished export must leave the output and its receipt, with no temporary dot file
        // beside them.
        QCOMPARE(hiddenFilesIn(vault.path(u"导出"_s)), QStringList());

        QStringList stages;
        QString receiptLine;
        for (const NORVELLETaskLogEntry &log : record.logs) {
            stages.append(log.stage);
            if (log.message.startsWith(u"导出收据："_s))
                receiptLine = log.message;
        }
        // Only the presence of the stages is checked here, not their order;
        // theStageRunningIsShown() checks the order of those shown in the status line.
        for (const QString &stage : {u"构建"_s, u"编排清单"_s, u"一致性校验"_s, u"导出产物"_s, u"导出收据"_s})
            QVERIFY2(stages.contains(stage), qPrintable(stages.join(u',')));
        // Comparing two booleans tests both directions: a PDF receipt must mention the template
        // snapshot, and the receipt line of the other formats must not end with it.
        QCOMPARE(receiptLine.endsWith(u"、PDF 模板快照"_s), format == ManuscriptExportFormat::pdf);
        QVERIFY(std::any_of(record.checkpoints.cbegin(), record.checkpoints.cend(),
                            [](const NORVELLETaskCheckpoint &c) { return c.label == u"导出收据已生成"_s; }));
        // The export is the newest receipt of the workflow runs.
        const auto receipt = manuscript.latestManuscriptExportReceiptArtifact();
        QVERIFY(receipt);
        QCOMPARE(receipt->relativePath, u"导出/"_s + name + u".norvelle-export.json"_s);
        // The preview is the export's own manifest.
        QCOMPARE(manuscript.manuscriptBuildPreview().items.size(),
                 manuscript.manuscriptBuildPreview().assemblyManifest.sections.size());
    }

    // The export hashed what it delivered: its freshness is known at once,
    // and a same-size edit afterwards is found by the hash.
    void theExportedFileIsKnownWithoutASecondHash()
    {
        VaultFixture vault;
        writeBook(vault);
        AppModel &model = vault.model();
        ManuscriptTopic &manuscript = model.manuscript();
        const QString output = vault.path(u"导出/书.md"_s);
        vault.prompt().answerSave(output);
        QVERIFY(exportManuscriptSettled(manuscript, ManuscriptExportFormat::markdown));
        QTRY_VERIFY_WITH_TIMEOUT(finished(model, lastTaskID(model)), 30000);
        const auto receipt = manuscript.latestManuscriptExportReceiptArtifact();
        QVERIFY(receipt);
        const ManuscriptAssemblyManifest manifest = manuscript.manuscriptBuildPreview().assemblyManifest;
        // The revision is read before the freshness query and compared after it. An unchanged
        // value shows that the query was answered from what the export already knew, without a
        // check being completed meanwhile.
        const int revision = manuscript.deliveryCheckRevision();
        QCOMPARE(manuscript.manuscriptDeliveryFreshness(*receipt, manifest).status, u"一致"_s);
        QCOMPARE(manuscript.deliveryCheckRevision(), revision);

        // Waits until the support helper reports the files as settled before changing one of them,
        // so that the edit is not made too close to the export's own write.
        QTRY_VERIFY_WITH_TIMEOUT(allFilesSettled(vault.path(u"导出"_s)), 5000);
        QByteArray bytes = bytesOf(output);
        const qsizetype at = bytes.indexOf("风起云涌");
        QVERIFY(at >= 0);
        // Both phrases are four characters of three UTF-8 bytes, so 12 bytes replace 12 bytes and
        // the file keeps its size. Only its content, and the time of the write, can give the
        // change away.
        bytes.replace(at, QByteArray("风起云涌").size(), "云涌风起");
        QFile file(output);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        // The first query after the edit cannot answer yet and reports a check in progress. The
        // polling that follows repeats the query until the result of the hash arrives through the
        // event loop.
        QCOMPARE(manuscript.manuscriptDeliveryFreshness(*receipt, manifest).status, u"核对中"_s);
        QTRY_VERIFY_WITH_TIMEOUT(manuscript.manuscriptDeliveryFreshness(*receipt, manifest).status == u"需重导"_s,
                                 10000);
        QCOMPARE(manuscript.manuscriptDeliveryFreshness(*receipt, manifest).detail,
                 u"上次导出产物已不在原位置或已被改动"_s);
    }

    // An empty book pauses before any panel; the format given is kept.
    void anEmptyBookPauses()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        // Collapsed on purpose, so that the later check can see the pause open the panel again; an
        // already open panel would prove nothing.
        model.shell().isRightPanelCollapsed = true;
        QVERIFY(exportManuscriptSettled(model.manuscript(), ManuscriptExportFormat::html));
        QCOMPARE(model.manuscript().manuscriptBuildOptions().format, ManuscriptExportFormat::html);
        QVERIFY(vault.prompt().savePanels().isEmpty());
        QVERIFY2(model.manuscript().manuscriptBuildStatus().startsWith(u"导出已暂停：先生成成书清单 · "_s),
                 qPrintable(model.manuscript().manuscriptBuildStatus()));
        QCOMPARE(model.shell().statusText(), u"先生成成书清单"_s);
        QCOMPARE(model.shell().rightPanelMode(), RightPanelMode::overview);
        QVERIFY(!model.shell().isRightPanelCollapsed());
        QVERIFY(model.taskCenter().taskCenter().tasks.isEmpty());
    }

    void aCancelledPanelCreatesNothing()
    {
        VaultFixture vault;
        writeBook(vault);
        AppModel &model = vault.model();
        // An empty optional is the scripted form of closing the panel without choosing a file.
        vault.prompt().answerSave(std::nullopt);
        QVERIFY(exportManuscriptSettled(model.manuscript()));
        QCOMPARE(model.manuscript().manuscriptBuildStatus(), u"已取消导出"_s);
        QVERIFY(model.taskCenter().taskCenter().tasks.isEmpty());
        // The counter still at 0 shows that the cancelled export did not get as far as starting a
        // generation of its own, in addition to leaving no task.
        QCOMPARE(model.manuscript().manuscriptBuildExportGeneration, 0);
    }

    // The book's own files are never a target; an earlier export is.
    void theBookSourcesAreRefused_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a chapter") << u"01_正文卷/第1章_雨夜.md"_s << true;
        QTest::newRow("a store") << u".norvelle/x.json"_s << true;
        QTest::newRow("an earlier export") << u"导出/旧.md"_s << false;
    }
    void theBookSourcesAreRefused()
    {
        QFETCH(QString, target);
        QFETCH(bool, refused);
        VaultFixture vault;
        writeBook(vault);
        vault.writeText(u"导出/旧.md"_s, u"# 旧稿"_s);
        // The output and a receipt beside it together make up the earlier export. The row for it
        // expects 旧.md to be overwritten, while the chapter and the store file have no such
        // receipt.
        vault.writeText(u"导出/旧.md.norvelle-export.json"_s, u"{}"_s);
        vault.writeText(u".norvelle/x.json"_s, u"{}"_s);
        AppModel &model = vault.model();
        // Read before the export so that a refusal can be shown to leave every byte in place, not
        // merely to print the right line.
        const QByteArray before = bytesOf(vault.path(target));
        vault.prompt().answerSave(vault.path(target));
        QVERIFY(exportManuscriptSettled(model.manuscript(), ManuscriptExportFormat::markdown));
        if (refused) {
            const QString line = u"已取消导出：不能覆盖书稿源文件或 .norvelle 中的文件（"_s + target + u"）"_s;
            QCOMPARE(model.manuscript().manuscriptBuildStatus(), line);
            QCOMPARE(model.shell().statusText(), line);
            QVERIFY(model.taskCenter().taskCenter().tasks.isEmpty());
            QCOMPARE(bytesOf(vault.path(target)), before);
        } else {
            const QString taskID = lastTaskID(model);
            QTRY_VERIFY_WITH_TIMEOUT(finished(model, taskID), 30000);
            QCOMPARE(task(model, taskID)->status, NORVELLETaskStatus::succeeded);
            // The old file held only 旧稿, so finding this phrase shows that the book really
            // replaced it.
            QVERIFY(bytesOf(vault.path(target)).contains("风起云涌"));
        }
    }

    // The target is judged where it leads, every link on its way followed:
    // a book source reached through a link or ".." is refused with the
    // place named, and nothing is written; a new file anywhere is written.
    void theTargetIsJudgedWhereItLeads_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("refusal"); // empty: written
        const QString source = u"已取消导出：不能覆盖书稿源文件或 .norvelle 中的文件（"_s;
        // The message names the chosen path and, after an arrow, the place it leads to when a link
        // made the two differ.
        QTest::newRow("a folder link to a volume")
            << u"导出/链接/第1章_雨夜.md"_s << source + u"导出/链接/第1章_雨夜.md → 01_正文卷/第1章_雨夜.md）"_s;
        // A link into a volume is not refused as such: 新书.md does not exist there, so no source
        // would be overwritten.
        QTest::newRow("a new file through a folder link") << u"导出/链接/新书.md"_s << QString();
        QTest::newRow("a file link to a chapter")
            << u"导出/章.md"_s << source + u"导出/章.md → 01_正文卷/第1章_雨夜.md）"_s;
        QTest::newRow("a link to a skipped folder")
            << u"导出/依赖/说明.md"_s << source + u"导出/依赖/说明.md → node_modules/说明.md）"_s;
        // The fixture makes this file 3 MiB. It and the picture below have no link on their way,
        // so their messages show a single path without an arrow.
        QTest::newRow("a text over 2 MiB") << u"资料/长文.md"_s << source + u"资料/长文.md）"_s;
        QTest::newRow("a picture") << u"资料/封面.png"_s << source + u"资料/封面.png）"_s;
        // The ".." is resolved before the message is built: 导出/../01_正文卷/第2章_山路.md appears as
        // 01_正文卷/第2章_山路.md, with no arrow because no link was followed.
        QTest::newRow("dot dot in the chosen path")
            << u"导出/../01_正文卷/第2章_山路.md"_s << source + u"01_正文卷/第2章_山路.md）"_s;
        QTest::newRow("a folder link into the stores")
            << u"导出/记录/x.json"_s << source + u"导出/记录/x.json → .norvelle/x.json）"_s;
        // Leaving the vault has its own message, without the prefix about source files that the
        // other refusals share.
        QTest::newRow("a folder link out of the vault")
            << u"导出/外面/书.md"_s << u"导出/外面/书.md 不在当前 Vault 内"_s;
        QTest::newRow("a plain new file") << u"导出/书.md"_s << QString();
        QTest::newRow("dot dot to a new file") << u"导出/../导出/书.md"_s << QString();
    }
    void theTargetIsJudgedWhereItLeads()
    {
        QFETCH(QString, target);
        QFETCH(QString, refusal);
        VaultFixture vault;
        writeBook(vault);
        QTemporaryDir outside;
        vault.writeText(u"node_modules/说明.md"_s, u"# 说明"_s);
        vault.write(u"资料/长文.md"_s, QByteArray(3 * 1024 * 1024, 'a'));
        vault.write(u"资料/封面.png"_s, QByteArray("\x89PNG\r\n\x1a\n", 8));
        vault.writeText(u".norvelle/x.json"_s, u"{}"_s);
        // The folder has to exist first, because creating a link does not create the folder that
        // holds it.
        QVERIFY(QDir().mkpath(vault.path(u"导出"_s)));
        // A relative link target is resolved from the folder that holds the link. From 导出,
        // "../01_正文卷" leads to the volume in the vault's root; without the ".." it would point at
        // 导出/01_正文卷, which does not exist.
        QVERIFY(QFile::link(u"../01_正文卷"_s, vault.path(u"导出/链接"_s)));
        QVERIFY(QFile::link(u"../01_正文卷/第1章_雨夜.md"_s, vault.path(u"导出/章.md"_s)));
        QVERIFY(QFile::link(u"../node_modules"_s, vault.path(u"导出/依赖"_s)));
        QVERIFY(QFile::link(u"../.norvelle"_s, vault.path(u"导出/记录"_s)));
        QVERIFY(QFile::link(outside.path(), vault.path(u"导出/外面"_s)));
        // The possible victims of a wrong decision, compared at the end for every row. A row that
        // writes to a new file must leave them alone just as a refused one does.
        const QStringList kept{u"01_正文卷/第1章_雨夜.md"_s, u"01_正文卷/第2章_山路.md"_s,
                               u"node_modules/说明.md"_s,    u"资料/长文.md"_s,
                               u"资料/封面.png"_s,           u".norvelle/x.json"_s};
        QList<QByteArray> before;
        for (const QString &path : kept)
            before.append(bytesOf(vault.path(path)));
        AppModel &model = vault.model();
        vault.prompt().answerSave(vault.path(target));
        QVERIFY(exportManuscriptSettled(model.manuscript(), ManuscriptExportFormat::markdown));
        if (!refusal.isEmpty()) {
            QCOMPARE(model.manuscript().manuscriptBuildStatus(), refusal);
            QCOMPARE(model.shell().statusText(), refusal);
            QVERIFY(model.taskCenter().taskCenter().tasks.isEmpty());
            // The path is followed through the links here too, so a receipt written next to the
            // real source would also be found.
            QVERIFY(!QFileInfo::exists(vault.path(target) + u".norvelle-export.json"_s));
            // The folder outside the vault must stay completely empty, hidden files included, so a
            // temporary file left there fails the test as well.
            QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());
        } else {
            const QString taskID = lastTaskID(model);
            QTRY_VERIFY_WITH_TIMEOUT(finished(model, taskID), 30000);
            QCOMPARE(task(model, taskID)->status, NORVELLETaskStatus::succeeded);
            QVERIFY(bytesOf(vault.path(target)).contains("风起云涌"));
            QVERIFY(QFileInfo::exists(vault.path(target) + u".norvelle-export.json"_s));
        }
        for (qsizetype i = 0; i < kept.size(); ++i)
            QCOMPARE(bytesOf(vault.path(kept[i])), before[i]);
        // Replacing a file by renaming another over it would turn this link into a normal file
        // while the chapter behind it stayed unchanged. The byte comparison above would not notice
        // that.
        QVERIFY(QFileInfo(vault.path(u"导出/章.md"_s)).isSymLink());
    }

    // A link put on the way after the panel answered is found by the worker
    // before it writes: the task fails and the chapter stays.
    void aLinkPutOnTheWayLaterIsRefusedByTheWorker()
    {
        VaultFixture vault;
        writeBook(vault);
        AppModel &model = vault.model();
        const QByteArray chapter = bytesOf(vault.path(u"01_正文卷/第1章_雨夜.md"_s));
        // At the moment of the panel 导出/后来 does not exist, so the chosen path leads to no source
        // and the first judgement accepts it.
        vault.prompt().answerSave(vault.path(u"导出/后来/第1章_雨夜.md"_s));
        // The hook receives the job after the panel has answered and before the worker writes,
        // which is the gap this test needs. The new link turns the accepted path into the path of
        // chapter 1. A failing QVERIFY in here returns from the hook only, not from the test.
        model.manuscript().exportJobHook = [&vault](ManuscriptExportJob &) {
            QVERIFY(QDir().mkpath(vault.path(u"导出"_s)));
            QVERIFY(QFile::link(u"../01_正文卷"_s, vault.path(u"导出/后来"_s)));
        };
        QVERIFY(exportManuscriptSettled(model.manuscript(), ManuscriptExportFormat::markdown));
        const QString taskID = lastTaskID(model);
        QTRY_VERIFY_WITH_TIMEOUT(finished(model, taskID), 30000);
        QCOMPARE(task(model, taskID)->status, NORVELLETaskStatus::failed);
        // The refusal has the same wording as one at the panel, but follows the prefix of a failed
        // export, because a task already exists by now.
        QCOMPARE(model.manuscript().manuscriptBuildStatus(),
                 u"手稿导出失败：已取消导出：不能覆盖书稿源文件或 .norvelle 中的文件（导出/后来/第1章_雨夜.md → "
                 u"01_正文卷/第1章_雨夜.md）"_s);
        QCOMPARE(bytesOf(vault.path(u"01_正文卷/第1章_雨夜.md"_s)), chapter);
        QVERIFY(!QFileInfo::exists(vault.path(u"01_正文卷/第1章_雨夜.md.norvelle-export.json"_s)));
        // The link leads into the chapter folder, so a temporary file of the refused write would
        // have landed there, not in 导出.
        QCOMPARE(hiddenFilesIn(vault.path(u"01_正文卷"_s)), QStringList());
    }

    // A folder that takes no write: the export fails with a Chinese line and
    // leaves no receipt.
    void aReadOnlyExportFolderFailsWithoutAReceipt()
    {
        VaultFixture vault;
        writeBook(vault);
        ScratchFileSystem scratch(256 * 1024, vault.path(u"导出/只读"_s));
        // Mounting needs rights that many machines do not give a test, so a missing mount skips
        // the test instead of failing it.
        if (!scratch.isMounted() || !scratch.remountReadOnly())
            QSKIP("needs the right to mount a scratch file system");
        AppModel &model = vault.model();
        const QString output = vault.path(u"导出/只读/书.md"_s);
        vault.prompt().answerSave(output);
        QVERIFY(exportManuscriptSettled(model.manuscript(), ManuscriptExportFormat::markdown));
        const QString taskID = lastTaskID(model);
        QTRY_VERIFY_WITH_TIMEOUT(finished(model, taskID), 30000);
        QCOMPARE(task(model, taskID)->status, NORVELLETaskStatus::failed);
        const QString status = model.manuscript().manuscriptBuildStatus();
        QVERIFY2(status.startsWith(u"手稿导出失败："_s), qPrintable(status));
        // The prefix 手稿导出失败： is seven characters long. It has to be cut off, since it is Chinese
        // itself and would satisfy the next check even if the reason were an untranslated system
        // message.
        const QString reason = status.mid(7);
        // One character in the range 4E00 to 9FFF, the main block of Chinese characters, is
        // enough. The reason may still contain a path or other Latin text.
        QVERIFY2(std::any_of(reason.cbegin(), reason.cend(),
                             [](QChar c) { return c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff; }),
                 qPrintable(status));
        QVERIFY(!QFileInfo::exists(output));
        QVERIFY(!QFileInfo::exists(output + u".norvelle-export.json"_s));
        QCOMPARE(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // A Markdown chapter whose lines look like Typst keeps them in the PDF:
    // the export's check reads the PDF's text back and passes.
    void aMarkdownChapterKeepsItsTypstLookingLinesInThePdf()
    {
        VaultFixture vault;
        // Each of the three lines between heading and prose would be code or markup if Typst read
        // it as source: a set rule, a heading and a binding. As code the first and third would
        // vanish from the page, and the second would lose its "=".
        vault.writeText(u"01_正文卷/第1章_雨夜.md"_s,
                        u"# 雨夜\n#set text(size: 30pt)\n= 标题\n#let x = 1\n风起云涌，山雨欲来。"_s);
        vault.writeText(u"01_正文卷/第2章_山路.md"_s, u"# 山路\n他踏上山路。"_s);
        AppModel &model = vault.model();
        const QString output = vault.path(u"导出/书.pdf"_s);
        vault.prompt().answerSave(output);
        QVERIFY(exportManuscriptSettled(model.manuscript(), ManuscriptExportFormat::pdf));
        const QString taskID = lastTaskID(model);
        QTRY_VERIFY_WITH_TIMEOUT(finished(model, taskID), 60000);
        QVERIFY2(task(model, taskID)->status == NORVELLETaskStatus::succeeded,
                 qPrintable(model.manuscript().manuscriptBuildStatus()));
        const QString text = pdfText(output);
        // The expected lines are written without spaces because pdfText() removes them from the
        // PDF's text. The prose and the title are looked up too, so the Typst-like lines cannot
        // pass at the cost of the rest.
        for (const QString &line : {u"#settext(size:30pt)"_s, u"=标题"_s, u"#letx=1"_s, u"风起云涌"_s, u"雨夜"_s})
            QVERIFY2(text.contains(line), qPrintable(line + u" not in "_s + text));
    }

    // A PDF whose text lacks a chapter's heading fails the export's check:
    // the task fails and nothing is delivered.
    void aPdfWithoutItsHeadingsFailsItsCheck()
    {
        VaultFixture vault;
        writeBook(vault);
        AppModel &model = vault.model();
        const QString output = vault.path(u"导出/书.pdf"_s);
        vault.prompt().answerSave(output);
        model.manuscript().exportJobHook = [](ManuscriptExportJob &job) {
            // Hiding the headings alone is not enough: the contents also print the titles, and the
            // check looks for them in the PDF's text. The rules are appended to the generated
            // template, so the PDF still compiles and the failure comes from the check.
            job.templateCode =
                managedTypstTemplate(TypstBookSettings::defaults()) + u"\n#show heading: none\n#show outline: none\n"_s;
        };
        QVERIFY(exportManuscriptSettled(model.manuscript(), ManuscriptExportFormat::pdf));
        const QString taskID = lastTaskID(model);
        QTRY_VERIFY_WITH_TIMEOUT(finished(model, taskID), 60000);
        QCOMPARE(task(model, taskID)->status, NORVELLETaskStatus::failed);
        const QString status = model.manuscript().manuscriptBuildStatus();
        QVERIFY2(status.startsWith(u"手稿导出失败：导出一致性校验失败："_s) &&
                     status.contains(u"PDF 文字层缺少章节标题：雨夜"_s),
                 qPrintable(status));
        // The failed PDF must not appear under the chosen name, not even without a receipt, and
        // the dot file check below covers its temporary forms.
        QVERIFY(!QFileInfo::exists(output));
        QVERIFY(!QFileInfo::exists(output + u".norvelle-export.json"_s));
        QCOMPARE(hiddenFilesIn(vault.path(u"导出"_s)), QStringList());
    }

    // A failure after the output was written leaves the earlier pair as it was.
    void aFailedExportKeepsTheEarlierDelivery()
    {
        VaultFixture vault;
        writeBook(vault);
        AppModel &model = vault.model();
        ManuscriptTopic &manuscript = model.manuscript();
        const QString output = vault.path(u"导出/书.md"_s);
        vault.prompt().answerSave(output);
        QVERIFY(exportManuscriptSettled(manuscript, ManuscriptExportFormat::markdown));
        QTRY_VERIFY_WITH_TIMEOUT(finished(model, lastTaskID(model)), 30000);
        const QByteArray earlierOutput = bytesOf(output);
        const QByteArray earlierReceipt = bytesOf(output + u".norvelle-export.json"_s);
        // Guards the comparisons at the end, because bytesOf() reads a missing file as empty and
        // two empty results would count as equal.
        QVERIFY(!earlierOutput.isEmpty() && !earlierReceipt.isEmpty());

        // The book has to change between the exports. With the same two chapters a wrongly
        // delivered second output could equal the first, and the comparison would not notice.
        vault.writeText(u"01_正文卷/第3章_归途.md"_s, u"# 归途\n夜深了。"_s);
        manuscript.exportJobHook = [](ManuscriptExportJob &job) {
            // Cuts the staged receipt to three bytes, which cannot be a complete receipt. This
            // happens late in the job, when the new output is already written, so the failure
            // falls between output and delivery.
            job.afterStagedReceipt = [](const QString &staged) { QFile(staged).resize(3); };
        };
        vault.prompt().answerSave(output);
        QVERIFY(exportManuscriptSettled(manuscript));
        const QString taskID = lastTaskID(model);
        QTRY_VERIFY_WITH_TIMEOUT(finished(model, taskID), 30000);
        QCOMPARE(task(model, taskID)->status, NORVELLETaskStatus::failed);
        QVERIFY2(manuscript.manuscriptBuildStatus().startsWith(u"手稿导出失败："_s),
                 qPrintable(manuscript.manuscriptBuildStatus()));
        QCOMPARE(model.shell().statusText(), u"手稿导出失败"_s);
        // Output and receipt are both compared, since a new output beside an old receipt would be
        // a pair that does not belong together.
        QCOMPARE(bytesOf(output), earlierOutput);
        QCOMPARE(bytesOf(output + u".norvelle-export.json"_s), earlierReceipt);
        QCOMPARE(hiddenFilesIn(vault.path(u"导出"_s)), QStringList());
    }

    // The output holds the texts the manifest judged, not a later save.
    void anEditDuringTheExportDoesNotReachTheOutput()
    {
        VaultFixture vault;
        writeBook(vault);
        AppModel &model = vault.model();
        ManuscriptTopic &manuscript = model.manuscript();
        const QString chapter = vault.path(u"01_正文卷/第1章_雨夜.md"_s);
        // The same length, so only the content tells the two apart.
        manuscript.exportJobHook = [chapter](ManuscriptExportJob &job) {
            // Runs once the build is done, before the output is written. The path is captured by
            // value, as the function outlives the hook that sets it and runs later, with the job.
            job.afterBuild = [chapter] {
                QFile file(chapter);
                if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    file.write(u"# 雨夜\n电闪雷鸣，山雨欲来。"_s.toUtf8());
            };
        };
        const QString output = vault.path(u"导出/书.md"_s);
        vault.prompt().answerSave(output);
        QVERIFY(exportManuscriptSettled(manuscript, ManuscriptExportFormat::markdown));
        const QString taskID = lastTaskID(model);
        QTRY_VERIFY_WITH_TIMEOUT(finished(model, taskID), 30000);
        QCOMPARE(task(model, taskID)->status, NORVELLETaskStatus::succeeded);
        const QString text = QString::fromUtf8(bytesOf(output));
        // Both halves are needed: the old phrase shows that the chapter is in the output, the
        // missing new one that the file was not read again after the build.
        QVERIFY2(text.contains(u"风起云涌"_s) && !text.contains(u"电闪雷鸣"_s), qPrintable(text));
    }

    // Two exports back to back: both tasks end; only the second speaks.
    void twoExportsBackToBackCloseBothTasks()
    {
        VaultFixture vault;
        writeBook(vault);
        AppModel &model = vault.model();
        ManuscriptTopic &manuscript = model.manuscript();
        JobLatch latch;
        // Both exports get the same gate, yet the second must end before release() is called, so
        // the test counts on the gate holding its first visitor and letting the next one pass.
        manuscript.exportJobHook = [gate = latch.gate()](ManuscriptExportJob &job) { job.afterBuild = gate; };
        vault.prompt().answerSave(vault.path(u"导出/一.md"_s));
        QVERIFY(exportManuscriptSettled(manuscript, ManuscriptExportFormat::markdown));
        const QString first = lastTaskID(model);
        // Waits until the first worker really stands at the gate. If the second export started
        // earlier, it could be the one held, and the wait for its end would time out.
        QTRY_COMPARE(latch.entered(), 1);
        vault.prompt().answerSave(vault.path(u"导出/二.md"_s));
        QVERIFY(exportManuscriptSettled(manuscript));
        const QString second = lastTaskID(model);
        QVERIFY(first != second);
        QTRY_VERIFY_WITH_TIMEOUT(finished(model, second), 30000);
        // Both lines are stored after the second export has spoken and while the first is still
        // held. Comparing them again after the release shows whether the late finisher wrote over
        // them.
        const QString status = manuscript.manuscriptBuildStatus();
        const QString centerStatus = model.taskCenter().taskCenterStatus();
        latch.release();
        QTRY_VERIFY_WITH_TIMEOUT(finished(model, first), 30000);
        QCOMPARE(task(model, first)->status, NORVELLETaskStatus::succeeded);
        QCOMPARE(task(model, second)->status, NORVELLETaskStatus::succeeded);
        QVERIFY2(status.endsWith(u" · 二.md"_s), qPrintable(status));
        QCOMPARE(manuscript.manuscriptBuildStatus(), status);
        QCOMPARE(model.taskCenter().taskCenterStatus(), centerStatus);
        // Only the second export opened its folder; the first still delivers its file and receipt,
        // as the last check shows, but does so silently.
        QCOMPARE(vault.prompt().revealed().size(), 1);
        QVERIFY(QFileInfo::exists(vault.path(u"导出/一.md.norvelle-export.json"_s)));
    }

    // While the worker runs the status lines name its stage.
    void theStageRunningIsShown()
    {
        VaultFixture vault;
        writeBook(vault);
        AppModel &model = vault.model();
        ManuscriptTopic &manuscript = model.manuscript();
        JobLatch latch;
        manuscript.exportJobHook = [gate = latch.gate()](ManuscriptExportJob &job) { job.afterBuild = gate; };
        QStringList seen;
        // Polling could miss a stage that lasts a moment, so each change of the status is
        // collected through the signal. The signal covers all properties of the topic, and
        // comparing the address picks out this one.
        connect(&manuscript, &Topic::changed, this, [&](const PublishedBase *property) {
            if (property == &manuscript.manuscriptBuildStatus)
                seen.append(manuscript.manuscriptBuildStatus());
        });
        vault.prompt().answerSave(vault.path(u"导出/书.md"_s));
        QVERIFY(exportManuscriptSettled(manuscript, ManuscriptExportFormat::markdown));
        const QString running = u"正在后台导出 Markdown 手稿..."_s;
        // With the worker held after its build, this stage stays visible until release(), so the
        // test does not depend on timing.
        QTRY_COMPARE(manuscript.manuscriptBuildStatus(), running + u" · 编排清单"_s);
        QCOMPARE(model.shell().statusText(), running + u" · 编排清单"_s);
        latch.release();
        QTRY_VERIFY_WITH_TIMEOUT(finished(model, lastTaskID(model)), 30000);
        const QStringList order{u"编排清单"_s, u"导出产物"_s, u"导出收据"_s, u"一致性校验"_s};
        // The position of the last stage seen, starting below the first index. A stage missing
        // from the list gives -1 from indexOf(), which is not greater than -1 either, so an
        // unknown name fails as well.
        int last = -1;
        for (const QString &line : std::as_const(seen)) {
            if (!line.startsWith(running + u" · "_s))
                continue;
            // The separator " · " is three characters long, so what remains is the bare stage
            // name. For a line ending in 导出产物 that gives index 1.
            const int at = int(order.indexOf(line.mid(running.size() + 3)));
            // Strictly greater: a stage shown twice or out of order fails, while one that was not
            // shown is allowed. The indices 0, 1, 2, 3 pass, and so would 0, 2, 3.
            QVERIFY2(at > last, qPrintable(seen.join(u'\n')));
            last = at;
        }
        QVERIFY(manuscript.manuscriptBuildStatus().startsWith(u"已导出 "_s));
    }
    void theInstructionNamesTheFormat_data()
    {
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<std::optional<ManuscriptExportFormat>>("format");
        using F = ManuscriptExportFormat;
        QTest::newRow("Word in any case") << u"导出 WoRD 手稿"_s << std::optional(F::docx);
        QTest::newRow("PDF in capitals") << u"  导出PDF\n"_s << std::optional(F::pdf);
        // Where two formats are named the position in the text does not decide: pdf stands first
        // here, and docx is still the answer.
        QTest::newRow("pdf and docx") << u"pdf 还是 docx 都行"_s << std::optional(F::docx);
        QTest::newRow(".md") << u"存成 全书.md"_s << std::optional(F::markdown);
        QTest::newRow("txt") << u"要个txt"_s << std::optional(F::plainText);
        QTest::newRow("html") << u"导出 html 手稿"_s << std::optional(F::html);
        QTest::newRow("json") << u"导出 JSON 手稿"_s << std::optional(F::json);
        // No named format is an empty optional and not a default format, so the caller can tell
        // the two apart.
        QTest::newRow("none") << u"导出手稿"_s << std::optional<F>();
        QTest::newRow("blank") << u"  "_s << std::optional<F>();
    }
    void theInstructionNamesTheFormat()
    {
        QFETCH(QString, instruction);
        QFETCH(std::optional<ManuscriptExportFormat>, format);
        QCOMPARE(detectManuscriptExportFormat(instruction), format);
    }

    void aBlankComposerChangesNothing()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        model.chat().aiChatInput = u"  \n"_s;
        model.manuscript().runExportManuscriptChatCommand();
        // Polling is not needed, since a blank instruction is answered within the call. The
        // composer keeps its white space exactly, which shows that it was not cleared as after a
        // real command.
        QCOMPARE(model.chat().aiChatStatus(), u"请直接说要导出的格式，例如：导出 DOCX 手稿"_s);
        QCOMPARE(model.shell().statusText(), u"没有可执行的导出指令"_s);
        QVERIFY(model.chat().aiChatMessages().isEmpty());
        QCOMPARE(model.chat().aiChatInput(), u"  \n"_s);
    }

    // Paused and cancelled exports answer in the chat; a started one does not.
    void theChatAnswersPausedAndCancelled_data()
    {
        QTest::addColumn<bool>("book");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("answerStart");
        // Without a book the export pauses before the panel, so confirm has no effect in this row
        // and the test scripts no answer.
        QTest::newRow("paused") << false << false << u"导出已暂停：先生成成书清单"_s;
        QTest::newRow("cancelled") << true << false << u"已取消导出，未生成任何手稿文件。"_s;
        QTest::newRow("started") << true << true << QString();
    }
    void theChatAnswersPausedAndCancelled()
    {
        QFETCH(bool, book);
        QFETCH(bool, confirm);
        QFETCH(QString, answerStart);
        VaultFixture vault;
        if (book) {
            writeBook(vault);
            vault.prompt().answerSave(confirm ? std::optional(vault.path(u"导出/书.txt"_s)) : std::nullopt);
        }
        AppModel &model = vault.model();
        model.chat().aiChatInput = u"导出纯文本手稿"_s;
        model.manuscript().runExportManuscriptChatCommand();
        QCOMPARE(model.manuscript().manuscriptBuildOptions().format, ManuscriptExportFormat::plainText);
        QCOMPARE(model.chat().aiChatInput(), QString());
        QCOMPARE(model.chat().aiChatMessages().first().text, u"导出纯文本手稿"_s);
        QCOMPARE(model.chat().aiChatMessages().first().role, u"user"_s);
        if (answerStart.isEmpty()) {
            // The command returns before the task exists, so the id is read anew on each round.
            // Asking for it once beforehand would give an empty string, or an older task.
            QTRY_VERIFY_WITH_TIMEOUT(!lastTaskID(model).isEmpty() && finished(model, lastTaskID(model)), 30000);
            QCOMPARE(task(model, lastTaskID(model))->status, NORVELLETaskStatus::succeeded);
            // The user's own message is the only one; the outcome of a started export is left to
            // the task and the status lines.
            QCOMPARE(model.chat().aiChatMessages().size(), 1);
            QCOMPARE(model.chat().aiChatStatus(), u"准备导出 纯文本 手稿；请在系统保存面板确认位置"_s);
            return;
        }
        QTRY_COMPARE(model.chat().aiChatMessages().size(), 2);
        const QList<AIChatMessage> messages = model.chat().aiChatMessages();
        QCOMPARE(messages.last().role, u"assistant"_s);
        QVERIFY2(messages.last().text.startsWith(answerStart), qPrintable(messages.last().text));
        // Only the paused answer ends with the advice on what to check next. The comparison also
        // requires that the cancelled one does not.
        QCOMPARE(messages.last().text.endsWith(u"候选稿是否仍未处理。"_s), !book);
        QVERIFY(model.taskCenter().taskCenter().tasks.isEmpty());
    }

    // The answer of the readiness check, line by line (1-based).
    void theReadinessAnswer_data()
    {
        QTest::addColumn<int>("issues");
        QTest::addColumn<int>("blocking");
        QTest::addColumn<bool>("pdf");
        QTest::addColumn<QList<int>>("lines");
        QTest::addColumn<QStringList>("texts");
        // Lines and texts are read in pairs: the n-th text is expected at the n-th line number. An
        // empty text stands for the blank line that closes the list of issues.
        QTest::newRow("no issues, no export")
            << 0 << 0 << false << QList<int>{1, 7, 9, 10, 18, 19, 21, 22, 23}
            << QStringList{u"成书检查完成：可导出"_s,
                           u"- 候选隔离：1"_s,
                           u"- 风险/提示：0 项风险 · 0 项提示"_s,
                           u"- 成书模板：当前格式不使用 PDF 模板"_s,
                           u"- 清单：.norvelle/manuscript_assembly.json"_s,
                           u"- 上次导出：暂无导出记录。"_s,
                           u"主要提示："_s,
                           u"- 暂无明显问题。"_s,
                           QString()};
        QTest::newRow("seven issues, five listed")
            << 7 << 0 << false << QList<int>{9, 22, 26, 27}
            << QStringList{u"- 风险/提示：0 项风险 · 7 项提示"_s, u"- [提示] 问题1：说明1 · 01_正文卷/第1章.md"_s,
                           u"- [提示] 问题5：说明5 · 01_正文卷/第1章.md"_s, QString()};
        QTest::newRow("two blocking")
            << 3 << 2 << false << QList<int>{9, 22, 23, 24}
            << QStringList{u"- 风险/提示：2 项风险 · 1 项提示"_s, u"- [风险] 问题1：说明1 · 01_正文卷/第1章.md"_s,
                           u"- [风险] 问题2：说明2 · 01_正文卷/第1章.md"_s, u"- [提示] 问题3：说明3 · 01_正文卷/第1章.md"_s};
        QTest::newRow("pdf template") << 0 << 0 << true << QList<int>{10}
                                      << QStringList{u"- 成书模板：阅读本 · 通读 · A5 竖排"_s};
    }
    void theReadinessAnswer()
    {
        QFETCH(int, issues);
        QFETCH(int, blocking);
        QFETCH(bool, pdf);
        QFETCH(QList<int>, lines);
        QFETCH(QStringList, texts);
        VaultFixture vault;
        ManuscriptAssemblyManifest manifest;
        manifest.readinessLevel = u"可导出"_s;
        manifest.readinessSummary = u"两章进书。"_s;
        manifest.includedCount = 2;
        manifest.blockingIssueCount = blocking;
        // The two counts add up to the number of issues: in the row with 3 issues and 2 blocking
        // ones this is 1.
        manifest.advisoryIssueCount = issues - blocking;
        ManuscriptAssemblySection candidate;
        candidate.role = u"候选稿"_s;
        ManuscriptAssemblySection body;
        body.role = u"候选稿"_s;
        body.included = true;
        // Both sections are drafts by role, but only one is included in the book. The expected
        // "候选隔离：1" shows that an included draft is not counted as set aside.
        manifest.sections = {candidate, body};
        for (int i = 1; i <= issues; ++i) {
            ManuscriptAssemblyIssue issue;
            // The blocking issues come first in the list, so 问题1 and 问题2 carry 风险 in the row with
            // two of them, and 问题3 carries 提示.
            issue.level = i <= blocking ? u"风险"_s : u"提示"_s;
            issue.title = u"问题"_s + QString::number(i);
            issue.detail = u"说明"_s + QString::number(i);
            issue.relativePath = u"01_正文卷/第1章.md"_s;
            manifest.issues.append(issue);
        }
        if (pdf)
            manifest.templateSnapshot = {u"阅读本"_s, u"通读"_s, u"适合通读"_s, u"A5 竖排"_s, u"abc"_s};
        const QStringList answer = vault.model()
                                       .manuscript()
                                       .manuscriptReadinessAnswer(manifest, u".norvelle/manuscript_assembly.json"_s)
                                       .split(u'\n');
        // With no issue a placeholder takes the one line that a single issue would take, so 0 and
        // 1 issue both give 24 lines. Three issues give 24 + 2 = 26, and seven give 24 + 5 - 1 =
        // 28.
        QCOMPARE(answer.size(), 24 + std::max(0, std::min(issues, 5) - 1));
        for (qsizetype i = 0; i < lines.size(); ++i)
            QCOMPARE(answer.at(lines.at(i) - 1), texts.at(i));
        QVERIFY2(answer.at(15).startsWith(u"- 交稿新鲜度：无收据"_s) && answer.at(15).contains(u"尚无导出收据"_s),
                 qPrintable(answer.at(15)));
        // The label 下一步： is four characters long, so anything longer has an actual step after it.
        QVERIFY(answer.constLast().startsWith(u"下一步："_s) && answer.constLast().size() > 4);
    }

    // The check from the overview: the composer's text a user turn, a task
    // on a run of its own, the manifest artifact, the answer; the task
    // center's retry checks again with a new task.
    void theReadinessCheckRecordsItsTask()
    {
        VaultFixture vault;
        writeBook(vault);
        AppModel &model = vault.model();
        ManuscriptTopic &manuscript = model.manuscript();
        model.chat().aiChatInput = u"  能交稿吗\n"_s;
        // Unlike the export, the check is finished when this call returns, which is why the lines
        // below compare at once without polling.
        manuscript.inspectManuscriptReadiness();

        QCOMPARE(model.chat().aiChatInput(), QString());
        const QList<AIChatMessage> messages = model.chat().aiChatMessages();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.first().role, u"user"_s);
        QCOMPARE(messages.first().text, u"能交稿吗"_s);
        QCOMPARE(messages.last().role, u"assistant"_s);
        const ManuscriptAssemblyManifest manifest = manuscript.manuscriptBuildPreview().assemblyManifest;
        QCOMPARE(manifest.includedCount, 2);
        // The chat answer is rebuilt from the published manifest. Equality shows that the chat,
        // the preview and the summary all speak about the same build.
        QCOMPARE(messages.last().text,
                 manuscript.manuscriptReadinessAnswer(manifest, u".norvelle/manuscript_assembly.json"_s));
        QVERIFY(QFileInfo::exists(vault.path(u".norvelle/manuscript_assembly.json"_s)));
        const QString status = manuscript.manuscriptBuildPreviewStatus();
        QVERIFY2(status.startsWith(u"成书检查："_s + manifest.readinessLevel + u" · 进书 2 / "_s), qPrintable(status));
        QCOMPARE(manuscript.manuscriptBuildStatus(), status);
        QCOMPARE(model.shell().statusText(), u"成书状态已检查"_s);
        QCOMPARE(model.chat().aiChatStatus(), u"成书检查完成 · "_s + manifest.readinessLevel);

        // A copy, as the retry further down adds a task to the center and this record is still
        // needed for comparison.
        const NORVELLETaskRecord record = *task(model, lastTaskID(model));
        QCOMPARE(record.title, u"检查成书状态"_s);
        QCOMPARE(record.kind, NORVELLETaskKind::manuscriptBuild);
        QCOMPARE(record.relatedPath, u".norvelle/manuscript_assembly.json"_s);
        QCOMPARE(record.model, u"本机编排"_s);
        QCOMPARE(record.retryAction, u"inspectManuscriptReadiness"_s);
        QCOMPARE(record.payload.value(u"format"_s), u"Markdown"_s);
        QCOMPARE(record.status, NORVELLETaskStatus::succeeded);
        const QString done = u"成书检查："_s + manifest.readinessLevel + u" · "_s + manifest.readinessSummary;
        QCOMPARE(model.taskCenter().taskCenterStatus(), u"任务完成："_s + done);
        QCOMPARE(checkpoint(record, u"编排清单已刷新"_s).status, NORVELLETaskCheckpointStatus::completed);
        QCOMPARE(checkpoint(record, u"编排清单已刷新"_s).artifactPath, u".norvelle/manuscript_assembly.json"_s);
        QCOMPARE(checkpoint(record, u"交付边界已确认"_s).note, manuscript.manuscriptReadinessSummaryLine(manifest));
        // The checkpoint follows the count of blocking issues, so the expected status is worked
        // out from the manifest instead of assuming that this small book has none.
        QCOMPARE(checkpoint(record, u"交付边界已确认"_s).status, manifest.blockingIssueCount > 0
                                                                    ? NORVELLETaskCheckpointStatus::failed
                                                                    : NORVELLETaskCheckpointStatus::completed);

        const std::optional<AIWorkflowRun> run = model.aiRuns().findAIWorkflowRun(record.workflowRunID);
        QVERIFY(run);
        QCOMPARE(run->status, AIWorkflowRunStatus::completed);
        QVERIFY(std::any_of(run->artifacts.cbegin(), run->artifacts.cend(), [](const AIWorkflowArtifact &artifact) {
            return artifact.kind == AIWorkflowArtifactKind::manuscriptAssembly &&
                   artifact.relativePath == u".norvelle/manuscript_assembly.json"_s;
        }));

        model.taskCenter().retryTask(record);
        const NORVELLETaskRecord again = *task(model, lastTaskID(model));
        QVERIFY(again.id != record.id);
        QCOMPARE(again.title, u"检查成书状态"_s);
        QCOMPARE(again.status, NORVELLETaskStatus::succeeded);
    }

    // Blocking issues are no failure: the task succeeds, its log warns and
    // the delivery boundary checkpoint fails. A blank composer stays.
    void blockingIssuesWarnButSucceed()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        model.chat().aiChatInput = u"  \n"_s;
        model.manuscript().inspectManuscriptReadiness();
        const ManuscriptAssemblyManifest manifest = model.manuscript().manuscriptBuildPreview().assemblyManifest;
        // Nothing was written into the vault, and a book without chapters is the blocking case
        // this test needs. The line makes sure the later checks do not run on a book without such
        // issues.
        QVERIFY(manifest.blockingIssueCount > 0);
        QCOMPARE(model.chat().aiChatInput(), u"  \n"_s);
        // One message, the answer. The blank composer text does not become a user turn, where the
        // test above has two messages.
        QCOMPARE(model.chat().aiChatMessages().size(), 1);
        const NORVELLETaskRecord record = *task(model, lastTaskID(model));
        QCOMPARE(record.status, NORVELLETaskStatus::succeeded);
        const auto log = std::find_if(record.logs.cbegin(), record.logs.cend(), [](const NORVELLETaskLogEntry &entry) {
            return entry.message.startsWith(u"成书检查完成："_s);
        });
        QVERIFY(log != record.logs.cend());
        QCOMPARE(log->level, NORVELLETaskLogLevel::warning);
        QCOMPARE(checkpoint(record, u"交付边界已确认"_s).status, NORVELLETaskCheckpointStatus::failed);
    }

    // A manifest that cannot be written fails the check; the new preview stays.
    void anUnwritableManifestFailsTheCheck()
    {
        VaultFixture vault;
        writeBook(vault);
        // Puts a folder where the manifest file has to go. A file cannot be opened for writing or
        // renamed onto it, and the folder x inside keeps it from being removed as an empty one.
        QVERIFY(QDir().mkpath(vault.path(u".norvelle/manuscript_assembly.json/x"_s)));
        AppModel &model = vault.model();
        ManuscriptTopic &manuscript = model.manuscript();
        manuscript.inspectManuscriptReadiness();
        const QString answer = model.chat().aiChatMessages().constLast().text;
        // The prefix 成书检查失败： is seven characters long, so a longer answer also states a reason.
        QVERIFY2(answer.startsWith(u"成书检查失败："_s) && answer.size() > 7, qPrintable(answer));
        QCOMPARE(manuscript.manuscriptBuildPreviewStatus(), answer);
        QCOMPARE(manuscript.manuscriptBuildStatus(), answer);
        QCOMPARE(model.chat().aiChatStatus(), answer);
        QCOMPARE(model.shell().statusText(), u"成书检查失败"_s);
        // Building the book succeeded and only the writing failed, so the preview still shows both
        // chapters.
        QCOMPARE(manuscript.manuscriptBuildPreview().assemblyManifest.includedCount, 2);
        const NORVELLETaskRecord record = *task(model, lastTaskID(model));
        QCOMPARE(record.status, NORVELLETaskStatus::failed);
        const std::optional<AIWorkflowRun> run = model.aiRuns().findAIWorkflowRun(record.workflowRunID);
        QVERIFY(run);
        QCOMPARE(run->status, AIWorkflowRunStatus::failed);
    }

    // The save panel waits for the book rebuilt on the pool; a refresh, a
    // check or a second 导出 that comes meanwhile leads to one panel over
    // the book as it is then.
    void thePanelWaitsForTheRebuiltBook_data()
    {
        QTest::addColumn<QString>("meanwhile");
        // The number of completion calls expected. A second export brings a callback of its own
        // and both must be called, although only one panel opens.
        QTest::addColumn<int>("settled");
        QTest::newRow("nothing") << u"nothing"_s << 1;
        QTest::newRow("a refresh") << u"refresh"_s << 1;
        QTest::newRow("a check") << u"check"_s << 1;
        QTest::newRow("a second export") << u"export"_s << 2;
    }
    void thePanelWaitsForTheRebuiltBook()
    {
        QFETCH(QString, meanwhile);
        QFETCH(int, settled);
        VaultFixture vault;
        writeBook(vault);
        AppModel &model = vault.model();
        ManuscriptTopic &manuscript = model.manuscript();
        JobLatch latch;
        manuscript.previewBuildGate = latch.gate();
        vault.prompt().answerSave(vault.path(u"导出/书.md"_s));
        int calls = 0;
        manuscript.exportManuscript(ManuscriptExportFormat::markdown, [&calls] { ++calls; });
        // The build is now held at the gate, so what is done next is certain to happen before the
        // panel.
        QTRY_COMPARE(latch.entered(), 1);
        QVERIFY(vault.prompt().savePanels().isEmpty());
        QCOMPARE(calls, 0);
        // Written while the build is held. The test later expects three chapters even in the row
        // where nothing else happens, so a book read before this point would show 2 and fail.
        vault.writeText(u"01_正文卷/第3章_归途.md"_s, u"# 归途\n他回来了。"_s);
        if (meanwhile == u"refresh")
            manuscript.refreshManuscriptBuildPreview(true, false);
        else if (meanwhile == u"check")
            manuscript.inspectManuscriptReadiness();
        else if (meanwhile == u"export")
            manuscript.exportManuscript(std::nullopt, [&calls] { ++calls; });
        latch.release();
        QTRY_COMPARE_WITH_TIMEOUT(calls, settled, 30000);
        QCOMPARE(vault.prompt().savePanels().size(), 1);
        QCOMPARE(manuscript.manuscriptBuildPreview().assemblyManifest.includedCount, 3);
        // In the row with a check the center holds that task too. The export's task starts only
        // after the panel, so it is the newest, and the title comparison below confirms it.
        const QString taskID = lastTaskID(model);
        QCOMPARE(task(model, taskID)->title, u"导出手稿：Markdown"_s);
        QTRY_VERIFY_WITH_TIMEOUT(finished(model, taskID), 30000);
        QCOMPARE(task(model, taskID)->status, NORVELLETaskStatus::succeeded);
    }

    // An older background refresh does not publish over the check.
    void theCheckSupersedesARefreshInFlight()
    {
        VaultFixture vault;
        writeBook(vault);
        ManuscriptTopic &manuscript = vault.model().manuscript();
        JobLatch latch;
        // Holds the refresh in the pool while the check runs to its end on the calling side, so
        // the older result is certain to come in last.
        manuscript.previewBuildGate = latch.gate();
        int completions = 0;
        manuscript.refreshManuscriptBuildPreview(true, false,
                                                 [&](const ManuscriptBuildPreview &, const std::optional<AppError> &) {
                                                     ++completions;
                                                 });
        QTRY_COMPARE(latch.entered(), 1);
        vault.writeText(u"01_正文卷/第3章_归途.md"_s, u"# 归途\n他回来了。"_s);
        manuscript.inspectManuscriptReadiness();
        QCOMPARE(manuscript.manuscriptBuildPreview().assemblyManifest.includedCount, 3);
        latch.release();
        QVERIFY(waitForPoolTasks(10000));
        // Waiting for the pool is not enough, because a result handed back to this thread arrives
        // as an event. Without this call the zero below could mean only that the delivery had not
        // been handled yet.
        QCoreApplication::processEvents();
        // A superseded refresh does not call its completion at all, so a caller must not count on
        // the callback to release something.
        QCOMPARE(completions, 0);
        QCOMPARE(manuscript.manuscriptBuildPreview().assemblyManifest.includedCount, 3);
        QVERIFY(manuscript.manuscriptBuildPreviewStatus().startsWith(u"成书检查："_s));
    }
};

// Runs the tests with an event loop but without a window system, which the polling macros and
// queued results need. The moc file is included after the class because the class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestManuscriptExport)
#include "tst_manuscript_export.moc"
