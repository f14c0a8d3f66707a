/*
 * Checks how the two memory files become records and which of those records still count. Text is
 * split into blocks, blocks into fields and fields into records; the loader then joins both files
 * in one order, and the current memory is chosen from that list. Further tests cover the texts
 * made from a record and the way from a hit's source id back to its file and preview. The last
 * ones deal with a linked folder and with the cache, which depends on file stamps, so that test
 * has to wait before it counts.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/FileContentCache.h"
#include "app/Hashing.h"
#include "memory/ProjectMemoryRecords.h"
#include "support/TestApp.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

// The paths come from `ProjectVaultPaths`, so the tests write to the places the loader reads. The
// temporary folder disappears with this object.
struct MemoryVault {
    QTemporaryDir dir;
    QString root() const { return dir.path(); }
    QString engrams() const { return ProjectVaultPaths(root()).memoryEngramsFile(); }
    QString episodes() const { return ProjectVaultPaths(root()).memoryEpisodesFile(); }
    void writeEngrams(const QString &text) const { writeTestFile(engrams(), text.toUtf8()); }
    void writeEpisodes(const QString &text) const { writeTestFile(episodes(), text.toUtf8()); }
};

// The status comes last because it has a default; most engrams here are confirmed. An empty
// `createdAt` still writes the key, with an empty value. Keys are quoted as given, so blanks
// around them reach the parser.
QString engram(const QString &id, const QString &key, const QString &operation, const QString &createdAt,
               const QString &status = u"confirmed"_s)
{
    return u"---\nnorvelle_kind: \"memory_engram\"\nid: \"%1\"\nstatus: \"%2\"\noperation: %3\n"
           u"memory_key: \"%4\"\ncreated_at: \"%5\"\n"_s.arg(id, status, operation, key, createdAt);
}

// A path without a stamp counts as not settled, so a caller that polls keeps waiting instead of
// reading an empty optional.
bool fileStampSettled(const QString &path)
{
    const auto stamp = fileStampOf(path);
    return stamp && stamp->isSettled();
}

QStringList ids(const QList<ProjectMemoryRecord> &records)
{
    QStringList result;
    for (const ProjectMemoryRecord &record : records)
        result.append(record.id);
    return result;
}

} // namespace

// The reader of episodes.yaml and engrams.yaml: blocks, fields, ids, record
// order, the current memory, and the texts recall shows.
class TestProjectMemoryRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsing_data()
    {
        // `check` is "field:<key>" (the first block's parsed key) or
        // "record:<title|summary|id|supersededBy>" (its record).
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("value");

        // The first ASCII colon ends the key; later colons, of either width, belong to the value.
        QTest::newRow("colon inside a value")
            << u"title: \"第3章：雨夜: 归来\"\n"_s << 1 << u"record:title"_s << u"第3章：雨夜: 归来"_s;
        // The first line yields no field, so the title is empty. The second line has a proper
        // field, which keeps the block from being treated as free text.
        QTest::newRow("full-width colon is no separator")
            << u"title：雨夜\nlabel: 卷一\n"_s << 1 << u"record:title"_s << QString();
        // The indent of the first line, two blanks, is taken off each line, so the deeper one
        // keeps two of its four. The empty line ends the value, and the indented line after it is
        // not picked up again.
        QTest::newRow("block with deeper indent, ended by an empty line")
            << u"summary: |\n  第一行\n    深一层\n\n  之后被忽略\nlabel: x\n"_s << 1 << u"field:summary"_s
            << u"第一行\n  深一层"_s;
        // Taken as a separator, the indented line would give a second record. The `superseded_by`
        // below it is text of the statement as well; read as a field, it would take the record out
        // of recall.
        QTest::newRow("indented --- inside a block value stays in it")
            << u"id: \"engram-1\"\nstatement: |\n  旧事\n  ---\n  superseded_by: \"engram-0\"\nstatus: \"confirmed\"\n"_s
            << 1 << u"record:supersededBy"_s << QString();
        QTest::newRow("CR LF file keeps block values")
            << u"---\r\nid: \"e\"\r\nsummary: |\r\n  第一行\r\n  第二行\r\ntitle: \"标题\"\r\n"_s << 1
            << u"field:summary"_s << u"第一行\n第二行"_s;
        // The C++ escapes sit on top of those in the file, where the value reads `\"` around 走 and
        // a double backslash; the parser takes off one level.
        QTest::newRow("escaped quotes and backslashes")
            << u"title: \"他说\\\"走\\\" C:\\\\路\"\n"_s << 1 << u"record:title"_s << u"他说\"走\" C:\\路"_s;
        // Quotes are removed as a pair. Without the closing one the opening quote remains part of
        // the title.
        QTest::newRow("unterminated quote stays")
            << u"title: \"没有收尾\n"_s << 1 << u"record:title"_s << u"\"没有收尾"_s;
        // With no field to take a summary from, the text itself serves, its lines joined by a
        // space.
        QTest::newRow("field-less block")
            << u"只是一段文字\n第二行\n"_s << 1 << u"record:summary"_s << u"只是一段文字 第二行"_s;
        // An `evidence_id` that is present but empty still supplies the id, so nothing follows the
        // prefix. The hash of the text is not used here.
        QTest::newRow("empty evidence_id gives memory-")
            << u"evidence_id: \"\"\ntitle: t\n"_s << 1 << u"record:id"_s << u"memory-"_s;
        QTest::newRow("two identical blocks") << u"---\ntitle: 同\n---\ntitle: 同\n"_s << 2 << u"record:title"_s
                                              << u"同"_s;
        QTest::newRow("--- with trailing blanks separates")
            << u"title: 一\n---   \ntitle: 二\n"_s << 2 << u"record:title"_s << u"一"_s;
    }
    void parsing()
    {
        QFETCH(QString, file);
        QFETCH(int, records);
        QFETCH(QString, check);
        QFETCH(QString, value);
        MemoryVault vault;
        vault.writeEpisodes(file);
        // Reading through the file applies the name check and the splitting as well, not just the
        // parser of a single block.
        const QList<ProjectMemoryRecord> read = readProjectMemoryFile(vault.episodes());
        QCOMPARE(read.size(), records);
        const ProjectMemoryRecord &first = read.constFirst();
        QString got;
        if (check.startsWith(u"field:"))
            got = parseMemoryYAMLFields(file).value(check.mid(6)); // one block each
        else if (check == u"record:title")
            got = first.title;
        else if (check == u"record:summary")
            got = first.summary;
        else if (check == u"record:id")
            got = first.id;
        else
            got = first.supersededBy;
        QCOMPARE(got, value);
        // Equal blocks are kept as two records, but nothing makes their ids distinct. A source id
        // can therefore stand for more than one record.
        if (records == 2 && read.at(1).title == first.title) {
            QCOMPARE(read.at(1).id, first.id);
            QCOMPARE(read.at(1).sourceID, u"memory/episodes.yaml#"_s + first.id);
        }
    }

    void idsAndBodies()
    {
        const ProjectMemoryRecord fieldless = parseProjectMemoryRecord(u"自由文字\n第二行"_s, u"engrams.yaml"_s);
        // Without an id or evidence the id is made from the text: the first 16 hex digits of its
        // SHA-256. Any change to how the body is cut or joined would change such ids.
        QCOMPARE(fieldless.id, u"memory-"_s + Hashing::sha256Hex(u"自由文字\n第二行"_s).left(16));
        QCOMPARE(fieldless.body, u"自由文字\n第二行"_s);
        QCOMPARE(fieldless.sourceFileName, u"engrams.yaml"_s);
        QVERIFY(fieldless.kind.isEmpty());

        // A CR LF file: the body keeps the empty line of each pair (ids do not change).
        MemoryVault vault;
        vault.writeEpisodes(u"---\r\ntitle: a\r\n"_s);
        const ProjectMemoryRecord crlf = readProjectMemoryFile(vault.episodes()).constFirst();
        QCOMPARE(crlf.body, u"title: a"_s);
        vault.writeEpisodes(u"---\r\nx\r\ny\r\n"_s);
        // The carriage return and the line feed each count as a line end, which puts an empty line
        // between x and y in the hashed text.
        QCOMPARE(readProjectMemoryFile(vault.episodes()).constFirst().id,
                 u"memory-"_s + Hashing::sha256Hex(u"x\n\ny"_s).left(16));

        // A name outside the list is not read.
        writeTestFile(vault.root() + u"/other.yaml"_s, "title: x\n");
        QVERIFY(readProjectMemoryFile(vault.root() + u"/other.yaml"_s).isEmpty());
        // Not UTF-8: no records.
        writeTestFile(vault.engrams(), QByteArray("title: \xb2\xe2\xca\xd4\n"));
        QVERIFY(readProjectMemoryFile(vault.engrams()).isEmpty());
    }

    void recordOrderAndCurrentMemory()
    {
        MemoryVault vault;
        QVERIFY(loadProjectMemoryRecords(vault.root()).isEmpty()); // no memory folder

        // The blocks stand oldest first, so the expected order cannot come from file order. The
        // third one writes the key of 林舟 with other case and outer blanks, and it must still
        // belong to the same memory.
        vault.writeEngrams(engram(u"a-old"_s, u"character_state:林舟"_s, u"INSERT"_s, u"2026-03-01 09:00"_s) +
                           engram(u"a-mid"_s, u"character_state:林舟"_s, u"UPDATE"_s, u"2026-03-02 09:01"_s) +
                           engram(u"a-new"_s, u" Character_State:林舟 "_s, u"UPDATE"_s, u"2026-03-03 09:00"_s) +
                           engram(u"b-old"_s, u"hook:灯"_s, u"INSERT"_s, u"2026-03-01 09:00"_s) +
                           engram(u"b-new"_s, u"hook:灯"_s, u"DELETE"_s, u"2026-03-04 09:00"_s, u"deleted"_s) +
                           u"---\nnorvelle_kind: \"memory_engram\"\nid: \"undated\"\n"_s);
        vault.writeEpisodes(u"---\nnorvelle_kind: \"memory_episode\"\nid: \"ep-10\"\nchapter_label: \"第10章\"\n"
                            u"status: \"superseded\"\ncreated_at: \"2026-03-02 09:00\"\n"
                            u"---\nnorvelle_kind: \"memory_episode\"\nid: \"ep-2\"\nchapter_label: \"第2章\"\n"
                            u"created_at: \"2026-03-02 09:00\"\n"_s);
        const QList<ProjectMemoryRecord> records = loadProjectMemoryRecords(vault.root());
        // Newest first; equal times by title (第2章 before 第10章 in any locale),
        // an engram and an episode equal in both in file order; undated last.
        QCOMPARE(ids(records), (QStringList{u"b-new"_s, u"a-new"_s, u"a-mid"_s, u"ep-2"_s, u"ep-10"_s, u"a-old"_s,
                                            u"b-old"_s, u"undated"_s}));
        // The newest engram of a key decides; a superseded episode stays.
        QCOMPARE(ids(currentProjectMemoryRecords(records)),
                 (QStringList{u"a-new"_s, u"ep-2"_s, u"ep-10"_s, u"undated"_s}));
    }

    void recallability_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("supersededBy");
        QTest::addColumn<bool>("recallable");
        // The rows change one reason at a time: status, operation or successor can each rule a
        // record out by itself.
        QTest::newRow("confirmed insert") << u"confirmed"_s << u"INSERT"_s << QString() << true;
        // Blanks and case are ignored here, unlike in the recall score, where a blank before the
        // status costs the extra point.
        QTest::newRow("status Skipped") << u" Skipped "_s << u"INSERT"_s << QString() << false;
        QTest::newRow("conflict status") << u"conflict"_s << QString() << QString() << false;
        QTest::newRow("delete lower case") << u"confirmed"_s << u" delete"_s << QString() << false;
        QTest::newRow("superseded by") << u"confirmed"_s << u"UPDATE"_s << u"engram-2"_s << false;
        // A successor made of blanks counts as none, and neither an empty status nor an empty
        // operation excludes a record.
        QTest::newRow("nothing") << QString() << QString() << u"  "_s << true;
    }
    void recallability()
    {
        QFETCH(QString, status);
        QFETCH(QString, operation);
        QFETCH(QString, supersededBy);
        QFETCH(bool, recallable);
        ProjectMemoryRecord record;
        record.status = status;
        record.operation = operation;
        record.supersededBy = supersededBy;
        QCOMPARE(isRecallableMemoryRecord(record), recallable);
    }

    void recordTexts()
    {
        ProjectMemoryRecord record = parseProjectMemoryRecord(
            u"norvelle_kind: \"memory_engram\"\nid: \"engram-1\"\nstatus: \"confirmed\"\noperation: UPDATE\n"
            u"memory_key: \"character_state:林舟\"\nmemory_class: \"project_canon\"\nchapter_label: \"第3章《雨夜》\"\n"
            u"evidence_id: \"abc\"\nstatement: |\n  林舟回到旧城。"_s,
            u"engrams.yaml"_s);
        // The record has no title, so the chapter label takes its place; with neither, the fixed
        // name checked further down is used.
        QCOMPARE(memoryDisplayTitle(record), u"第3章《雨夜》"_s);
        // Empty parts would leave doubled separators, so this record fills every part of the line.
        QCOMPARE(memorySubtitle(record),
                 u"Engram · UPDATE · project_canon · character_state:林舟 · 第3章《雨夜》 · 证据 abc"_s);
        // An engram carries its text in `statement`, and the summary is taken from there.
        QCOMPARE(record.summary, u"林舟回到旧城。"_s);
        QCOMPARE(record.sourceID, u"memory/engrams.yaml#engram-1"_s);
        QCOMPARE(memorySearchText(record).split(u'\n').first(), u"engram-1"_s);
        QCOMPARE(memoryKindLabel(ProjectMemoryRecord{}), u"Memory"_s);
        QCOMPARE(memoryDisplayTitle(ProjectMemoryRecord{}), u"本书记忆"_s);
        QVERIFY(projectMemoryPreviewText(record).startsWith(
            u"# 第3章《雨夜》\n\n- 类型：Engram\n- 状态：confirmed\n- 操作：UPDATE\n- Key：character_state:林舟\n"_s));
        // The body is shown unchanged inside the fence, including the fields already listed above
        // it.
        QVERIFY(projectMemoryPreviewText(record).endsWith(u"\n```yaml\n"_s + record.body + u"\n```"_s));
    }

    void filesAndPreviewsOfHits()
    {
        MemoryVault vault;
        vault.writeEngrams(engram(u"e-old"_s, u"k"_s, u"INSERT"_s, u"2026-03-01 09:00"_s) +
                           engram(u"e-new"_s, u"K"_s, u"UPDATE"_s, u"2026-03-02 09:00"_s));
        // The part before the `#` selects the file, and it must be one of the known names. In the
        // next checks an unknown name and a known file that does not exist both give no path.
        QCOMPARE(projectMemoryFileURL(vault.root(), u"memory/engrams.yaml#e-new"_s), vault.engrams());
        QCOMPARE(projectMemoryFileURL(vault.root(), u"memory/other.yaml#e-new"_s), std::nullopt);
        QCOMPARE(projectMemoryFileURL(vault.root(), u"memory/episodes.yaml#x"_s), std::nullopt); // no such file
        // The keys `k` and `K` are the same memory, so `e-new` is the current record and `e-old`
        // is replaced. The preview follows the current memory and not the mere presence of a
        // block.
        QVERIFY(projectMemoryPreview(vault.root(), u"memory/engrams.yaml#e-new"_s));
        // Replaced by a newer engram of the key: no preview.
        QCOMPARE(projectMemoryPreview(vault.root(), u"memory/engrams.yaml#e-old"_s), std::nullopt);
    }

    void aLinkedMemoryFolderIsNotRead()
    {
        MemoryVault vault;
        QTemporaryDir elsewhere;
        // The target holds a valid engram, so the empty result below is due to the link and not to
        // missing content.
        writeTestFile(elsewhere.filePath(u"engrams.yaml"_s), engram(u"外"_s, u"k"_s, u"INSERT"_s, QString()).toUtf8());
        // The parent folder has to exist before the link can be created in it, and the memory
        // folder itself must not, or the link would fail.
        QVERIFY(QDir().mkpath(ProjectVaultPaths(vault.root()).norvelleFolder()));
        QVERIFY(QFile::link(elsewhere.path(), ProjectVaultPaths(vault.root()).memoryFolder()));
        QVERIFY(loadProjectMemoryRecords(vault.root()).isEmpty());
        QCOMPARE(projectMemoryFileURL(vault.root(), u"memory/engrams.yaml#外"_s), std::nullopt);
    }

    void anUnchangedFileIsParsedOnce()
    {
        MemoryVault vault;
        vault.writeEngrams(engram(u"e"_s, u"k"_s, u"INSERT"_s, u"2026-03-01 09:00"_s));
        // This load serves as the reference. It may parse the file without keeping the result, so
        // it stays outside the counted part.
        const QList<ProjectMemoryRecord> fresh = loadProjectMemoryRecords(vault.root());
        // Results of a file written just now are not kept: wait until its
        // stamp has settled, then two reads parse it once.
        QTRY_VERIFY(fileStampSettled(vault.engrams()));
        // The count is a running total, so the test compares differences. It is read after the
        // stamp has settled: the next load parses and keeps the result, and the one after it is
        // answered without parsing.
        const quint64 before = projectMemoryFileParses();
        QCOMPARE(loadProjectMemoryRecords(vault.root()), fresh);
        QCOMPARE(loadProjectMemoryRecords(vault.root()), fresh);
        QCOMPARE(projectMemoryFileParses(), before + 1);
        // A change is seen at once.
        vault.writeEngrams(engram(u"e"_s, u"k"_s, u"INSERT"_s, u"2026-03-01 09:00"_s) +
                           engram(u"f"_s, u"j"_s, u"INSERT"_s, u"2026-03-02 09:00"_s));
        // No wait is needed here: the new stamp no longer matches the kept result, so the file is
        // read again and gives two records.
        QCOMPARE(loadProjectMemoryRecords(vault.root()).size(), 2);
    }

};

QTEST_MAIN(TestProjectMemoryRecords)
#include "tst_project_memory_records.moc"
