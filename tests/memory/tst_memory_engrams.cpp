/*
 * Checks how memory records are appended to episodes.yaml and engrams.yaml and read back. The
 * lower tests call appendMemoryRecord directly and cover separators, duplicate ids, refusals, and
 * the bytes and parsed records kept between calls. The upper ones go through the recorders for
 * finalized chapters, confirmed deltas and published items, which build a record, append it and
 * report failures to the agent log and hard_cases.json. A growth ledger put in by the test shows
 * what is handed on afterwards. Where output is compared with a golden file, the clock is fixed
 * first.
 */
#include <memory>

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "app/Clock.h"
#include "app/FileContentCache.h"
#include "app/Hashing.h"
#include "editor/EditorTopic.h"
#include "memory/MemoryEngrams.h"
#include "memory/MemoryKeys.h"
#include "memory/MemoryRecordWriter.h"
#include "memory/ProjectMemoryRecords.h"
#include "support/GoldenText.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kChapter = u"01_正文卷/第3章_雨夜_正文.md"_s;
const QString kEngrams = u".norvelle/memory/engrams.yaml"_s;
const QString kEpisodes = u".norvelle/memory/episodes.yaml"_s;

// Watches the growth hand-over.
struct GrowthWatch final : MemoryGrowthLedger {
    QList<ConfirmedMemoryGrowth> confirmed;
    QList<PublishedMemoryGrowth> published;
    Result<QString> recordConfirmedMemoryGrowth(const QString &, const ConfirmedMemoryGrowth &growth) override
    {
        // Nothing is written; the call is kept and success returned, so that a test can count the
        // hand-overs and look at their fields.
        confirmed.append(growth);
        return QString();
    }
    Result<QString> recordPublishedMemoryGrowth(const QString &, const PublishedMemoryGrowth &growth) override
    {
        published.append(growth);
        return QString();
    }
};

// Installs the ledger for the lifetime of one test. The ledger is set globally, so the destructor
// has to remove it or later tests would report into this watch.
struct WatchedGrowth {
    std::shared_ptr<GrowthWatch> watch = std::make_shared<GrowthWatch>();
    WatchedGrowth() { setMemoryGrowthLedger(watch); }
    ~WatchedGrowth() { setMemoryGrowthLedger({}); }
    GrowthWatch *operator->() const { return watch.get(); }
};

// With no source path the parse yields no hard case; those found in these tests come from the
// recorders.
MemoryDelta parsed(const QString &text)
{
    return parseMemoryDeltaText(text, std::nullopt).delta;
}

QString text(const VaultFixture &vault, const QString &relative)
{
    return QString::fromUtf8(vault.read(relative));
}

} // namespace

// The writers of episodes.yaml and engrams.yaml: record forms, the append
// rule, supersession, refusals and failures.
class TestMemoryEngrams : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lineForms()
    {
        // Outer blanks go, and quotes and backslashes are escaped so that the value cannot close
        // its own quotes.
        QCOMPARE(yamlQuotedField(u"title"_s, u"  他说\"走\" C:\\路  "_s), u"title: \"他说\\\"走\\\" C:\\\\路\""_s);
        // Each kind of line break becomes one space, CR LF together just one. A quoted value thus
        // stays on its line, which injectedLinesStayInsideTheirValue relies on.
        QCOMPARE(yamlQuotedValue(u"一\r\n二\n三\r四\u2028五\u0085六"_s), u"\"一 二 三 四 五 六\""_s);
        // Blank lines at both ends are dropped and two spaces are put before each remaining line,
        // also the empty one. The line already indented by two ends up with four.
        QCOMPARE(yamlBlockField(u"summary"_s, u"\n第一行\n\n  缩进\n"_s), u"summary: |\n  第一行\n  \n    缩进"_s);
        QCOMPARE(yamlBlockField(u"summary"_s, u"  "_s), u"summary: \"\""_s);
        QCOMPARE(yamlListText({u"a"_s, u"b"_s}), u"- a\n- b"_s);
        QCOMPARE(yamlListText({}), QString());
        // Parts that are blank as a whole are left out, but a blank line inside a part belongs to
        // a block value and stays.
        QCOMPARE(joinRecordLines({u"a"_s, u"  "_s, QString(), u"b: |\n  \n  c"_s}), u"a\nb: |\n  \n  c"_s);
    }

    void separators_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        // A record opens with its own separator and ends with one line feed.
        QTest::newRow("no file") << QByteArray() << QByteArray("---\nid: \"r\"\n");
        // The missing line feed is supplied first; otherwise the separator would be glued to the
        // last line of the old record.
        QTest::newRow("last line without a line feed")
            << QByteArray("---\nid: \"q\"") << QByteArray("---\nid: \"q\"\n\n---\nid: \"r\"\n");
        QTest::newRow("ends with a line feed")
            << QByteArray("---\nid: \"q\"\n") << QByteArray("---\nid: \"q\"\n\n---\nid: \"r\"\n");
        // A file holding nothing but blank lines is treated like an empty one, so the record
        // starts at the top.
        QTest::newRow("only blank lines") << QByteArray("\n\n") << QByteArray("---\nid: \"r\"\n");
    }
    void separators()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        VaultFixture vault;
        // An empty column means that the file does not exist, not that it is empty.
        if (!before.isEmpty())
            vault.write(kEngrams, before);
        // The line feeds around the record text are not copied into the file.
        QVERIFY(appendMemoryRecord(u"\nid: \"r\"\n"_s, vault.root(), vault.path(kEngrams), u"r"_s));
        QCOMPARE(vault.read(kEngrams), after);
        // The same id again writes nothing.
        QVERIFY(appendMemoryRecord(u"id: \"r\"\nother: 1"_s, vault.root(), vault.path(kEngrams), u"r"_s));
        // The id alone decides: the second record differs by "other: 1", yet it is dropped and the
        // call still succeeds.
        QCOMPARE(vault.read(kEngrams), after);
    }

    // The bytes of our own write are kept for the next append; what anyone
    // else leaves in between is read (edited in place: another size; replaced:
    // another inode, here of the same size).
    void theNextAppendSeesTheFile_data()
    {
        QTest::addColumn<QByteArray>("outside"); // empty: nobody else wrote
        QTest::addColumn<bool>("replaced");
        QTest::newRow("our own write") << QByteArray() << false;
        QTest::newRow("edited in place") << QByteArray("---\nid: \"q\"\nnote: 1\n") << false;
        QTest::newRow("replaced, same size") << QByteArray("---\nid: \"q\"\n") << true;
    }
    void theNextAppendSeesTheFile()
    {
        QFETCH(QByteArray, outside);
        QFETCH(bool, replaced);
        VaultFixture vault;
        // This first append creates the file and leaves its bytes behind for the next one.
        QVERIFY(appendMemoryRecord(u"id: \"a\""_s, vault.root(), vault.path(kEngrams), u"a"_s));
        QCOMPARE(vault.read(kEngrams), QByteArray("---\nid: \"a\"\n"));
        if (replaced) {
            // Writing beside the file and renaming gives a new inode. Both contents are 12 bytes
            // long, so the size alone would not reveal the change.
            vault.write(kEngrams + u".new"_s, outside);
            QVERIFY(QFile::remove(vault.path(kEngrams)));
            QVERIFY(QFile::rename(vault.path(kEngrams + u".new"_s), vault.path(kEngrams)));
        } else if (!outside.isEmpty()) {
            vault.write(kEngrams, outside);
        }
        const quint64 reads = memoryRecordFileReads();
        QVERIFY(appendMemoryRecord(u"id: \"b\""_s, vault.root(), vault.path(kEngrams), u"b"_s));
        const QByteArray before = outside.isEmpty() ? QByteArray("---\nid: \"a\"\n") : outside;
        QCOMPARE(vault.read(kEngrams), before + "\n---\nid: \"b\"\n");
        // Going on from the kept bytes costs no read, while a change by others costs exactly one.
        QCOMPARE(memoryRecordFileReads(), reads + (outside.isEmpty() ? 0 : 1));
        // The duplicate check sees the kept bytes: neither id is written twice.
        QVERIFY(appendMemoryRecord(u"id: \"b\""_s, vault.root(), vault.path(kEngrams), u"b"_s));
        // The id "a" is in the file only if nobody else rewrote it; in the other rows this append
        // would rightly add a record.
        if (outside.isEmpty())
            QVERIFY(appendMemoryRecord(u"id: \"a\""_s, vault.root(), vault.path(kEngrams), u"a"_s));
        QCOMPARE(vault.read(kEngrams), before + "\n---\nid: \"b\"\n");
    }

    // Our own append keeps the reader's records of the file, the appended
    // record behind them, under the file's new stamp: the next read parses
    // nothing and gives what a fresh parse of the file gives, whatever the
    // file's last line was.
    void theReaderKeepsItsRecordsOverOurAppend_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::newRow("ends with a line feed") << QByteArray("---\nid: \"q\"\nstatement: |\n  甲\n");
        QTest::newRow("last line without a line feed") << QByteArray("---\nid: \"q\"\ntitle: \"甲\"");
        QTest::newRow("CR LF") << QByteArray("---\r\nid: \"q\"\r\nstatement: |\r\n  甲\r\n  乙\r\n");
        QTest::newRow("ends with a separator") << QByteArray("---\nid: \"q\"\n---");
        QTest::newRow("ends with a separator and blank lines") << QByteArray("---\nid: \"q\"\n---  \n\n");
        // The last line is indented, so it is text of the statement and does not separate records.
        QTest::newRow("ends inside a block value") << QByteArray("---\nid: \"q\"\nstatement: |\n  ---");
        // The three bytes at the end are U+2028 in UTF-8, a line break that is not a line feed.
        QTest::newRow("ends with a line separator") << QByteArray("---\nid: \"q\"\ntitle: \"甲\"\xe2\x80\xa8");
        QTest::newRow("no separator before the first record") << QByteArray("id: \"q\"\nkind: x\n");
        QTest::newRow("only blank lines") << QByteArray(" \n\n");
    }
    void theReaderKeepsItsRecordsOverOurAppend()
    {
        QFETCH(QByteArray, before);
        VaultFixture vault;
        vault.write(kEngrams, before);
        const QString path = vault.path(kEngrams);
        // The file was written a moment ago. The test lets its stamp settle before the first read,
        // and only after that expects the append to keep the records.
        QTRY_VERIFY(fileStampOf(path)->isSettled());
        (void)readProjectMemoryFile(path);
        const quint64 parses = projectMemoryFileParses();
        // The statement has a "---" line of its own. It is indented inside the block, so the kept
        // records and a fresh parse must both take it as text.
        QVERIFY(appendMemoryRecord(u"id: \"r\"\nmemory_key: \"k\"\nstatement: |\n  新\n  ---\n  续"_s, vault.root(),
                                   path, u"r"_s));
        const QList<ProjectMemoryRecord> kept = readProjectMemoryFile(path);
        QCOMPARE(projectMemoryFileParses(), parses);
        QCOMPARE(kept.constLast().id, u"r"_s);
        // Dropping the cached records forces a real parse, so the comparison sets the kept list
        // against the file's content. The counter one higher afterwards confirms that it took
        // place.
        forgetCachedProjectMemoryFile(path);
        QCOMPARE(kept, readProjectMemoryFile(path));
        QCOMPARE(projectMemoryFileParses(), parses + 1);
    }

    // An edit by anyone else after our append is read (in place: another
    // size; replaced: another inode, here of the same size).
    void anEditAfterOurAppendIsRead_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("edited in place") << false;
        QTest::newRow("replaced, same size") << true;
    }
    void anEditAfterOurAppendIsRead()
    {
        QFETCH(bool, replaced);
        VaultFixture vault;
        vault.write(kEngrams, "---\nid: \"q\"\n");
        const QString path = vault.path(kEngrams);
        QTRY_VERIFY(fileStampOf(path)->isSettled());
        (void)readProjectMemoryFile(path);
        QVERIFY(appendMemoryRecord(u"id: \"r\""_s, vault.root(), path, u"r"_s));
        // This read already sees both records, so what the test changes next has to displace them.
        QCOMPARE(readProjectMemoryFile(path).size(), 2);
        // Our file is 25 bytes by now: 12 for the first record and 13 for the blank line and the
        // second. The replacement is also 25 bytes, the edit in place only 12.
        const QByteArray outside = replaced ? QByteArray("---\nid: \"x\"\n\n---\nid: \"y\"\n")
                                            : QByteArray("---\nid: \"x\"\n");
        if (replaced) {
            vault.write(kEngrams + u".new"_s, outside);
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::rename(vault.path(kEngrams + u".new"_s), path));
        } else {
            vault.write(kEngrams, outside);
        }
        QStringList ids;
        for (const ProjectMemoryRecord &record : readProjectMemoryFile(path))
            ids.append(record.id);
        QCOMPARE(ids, replaced ? (QStringList{u"x"_s, u"y"_s}) : QStringList{u"x"_s});
    }

    // The first append leaves valid bytes in memory. Writing those back with the new record would
    // wipe out the foreign content, so the writer has to look at the file again.
    void aFileMadeNotUtf8AfterOurWriteIsKept()
    {
        VaultFixture vault;
        QVERIFY(appendMemoryRecord(u"id: \"a\""_s, vault.root(), vault.path(kEngrams), u"a"_s));
        const QByteArray gbk("---\nid: \"\xbe\xc9\xbc\xc7\xd2\xe4\"\n"); // "旧记忆" in GBK
        vault.write(kEngrams, gbk);
        // The second round shows that a refusal leaves nothing behind that would let the next
        // append through.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const Status appended = appendMemoryRecord(u"id: \"b\""_s, vault.root(), vault.path(kEngrams), u"b"_s);
            QVERIFY(!appended);
            QCOMPARE(appended.error().message, u"engrams.yaml 不是 UTF-8 文本，未改动"_s);
            QCOMPARE(vault.read(kEngrams), gbk);
        }
    }

    // An append that would take the file past what its reader reads is
    // refused first: the file stays as it was and still reads.
    void anAppendPastTheReadersLimitIsRefused()
    {
        VaultFixture vault;
        const QByteArray head("---\nid: \"q\"\nstatement: |\n  ");
        // The file ends up 63 bytes short of the limit: 64 are held back and the line feed takes
        // one. The first record needs 109 bytes with its separator and is refused, while the short
        // one below needs 13 and fits.
        QByteArray bytes = head + QByteArray(kProjectMemoryFileReadLimit - head.size() - 64, 'x') + '\n';
        vault.write(kEngrams, bytes);
        const Status appended = appendMemoryRecord(u"id: \"r\"\nstatement: |\n  "_s + QString(80, u'y'), vault.root(),
                                                   vault.path(kEngrams), u"r"_s);
        QVERIFY(!appended);
        QVERIFY2(appended.error().message.startsWith(u"engrams.yaml 过大"_s), qPrintable(appended.error().message));
        QCOMPARE(QFileInfo(vault.path(kEngrams)).size(), bytes.size());
        QCOMPARE(readProjectMemoryFile(vault.path(kEngrams)).size(), 1);
        // A record that still fits is appended.
        QVERIFY(appendMemoryRecord(u"id: \"s\""_s, vault.root(), vault.path(kEngrams), u"s"_s));
        QCOMPARE(readProjectMemoryFile(vault.path(kEngrams)).size(), 2);
    }

    void theDuplicateCheckIsOfWholeLines()
    {
        VaultFixture vault;
        // The indented line holds the same characters as the id line to be added. A plain text
        // search would take the record for a duplicate and lose it.
        vault.write(kEngrams, "---\nid: \"x\"\nstatement: |\n  id: \"r\"\n");
        QVERIFY(appendMemoryRecord(u"id: \"r\""_s, vault.root(), vault.path(kEngrams), u"r"_s));
        QVERIFY(text(vault, kEngrams).endsWith(u"\n---\nid: \"r\"\n"_s));
    }

    void chapterEpisode()
    {
        // The golden file contains fixed times, so the clock must stay overridden while the
        // episode is written.
        Clock::Override clock(QDateTime(QDate(2026, 3, 1), QTime(9, 30)));
        VaultFixture vault;
        vault.writeText(kChapter, u"= 第三章\n雨下了一夜。\n\n她回来了。"_s);
        const QString block = u"---\nnorvelle_kind: \"chapter_handoff\"\n---\n\n# 交接"_s;
        recordChapterFinalizedEpisode(vault.model(), vault.path(kChapter), block);
        QCOMPARE_GOLDEN(text(vault, kEpisodes), u"memory_records/episode.yaml"_s);
        // Finalizing again with the same block adds nothing.
        recordChapterFinalizedEpisode(vault.model(), vault.path(kChapter), block);
        QCOMPARE(readProjectMemoryFile(vault.path(kEpisodes)).size(), 1);
        // Failed writes are reported in the agent log, so an empty log means that both calls went
        // through.
        QVERIFY(vault.model().chat().agentLog().isEmpty());
    }

    void theOpenChaptersUnsavedTextIsSummarized()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(kChapter, u"磁盘上的旧稿。"_s));
        vault.editor().editorSourceTextDidChange(u"编辑器里\n未保存的   新稿。"_s);
        // The editor's text wins over the older draft on disk, and line feeds and runs of spaces
        // shrink to one space.
        QCOMPARE(chapterSummaryExcerpt(vault.model(), vault.path(kChapter), u"后备"_s), u"编辑器里 未保存的 新稿。"_s);
        // The fallback is used when the chapter is neither open nor on disk.
        QCOMPARE(chapterSummaryExcerpt(vault.model(), vault.path(u"01_正文卷/没有.md"_s), u"后备"_s), u"后备"_s);
    }

    void confirmedEngrams()
    {
        Clock::Override clock(QDateTime(QDate(2026, 3, 2), QTime(10, 0)));
        WatchedGrowth growth;
        VaultFixture vault;
        vault.writeText(kChapter, u"雨下了一夜。"_s);
        const QString chapter = vault.path(kChapter);
        // Two wordless deltas: INSERT, then UPDATE of the first.
        recordConfirmedMemoryEngram(vault.model(), chapter, u"- 已确认 canon：林舟回城"_s,
                                    parsed(u"- 已确认 canon：林舟回城"_s));
        const MemoryDelta second = parsed(u"- 已确认 canon：林舟留下"_s);
        // This delta names no memory key, so one is made from the chapter's file name:
        // 第3章_雨夜_正文.md loses its extension and the 正文 part.
        const QString key = memoryDeltaKey(vault.model(), chapter, second);
        QCOMPARE(key, u"chapter_delta:第3章_雨夜"_s);
        // After the first engram a wordless delta of the key resolves to UPDATE.
        QCOMPARE(resolveMemoryDeltaOperation(vault.root(), key, second, u"x"_s), MemoryDeltaOperationKind::update);
        recordConfirmedMemoryEngram(vault.model(), chapter, u"- 已确认 canon：林舟留下"_s, second);
        // Both ids stay active, so an UPDATE worked out from the key alone does not retire the
        // first engram.
        QCOMPARE(activeEngramIDs(vault.root(), key).size(), 2);

        const QString deltaText = u"```json\n{\"operations\":[{\"operation\":\"UPDATE\",\"memory_class\":\"character\","
                                  u"\"statement\":\"林舟受伤\",\"changed_canon\":\"旧城失守\",\"next_hook\":\"灯\"}]}\n```"_s;
        // The added line feeds are trimmed before hashing and storing; the excerpt and both hashes
        // below are those of the bare deltaText.
        recordConfirmedMemoryEngram(vault.model(), chapter, u"\n"_s + deltaText + u"\n"_s, parsed(deltaText));
        const QString written = text(vault, kEngrams);
        // The last separator starts the newest record. Adding 1 skips the line feed in front, so
        // the comparison begins at "---".
        QCOMPARE_GOLDEN(written.mid(written.lastIndexOf(u"\n---\n"_s) + 1), u"memory_records/engram_update.yaml"_s);

        QCOMPARE(growth->confirmed.size(), 3);
        const ConfirmedMemoryGrowth &last = growth->confirmed.constLast();
        QCOMPARE(last.operation, u"UPDATE"_s);
        // The operation's class is character, but the changed canon takes precedence and supplies
        // both the class and the statement handed on.
        QCOMPARE(last.memoryClass, u"project_canon"_s);
        QCOMPARE(last.statement, u"旧城失守"_s);
        QCOMPARE(last.sourceRelativePath, kChapter);
        QCOMPARE(last.sourceOfTruth, kChapter + u" · 第3章《雨夜》 · "_s + Hashing::sha256Hex(deltaText).left(16));
        QCOMPARE(last.excerpt, deltaText);
        // The path is part of this hash, so the same delta text confirmed for another chapter gets
        // a different source id. The hash in sourceOfTruth covers the text alone.
        QCOMPARE(last.sourceID, Hashing::sha256Hex(kChapter + u'\n' + deltaText).left(16));

        // The same text again: nothing written, the audit still runs.
        const QByteArray before = vault.read(kEngrams);
        recordConfirmedMemoryEngram(vault.model(), chapter, deltaText, parsed(deltaText));
        QCOMPARE(vault.read(kEngrams), before);
        // The audit is handed on even though the engram already exists. A confirmation interrupted
        // between the two steps could otherwise never catch up on it.
        QCOMPARE(growth->confirmed.size(), 4);
        // Blank delta text: nothing at all.
        recordConfirmedMemoryEngram(vault.model(), chapter, u" \n "_s, MemoryDelta{});
        QCOMPARE(growth->confirmed.size(), 4);
    }

    void skipAndConflictAreKeptAsHardCases_data()
    {
        QTest::addColumn<QString>("delta");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("kind");
        // Neither text has JSON or bullets, so the parsed delta is empty. The status comes from
        // the wording of the raw text.
        QTest::newRow("skip") << u"本轮跳过：证据不足"_s << u"skipped"_s << u"skipped_operation"_s;
        QTest::newRow("conflict") << u"与第1章前后矛盾，待作者确认"_s << u"conflict"_s << u"conflict_operation"_s;
    }
    void skipAndConflictAreKeptAsHardCases()
    {
        QFETCH(QString, delta);
        QFETCH(QString, status);
        QFETCH(QString, kind);
        VaultFixture vault;
        vault.writeText(kChapter, u"雨下了一夜。"_s);
        recordConfirmedMemoryEngram(vault.model(), vault.path(kChapter), delta, parsed(delta));
        const QList<ProjectMemoryRecord> records = readProjectMemoryFile(vault.path(kEngrams));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.constFirst().status, status);
        // The field is written even when there is no earlier engram to name.
        QVERIFY(text(vault, kEngrams).contains(u"\nsupersedes: \"\"\n"_s));
        // The record stays in engrams.yaml as well; the hard case is kept in addition to it and
        // not in its place.
        QVERIFY(text(vault, u".norvelle/memory/hard_cases.json"_s).contains(u"\"kind\": \""_s + kind + u'"'));
    }

    void publishedBookMemory()
    {
        Clock::Override clock(QDateTime(QDate(2026, 3, 3), QTime(8, 5)));
        WatchedGrowth growth;
        VaultFixture vault;
        SkillGrowthItem item;
        item.id = u"ITEM-1"_s;
        item.destination = SkillGrowthDestination::projectMemory;
        item.title = u"林舟的旧伤"_s;
        item.source = u"00_大纲与设定/人物.md"_s;
        QVERIFY(recordPublishedBookMemoryEngram(vault.model(), item, u"  林舟左臂有旧伤。 "_s, u"0123456789abcdef"_s));
        QCOMPARE_GOLDEN(text(vault, kEngrams), u"memory_records/published_engram.yaml"_s);
        QCOMPARE(growth->published.size(), 1);
        // The item's evidence kind was left at its default, which is handed on as chapter handoff
        // evidence.
        QCOMPARE(growth->published.constFirst().evidenceKind, MemoryGrowthEvidenceKind::chapterHandoff);
        QCOMPARE(growth->published.constFirst().operation, u"INSERT"_s);

        // A second item of the same title: UPDATE of the first.
        item.id = u"ITEM-2"_s;
        item.evidenceKind = SkillGrowthEvidenceKind::aiOutput;
        // The title is the same as before while the item id and the text differ, so the title is
        // what ties the two records together.
        QVERIFY(recordPublishedBookMemoryEngram(vault.model(), item, u"林舟的旧伤已愈。"_s, u"fedcba9876543210"_s));
        const ProjectMemoryRecord newest = readProjectMemoryFile(vault.path(kEngrams)).constLast();
        QCOMPARE(newest.operation, u"UPDATE"_s);
        // The weight follows from the evidence kind; the item sets no number itself.
        QVERIFY(newest.body.contains(u"evidence_kind: \"AI 输出\"\nevidence_weight: 0.38"_s));
        QCOMPARE(growth->published.constLast().evidenceKind, MemoryGrowthEvidenceKind::aiCandidate);
    }

    // Passes text that imitates record syntax through the key, the canon and the title, and checks
    // that each write still gives exactly one record and leaves earlier ones alone.
    void injectedLinesStayInsideTheirValue()
    {
        VaultFixture vault;
        vault.writeText(kChapter, u"雨下了一夜。"_s);
        // Written out as it stands, this would end the current record and open another one with
        // the id engram-0.
        const QString forged = u"x\n---\nid: \"engram-0\""_s;
        recordConfirmedMemoryEngram(vault.model(), vault.path(kChapter), u"第一条"_s, parsed(u"- 已确认 canon：第一条"_s));
        const QString firstID = readProjectMemoryFile(vault.path(kEngrams)).constFirst().id;

        // The delta is built by hand so that a key with line breaks reaches the writer.
        MemoryDelta delta;
        delta.primaryMemoryKey = forged;
        // The canon tries to mark the first record as superseded and deleted. It has to remain
        // text inside the statement, where the reader does not take it for fields.
        delta.confirmedCanon = u"旧事\n---\nsuperseded_by: \""_s + firstID + u"\"\nstatus: \"deleted\""_s;
        recordConfirmedMemoryEngram(vault.model(), vault.path(kChapter), u"第二条"_s, delta);
        SkillGrowthItem item;
        item.title = forged;
        QVERIFY(recordPublishedBookMemoryEngram(vault.model(), item, u"第三条"_s, u"e"_s));

        const QList<ProjectMemoryRecord> records = readProjectMemoryFile(vault.path(kEngrams));
        // Three writes give three records; a separator that got out of its value would raise the
        // count.
        QCOMPARE(records.size(), 3);
        QCOMPARE(records.at(1).memoryKey, u"x --- id: \"engram-0\""_s);
        QCOMPARE(records.at(2).title, u"x --- id: \"engram-0\""_s);
        for (const ProjectMemoryRecord &record : records) {
            QVERIFY(record.supersededBy.isEmpty());
            QVERIFY(record.id.startsWith(u"engram-"_s) && record.id != u"engram-0");
        }
        QVERIFY(text(vault, kEngrams).contains(u"\nmemory_key: \"x --- id: \\\"engram-0\\\"\"\n"_s));
        // The first engram is still active under its chapter key, so the forged superseded_by line
        // had no effect on it.
        QVERIFY(activeEngramIDs(vault.root(), u"chapter_delta:第3章_雨夜"_s).contains(firstID));
    }

    void aFileThatIsNotUtf8IsNeverReplaced()
    {
        VaultFixture vault;
        vault.writeText(kChapter, u"雨下了一夜。"_s);
        const QByteArray gbk("---\nid: \"\xbe\xc9\xbc\xc7\xd2\xe4\"\n"); // "旧记忆" in GBK
        vault.write(kEngrams, gbk);
        WatchedGrowth growth;
        recordConfirmedMemoryEngram(vault.model(), vault.path(kChapter), u"新事"_s, parsed(u"- 已确认 canon：新事"_s));
        QCOMPARE(vault.read(kEngrams), gbk);
        QCOMPARE(vault.model().chat().agentLog(),
                 QStringList{u"项目记忆 engram 写入失败：engrams.yaml 不是 UTF-8 文本，未改动"_s});
        // Growth is handed on only once the engram is in the file. This differs from a duplicate,
        // where the engram is already there and the audit still runs.
        QVERIFY(growth->confirmed.isEmpty());
        // The hard case goes to a file of its own, so it can still be recorded when engrams.yaml
        // is refused.
        const QString hardCases = text(vault, u".norvelle/memory/hard_cases.json"_s);
        QVERIFY(hardCases.contains(u"\"kind\": \"write_failure\""_s));
        QVERIFY(hardCases.contains(u"\"title\": \"项目记忆 engram 写入失败\""_s));
    }

    void failedWritesAreReported_data()
    {
        QTest::addColumn<QString>("failure");
        ScratchFileSystem::addFailureRows();
        // This row needs no mounted file system, so the failure path is covered on machines where
        // the other rows are skipped.
        QTest::newRow("memory folder blocked by a file") << u"blocked"_s;
    }
    void failedWritesAreReported()
    {
        QFETCH(QString, failure);
        // Declared before the app and therefore destroyed after it, so the project root is not
        // taken away while the app still exists.
        ScratchFileSystem disk;
        const bool real = failure != u"blocked"_s && disk.isMounted();
        if (!real && failure != u"blocked"_s)
            QSKIP("no scratch file system can be mounted here; the blocked row covers the failure");
        TestApp app;
        QTemporaryDir fallback;
        const QString root = real ? disk.path() : fallback.path();
        app->vault().projectRoot = root;
        app->vault().hasProjectRootConfigured = true;
        const QString chapter = root + u"/01_正文卷/第1章_开端.md"_s;
        writeTestFile(chapter, "开端。");
        const QString engrams = ProjectVaultPaths(root).memoryEngramsFile();
        QByteArray before;
        if (real) {
            // One write has to succeed before the failure is switched on, so that there is content
            // the failed write could damage.
            recordConfirmedMemoryEngram(app.model(), chapter, u"一"_s, parsed(u"- 已确认 canon：一"_s));
            before = readTestFile(engrams);
            QVERIFY(!before.isEmpty());
            QVERIFY(disk.applyFailure(failure));
        } else {
            // With a plain file where the memory folder belongs, the folder cannot be created and
            // nothing can be written below it.
            writeTestFile(ProjectVaultPaths(root).memoryFolder(), "in the way");
        }
        recordConfirmedMemoryEngram(app.model(), chapter, u"二"_s, parsed(u"- 已确认 canon：二"_s));
        recordChapterFinalizedEpisode(app.model(), chapter, u"交接"_s);
        const QStringList log = app->chat().agentLog();
        // Two recorders fail, and each adds two entries: its own failure, then that of the hard
        // case, whose file lies in the same memory folder.
        QCOMPARE(log.size(), 4);
        QVERIFY2(log.at(0).startsWith(u"项目记忆 engram 写入失败："_s), qPrintable(log.at(0)));
        QVERIFY2(log.at(1).startsWith(u"记忆困难样本记录失败："_s), qPrintable(log.at(1)));
        QVERIFY2(log.at(2).startsWith(u"项目记忆 episode 写入失败："_s), qPrintable(log.at(2)));
        QVERIFY2(log.at(3).startsWith(u"记忆困难样本记录失败："_s), qPrintable(log.at(3)));
        // In the blocked row no engrams file ever existed, so there is nothing to compare.
        if (real)
            QCOMPARE(readTestFile(engrams), before);
    }
};

QTEST_MAIN(TestMemoryEngrams)
#include "tst_memory_engrams.moc"
