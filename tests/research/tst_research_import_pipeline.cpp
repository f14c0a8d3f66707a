/*
 * Checks ResearchImportPipeline on its own, without a topic or an index: one picked file goes in,
 * and a card, its folder and its text come out. The order matters throughout: the source is
 * checked, copied into the card's folder, extracted from that copy, and then the text is written;
 * a failure or a cancel on the way has to remove the folder. Most cases use importFileNow, which
 * hands back its result directly, and two use importFile with a JobLatch to look at the background
 * run. The last tests cover the functions that word the summary and batch lines.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/TaskStarter.h"
#include "research/ResearchImportPipeline.h"
#include "support/JobLatch.h"

using namespace Qt::StringLiterals;

namespace {

// A failing QVERIFY here ends only the helper, not the test that called it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The card folders of the vault (names only).
QStringList itemFolders(const QString &root)
{
    // Gives an empty list when the items folder does not exist, so a refused import passes the
    // check whether or not that parent folder was made.
    return QDir(root + u"/.norvelle/research/items"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// An extraction that hands the original's bytes back as its text.
ResearchTextExtractionResult echoOriginal(const QString &original, ResearchSourceType, const TaskHandle &)
{
    QFile file(original);
    // An unreadable copy gives an empty result, which the text comparisons then catch.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return {QString::fromUtf8(file.readAll()), false, std::nullopt};
}

} // namespace

// Importing one picked file as a new research card: the copy and its
// checks, the card's fields, the summary and batch lines, and that a
// failure leaves no folder behind.
class TestResearchImportPipeline : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The copy is always called original plus the picked file's last extension, or .dat when there
    // is none. The type follows from the extension, whatever its case, and the title is the name
    // without it.
    void importedCard_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<ResearchSourceType>("type");
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("title");
        QTest::newRow("picture keeps its extension's case")
            << u"Scan.JPG"_s << ResearchSourceType::image << u"original.JPG"_s << u"Scan"_s;
        QTest::newRow("no extension") << u"notes"_s << ResearchSourceType::file << u"original.dat"_s << u"notes"_s;
        // Only .pdf is split off, so the earlier dot stays in the title: report.final.
        QTest::newRow("only the last extension goes")
            << u"report.final.pdf"_s << ResearchSourceType::pdf << u"original.pdf"_s << u"report.final"_s;
        QTest::newRow("htm") << u"page.htm"_s << ResearchSourceType::webpage << u"original.htm"_s << u"page"_s;
        // A .json file counts as text, while the .docx of the next row is a plain file.
        QTest::newRow("json") << u"data.json"_s << ResearchSourceType::text << u"original.json"_s << u"data"_s;
        QTest::newRow("docx") << u"稿.docx"_s << ResearchSourceType::file << u"original.docx"_s << u"稿"_s;
        // A dot at the very start does not begin an extension: the whole name becomes the title
        // and the copy gets .dat.
        QTest::newRow("leading dot") << u".hidden"_s << ResearchSourceType::file << u"original.dat"_s
                                     << u".hidden"_s;
    }
    void importedCard()
    {
        QFETCH(QString, name);
        QFETCH(ResearchSourceType, type);
        QFETCH(QString, original);
        QFETCH(QString, title);
        QTemporaryDir vault, outside;
        const QString picked = outside.filePath(name);
        // The blanks at both ends show where trimming happens: the summary loses them, the copy
        // must not.
        writeFile(picked, "  旧城的记载\n");
        // Starts at a type that none of the rows expects, so an extraction that was never called
        // fails the comparison below.
        ResearchSourceType seenType = ResearchSourceType::webSearch;
        QString seenPath;
        const ResearchImportPipeline pipeline(vault.path());
        auto result = pipeline.importFileNow(
            ResearchItem{}, picked, [&](const QString &path, ResearchSourceType t, const TaskHandle &handle) {
                seenType = t;
                seenPath = path;
                return echoOriginal(path, t, handle);
            });
        // The message may be evaluated even when the check passes, and error() may only be asked
        // for on a failure, hence the condition inside it.
        QVERIFY2(result, qPrintable(result ? QString() : result.error().message));
        const ResearchItem &item = result->item;
        // The folder is named after the card's id. Paths stored in the card are relative to the
        // vault, so they stay valid when the vault is moved.
        const QString folder = u".norvelle/research/items/"_s + item.id;
        QCOMPARE(item.title, title);
        QCOMPARE(item.sourceType, type);
        QCOMPARE(item.status, ResearchStatus::inbox);
        // The card remembers where the file was picked, although it works on its own copy.
        QCOMPARE(item.sourceURL, picked);
        QCOMPARE(item.originalRelativePath, folder + u'/' + original);
        QCOMPARE(item.extractedTextRelativePath, folder + u"/extracted.txt"_s);
        QCOMPARE(item.oneLineSummary, u"旧城的记载"_s);
        // The extraction reads the copy, never the picked file.
        QCOMPARE(seenPath, vault.filePath(item.originalRelativePath));
        QCOMPARE(seenType, type);
        QFile copy(vault.filePath(item.originalRelativePath));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("  旧城的记载\n"));
        QFile text(vault.filePath(item.extractedTextRelativePath));
        QVERIFY(text.open(QIODevice::ReadOnly));
        // The returned text and the stored file must agree, since a caller may use the one without
        // reading the other.
        QCOMPARE(QString::fromUtf8(text.readAll()), result->text);
    }

    void blankExtractionStillWritesTheText()
    {
        QTemporaryDir vault, outside;
        writeFile(outside.filePath(u"scan.png"_s), "x");
        auto result = ResearchImportPipeline(vault.path())
                          .importFileNow(ResearchItem{}, outside.filePath(u"scan.png"_s),
                                         [](const QString &, ResearchSourceType, const TaskHandle &) {
                                             // Three blank characters and no fallback note: not an
                                             // error, but nothing a summary could be made from.
                                             return ResearchTextExtractionResult{u" \n\t"_s, false, std::nullopt};
                                         });
        QVERIFY(result);
        // The text is written as it came, all 3 bytes, and not trimmed to an empty file.
        QCOMPARE(QFile(vault.filePath(result->item.extractedTextRelativePath)).size(), 3);
        // Without usable text the summary names the kind of attachment, here a picture.
        QCOMPARE(result->item.oneLineSummary, u"图片 附件，等待人工备注或 AI 识别。"_s);
    }

    // A picked FIFO, folder or 2 GB file is refused before a byte is read,
    // and no card folder stays behind.
    void refusedSources_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("fifo") << u"fifo"_s << u"不是普通文件"_s;
        // The link is followed, and what it points to decides.
        QTest::newRow("link to a fifo") << u"link"_s << u"不是普通文件"_s;
        QTest::newRow("folder") << u"folder"_s << u"不是普通文件"_s;
        QTest::newRow("device") << u"device"_s << u"不是普通文件"_s;
        QTest::newRow("2 GB sparse file") << u"sparse"_s << u"文件超过 1 GB，未复制"_s;
    }
    void refusedSources()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir vault, outside;
        // The path is the same for the folder and the sparse file; the other kinds replace it
        // below.
        QString picked = outside.filePath(u"picked"_s);
        if (kind == u"fifo" || kind == u"link") {
            QCOMPARE(::mkfifo(QFile::encodeName(outside.filePath(u"pipe"_s)).constData(), 0600), 0);
            picked = outside.filePath(u"pipe"_s);
            if (kind == u"link") {
                // The link's name ends in .txt, so a check by name alone would let it through.
                QVERIFY(QFile::link(picked, outside.filePath(u"link.txt"_s)));
                picked = outside.filePath(u"link.txt"_s);
            }
        } else if (kind == u"folder") {
            QVERIFY(QDir(outside.path()).mkdir(u"picked"_s));
        } else if (kind == u"device") {
            // Reading this device never comes to an end, so a copy that started on it would not
            // return.
            picked = u"/dev/zero"_s;
        } else {
            QFile file(picked);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The 2 is widened before the shift, because 2 << 30 does not fit into a 32-bit int;
            // the result is 2147483648 bytes. Growing a file by resize writes no data, so on file
            // systems with sparse files it takes hardly any space.
            QVERIFY(file.resize(qint64(2) << 30));
        }
        // Shows that a refusal comes before the extraction is called at all.
        bool extracted = false;
        auto result = ResearchImportPipeline(vault.path())
                          .importFileNow(ResearchItem{}, picked,
                                         [&](const QString &, ResearchSourceType, const TaskHandle &) {
                                             extracted = true;
                                             return ResearchTextExtractionResult{};
                                         });
        QVERIFY(!result);
        QCOMPARE(result.error().message, message);
        QVERIFY(!extracted);
        QVERIFY(itemFolders(vault.path()).isEmpty());
    }

    // A failure after the folder was made (here the text write, into a
    // folder taken away) removes the folder.
    void failureAfterTheCopyLeavesNoFolder()
    {
        QTemporaryDir vault, outside;
        writeFile(outside.filePath(u"a.txt"_s), "abc");
        // Made beforehand because its id names the folder: the extraction below has to know that
        // path while the import is still running.
        ResearchItem blank;
        const QString folder = vault.filePath(u".norvelle/research/items/"_s + blank.id);
        auto result = ResearchImportPipeline(vault.path())
                          .importFileNow(blank, outside.filePath(u"a.txt"_s),
                                         [&](const QString &, ResearchSourceType, const TaskHandle &) {
                                             // extracted.txt cannot be written where a folder stands.
                                             QDir().mkpath(folder + u"/extracted.txt/x"_s);
                                             // Reports success, so the only thing left to fail is
                                             // the write of the text that follows.
                                             return ResearchTextExtractionResult{u"文字"_s, false, std::nullopt};
                                         });
        QVERIFY(!result);
        // The folder holds the copy and a nested folder by now, so it has to be removed with its
        // contents.
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(itemFolders(vault.path()).isEmpty());
    }

    // The copy and the extraction run off the main thread; the outcome comes
    // back to it; a cancelled import delivers nothing and leaves nothing.
    void importFileRunsInTheBackground()
    {
        QTemporaryDir vault, outside;
        writeFile(outside.filePath(u"a.txt"_s), "正文");
        QObject context;
        JobLatch latch;
        const auto gate = latch.gate();
        QThread *extractionThread = nullptr;
        std::optional<Result<ResearchImportResult>> delivered;
        // The pipeline is a temporary that is gone after this statement, while the import goes on;
        // the background work must not depend on it.
        ResearchImportPipeline(vault.path())
            .importFile(
                &context, outside.filePath(u"a.txt"_s),
                [&, gate](const QString &path, ResearchSourceType type, const TaskHandle &task) {
                    // Stored before gate() is entered, so the value is already there when
                    // entered() reads 1.
                    extractionThread = QThread::currentThread();
                    gate();
                    return echoOriginal(path, type, task);
                },
                [&](Result<ResearchImportResult> result) {
                    // A failure here returns from the callback only. delivered then stays empty,
                    // and the wait further down fails too.
                    QCOMPARE(QThread::currentThread(), qApp->thread());
                    delivered = std::move(result);
                });
        QTRY_COMPARE(latch.entered(), 1);
        QVERIFY(extractionThread != qApp->thread());
        // Nothing may be handed over while the extraction is still held.
        QVERIFY(!delivered);
        latch.release();
        QTRY_VERIFY(delivered.has_value());
        // The optional was checked above; this looks at the Result inside it, which could still
        // hold an error.
        QVERIFY(*delivered);
        QCOMPARE((*delivered)->text, u"正文"_s);
        // The one folder present belongs to the delivered card.
        QCOMPARE(itemFolders(vault.path()), QStringList{(*delivered)->item.id});
    }

    void cancelledImportLeavesNothing()
    {
        QTemporaryDir vault, outside;
        writeFile(outside.filePath(u"a.txt"_s), "正文");
        QObject context;
        JobLatch latch;
        const auto gate = latch.gate();
        bool delivered = false;
        // The handle is kept for the cancel below and to learn when the work has really ended.
        const TaskHandle task = ResearchImportPipeline(vault.path())
                                    .importFile(
                                        &context, outside.filePath(u"a.txt"_s),
                                        [gate](const QString &path, ResearchSourceType type, const TaskHandle &t) {
                                            gate();
                                            return echoOriginal(path, type, t);
                                        },
                                        [&](Result<ResearchImportResult>) { delivered = true; });
        QTRY_COMPARE(latch.entered(), 1);
        // The folder exists before the extraction ends. Without this check, the empty list at the
        // end could also mean that no folder was ever made.
        QCOMPARE(itemFolders(vault.path()).size(), 1);
        // Cancelled while the extraction is held. The echo itself ignores the cancel and returns
        // normally, so the import has to notice it afterwards.
        task.cancel();
        latch.release();
        // The cancel does not interrupt the held extraction, and cleaning up takes place in the
        // background, so the folder is looked at only when the task is finished.
        QTRY_VERIFY(task.isFinished());
        QVERIFY(!delivered);
        QVERIFY(itemFolders(vault.path()).isEmpty());
    }

    void importTwiceMakesTwoCards()
    {
        QTemporaryDir vault, outside;
        writeFile(outside.filePath(u"a.txt"_s), "正文");
        const ResearchImportPipeline pipeline(vault.path());
        // Each ResearchItem{} comes with an id of its own, so picking the same file again neither
        // replaces nor merges with the first card.
        auto first = pipeline.importFileNow(ResearchItem{}, outside.filePath(u"a.txt"_s), echoOriginal);
        auto second = pipeline.importFileNow(ResearchItem{}, outside.filePath(u"a.txt"_s), echoOriginal);
        QVERIFY(first && second);
        QVERIFY(first->item.id != second->item.id);
        QCOMPARE(itemFolders(vault.path()).size(), 2);
    }

    void summaryLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ResearchSourceType>("type");
        // Says whether a fallback note is passed along with the text.
        QTest::addColumn<bool>("note");
        QTest::addColumn<QString>("summary");
        const QString long500 = QString(500, u'字');
        // The leading blanks go first and do not count: 500 characters remain, of which 120 are
        // kept.
        QTest::newRow("500 characters → 120") << u"\n "_s + long500 << ResearchSourceType::text << false
                                             << QString(120, u'字');
        // The sign takes two UTF-16 units, so 130 of them are 260 units. The limit counts whole
        // characters as the reader sees them: 120 signs, or 240 units, remain, where a cut at 120
        // units would leave 60.
        QTest::newRow("clusters are not cut") << u"👍"_s.repeated(130) << ResearchSourceType::text << false
                                              << u"👍"_s.repeated(120);
        // With blank text and a note, the type chooses the wording; text and webpage share one.
        QTest::newRow("text, note") << u""_s << ResearchSourceType::text << true
                                    << u"已保留原件；可手动补充摘录或摘要。"_s;
        QTest::newRow("webpage, note") << u" "_s << ResearchSourceType::webpage << true
                                       << u"已保留原件；可手动补充摘录或摘要。"_s;
        QTest::newRow("pdf, note") << u""_s << ResearchSourceType::pdf << true
                                   << u"原件已导入；可稍后点“AI OCR”或“本机 OCR”，也可以转 Markdown。"_s;
        QTest::newRow("image, note") << u""_s << ResearchSourceType::image << true
                                     << u"原件已导入；可稍后点“AI OCR”或“本机 OCR”，也可以手动补摘要。"_s;
        QTest::newRow("search, note") << u""_s << ResearchSourceType::webSearch << true
                                      << u"检索结果已保存；可继续 AI 理解、关联章节或转候选设定。"_s;
        QTest::newRow("file, note")
            << u""_s << ResearchSourceType::file << true
            << u"原件已导入；Norvelle 会在需要时自动准备 MarkItDown，也可稍后点“转 Markdown”。"_s;
        // With neither text nor note, the line is built from the name of the type.
        QTest::newRow("file, neither") << u""_s << ResearchSourceType::file << false
                                       << u"文件 附件，等待人工备注或 AI 识别。"_s;
        QTest::newRow("pdf, neither") << u""_s << ResearchSourceType::pdf << false
                                      << u"PDF 附件，等待人工备注或 AI 识别。"_s;
    }
    void summaryLine()
    {
        QFETCH(QString, text);
        QFETCH(ResearchSourceType, type);
        QFETCH(bool, note);
        QFETCH(QString, summary);
        // The note's own message appears in none of the expected lines: its presence and the type
        // decide, not what it says.
        const std::optional<MarkItDownFallbackNote> fallback =
            note ? std::optional(MarkItDownFallbackNote{u"失败"_s, false}) : std::nullopt;
        QCOMPARE(importSummaryLine(text, type, fallback), summary);
    }

    void batchStatus_data()
    {
        // The members not named keep their defaults. Results built without a converter name, like
        // those below, are reported as MarkItDown's.
        const auto convertedBy = [](const QString &converter) {
            return ResearchTextExtractionResult{.text = u"x"_s, .usedMarkItDown = true, .converter = converter};
        };
        QTest::addColumn<int>("imported");
        QTest::addColumn<QList<ResearchTextExtractionResult>>("results");
        QTest::addColumn<QString>("line");
        const ResearchTextExtractionResult plain{u"x"_s, false, std::nullopt};
        const ResearchTextExtractionResult converted{u"x"_s, true, std::nullopt};
        // The true marks a converter that was not available. It adds the closing hint about Python
        // to the line, which the false of the next result does not.
        const ResearchTextExtractionResult noPython{u""_s, false, MarkItDownFallbackNote{u"没有 Python"_s, true}};
        const ResearchTextExtractionResult failed{u""_s, false, MarkItDownFallbackNote{u"超时"_s, false}};
        QTest::newRow("one, nothing") << 1 << QList{plain} << u"已导入 1 条资料"_s;
        // Two converted results and one that fell back give the counts 2 and 1, and the
        // unavailable converter adds the hint at the end.
        QTest::newRow("all four parts")
            << 3 << QList{converted, noPython, converted}
            << u"已导入 3 条资料；2 条已由 MarkItDown 转成 Markdown；1 条已回退到 Norvelle 本地提取或保留原件；"
               "私有 MarkItDown 尚未就绪的资料已保留原件；装好 Python 3.10+ 后可点“转 Markdown”重试"_s;
        // Results are counted per converter: pandoc ran twice, pdftotext once. Text read directly
        // has a wording of its own, because nothing was converted to Markdown.
        QTest::newRow("named by the converter that ran")
            << 4
            << QList{convertedBy(u"pandoc"_s), convertedBy(u"pdftotext"_s), convertedBy(u"pandoc"_s),
                     convertedBy(u"本地文本读取"_s)}
            << u"已导入 4 条资料；2 条已由 pandoc 转成 Markdown；1 条已由 pdftotext 转成 Markdown；1 条已直接读取文本"_s;
        // The plain result adds no part of its own, and the failed one counts as a fallback
        // without the Python hint.
        QTest::newRow("a failure that was not unavailability")
            << 2 << QList{plain, failed} << u"已导入 2 条资料；1 条已回退到 Norvelle 本地提取或保留原件"_s;
    }
    void batchStatus()
    {
        QFETCH(int, imported);
        QFETCH(QList<ResearchTextExtractionResult>, results);
        QFETCH(QString, line);
        QCOMPARE(importBatchStatus(imported, results), line);
    }
};

// The delivery back to the main thread needs the event loop of a QCoreApplication; no display is
// involved.
QTEST_GUILESS_MAIN(TestResearchImportPipeline)
#include "tst_research_import_pipeline.moc"
