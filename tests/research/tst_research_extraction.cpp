/*
 * Follows a card's original on its way to text: recognized locally or converted, written back to
 * the card and its file, and reported in the status line, the trace and the task list. Most
 * engines are replaced by functions assigned to the research topic, and a latch can hold such a
 * function still while a test looks at the running state. Library gives a test its own vault with
 * a loaded card library. Cases that must change nothing compare a snapshot of the library folder
 * before and after. The last group checks what opening an original asks of the user prompt.
 */
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "BuildPaths.h"
#include "app/JsonStore.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "research/LocalTextExtraction.h"
#include "research/MarkItDownRunner.h"
#include "research/ResearchEvidenceTrace.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingRecords.h"
#include "support/JobLatch.h"
#include "support/PdfFixture.h"
#include "support/ScriptedUserPrompt.h"
#include "support/StoryBibleFixture.h"
#include "support/TestApp.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// Lets these enums be columns of the test tables. The declarations must stay outside the unnamed
// namespace below, because the macro specializes a Qt template at global scope.
Q_DECLARE_METATYPE(ResearchTextRoute)
Q_DECLARE_METATYPE(ResearchStatus)
Q_DECLARE_METATYPE(ResearchSourceType)

namespace {

// The title is what the write-back looks for in a text: 林舟到旧城 links a card to 林舟 in its related
// settings.
NovelSettingItem character(const QString &title)
{
    NovelSettingItem item = blankNovelSettingItem(NovelSettingKind::characters);
    item.title = title;
    return item;
}

// A recognizer that must not run.
struct RefusingRecognizer final : TextRecognizer {
    // Mutable because recognize() is const. The count is the evidence, since a call returns empty
    // text and would not fail a row by itself.
    mutable int calls = 0;
    bool available = true;
    Result<QString> recognize(const QString &, const QString &) const override
    {
        ++calls;
        return QString();
    }
    bool isAvailable() const override { return available; }
};

// A vault with the character 林舟 and the research library loaded.
struct Library {
    // Has to be declared before the two references, since members are initialized in order of
    // declaration and both are taken from this fixture's model.
    StoryBibleFixture bible{{character(u"林舟"_s)}};
    ResearchTopic &research = bible.vault.model().research();
    TaskCenterTopic &tasks = bible.vault.model().taskCenter();

    Library() { research.loadResearchLibrary(true); }

    // A card with an original file `name` (bytes) in its folder, stored and selected.
    ResearchItem card(ResearchSourceType type, const QString &name = QString(), const QByteArray &bytes = "x",
                      ResearchStatus status = ResearchStatus::inbox, const QString &summary = QString())
    {
        // A new item already has its id, so the folder can be named and the original written
        // before the card is stored.
        ResearchItem item;
        item.title = u"扫描件"_s;
        item.sourceType = type;
        item.status = status;
        item.oneLineSummary = summary;
        if (!name.isEmpty()) {
            item.originalRelativePath = u".norvelle/research/items/"_s + item.id + u'/' + name;
            bible.vault.write(item.originalRelativePath, bytes);
        }
        (void)research.upsertResearchItem(item, true, QString());
        // Returns a copy of the card as it stood when stored. Later changes show in stored() or
        // researchCard(), not in this copy.
        return *research.researchCard(item.id);
    }
    // Reads the index file again instead of asking the model, so a test sees what was really
    // saved. An unknown id gives a default card.
    ResearchItem stored(const QString &id) const
    {
        const auto library =
            readJsonStore<ResearchLibraryStore>(ProjectVaultPaths(bible.vault.root()).researchIndexFile()).value;
        for (const ResearchItem &item : library.items)
            if (item.id == id)
                return item;
        return {};
    }
    // Gives the raw bytes, so line ends and blanks at the edges count in a comparison.
    QByteArray textOf(const ResearchItem &item) const { return bible.vault.read(item.extractedTextRelativePath); }
    QList<NORVELLETaskRecord> taskList() const { return tasks.taskCenter().tasks; }
};

// Leaves the converter's name unset, in which case the messages say MarkItDown. Tests that want
// another name set it on the result.
MarkItDownExtractionAttempt converted(const QString &text)
{
    MarkItDownExtractionAttempt attempt;
    attempt.kind = MarkItDownExtractionAttempt::Kind::success;
    attempt.text = text;
    return attempt;
}

// The detail turns up word for word in the status line of a failed conversion.
MarkItDownExtractionAttempt failedConversion(const QString &detail)
{
    MarkItDownExtractionAttempt attempt;
    attempt.kind = MarkItDownExtractionAttempt::Kind::failed;
    attempt.note = {detail, false};
    return attempt;
}

} // namespace

// The write-back of recognized and converted texts, the local OCR, the
// MarkItDown conversion and opening a card's original.
class TestResearchExtraction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A row gives the card before the write-back (lane, summary) and what must be found after it.
    // The routes differ in how they clean the text, whether they move the card out of the inbox
    // and which waiting summaries they replace.
    void writeBackByRoute_data()
    {
        QTest::addColumn<ResearchTextRoute>("route");
        QTest::addColumn<QString>("text");
        QTest::addColumn<ResearchStatus>("lane");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("status");
        QTest::addColumn<ResearchStatus>("laneAfter");
        QTest::addColumn<QString>("summaryAfter");
        QTest::addColumn<QString>("extractionRoute");
        QTest::addColumn<QString>("markItDownStatus");
        const auto local = ResearchTextRoute::localOCR;
        // The text is trimmed before it is stored and counted, which leaves the 5 characters of
        // 林舟到旧城. A summary that just says the card waits for OCR is a placeholder and gives way to
        // the text.
        QTest::newRow("local, waiting summary") << local << u"  林舟到旧城  \n"_s << ResearchStatus::inbox
                                                << u"图片附件，等待 OCR"_s << u"林舟到旧城"_s
                                                << u"本机 OCR 已提取 5 字"_s << ResearchStatus::reference
                                                << u"林舟到旧城"_s << u"本机 OCR -> 资料提取文本"_s
                                                << u"本机 OCR 结果；未通过 MarkItDown"_s;
        // A card that has left the inbox keeps its lane, and a summary that is not a placeholder
        // is kept too.
        QTest::newRow("local, candidate and the writer's summary")
            << local << u"旧城"_s << ResearchStatus::candidate << u"我写的摘要"_s << u"旧城"_s
            << u"本机 OCR 已提取 2 字"_s << ResearchStatus::candidate << u"我写的摘要"_s
            << u"本机 OCR -> 资料提取文本"_s << u"本机 OCR 结果；未通过 MarkItDown"_s;
        // The code fence around the answer is taken off before counting, so 2 characters remain. A
        // summary of blanks counts as empty.
        QTest::newRow("AI OCR, fenced, blank summary")
            << ResearchTextRoute::aiOCR << u"```text\n旧城\n```"_s << ResearchStatus::inbox << u"   "_s << u"旧城"_s
            << u"AI OCR 已提取 2 字"_s << ResearchStatus::reference << u"旧城"_s << u"AI OCR -> 资料提取文本"_s
            << u"AI OCR 结果；未通过 MarkItDown"_s;
        QTest::newRow("fallback, waiting for notes")
            << ResearchTextRoute::localOCRFallback << u"旧城"_s << ResearchStatus::inbox << u"等待人工备注或 AI 识别"_s
            << u"旧城"_s << u"本机 OCR 回退 已提取 2 字"_s << ResearchStatus::reference << u"旧城"_s
            << u"本机 OCR 回退 -> 资料提取文本"_s << u"本机 OCR 回退 结果；未通过 MarkItDown"_s;
        // This route does not trim: the mark, the space, 旧城 and the line break make 5 characters,
        // and the break is kept in file and summary.
        QTest::newRow("MarkItDown keeps the lane, as it comes")
            << ResearchTextRoute::markItDown << u"# 旧城\n"_s << ResearchStatus::inbox << u"等待 AI 识别"_s
            << u"# 旧城\n"_s << u"MarkItDown 已更新提取文本 · 5 字"_s << ResearchStatus::inbox << u"# 旧城\n"_s
            << u"MarkItDown -> Markdown -> 资料提取文本"_s << u"MarkItDown 已成功转换"_s;
        // The wait for AI in the row above is replaced on this route, but 等待 OCR stays as it is.
        QTest::newRow("MarkItDown leaves an OCR wait")
            << ResearchTextRoute::markItDown << u"旧城"_s << ResearchStatus::inbox << u"等待 OCR"_s << u"旧城"_s
            << u"MarkItDown 已更新提取文本 · 2 字"_s << ResearchStatus::inbox << u"等待 OCR"_s
            << u"MarkItDown -> Markdown -> 资料提取文本"_s << u"MarkItDown 已成功转换"_s;
    }
    void writeBackByRoute()
    {
        QFETCH(ResearchTextRoute, route);
        QFETCH(QString, text);
        QFETCH(ResearchStatus, lane);
        QFETCH(QString, summary);
        QFETCH(QString, stored);
        QFETCH(QString, status);
        QFETCH(ResearchStatus, laneAfter);
        QFETCH(QString, summaryAfter);
        QFETCH(QString, extractionRoute);
        QFETCH(QString, markItDownStatus);
        Library h;
        const ResearchItem card = h.card(ResearchSourceType::image, u"original.png"_s, "x", lane, summary);
        // Stored second and so selected, which means the card being written is not the one on
        // screen. The write-back must reach it without the selection.
        ResearchItem other;
        (void)h.research.upsertResearchItem(other, true, QString());

        QCOMPARE(h.research.applyRecognizedResearchText(text, card, route), ResearchWriteBackOutcome::written);
        QCOMPARE(h.research.researchStatus(), status);
        const ResearchItem after = h.stored(card.id);
        QCOMPARE(QString::fromUtf8(h.textOf(after)), stored);
        QCOMPARE(after.status, laneAfter);
        QCOMPARE(after.oneLineSummary, summaryAfter);
        QVERIFY(after.evidenceTrace);
        QCOMPARE(after.evidenceTrace->extractionRoute, extractionRoute);
        QCOMPARE(after.evidenceTrace->markItDownStatus, markItDownStatus);
        // Linked with the card's title as the source; the selection stays.
        QVERIFY(after.userNotes.contains(u"关联来源：扫描件"_s));
        QCOMPARE(h.research.selectedResearchID(), std::optional(other.id));
    }

    // The failure column says how the write is spoiled: not at all, by deleting the card, or by
    // blocking the text file. The last two come with good text, so the outcome depends on the card
    // or the disk alone.
    void writeBackFailures_data()
    {
        QTest::addColumn<ResearchTextRoute>("route");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("text");
        QTest::addColumn<ResearchWriteBackOutcome>("outcome");
        QTest::addColumn<QString>("status");
        const auto noText = ResearchWriteBackOutcome::noText;
        const auto gone = ResearchWriteBackOutcome::itemGone;
        const auto failed = ResearchWriteBackOutcome::saveFailed;
        QTest::newRow("local, blank") << ResearchTextRoute::localOCR << u"none"_s << u" \n\t"_s << noText
                                      << u"本机 OCR 未识别到文字；可以手动添加摘录或备注"_s;
        // Once the fence is removed nothing is left, so this counts as no text although the raw
        // answer is not blank.
        QTest::newRow("AI OCR, only a fence") << ResearchTextRoute::aiOCR << u"none"_s << u"```\n```"_s << noText
                                              << u"AI OCR 未识别到文字；可以手动添加摘录或备注"_s;
        QTest::newRow("local, card gone") << ResearchTextRoute::localOCR << u"gone"_s << u"旧城"_s << gone
                                          << u"本机 OCR 已完成，但原资料卡已不存在，未写入结果"_s;
        QTest::newRow("fallback, card gone") << ResearchTextRoute::localOCRFallback << u"gone"_s << u"旧城"_s << gone
                                             << u"本机 OCR 回退 已完成，但原资料卡已不存在，未写入结果"_s;
        QTest::newRow("MarkItDown, card gone") << ResearchTextRoute::markItDown << u"gone"_s << u"旧城"_s << gone
                                               << u"MarkItDown 已完成，但原资料卡已不存在，未写入结果"_s;
        // Just the start of the message is given, since the reason that follows comes from the
        // failed write.
        QTest::newRow("local, unwritable") << ResearchTextRoute::localOCR << u"unwritable"_s << u"旧城"_s << failed
                                           << u"OCR 结果保存失败："_s;
        QTest::newRow("AI OCR, unwritable") << ResearchTextRoute::aiOCR << u"unwritable"_s << u"旧城"_s << failed
                                            << u"AI OCR 结果保存失败："_s;
        QTest::newRow("MarkItDown, unwritable") << ResearchTextRoute::markItDown << u"unwritable"_s << u"旧城"_s
                                                << failed << u"MarkItDown 结果保存失败："_s;
    }
    void writeBackFailures()
    {
        QFETCH(ResearchTextRoute, route);
        QFETCH(QString, failure);
        QFETCH(QString, text);
        QFETCH(ResearchWriteBackOutcome, outcome);
        QFETCH(QString, status);
        Library h;
        const ResearchItem card = h.card(ResearchSourceType::image, u"original.png"_s);
        const QString folder = h.bible.vault.path(u".norvelle/research/items/"_s + card.id);
        // The copy in card outlives the deletion, as it does for a job that started earlier.
        if (failure == u"gone")
            h.research.deleteResearchItem(card.id);
        if (failure == u"unwritable") {
            // A folder where the text goes: no write can replace it.
            QVERIFY(QDir(folder).mkdir(u"extracted.txt"_s));
        }
        // Taken after the deletion or the blocking folder, so that a difference can come from the
        // write-back alone.
        const QStringList before = fileSnapshot(h.bible.vault.path(u".norvelle/research"_s));
        QCOMPARE(h.research.applyRecognizedResearchText(text, card, route), outcome);
        QVERIFY2(h.research.researchStatus().startsWith(status), qPrintable(h.research.researchStatus()));
        // A failed save must not leave the index pointing to a text that was not written, nor a
        // half-changed card.
        QCOMPARE(fileSnapshot(h.bible.vault.path(u".norvelle/research"_s)), before);
    }

    // The writer is typing in the card while the text comes in: the card
    // and its file take the text, the draft keeps what the writer changed.
    void writeBackKeepsTheWritersDraft_data()
    {
        QTest::addColumn<ResearchTextRoute>("route");
        QTest::addColumn<QString>("status");
        QTest::newRow("local") << ResearchTextRoute::localOCR << u"本机 OCR 已提取 2 字；编辑中的草稿未被覆盖"_s;
        QTest::newRow("AI OCR") << ResearchTextRoute::aiOCR << u"AI OCR 已提取 2 字；编辑中的草稿未被覆盖"_s;
        QTest::newRow("fallback") << ResearchTextRoute::localOCRFallback
                                  << u"本机 OCR 回退 已提取 2 字；编辑中的草稿未被覆盖"_s;
        QTest::newRow("MarkItDown") << ResearchTextRoute::markItDown
                                    << u"MarkItDown 已更新提取文本 · 2 字；编辑中的草稿未被覆盖"_s;
    }
    void writeBackKeepsTheWritersDraft()
    {
        QFETCH(ResearchTextRoute, route);
        QFETCH(QString, status);
        Library h;
        const ResearchItem card = h.card(ResearchSourceType::image, u"original.png"_s, "x", ResearchStatus::inbox,
                                         u"等待 OCR"_s);
        // Reading gives a copy, and assigning it back makes the draft differ from the stored card.
        // The notes and the text box are held apart, so both are set.
        ResearchItem draft = h.research.researchDraft();
        draft.userNotes = u"我的笔记"_s;
        h.research.researchDraft = draft;
        h.research.researchTextInput = u"我正在打字"_s;

        QCOMPARE(h.research.applyRecognizedResearchText(u"林舟"_s, card, route), ResearchWriteBackOutcome::written);
        QCOMPARE(h.research.researchStatus(), status);
        const ResearchItem after = h.stored(card.id);
        QCOMPARE(h.textOf(after), QByteArray("林舟"));
        // The file now holds 林舟 while the text box keeps the typed words.
        QCOMPARE(h.research.researchTextInput(), u"我正在打字"_s);
        const ResearchItem kept = h.research.researchDraft();
        QCOMPARE(kept.userNotes, u"我的笔记"_s);
        // What the write-back set is taken into the draft as well. With the old path, trace, links
        // or lane still in it, a later save of the draft would put them back on the card.
        QCOMPARE(kept.extractedTextRelativePath, after.extractedTextRelativePath);
        QCOMPARE(kept.evidenceTrace, after.evidenceTrace);
        QCOMPARE(kept.relatedSettings, after.relatedSettings);
        QCOMPARE(kept.status, after.status);
        // The notes are still unsaved, so taking over the new fields must not make the draft count
        // as unchanged.
        QVERIFY(h.research.hasUnsavedResearchDraftChanges());
    }

    // Not typing: the selected card shows the new text at once.
    void writeBackShowsTheNewTextOfTheSelectedCard()
    {
        Library h;
        const ResearchItem card = h.card(ResearchSourceType::image, u"original.png"_s);
        QCOMPARE(h.research.applyRecognizedResearchText(u"旧城"_s, card, ResearchTextRoute::localOCR),
                 ResearchWriteBackOutcome::written);
        QCOMPARE(h.research.researchStatus(), u"本机 OCR 已提取 2 字"_s);
        // The card is selected and nothing was typed, so the text box follows the file and the
        // draft counts as unchanged.
        QCOMPARE(h.research.researchTextInput(), u"旧城"_s);
        QVERIFY(!h.research.hasUnsavedResearchDraftChanges());
    }

    // --- Local OCR

    void localOCRRefusals_data()
    {
        // An empty value makes no card; text and webpage pick a type; a value with a slash becomes
        // the original path of a picture card; image alone leaves that card without a path.
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("status");
        QTest::newRow("no selection") << QString() << u"请先选择一条资料"_s;
        QTest::newRow("text card") << u"text"_s << u"这类资料不需要 OCR。文本、网页和普通文件会直接提取文字。"_s;
        QTest::newRow("web page") << u"webpage"_s << u"这类资料不需要 OCR。文本、网页和普通文件会直接提取文字。"_s;
        QTest::newRow("no original") << u"image"_s << u"没有找到可 OCR 的本地原件"_s;
        // An original has to be a relative path that stays inside the vault. Otherwise it is
        // treated as not found, with the same message as a missing one.
        QTest::newRow("climbs out") << u"../../.ssh/id_ed25519"_s << u"没有找到可 OCR 的本地原件"_s;
        QTest::newRow("absolute") << u"/etc/passwd"_s << u"没有找到可 OCR 的本地原件"_s;
        QTest::newRow("web address") << u"https://example.com/a.png"_s << u"没有找到可 OCR 的本地原件"_s;
    }
    void localOCRRefusals()
    {
        QFETCH(QString, card);
        QFETCH(QString, status);
        Library h;
        int recognitions = 0;
        h.research.researchRecognition = [&recognitions](const QString &, ResearchSourceType) {
            ++recognitions;
            return std::optional<QString>(u"x"_s);
        };
        if (!card.isEmpty()) {
            ResearchItem item;
            item.sourceType = card == u"text" ? ResearchSourceType::text
                              : card == u"webpage" ? ResearchSourceType::webpage
                                                   : ResearchSourceType::image;
            // The value is set as the address too, which must not help: OCR wants a local file.
            if (card.contains(u'/')) {
                item.originalRelativePath = card;
                item.sourceURL = card;
            }
            (void)h.research.upsertResearchItem(item, true, QString());
        }
        // Compared with this count instead of zero, so the check does not depend on what storing
        // the card did.
        const qsizetype tasksBefore = h.taskList().size();
        h.research.runLocalOCR();
        QCOMPARE(h.research.researchStatus(), status);
        QVERIFY(!h.research.isOCRRunning());
        QCOMPARE(h.taskList().size(), tasksBefore);
        // Refusals are decided within the call, before a job starts, so there is nothing to wait
        // for.
        QCOMPARE(recognitions, 0);
    }

    void localOCRRunsUnderATask()
    {
        Library h;
        JobLatch latch;
        const auto gate = latch.gate();
        QString seenFile;
        // The gate holds the recognition while the test goes on, so this runs away from the test's
        // thread. seenFile is read after the run has ended, when nothing writes it.
        h.research.researchRecognition = [gate, &seenFile](const QString &file, ResearchSourceType type) {
            gate();
            seenFile = file;
            // Text comes back for the image type alone, so the result also shows that the card's
            // type was passed on.
            return std::optional<QString>(type == ResearchSourceType::image ? u"林舟到旧城"_s : QString());
        };
        const ResearchItem card = h.card(ResearchSourceType::image, u"original.PNG"_s);
        h.research.runLocalOCR();
        QCOMPARE(h.research.researchStatus(), u"本机 OCR 正在识别图片..."_s);
        QVERIFY(h.research.isOCRRunning());
        QCOMPARE(h.taskList().size(), 1);
        const NORVELLETaskRecord task = h.taskList().first();
        QCOMPARE(task.kind, NORVELLETaskKind::ocr);
        QCOMPARE(task.title, u"本机 OCR：扫描件"_s);
        // The action and the card's id in the payload are what a retry needs to find its handler
        // and its card, see retryHandlers().
        QCOMPARE(task.retryAction, u"localOCR"_s);
        QCOMPARE(task.payload.value(u"researchID"_s), card.id);
        QCOMPARE(task.relatedPath, card.originalRelativePath);
        QCOMPARE(task.status, NORVELLETaskStatus::running);
        // Waits until the recognition is really held, so the second press falls into a running
        // job.
        QTRY_COMPARE(latch.entered(), 1);
        // A second press while it runs opens nothing.
        h.research.runLocalOCR();
        QCOMPARE(h.taskList().size(), 1);

        latch.release();
        QTRY_VERIFY(!h.research.isOCRRunning());
        // The recognition gets the full path in the vault, not the relative path on the card.
        QCOMPARE(seenFile, h.bible.vault.path(card.originalRelativePath));
        QCOMPARE(h.research.researchStatus(), u"本机 OCR 已提取 5 字"_s);
        const NORVELLETaskRecord done = h.taskList().first();
        QCOMPARE(done.status, NORVELLETaskStatus::succeeded);
        QCOMPARE(done.summary, u"本机 OCR 已提取 5 字"_s);
        QCOMPARE(h.tasks.taskCenterStatus(), u"任务完成：本机 OCR 已提取 5 字"_s);
        const ResearchItem after = h.stored(card.id);
        QCOMPARE(after.status, ResearchStatus::reference);
        // The name in the recognized text matches the fixture's character, so the card is linked
        // to it.
        QVERIFY(after.relatedSettings.contains(u"林舟"_s));
    }

    void localOCRFailuresCloseTheTask_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("summary");
        // A missing recognizer is told by nullopt, and a page without writing by blank text. They
        // need different advice: to install something, or to add an excerpt by hand.
        QTest::newRow("no recognizer") << u"missing"_s
                                       << u"本机 OCR 不可用：未找到 tesseract，请安装 tesseract-ocr 和中文语言包"_s
                                       << u"OCR 未运行"_s;
        QTest::newRow("no text") << u"blank"_s << u"本机 OCR 未识别到文字；可以手动添加摘录或备注"_s
                                 << u"OCR 无结果"_s;
        QTest::newRow("card deleted") << u"gone"_s << u"本机 OCR 已完成，但原资料卡已不存在，未写入结果"_s
                                      << u"OCR 结果未写入"_s;
    }
    void localOCRFailuresCloseTheTask()
    {
        QFETCH(QString, failure);
        QFETCH(QString, status);
        QFETCH(QString, summary);
        Library h;
        JobLatch latch;
        const auto gate = latch.gate();
        h.research.researchRecognition = [gate, failure](const QString &, ResearchSourceType) {
            gate();
            return failure == u"missing" ? std::nullopt
                                         : std::optional<QString>(failure == u"blank" ? u" \n"_s : u"旧城"_s);
        };
        const ResearchItem card = h.card(ResearchSourceType::pdf, u"original.pdf"_s, pdfWithPages({QString()}));
        h.research.runLocalOCR();
        QCOMPARE(h.research.researchStatus(), u"本机 OCR 正在识别 PDF..."_s);
        QTRY_COMPARE(latch.entered(), 1);
        // Deleted after the recognition has started, so the result finds no card to go to.
        if (failure == u"gone")
            h.research.deleteResearchItem(card.id);
        const QStringList before = fileSnapshot(h.bible.vault.path(u".norvelle/research"_s));
        latch.release();
        QTRY_VERIFY(!h.research.isOCRRunning());
        QCOMPARE(h.research.researchStatus(), status);
        // The task ends as failed even where text was recognized but had no card left, so it does
        // not stay open as running.
        QCOMPARE(h.taskList().first().status, NORVELLETaskStatus::failed);
        QCOMPARE(h.taskList().first().summary, summary);
        QCOMPARE(fileSnapshot(h.bible.vault.path(u".norvelle/research"_s)), before);
    }

    // The vault changes while the recognition runs: the new vault's library
    // stays byte for byte, the old vault's task is closed there.
    void localOCRStopsAtAVaultSwitch()
    {
        Library h;
        QTemporaryDir other;
        QFile chapter(other.filePath(u"第一章.md"_s));
        QVERIFY(chapter.open(QIODevice::WriteOnly));
        chapter.write("正文");
        chapter.close();
        JobLatch latch;
        const auto gate = latch.gate();
        h.research.researchRecognition = [gate](const QString &, ResearchSourceType) {
            gate();
            return std::optional<QString>(u"旧城"_s);
        };
        // Kept from before the switch, because the old vault's files are read at the end.
        const QString oldRoot = h.bible.vault.root();
        const ResearchItem card = h.card(ResearchSourceType::image, u"original.png"_s);
        h.research.runLocalOCR();
        const QString taskID = h.taskList().first().id;
        QTRY_COMPARE(latch.entered(), 1);
        // The switch happens while the gate holds the recognition, so its result arrives when a
        // different vault is open.
        QVERIFY(h.bible.vault.vault().switchVault(other.path(), u"已打开"_s));
        // Taken after the switch, so that what opening the vault writes is not counted as a
        // change.
        const QStringList before = fileSnapshot(other.filePath(u".norvelle/research"_s));
        latch.release();
        QTRY_COMPARE(h.research.researchStatus(), u"资料任务已停止：Vault 已切换，结果未写入"_s);
        QVERIFY(!h.research.isOCRRunning());
        QCOMPARE(fileSnapshot(other.filePath(u".norvelle/research"_s)), before);
        QVERIFY(h.taskList().isEmpty() || h.taskList().first().id != taskID);
        // The list in the model belongs to the new vault by now, so the old task is looked up in
        // the old vault's file. It must be closed there, or it would still read as running when
        // that vault is opened again.
        const auto oldTasks = readJsonStore<NORVELLETaskCenterStore>(oldRoot + u"/.norvelle/task_center.json"_s);
        QCOMPARE(oldTasks.value.tasks.size(), 1);
        QCOMPARE(oldTasks.value.tasks.first().id, taskID);
        QCOMPARE(oldTasks.value.tasks.first().status, NORVELLETaskStatus::failed);
        // The recognized text is dropped altogether, not written to the old vault behind the
        // user's back.
        QVERIFY(!QFile::exists(oldRoot + u"/.norvelle/research/items/"_s + card.id + u"/extracted.txt"_s));
    }

    void retryHandlers_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("cardThere");
        QTest::addColumn<QString>("status");
        // The retry opens a new task, and the task centre's line names that one.
        QTest::newRow("local, card there") << u"localOCR"_s << true << u"任务运行中：本机 OCR：扫描件"_s;
        QTest::newRow("local, card deleted") << u"localOCR"_s << false << u"无法重试：资料卡不存在"_s;
        // Without an AI connection the AI OCR's preflight refuses: no task opens.
        QTest::newRow("preferred, no AI") << u"preferredOCR"_s << true << u"原状态"_s;
        QTest::newRow("preferred, card deleted") << u"preferredOCR"_s << false << u"无法重试：资料卡不存在"_s;
    }
    void retryHandlers()
    {
        QFETCH(QString, action);
        QFETCH(bool, cardThere);
        QFETCH(QString, status);
        Library h;
        h.research.researchRecognition = [](const QString &, ResearchSourceType) {
            return std::optional<QString>(u"旧城"_s);
        };
        const ResearchItem card = h.card(ResearchSourceType::image, u"original.png"_s);
        // Takes the selection away from the card, so the retry has to select it by the id in the
        // payload.
        ResearchItem other;
        (void)h.research.upsertResearchItem(other, true, QString());
        if (!cardThere)
            h.research.deleteResearchItem(card.id);
        // Built by hand and not put on the list, so a list that is still empty shows that no new
        // task was opened.
        NORVELLETaskRecord task;
        task.status = NORVELLETaskStatus::failed;
        task.retryAction = action;
        task.payload.insert(u"researchID"_s, card.id);
        h.tasks.taskCenterStatus = u"原状态"_s;
        h.tasks.retryTask(task);
        QCOMPARE(h.tasks.taskCenterStatus(), status);
        if (action == u"localOCR" && cardThere) {
            QCOMPARE(h.research.selectedResearchID(), std::optional(card.id));
            QCOMPARE(h.taskList().size(), 1);
            QTRY_VERIFY(!h.research.isOCRRunning());
            QCOMPARE(h.research.researchStatus(), u"本机 OCR 已提取 2 字"_s);
        } else {
            QVERIFY(h.taskList().isEmpty());
        }
    }

    // A PDF that carries text is not recognized; a scanned one needs the recognizer.
    void recognitionOfOriginals_data()
    {
        QTest::addColumn<ResearchSourceType>("type");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("available");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<int>("calls");
        const QByteArray layered = pdfWithPages({u"Old town"_s});
        const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(32, '\0');
        // The recognizer is marked as unavailable and the text is still found, since a PDF's own
        // text does not need it.
        QTest::newRow("pdf text layer") << ResearchSourceType::pdf << layered << false
                                        << std::optional(u"Old town"_s) << 0;
        // Here nullopt says that reading was impossible for lack of a recognizer. In the last two
        // rows, empty text says that there was nothing to recognize.
        QTest::newRow("scanned pdf, no recognizer") << ResearchSourceType::pdf << pdfWithPages({QString()}) << false
                                                    << std::optional<QString>() << 0;
        QTest::newRow("picture, no recognizer")
            << ResearchSourceType::image << png << false << std::optional<QString>() << 0;
        // The content is checked before the recognizer is asked: it is available here and the
        // count stays 0.
        QTest::newRow("not a picture") << ResearchSourceType::image << QByteArray("plain") << true
                                       << std::optional(QString()) << 0;
        // The card's type decides, not the bytes: the same PDF that gives Old town as a pdf card
        // gives empty text as a file card.
        QTest::newRow("file card") << ResearchSourceType::file << layered << true << std::optional(QString()) << 0;
    }
    void recognitionOfOriginals()
    {
        QFETCH(ResearchSourceType, type);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, available);
        QFETCH(std::optional<QString>, text);
        QFETCH(int, calls);
        QTemporaryDir dir;
        // Without an extension on the name, just the type and the bytes can steer the result.
        const QString path = dir.filePath(u"original"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        RefusingRecognizer recognizer;
        recognizer.available = available;
        LocalTextExtractor extractor;
        // The extractor gets a plain pointer, so the recognizer is declared first and destroyed
        // after it.
        extractor.recognizer = &recognizer;
        QCOMPARE(extractor.recognizeResearchTextLocally(path, type), text);
        QCOMPARE(recognizer.calls, calls);
    }

    // Tesseract with its Chinese data reads the two characters of the fixture.
    void tesseractReadsChinese()
    {
        // A machine may lack the program, so the test is skipped there instead of failed.
        if (QStandardPaths::findExecutable(u"tesseract"_s).isEmpty())
            QSKIP("tesseract is not installed");
        const QString picture = QStringLiteral(NORVELLE_FIXTURES_DIR "/research/two_characters.png");
        // An extractor with no recognizer set uses a real one, so this runs the installed program.
        QCOMPARE(LocalTextExtractor{}.recognizeResearchTextLocally(picture, ResearchSourceType::image),
                 std::optional(u"旧城"_s));
        TesseractRecognizer missing;
        missing.program = u"/nonexistent/tesseract"_s;
        QVERIFY(!missing.isAvailable());
    }

    // The recogniser reads the book's script first: given both at once,
    // Tesseract prefers the Traditional forms of a Simplified picture.
    void localOCRReadsTheBookScript_data()
    {
        // The title gives away the book's script, and the picture is in the same one. notRead is
        // the other script's form of 书, which must not turn up.
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("chapterTitle");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("notRead");
        QTest::newRow("a Simplified book") << u"simplified_line.png"_s << u"这里的书"_s << u"书在水下"_s << u"書"_s;
        QTest::newRow("a Traditional book") << u"traditional_line.png"_s << u"這裡的書"_s << u"書在水下"_s << u"书"_s;
    }
    void localOCRReadsTheBookScript()
    {
        QFETCH(QString, picture);
        QFETCH(QString, chapterTitle);
        QFETCH(QString, read);
        QFETCH(QString, notRead);
        // Unlike tesseractReadsChinese() this fails without the program, so a set-up that lacks it
        // is noticed.
        QVERIFY2(TesseractRecognizer().isAvailable(), "the set-up installs tesseract");
        Library h;
        ChapterIndexEntry chapter;
        chapter.title = chapterTitle;
        // Has to be in place before the run, because the script to read first is taken from the
        // book's words.
        h.bible.vault.model().chapters().chapterIndex = QList<ChapterIndexEntry>{chapter};
        QFile fixture(QStringLiteral(NORVELLE_FIXTURES_DIR "/research/") + picture);
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        const ResearchItem card = h.card(ResearchSourceType::image, u"original.png"_s, fixture.readAll());
        h.research.runLocalOCR();
        // A real recognition can take longer than the five seconds QTRY_VERIFY waits by default.
        QTRY_VERIFY_WITH_TIMEOUT(!h.research.isOCRRunning(), 60000);
        // Asks for the card again, since the earlier copy was made before the text had a path.
        const QString text = QString::fromUtf8(h.textOf(*h.research.researchCard(card.id)));
        QVERIFY2(text.contains(read) && !text.contains(notRead), qPrintable(text));
    }

    void theBookScriptComesFromItsOwnWords_data()
    {
        QTest::addColumn<QString>("chapterTitle");
        QTest::addColumn<QString>("openText");
        // The script is compared as int, because ChineseScript is not declared as a metatype here.
        QTest::addColumn<int>("script");
        QTest::newRow("Simplified titles") << u"第1章 雨夜里的书"_s << QString() << int(ChineseScript::simplified);
        QTest::newRow("Traditional titles") << u"第1章 這裡說的書"_s << QString() << int(ChineseScript::traditional);
        // 雨夜 is written alike in both scripts and settles nothing, so 說, 這 and 書 in the open text
        // do.
        QTest::newRow("the open text decides")
            << u"第1章 雨夜"_s << u"他說這本書在水下。"_s << int(ChineseScript::traditional);
        // With no telling character in title or text, the expected value is asked of the system,
        // so the row holds under different locales.
        QTest::newRow("nothing shows: the locale") << u"第1章 雨夜"_s << u"雨夜"_s << int(systemChineseScript());
    }
    void theBookScriptComesFromItsOwnWords()
    {
        QFETCH(QString, chapterTitle);
        QFETCH(QString, openText);
        QFETCH(int, script);
        Library h;
        ChapterIndexEntry chapter;
        chapter.title = chapterTitle;
        h.bible.vault.model().chapters().chapterIndex = QList<ChapterIndexEntry>{chapter};
        h.bible.vault.model().editor().liveEditorText = openText;
        QCOMPARE(int(h.research.bookChineseScript()), script);
    }

    // --- MarkItDown

    void conversionRefusals_data()
    {
        QTest::addColumn<QString>("busy");
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("status");
        // While a job runs the call returns without a message, so the running job's own line stays
        // in place.
        QTest::newRow("local OCR running") << u"ocr"_s << u"original.docx"_s << u"原状态"_s;
        QTest::newRow("AI OCR running") << u"ai"_s << u"original.docx"_s << u"原状态"_s;
        QTest::newRow("a conversion running") << u"job"_s << u"original.docx"_s << u"原状态"_s;
        QTest::newRow("no selection") << u"unselected"_s << u"original.docx"_s << u"请先选择一条资料"_s;
        QTest::newRow("no original") << QString() << QString() << u"没有找到可转换的本地原件"_s;
        // The extension decides, so the file without one in the next row is refused as well,
        // whatever it contains.
        QTest::newRow("odt") << QString() << u"original.odt"_s << u"这个文件类型暂不在 MarkItDown 自动转换范围内"_s;
        QTest::newRow("no extension") << QString() << u"original"_s
                                      << u"这个文件类型暂不在 MarkItDown 自动转换范围内"_s;
    }
    void conversionRefusals()
    {
        QFETCH(QString, busy);
        QFETCH(QString, original);
        QFETCH(QString, status);
        Library h;
        int conversions = 0;
        h.research.researchConversion = [&conversions](const QString &) {
            ++conversions;
            return converted(u"x"_s);
        };
        (void)h.card(ResearchSourceType::file, original);
        // Cleared after the fact, because card() selects what it stores.
        if (busy == u"unselected")
            h.research.selectedResearchID = std::nullopt;
        // The flags are set by hand and no job runs, so the guard is tested alone.
        h.research.isOCRRunning = busy == u"ocr";
        h.research.isAIOCRRunning = busy == u"ai";
        h.research.markItDownJobCount = busy == u"job" ? 1 : 0;
        h.research.researchStatus = u"原状态"_s;
        h.research.convertSelectedResearchWithMarkItDown();
        QCOMPARE(h.research.researchStatus(), status);
        QCOMPARE(h.research.markItDownJobCount(), busy == u"job" ? 1 : 0);
        // Gives the event loop a turn, so a conversion that had been queued would get the chance
        // to be counted.
        QTest::qWait(0);
        QCOMPARE(conversions, 0);
    }

    void conversionReplacesTheText()
    {
        Library h;
        JobLatch latch;
        const auto gate = latch.gate();
        h.research.researchConversion = [gate](const QString &) {
            gate();
            return converted(u"# 林舟"_s);
        };
        const ResearchItem card =
            h.card(ResearchSourceType::file, u"original.docx"_s, "x", ResearchStatus::inbox, u"等待 AI 识别"_s);
        h.research.convertSelectedResearchWithMarkItDown();
        QCOMPARE(h.research.markItDownJobCount(), 1);
        QTRY_COMPARE(latch.entered(), 1);
        // Resets the line, so the second press can be seen to leave it alone while a conversion
        // runs.
        h.research.researchStatus = u"原状态"_s;
        h.research.convertSelectedResearchWithMarkItDown();
        QCOMPARE(h.research.researchStatus(), u"原状态"_s);
        latch.release();
        QTRY_COMPARE(h.research.markItDownJobCount(), 0);
        QCOMPARE(h.research.researchStatus(), u"MarkItDown 已更新提取文本 · 4 字"_s);
        const ResearchItem after = h.stored(card.id);
        QCOMPARE(h.textOf(after), QByteArray("# 林舟"));
        // Conversion does not move the card out of the inbox, but the summary that waited for AI
        // gives way to the text.
        QCOMPARE(after.status, ResearchStatus::inbox);
        QCOMPARE(after.oneLineSummary, u"# 林舟"_s);
    }

    // "转 Markdown" done by the machine's converter says which one, in the
    // status and the card's trace.
    void aConversionNamesItsConverter()
    {
        Library h;
        h.research.researchConversion = [](const QString &) {
            MarkItDownExtractionAttempt attempt = converted(u"# 林舟"_s);
            // This name has to replace MarkItDown in the status line, the route and the trace's
            // status, or one of them would credit the wrong program.
            attempt.converter = u"pdftotext"_s;
            return attempt;
        };
        const ResearchItem card = h.card(ResearchSourceType::pdf, u"original.pdf"_s);
        h.research.convertSelectedResearchWithMarkItDown();
        QTRY_COMPARE(h.research.markItDownJobCount(), 0);
        QCOMPARE(h.research.researchStatus(), u"pdftotext 已更新提取文本 · 4 字"_s);
        const ResearchItem after = h.stored(card.id);
        QVERIFY(after.evidenceTrace);
        QCOMPARE(after.evidenceTrace->extractionRoute, u"pdftotext -> Markdown -> 资料提取文本"_s);
        QCOMPARE(after.evidenceTrace->markItDownStatus, u"pdftotext 已成功转换"_s);
    }

    void failedConversionChangesNothing()
    {
        Library h;
        h.research.researchConversion = [](const QString &) { return failedConversion(u"pandoc：坏文件"_s); };
        // The capital extension is accepted too, so the attempt is made and then fails.
        const ResearchItem card = h.card(ResearchSourceType::pdf, u"original.PDF"_s);
        const QStringList before = fileSnapshot(h.bible.vault.path(u".norvelle/research"_s));
        h.research.convertSelectedResearchWithMarkItDown();
        // The converter's detail is placed inside the message. Once it shows, the job count is
        // already back at 0, so a failure does not block the next conversion.
        QTRY_COMPARE(h.research.researchStatus(), u"MarkItDown 未完成：pandoc：坏文件；没有改动资料卡"_s);
        QCOMPARE(h.research.markItDownJobCount(), 0);
        QCOMPARE(fileSnapshot(h.bible.vault.path(u".norvelle/research"_s)), before);
    }

    // An import counts its conversion and says when MarkItDown converted;
    // a type it does not convert leaves the count alone and reads locally.
    void importExtractionFallsBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("conversion");
        // The highest job count seen during the import, not the one at the end, which is 0 in each
        // row.
        QTest::addColumn<int>("counted");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("converted") << u"a.docx"_s << u"success"_s << 1
                                   << u"已导入 1 条资料；1 条已由 MarkItDown 转成 Markdown"_s << QByteArray("# 转换");
        QTest::newRow("converted by pandoc")
            << u"a.docx"_s << u"pandoc"_s << 1 << u"已导入 1 条资料；1 条已由 pandoc 转成 Markdown"_s
            << QByteArray("# 转换");
        // The local reading takes over, so the card still gets the file's own text.
        QTest::newRow("failed, read locally") << u"b.csv"_s << u"failed"_s << 1
                                              << u"已导入 1 条资料；1 条已回退到 Norvelle 本地提取或保留原件"_s
                                              << QByteArray("甲,乙");
        // A default attempt stands for a type that is not converted. The message says nothing of
        // falling back, as no conversion was tried.
        QTest::newRow("not converted") << u"c.odt"_s << u"notApplicable"_s << 0 << u"已导入 1 条资料"_s
                                       << QByteArray("甲,乙");
    }
    void importExtractionFallsBack()
    {
        QFETCH(QString, name);
        QFETCH(QString, conversion);
        QFETCH(int, counted);
        QFETCH(QString, status);
        QFETCH(QByteArray, text);
        Library h;
        h.research.researchConversion = [conversion](const QString &) {
            if (conversion == u"success")
                return converted(u"# 转换"_s);
            if (conversion == u"pandoc") {
                MarkItDownExtractionAttempt attempt = converted(u"# 转换"_s);
                attempt.converter = u"pandoc"_s;
                return attempt;
            }
            return conversion == u"failed" ? failedConversion(u"坏文件"_s) : MarkItDownExtractionAttempt{};
        };
        QTemporaryDir outside;
        QFile file(outside.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("甲,乙");
        file.close();
        int highest = 0;
        QStringList lines;
        // The count rises and falls within the import and the status line is overwritten, so both
        // are recorded at each change instead of read at the end.
        QObject::connect(&h.research, &Topic::changed, &h.research, [&](const PublishedBase *property) {
            // The signal carries the property that changed, which is told apart by its address.
            if (property == &h.research.markItDownJobCount)
                highest = std::max(highest, h.research.markItDownJobCount());
            if (property == &h.research.researchStatus)
                lines << h.research.researchStatus();
        });
        h.research.importResearchFiles({outside.filePath(name)});
        QTRY_COMPARE(h.research.researchStatus(), status);
        QCOMPARE(highest, counted);
        QCOMPARE(h.research.markItDownJobCount(), 0);
        // Checked in both directions: the MarkItDown line must appear for success and must be
        // missing for the other rows, pandoc included.
        QCOMPARE(lines.contains(u"MarkItDown 已转换 "_s + name), conversion == u"success");
        QCOMPARE(h.textOf(h.research.researchLibrary().items.first()), text);
        // The converter that ran is named, in the job's line and the card's trace.
        const std::optional<ResearchEvidenceTrace> trace = h.research.researchLibrary().items.first().evidenceTrace;
        if (conversion == u"pandoc") {
            QVERIFY(lines.contains(u"pandoc 已转换 "_s + name));
            QVERIFY(trace);
            QCOMPARE(trace->extractionRoute, u"pandoc -> Markdown -> 资料提取文本"_s);
            QCOMPARE(trace->markItDownStatus, u"pandoc 已成功转换"_s);
        }
    }

    // --- Opening the original

    void openOriginal_data()
    {
        QTest::addColumn<ResearchSourceType>("type");
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("sourceURL");
        // This column and the next two are the ways out: an application, the web address and the
        // folder view. A row fills at most one of them, and a row with none expects the refusal
        // message.
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("web");
        QTest::addColumn<QString>("revealed");
        QTest::addColumn<QString>("status");
        const auto file = ResearchSourceType::file;
        const QString none = u"没有可打开的原始资料"_s;
        QTest::newRow("stored pdf") << ResearchSourceType::pdf << u"original.pdf"_s << QString() << u"original.pdf"_s
                                    << QString() << QString() << u"原状态"_s;
        // The address comes before the stored copy, so the page is opened on the web although
        // original.html is there.
        QTest::newRow("web card with its copy")
            << ResearchSourceType::webpage << u"original.html"_s << u"https://example.com/a"_s << QString()
            << u"https://example.com/a"_s << QString() << u"原状态"_s;
        QTest::newRow("web card, copy missing") << ResearchSourceType::webpage << QString()
                                                << u"http://example.com/b"_s << QString() << u"http://example.com/b"_s
                                                << QString() << u"原状态"_s;
        // A script is shown in its folder instead of being handed to an application, since opening
        // it could run it.
        QTest::newRow("a script") << file << u"original.sh"_s << QString() << QString() << QString()
                                  << u"original.sh"_s << u"原状态"_s;
        QTest::newRow("web copy without address") << ResearchSourceType::webpage << u"original.html"_s << QString()
                                                  << QString() << QString() << u"original.html"_s << u"原状态"_s;
        // The rows open http and https addresses; the other schemes here are refused, and so is a
        // plain path in the address field.
        QTest::newRow("javascript") << file << QString() << u"javascript:alert(1)"_s << QString() << QString()
                                    << QString() << none;
        QTest::newRow("file address") << file << QString() << u"file:///etc"_s << QString() << QString() << QString()
                                      << none;
        QTest::newRow("share") << file << QString() << u"smb://host/x"_s << QString() << QString() << QString() << none;
        QTest::newRow("outside the vault") << file << QString() << u"/etc/passwd"_s << QString() << QString()
                                           << QString() << none;
        QTest::newRow("nothing") << file << QString() << QString() << QString() << QString() << QString() << none;
    }
    void openOriginal()
    {
        QFETCH(ResearchSourceType, type);
        QFETCH(QString, original);
        QFETCH(QString, sourceURL);
        QFETCH(QString, opened);
        QFETCH(QString, web);
        QFETCH(QString, revealed);
        QFETCH(QString, status);
        Library h;
        // The address is added to the copy, which is stored again under the same id, so the card
        // is updated and not doubled.
        ResearchItem card = h.card(type, original);
        card.sourceURL = sourceURL;
        (void)h.research.upsertResearchItem(card, true, QString());
        const QString folder = h.bible.vault.path(u".norvelle/research/items/"_s + card.id + u'/');
        // Set after the last store, so a changed line comes from the opening alone.
        h.research.researchStatus = u"原状态"_s;
        h.research.openSelectedResearchOriginal();
        ScriptedUserPrompt &prompt = h.bible.vault.prompt();
        // The scripted prompt records the requests. The lists are compared whole, so a second
        // request or one of the wrong kind fails the row.
        QCOMPARE(prompt.openedWithApplication(), opened.isEmpty() ? QStringList() : QStringList{folder + opened});
        QCOMPARE(prompt.openedWebAddresses(), web.isEmpty() ? QStringList() : QStringList{web});
        QCOMPARE(prompt.revealed(), revealed.isEmpty() ? QStringList() : QStringList{folder + revealed});
        QCOMPARE(h.research.researchStatus(), status);
    }
};

// Gives the tests an event loop without a GUI, which is enough for the late results that the QTRY
// checks wait for.
QTEST_GUILESS_MAIN(TestResearchExtraction)
#include "tst_research_extraction.moc"
