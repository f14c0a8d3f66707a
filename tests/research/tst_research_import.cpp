/*
 * Checks how material enters the research library, as a blank card, picked files, clipboard text
 * or through the file panel, by calling ResearchTopic and comparing its status line, its library
 * in memory, the index on disk and the card folders. Each test builds its own Imports, so no state
 * passes between them. File imports finish in the background, so those tests wait on the status
 * line before they judge the outcome; blank-card and clipboard calls are checked as soon as they
 * return. The extraction is a replaceable function, and JobLatch holds it still where a test must
 * act in mid-import.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include "app/JsonStore.h"
#include "app/TaskHandle.h"
#include "research/MarkItDownRunner.h"
#include "research/ResearchEvidenceTrace.h"
#include "research/ResearchImportPipeline.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingRecords.h"
#include "support/JobLatch.h"
#include "support/ScriptedUserPrompt.h"
#include "support/StoryBibleFixture.h"
#include "support/TestApp.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Only the title is set on the blank record; the imports link a card to it when the title occurs
// in the card's text.
NovelSettingItem character(const QString &title)
{
    NovelSettingItem item = blankNovelSettingItem(NovelSettingKind::characters);
    item.title = title;
    return item;
}

// A failing QVERIFY in a helper returns from the helper alone: the failure is recorded, but the
// calling test runs on. The bytes are flushed when the QFile goes out of scope, so they are on
// disk when the call returns.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A folder that does not exist lists as empty, so this also works in a vault where nothing has
// been imported yet.
QStringList itemFolders(const QString &root)
{
    return QDir(root + u"/.norvelle/research/items"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// The original's bytes as its text.
ResearchTextExtractionResult echoOriginal(const QString &original, ResearchSourceType, const TaskHandle &)
{
    QFile file(original);
    // A copy that cannot be opened gives an empty result, not an error, so such a failure shows up
    // as missing text in the comparisons.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The false says no converter was used and the nullopt that there is no fallback note; with
    // both, the batch line stays at its plain count.
    return {QString::fromUtf8(file.readAll()), false, std::nullopt};
}

// A vault with the character 林舟 and files picked from outside it.
struct Imports {
    // Must stay declared before research, which is a reference into this vault's model: members
    // are initialised in the order of declaration.
    StoryBibleFixture bible{{character(u"林舟"_s)}};
    ResearchTopic &research = bible.vault.model().research();
    QTemporaryDir outside;

    Imports()
    {
        // Keeps the outcome independent of any converter installed on the machine. A test that
        // needs another extraction assigns its own after construction.
        research.researchFileExtraction = echoOriginal;
        research.loadResearchLibrary(true);
    }
    // Returns the full path, so a call can stand directly inside the list handed to an import. The
    // same name picked twice overwrites the first file.
    QString pick(const QString &name, const QByteArray &bytes)
    {
        writeFile(outside.filePath(name), bytes);
        return outside.filePath(name);
    }
    QStringList titles() const
    {
        QStringList out;
        for (const ResearchItem &item : research.researchLibrary().items)
            out << item.title;
        return out;
    }
    // Reads the index file anew on each call, so a check sees what was saved and not what is in
    // memory. Only the value is returned, without the outcome of the read, which is why callers
    // compare the number of items first.
    ResearchLibraryStore onDisk() const
    {
        return readJsonStore<ResearchLibraryStore>(ProjectVaultPaths(bible.vault.root()).researchIndexFile()).value;
    }
};

} // namespace

// The writer's imports: a blank card, the picked files as a batch.
class TestResearchImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void blankCardIsSelectedWithItsTextFile()
    {
        Imports h;
        h.research.createBlankResearchItem();
        QCOMPARE(h.research.researchStatus(), u"已新建空白文本资料"_s);
        QCOMPARE(h.research.researchLibrary().items.size(), 1);
        const ResearchItem card = h.research.researchLibrary().items.first();
        QCOMPARE(card.title, u"新文本资料"_s);
        QCOMPARE(h.research.selectedResearchID(), std::optional(card.id));
        // Even a card without content has its text file from the start.
        QVERIFY(QFile::exists(h.bible.vault.path(card.extractedTextRelativePath)));
        QCOMPARE(h.onDisk().items.size(), 1);
    }

    // A blank card whose library index cannot be written says so, not that
    // it was made.
    void blankCardWithAnUnwritableLibrarySaysSo()
    {
        Imports h;
        // Puts a folder where the index file belongs, so that writing the file must fail. This
        // also holds for a user whom file permissions would not stop. It comes after Imports has
        // loaded the library, so only the save meets it.
        QVERIFY(QDir().mkpath(ProjectVaultPaths(h.bible.vault.root()).researchIndexFile()));
        h.research.createBlankResearchItem();
        QVERIFY2(h.research.researchStatus().startsWith(u"资料库保存失败："_s), qPrintable(h.research.researchStatus()));
    }

    // Three files, the second a FIFO: two cards, linked and traced, the
    // batch line for two, no folder for the refused one.
    void batchGoesOnPastAFailure()
    {
        Imports h;
        const QString fifo = h.outside.filePath(u"pipe.txt"_s);
        // Opening a FIFO for reading normally blocks until somebody writes to it, so an import
        // that opened this one would hang instead of failing. mkfifo takes a byte path, hence
        // encodeName, and returns 0 on success.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // The refused file stands in the middle: a batch that stopped at its first failure would
        // lose c.md. The text of a.txt names the character 林舟, which the link check below depends
        // on.
        h.research.importResearchFiles({h.pick(u"a.txt"_s, "林舟到了旧城"), fifo, h.pick(u"c.md"_s, "山路")});
        // Runs the event loop until the line appears or the time is up. The checks that follow
        // rely on the batch having ended.
        QTRY_COMPARE(h.research.researchStatus(), u"已导入 2 条资料"_s);
        QCOMPARE(h.titles(), (QStringList{u"a"_s, u"c"_s}));
        QCOMPARE(itemFolders(h.bible.vault.root()).size(), 2);
        QCOMPARE(h.onDisk().items.size(), 2);
        const ResearchItem first = h.research.researchLibrary().items.first();
        QVERIFY(first.relatedSettings.contains(u"林舟"_s));
        QVERIFY(first.evidenceTrace.has_value());
        // After a batch the last imported card is the selected one.
        QCOMPARE(h.research.selectedResearchID(), std::optional(h.research.researchLibrary().items.last().id));
    }

    // A text file is read as the old-manuscript import reads it: an old
    // GBK or Big5 file gets its text, bytes in no encoding it recognises
    // give a card that says so, its original kept.
    void textFilesInOldEncodingsAreRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("summary");
        // The story has fewer than 120 characters, so left(120) is the whole text with its line
        // break: the summary is not cut at the first line.
        const QString story = u"第一章 旧城\n林舟回到旧城的时候，天已经黑了。街口的茶馆还亮着灯，掌柜的认出了他，"
                              u"却没有说话。他把行李放在门边，要了一壶热茶，听隔壁桌的人说起码头上的事情。"
                              u"雨一直下到半夜，他才想起那封信还在怀里。"_s;
        const QString traditional = u"第一章 舊城\n林舟回到舊城的時候，天已經黑了。街口的茶館還亮著燈，掌櫃的認出了他，"
                                    u"卻沒有說話。他把行李放在門邊，要了一壺熱茶，聽隔壁桌的人說起碼頭上的事情。"
                                    u"雨一直下到半夜，他才想起那封信還在懷裡。"_s;
        const auto encoded = [](const QString &text, const char *name) {
            QStringEncoder encoder(name);
            // encode() returns a proxy that does its work only when converted. Storing it in a
            // QByteArray runs the conversion while the encoder still exists; returning the proxy
            // itself would leave it pointing at a destroyed local.
            QByteArray bytes = encoder.encode(text);
            return bytes;
        };
        QTest::newRow("UTF-8") << story.toUtf8() << story << story.left(120);
        // GB18030 extends GBK and writes GBK's characters with the same bytes, so this encoder
        // yields a valid GBK file.
        QTest::newRow("GBK") << encoded(story, "GB18030") << story << story.left(120);
        QTest::newRow("Big5") << encoded(traditional, "Big5") << traditional << traditional.left(120);
        // The encoder adds no byte order mark by default, so the mark is put in front by hand.
        QTest::newRow("UTF-16 with its mark")
            << encoded(story, "UTF-16LE").prepend("\xFF\xFE") << story << story.left(120);
        // The length is given because the bytes contain a zero, where a plain C string would end.
        // The card is still made, with an empty text.
        QTest::newRow("no encoding recognised")
            << QByteArray("\x81\x30\xFF\xFE\x80\x00\xA0", 7) << QString() << kUnrecognizedEncodingSummary;
    }
    void textFilesInOldEncodingsAreRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(QString, summary);
        Imports h;
        // Removes the echo, which decodes UTF-8 only and would garble the GBK and Big5 rows, and
        // leaves the extraction to the topic.
        h.research.researchFileExtraction = {};
        // Every conversion reports failure, so the expected text can only come from the topic's
        // own reading of the file.
        h.research.researchConversion = [](const QString &) {
            return MarkItDownExtractionAttempt{MarkItDownExtractionAttempt::Kind::failed,
                                               {},
                                               MarkItDownFallbackNote{u"MarkItDown 没有生成可读取的 Markdown"_s, false},
                                               false};
        };
        h.research.importResearchFiles({h.pick(u"旧稿.txt"_s, bytes)});
        // Only the start is compared, because a note on the failed conversion may follow the
        // count.
        QTRY_VERIFY(h.research.researchStatus().startsWith(u"已导入 1 条资料"_s));
        const ResearchItem card = h.research.researchLibrary().items.constFirst();
        QCOMPARE(card.oneLineSummary, summary);
        // The extracted text is stored as UTF-8 whatever the encoding of the original.
        QCOMPARE(QString::fromUtf8(h.bible.vault.read(card.extractedTextRelativePath)), text);
        // The original is kept byte for byte.
        QCOMPARE(h.bible.vault.read(card.originalRelativePath), bytes);
    }

    void clipboardText_data()
    {
        QTest::addColumn<std::optional<QString>>("clipboard");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("title");
        // A length of -1 marks the rows in which no card may be made.
        QTest::addColumn<qsizetype>("storedLength");
        // Longer than the 48 characters a title keeps, so the cut is visible. With the line break
        // and the three characters of the second line, text has 64.
        const QString line(60, u'林');
        const QString text = line + u"\n第二行"_s;
        const QString none = u"剪贴板里没有可导入的文本"_s;
        // Blanks around the text are dropped before it is stored: the length is 64, and the title
        // comes from the first line that has content.
        QTest::newRow("first line blank") << std::optional<QString>(u" \n\t\n"_s + text + u"  \n"_s)
                                          << u"已从剪贴板导入文本资料"_s << line.left(48) << text.size();
        QTest::newRow("only blanks") << std::optional<QString>(u" \n \t"_s) << none << QString() << qsizetype(-1);
        QTest::newRow("no text") << std::optional<QString>() << none << QString() << qsizetype(-1);
        // Of 120005 characters the first 120000 are stored, and the status line says that the text
        // was cut.
        QTest::newRow("over the cap") << std::optional<QString>(QString(120005, u'舟'))
                                      << u"已从剪贴板导入文本资料（超长，已保留前 120000 字）"_s << QString(48, u'舟')
                                      << qsizetype(120000);
    }
    void clipboardText()
    {
        QFETCH(std::optional<QString>, clipboard);
        QFETCH(QString, status);
        QFETCH(QString, title);
        QFETCH(qsizetype, storedLength);
        Imports h;
        h.bible.vault.prompt().setClipboardText(clipboard);
        h.research.importResearchFromClipboard();
        QCOMPARE(h.research.researchStatus(), status);
        // Leaves before first() below, which must not be called on an empty list.
        if (storedLength < 0) {
            QVERIFY(h.research.researchLibrary().items.isEmpty());
            QVERIFY(itemFolders(h.bible.vault.root()).isEmpty());
            return;
        }
        QCOMPARE(h.onDisk().items.size(), 1);
        const ResearchItem card = h.onDisk().items.first();
        QCOMPARE(card.title, title);
        QCOMPARE(card.sourceType, ResearchSourceType::text);
        QCOMPARE(card.status, ResearchStatus::inbox);
        const QString stored = QString::fromUtf8(h.bible.vault.read(card.extractedTextRelativePath));
        QCOMPARE(stored.size(), storedLength);
        // In the first row all 64 characters fit into the summary; in the capped row 120 of the
        // 120000 do.
        QCOMPARE(card.oneLineSummary, stored.left(120));
        QCOMPARE(h.research.selectedResearchID(), std::optional(card.id));
        QCOMPARE(h.research.researchTextInput(), stored);
    }

    void clipboardTextIsLinkedToTheStoryBible()
    {
        Imports h;
        // The name stands inside running text with no separator around it and must still be found.
        h.bible.vault.prompt().setClipboardText(u"林舟在旧城的码头等船"_s);
        h.research.importResearchFromClipboard();
        QCOMPARE(h.onDisk().items.size(), 1);
        QVERIFY(h.onDisk().items.first().relatedSettings.contains(u"林舟"_s));
    }

    void singleFailureKeepsItsLine()
    {
        Imports h;
        QVERIFY(QDir(h.outside.path()).mkdir(u"folder"_s));
        h.research.importResearchFiles({h.outside.filePath(u"folder"_s)});
        // With a single file the line gives the file's name and the reason instead of a count.
        QTRY_COMPARE(h.research.researchStatus(), u"导入失败：folder · 不是普通文件"_s);
        QVERIFY(h.research.researchLibrary().items.isEmpty());
        QVERIFY(itemFolders(h.bible.vault.root()).isEmpty());
    }

    void panel()
    {
        Imports h;
        // A marker: a dismissed panel must leave the line as it was.
        h.research.researchStatus = u"原状态"_s;
        // Answering with no value plays the writer closing the panel without a choice.
        h.bible.vault.prompt().answerOpen(std::nullopt);
        h.research.importResearchFilesWithPanel();
        QCOMPARE(h.research.researchStatus(), u"原状态"_s);
        QCOMPARE(h.bible.vault.prompt().openPanels().size(), 1);
        const UserPrompt::OpenPanel asked = h.bible.vault.prompt().openPanels().first();
        QCOMPARE(asked.title, u"导入写作资料"_s);
        QVERIFY(asked.allowsMultiple);
        QVERIFY(!asked.chooseFolders);
        QCOMPARE(asked.startFolder, h.bible.vault.root());
        // The suffix must occur once only, and the next line wants it in first place.
        QCOMPARE(asked.allowedSuffixes.count(u"pdf"_s), 1);
        QCOMPARE(asked.allowedSuffixes.first(), u"pdf"_s);
        QVERIFY(asked.offersAllFiles);

        h.bible.vault.prompt().answerOpen(QStringList{h.pick(u"b.txt"_s, "正文")});
        h.research.importResearchFilesWithPanel();
        QTRY_COMPARE(h.research.researchStatus(), u"已导入 1 条资料"_s);
    }

    // Slow extractions: the files still enter in the order picked.
    void slowExtractionsKeepTheirOrder()
    {
        Imports h;
        JobLatch latch(2);
        const auto gate = latch.gate();
        h.research.researchFileExtraction = [gate](const QString &path, ResearchSourceType type,
                                                   const TaskHandle &task) {
            gate();
            return echoOriginal(path, type, task);
        };
        h.research.importResearchFiles({h.pick(u"1.txt"_s, "一"), h.pick(u"2.txt"_s, "二")});
        // Both files have been handed over, yet only one extraction has started, and it is held at
        // the gate.
        QTRY_COMPARE(latch.entered(), 1);
        // The second file waits for the first.
        QCOMPARE(itemFolders(h.bible.vault.root()).size(), 1);
        latch.release();
        QTRY_COMPARE(h.research.researchStatus(), u"已导入 2 条资料"_s);
        QCOMPARE(h.titles(), (QStringList{u"1"_s, u"2"_s}));
    }

    // A vault switch while a file is being extracted: nothing reaches the
    // new vault's library (its index and card folders), and the old one
    // keeps no folder without a card.
    void vaultSwitchStopsTheBatch()
    {
        Imports h;
        QTemporaryDir other;
        writeFile(other.filePath(u"第一章.md"_s), "正文");
        JobLatch latch;
        const auto gate = latch.gate();
        h.research.researchFileExtraction = [gate](const QString &path, ResearchSourceType type,
                                                   const TaskHandle &task) {
            gate();
            return echoOriginal(path, type, task);
        };
        // Taken before the switch, so that the last check looks into the vault the import began
        // in.
        const QString oldRoot = h.bible.vault.root();
        h.research.importResearchFiles({h.pick(u"1.txt"_s, "一"), h.pick(u"2.txt"_s, "二")});
        QTRY_COMPARE(latch.entered(), 1);
        QVERIFY(h.bible.vault.vault().switchVault(other.path(), u"已打开"_s));
        // Taken after the switch, so that files made by opening the vault do not count as traces
        // of the import.
        const QStringList before = fileSnapshot(other.filePath(u".norvelle/research"_s));
        latch.release();
        // The count is 0 because the first file was still being extracted, and had no card yet,
        // when the vault changed.
        QTRY_COMPARE(h.research.researchStatus(), u"资料导入已停止：Vault 已切换，已导入 0 条"_s);
        QCOMPARE(fileSnapshot(other.filePath(u".norvelle/research"_s)), before);
        QVERIFY(h.research.researchLibrary().items.isEmpty());
        QVERIFY(itemFolders(oldRoot).isEmpty());
    }
};

// A QCoreApplication supplies the event loop that background results need, without a display. The
// .moc include is required because the Q_OBJECT class stands in a source file.
QTEST_GUILESS_MAIN(TestResearchImport)
#include "tst_research_import.moc"
