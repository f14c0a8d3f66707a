/*
 * Checks how a memory key is built from a title or path, which engrams count as active for a key,
 * and how the two decide the operation of a delta. An operation set in the delta wins, then
 * phrases in the text are looked at, and otherwise the engrams file decides between insertion and
 * update. Records are written as front matter text into temporary vaults. The last test also
 * counts parses, since the parsed file is kept between calls.
 */
#include <QTemporaryDir>
#include <QTest>

#include "app/FileContentCache.h"
#include "app/Hashing.h"
#include "memory/MemoryKeys.h"
#include "memory/MemoryRecordWriter.h"
#include "memory/ProjectMemoryRecords.h"
#include "support/TestApp.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

// Starts with "---" and a line feed, so records can be joined into one file as they are. The
// values are filled in one pass, in the order id, status, operation, key, which differs from the
// order of the parameters.
QString engram(const QString &id, const QString &key, const QString &operation, const QString &status)
{
    return u"---\nnorvelle_kind: \"memory_engram\"\nschema_version: 1\nid: \"%1\"\nstatus: \"%2\"\n"
           u"operation: %3\nmemory_key: \"%4\"\ncreated_at: \"2026-03-01 09:00\"\n"_s.arg(id, status, operation, key);
}

MemoryDelta withCharacterState(const QString &text)
{
    MemoryDelta delta;
    delta.characterState = text;
    return delta;
}

// A file without a stamp counts as not settled, so a caller that polls simply goes on waiting.
bool settled(const QString &path)
{
    const auto stamp = fileStampOf(path);
    return stamp && stamp->isSettled();
}

} // namespace

// Memory keys, the active engrams of a key and the one operation of a delta.
class TestMemoryKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keys_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        // A run of other characters between letters or digits becomes one underscore, and none is
        // left at the end: the opening mark turns into "_" and the closing one vanishes.
        QTest::newRow("chapter title") << u"chapter_delta"_s << u"第12章《风起》"_s << u"chapter_delta:第12章_风起"_s;
        QTest::newRow("English title") << u"chapter_delta"_s << u"Chapter 3: The Gate"_s
                                       << u"chapter_delta:chapter_3_the_gate"_s;
        // The prefix is normalised as well, and the accent stays with its letter although it is a
        // code point of its own.
        QTest::newRow("combining marks stay") << u"Project Memory"_s << u"Cafe\u0301 · 夜"_s
                                              << u"project_memory:cafe\u0301_夜"_s;
        QTest::newRow("ideographic space and symbols split")
            << u"x"_s << u"林舟\u3000＋  旧城++雨"_s << u"x:林舟_旧城_雨"_s;
        // Nothing usable is left of this text, so ten hex digits of its hash take its place.
        // Different titles made of punctuation thus do not share one bare prefix.
        QTest::newRow("punctuation only") << u"chapter_delta"_s << u"《》——！"_s
                                          << u"chapter_delta:"_s + Hashing::sha256Hex(u"《》——！"_s).left(10);
    }
    void keys()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(makeMemoryKey(prefix, text), key);
    }

    void deltaKeys()
    {
        MemoryDelta delta;
        // The title is used when there is one; the path only steps in for an empty title, with its
        // slash and dot turned into underscores.
        QCOMPARE(memoryDeltaKey(u"第12章《风起》"_s, u"01_正文卷/第12章.md"_s, delta), u"chapter_delta:第12章_风起"_s);
        QCOMPARE(memoryDeltaKey(QString(), u"01_正文卷/第12章.md"_s, delta), u"chapter_delta:01_正文卷_第12章_md"_s);
        // A key carried by the delta goes before the title. It is only trimmed: capitals and the
        // inner space stay, unlike in a generated key.
        delta.primaryMemoryKey = u"  Character State:林舟 "_s;
        QCOMPARE(memoryDeltaKey(u"第12章"_s, QString(), delta), u"Character State:林舟"_s);
    }

    void operations_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("characterState");
        QTest::addColumn<QString>("operation");
        // The text holds both a revocation and a conflict phrase, so the row fixes which is looked
        // for first.
        QTest::newRow("revocation before conflict") << u"撤销 canon；另有 canon 冲突"_s << false << u"DELETE"_s;
        QTest::newRow("conflict") << u"这里前后矛盾"_s << false << u"CONFLICT"_s;
        QTest::newRow("conflict phrase in any case") << u"CANON 冲突"_s << false << u"CONFLICT"_s;
        QTest::newRow("skip") << u"本轮跳过，证据不足"_s << false << u"SKIP"_s;
        // A skip phrase only counts when the delta brings nothing; with a character state it falls
        // through to the default.
        QTest::newRow("skip phrase with a state is no skip") << u"本轮跳过"_s << true << u"INSERT"_s;
        QTest::newRow("nothing said") << u"林舟回到旧城"_s << false << u"INSERT"_s;
    }
    void operations()
    {
        QFETCH(QString, text);
        QFETCH(bool, characterState);
        QFETCH(QString, operation);
        QTemporaryDir vault;
        const MemoryDelta delta = characterState ? withCharacterState(u"受伤"_s) : MemoryDelta{};
        // The vault is empty, so without a phrase the result is INSERT and never UPDATE.
        QCOMPARE(rawValue(resolveMemoryDeltaOperation(vault.path(), u"k"_s, delta, text)), operation);
    }

    void theDeltasOwnOperationComesFirst()
    {
        QTemporaryDir vault;
        MemoryDelta delta;
        delta.overallOperation = MemoryDeltaOperationKind::insertion;
        // The text asks for a deletion, but it is not consulted once the delta names an operation.
        QCOMPARE(resolveMemoryDeltaOperation(vault.path(), u"k"_s, delta, u"删除记忆"_s),
                 MemoryDeltaOperationKind::insertion);
    }

    void activeEngrams()
    {
        QTemporaryDir vault;
        const QString engrams = ProjectVaultPaths(vault.path()).memoryEngramsFile();
        writeTestFile(engrams, (engram(u"e-1"_s, u"Hook:灯"_s, u"INSERT"_s, u"confirmed"_s) +
                                engram(u"e-skip"_s, u"hook:灯"_s, u"SKIP"_s, u"skipped"_s) +
                                engram(u"e-del"_s, u"hook:灯"_s, u"DELETE"_s, u"deleted"_s) +
                                engram(u"e-con"_s, u"hook:灯"_s, u"CONFLICT"_s, u"conflict"_s) +
                                engram(u"e-2"_s, u"HOOK:灯"_s, u"UPDATE"_s, u"confirmed"_s) +
                                engram(u"other"_s, u"hook:门"_s, u"INSERT"_s, u"confirmed"_s))
                                   .toUtf8());
        // An episode of the same key is no engram.
        writeTestFile(ProjectVaultPaths(vault.path()).memoryEpisodesFile(),
                      "---\nid: \"ep\"\nmemory_key: \"hook:灯\"\n");
        // Of the five engrams with this key, the skipped, deleted and conflicting ones drop out.
        // Case and outer blanks do not matter, and the ids come in file order.
        QCOMPARE(activeEngramIDs(vault.path(), u" hook:灯 "_s), (QStringList{u"e-1"_s, u"e-2"_s}));
        QVERIFY(activeEngramIDs(vault.path(), u"  "_s).isEmpty());
        // The text has no phrase, but active engrams exist for the key, so the default changes
        // from insertion to update.
        QCOMPARE(resolveMemoryDeltaOperation(vault.path(), u"hook:灯"_s, MemoryDelta{}, u"灯还亮着"_s),
                 MemoryDeltaOperationKind::update);
    }

    void anAppendedEngramIsCountedAtOnce()
    {
        QTemporaryDir vault;
        const QString engrams = ProjectVaultPaths(vault.path()).memoryEngramsFile();
        writeTestFile(engrams, engram(u"e-1"_s, u"hook:门"_s, u"INSERT"_s, u"confirmed"_s).toUtf8());
        // Waits until the file's stamp is settled, because the parse count below relies on the
        // kept records being reused.
        QTRY_VERIFY(settled(engrams));
        // Three asks about an unchanged file parse it once.
        const quint64 before = projectMemoryFileParses();
        QCOMPARE(resolveMemoryDeltaOperation(vault.path(), u"hook:灯"_s, MemoryDelta{}, u"x"_s),
                 MemoryDeltaOperationKind::insertion);
        QVERIFY(activeEngramIDs(vault.path(), u"hook:灯"_s).isEmpty());
        QCOMPARE(resolveMemoryDeltaOperation(vault.path(), u"hook:灯"_s, MemoryDelta{}, u"x"_s),
                 MemoryDeltaOperationKind::insertion);
        // The first ask parses the file, and the other two add nothing to the count.
        QCOMPARE(projectMemoryFileParses(), before + 1);
        // Our own append: the next ask sees it, as an uncached read would.
        QVERIFY(appendMemoryRecord(engram(u"e-2"_s, u"hook:灯"_s, u"INSERT"_s, u"confirmed"_s).mid(4), vault.path(),
                                   engrams, u"e-2"_s));
        // Passing mid(4) above drops the opening "---" and its line feed from the text to append;
        // the record is still found under its id.
        QCOMPARE(activeEngramIDs(vault.path(), u"hook:灯"_s), QStringList{u"e-2"_s});
        // The same question gave insertion before the append, so kept records must not outlive a
        // change to the file.
        QCOMPARE(resolveMemoryDeltaOperation(vault.path(), u"hook:灯"_s, MemoryDelta{}, u"x"_s),
                 MemoryDeltaOperationKind::update);
        // ... without parsing the file again: the append kept the records.
        QCOMPARE(projectMemoryFileParses(), before + 1);
    }
};

QTEST_MAIN(TestMemoryKeys)
#include "tst_memory_keys.moc"
