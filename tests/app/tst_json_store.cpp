/*
 * Checks how records are stored as JSON files: the exact bytes written, when a write is skipped,
 * and what becomes of the existing file when a read or write fails. A test typically puts a file
 * into a temporary folder, performs an operation and then compares the bytes and names left on
 * disk. Reads and writes are linked by a mark kept per path: a read that finds a store unreadable
 * sets it, and the next successful write keeps the damaged file under a dated name. Tests of that
 * behaviour must therefore read before they write.
 */
#include <csignal>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/JsonStore.h"
#include "app/SessionRecords.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;

namespace {

struct Entry {
    QString title;
    double weight = 0;
    friend bool operator==(const Entry &, const Entry &) = default;
    static constexpr auto jsonFields()
    {
        // Lists weight before title, yet the file is expected to show title first. The order on
        // disk thus comes from sorting the keys, not from this list.
        return std::tuple{json::field("weight", &Entry::weight), json::field("title", &Entry::title)};
    }
};

// Follows the strict rules, so a file without "path" or with a text version is unreadable as a
// whole. Only "note" may be absent.
struct SampleStore {
    int schemaVersion = 2;
    QString path;
    QMap<QString, int> counts;
    QList<Entry> entries;
    std::optional<QString> note;
    friend bool operator==(const SampleStore &, const SampleStore &) = default;
    static constexpr auto jsonFields()
    {
        using R = SampleStore;
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("path", &R::path),
                          json::field("counts", &R::counts), json::field("entries", &R::entries),
                          json::field("note", &R::note)};
    }
};

// Inserts zeta before alpha and uses the weights 0.5 and 2, so the expected file shows both the
// sorting of map keys and a whole number written without a fraction.
SampleStore sampleStore()
{
    SampleStore store;
    store.path = u"01_正文卷/第1章.md"_s;
    store.counts.insert(u"zeta"_s, 2);
    store.counts.insert(u"alpha"_s, 1);
    store.entries = {Entry{u"甲"_s, 0.5}, Entry{u"乙"_s, 2}};
    return store;
}

// Far over the file size limit the failure tests set.
SampleStore largeStore()
{
    // Each added entry takes more than 70 bytes in the indented form, so 400 of them exceed 28,000
    // bytes, against a limit of 4096 in the failure tests.
    SampleStore store = sampleStore();
    for (int i = 0; i < 400; ++i)
        store.entries.append(Entry{u"第%1条"_s.arg(i), double(i)});
    return store;
}

// A missing file and an empty one both come back as an empty array. Tests that care about
// existence look at the file information or the folder listing instead.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Keeps every write of this process below `bytes` for its lifetime: the
// kernel then refuses the write itself (EFBIG), which fails a write even for
// root, for whom permission bits do not stop anything.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Must come before the limit is set. By default SIGXFSZ ends the process; once it is
        // ignored, an oversized write returns an error that the code under test can handle.
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limited = m_previous;
        // Lowers only the soft limit. The hard limit stays as it was, which lets the destructor
        // raise the soft one again without special rights.
        limited.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    // Undoes the two steps in reverse order. Restoring the handler first would leave a moment in
    // which the small limit applies and a write could end the process.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    // The limit and the handler belong to the whole process, so exactly one object may restore
    // them; a copy would do it a second time.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    // False when the system refused the limit. Callers then skip the test, since the write they
    // expect to fail would succeed.
    bool active() const { return m_active; }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
    bool m_active = false;
};

// The seconds are dropped in the names of kept copies, which end in 20240610-1405.
const QDateTime kPinnedNow(QDate(2024, 6, 10), QTime(14, 5, 30));

} // namespace

class TestJsonStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesTheOneOnDiskForm()
    {
        QTemporaryDir vault;
        const QString path = vault.filePath(u".norvelle/memory/sample.json"_s); // no folder exists yet
        auto outcome = writeJSONFile(sampleStore(), path);
        QVERIFY2(outcome.hasValue(), qPrintable(outcome.hasValue() ? QString() : outcome.error().message));
        QVERIFY(outcome->written);
        // Keys sorted at every level, "/" and Chinese written as they are, the
        // empty optional left out, four-space indentation, final newline.
        const QByteArray expected = u"{\n"
                                    "    \"counts\": {\n"
                                    "        \"alpha\": 1,\n"
                                    "        \"zeta\": 2\n"
                                    "    },\n"
                                    "    \"entries\": [\n"
                                    "        {\n"
                                    "            \"title\": \"甲\",\n"
                                    "            \"weight\": 0.5\n"
                                    "        },\n"
                                    "        {\n"
                                    "            \"title\": \"乙\",\n"
                                    "            \"weight\": 2\n"
                                    "        }\n"
                                    "    ],\n"
                                    "    \"path\": \"01_正文卷/第1章.md\",\n"
                                    "    \"schemaVersion\": 2\n"
                                    "}\n"_s.toUtf8();
        // Compares bytes and not parsed values, because parsing would hide differences in key
        // order, indentation and the final newline.
        QCOMPARE(readAll(path), expected);
        auto back = readJsonStore<SampleStore>(path);
        QVERIFY(back.loaded());
        QCOMPARE(back.value, sampleStore());
    }

    void equalContentGivesEqualBytesAndIsNotRewritten()
    {
        QTemporaryDir vault;
        const QString first = vault.filePath(u"a.json"_s);
        const QString second = vault.filePath(u"b.json"_s);
        SampleStore built = sampleStore();
        // Holds the same content as the other store but is filled in a different order, so equal
        // bytes show that the build history leaves no trace in the file.
        SampleStore reordered;
        reordered.entries = built.entries;
        reordered.counts.insert(u"alpha"_s, 1);
        reordered.counts.insert(u"zeta"_s, 2);
        reordered.path = built.path;
        QVERIFY(writeJSONFile(built, first).hasValue());
        QVERIFY(writeJSONFile(reordered, second).hasValue());
        QCOMPARE(readAll(first), readAll(second));

        // Moves the modification time back a full minute. A rewrite would set it to the present
        // and be noticed even where file times are coarse.
        const QDateTime earlier = QFileInfo(first).lastModified().addSecs(-60);
        {
            QFile file(first);
            // ReadWrite opens the file without emptying it, which WriteOnly would do. The
            // surrounding block closes the file again before the store is written.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(earlier, QFileDevice::FileModificationTime));
        }
        auto again = writeJSONFile(built, first);
        QVERIFY(again.hasValue());
        QVERIFY(!again->written);
        QCOMPARE(QFileInfo(first).lastModified(), earlier); // untouched
    }

    // An ordinary file occupies the name of the folder. The error must concern that folder, not
    // the store inside it, and the file in the way must keep its content.
    void folderThatCannotBeCreatedFailsWithoutWriting()
    {
        QTemporaryDir vault;
        writeTestFile(vault.filePath(u".norvelle"_s), "a file where the folder should be");
        const QString path = vault.filePath(u".norvelle/task_center.json"_s);
        auto outcome = writeJSONFile(sampleStore(), path);
        QVERIFY(!outcome.hasValue());
        QCOMPARE(outcome.error().code, AppError::Code::NotAFile);
        QVERIFY(outcome.error().message.startsWith(u"创建文件夹“.norvelle”失败"_s));
        QCOMPARE(readAll(vault.filePath(u".norvelle"_s)), QByteArray("a file where the folder should be"));
    }

    void failedWriteLeavesThePreviousFileIntact()
    {
        QTemporaryDir vault;
        const QString path = vault.filePath(u"store.json"_s);
        QVERIFY(writeJSONFile(sampleStore(), path).hasValue());
        const QByteArray previous = readAll(path);

        const SampleStore large = largeStore();
        {
            // The limit applies to everything this process writes to files, so the inner block
            // ends it before the checks that follow.
            FileSizeLimit limit(4096);
            if (!limit.active())
                QSKIP("cannot limit the file size here");
            auto outcome = writeJSONFile(large, path);
            QVERIFY(!outcome.hasValue());
            // The message names the store itself and not the temporary file that was being
            // written.
            QVERIFY(outcome.error().message.startsWith(u"写入“store.json”失败"_s));
        }
        QCOMPARE(readAll(path), previous);
        // No half-written temporary file is left beside it.
        QCOMPARE(QDir(vault.path()).entryList(QDir::Files | QDir::Hidden), QStringList({u"store.json"_s}));
    }

    void nonFiniteValueIsRefusedAndTheFileKept()
    {
        QTemporaryDir vault;
        const QString path = vault.filePath(u"store.json"_s);
        QVERIFY(writeJSONFile(sampleStore(), path).hasValue());
        const QByteArray previous = readAll(path);
        SampleStore broken = sampleStore();
        // One infinite weight deep in the list is enough to refuse the entire store. Encoding
        // fails before the file is touched.
        broken.entries.first().weight = qInf();
        auto outcome = writeJSONFile(broken, path);
        QVERIFY(!outcome.hasValue());
        QCOMPARE(outcome.error().code, AppError::Code::Encode);
        QCOMPARE(readAll(path), previous);
        // Takes the other entry point, which accepts a plain JSON value without a record, and
        // expects the same refusal.
        QVERIFY(!writeJsonValue(QJsonObject{{u"x"_s, qQNaN()}}, path).hasValue());
        QCOMPARE(readAll(path), previous);
    }

    // A store its reader would refuse is not written: the next open would
    // find it unreadable and start from an empty store.
    void aStorePastItsReadersLimitIsRefusedAndTheFileKept()
    {
        QTemporaryDir vault;
        const QString path = vault.filePath(u"store.json"_s);
        QVERIFY(writeJSONFile(sampleStore(), path).hasValue());
        const QByteArray previous = readAll(path);
        // Leaves 100 bytes beyond the present file. That is room enough for the current store but
        // far too little for 400 more entries.
        const qint64 limit = previous.size() + 100;
        auto outcome = writeJSONFile(largeStore(), path, limit);
        QVERIFY(!outcome.hasValue());
        QCOMPARE(outcome.error().code, AppError::Code::TooLarge);
        QVERIFY2(outcome.error().message.startsWith(u"“store.json”过大"_s), qPrintable(outcome.error().message));
        QVERIFY(outcome.error().message.endsWith(u"未写入"_s));
        QCOMPARE(readAll(path), previous);
        QCOMPARE(QDir(vault.path()).entryList(QDir::Files | QDir::Hidden), QStringList({u"store.json"_s}));
        // At the limit itself the reader still reads it: written.
        const QByteArray exact = encodeJSONFile(largeStore(), path).value();
        // The limit is inclusive on both sides: a store of exactly this size is written and read
        // back. If the writer allowed one byte more than the reader, it could produce a file that
        // the next open refuses.
        QVERIFY(writeJSONFile(largeStore(), path, exact.size()).hasValue());
        QCOMPARE(readAll(path), exact);
        QVERIFY(readJsonStore<SampleStore>(path, exact.size()).loaded());
    }

    // Each row gives the content of the file, the state the reader must report and a fragment of
    // the error message. Missing is a state of its own and not an error, so its reason is empty.
    void readerStates_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // "<folder>" puts a folder at the path; "<none>" nothing
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("reason");
        const QByteArray good = R"({"schemaVersion":2,"path":"a","counts":{},"entries":[]})";
        QTest::newRow("missing") << QByteArray("<none>") << int(StoreState::Missing) << QString();
        QTest::newRow("valid") << good << int(StoreState::Loaded) << QString();
        // The three bytes EF BB BF in front of the JSON are accepted and skipped.
        QTest::newRow("valid after a byte order mark")
            << QByteArray("\xEF\xBB\xBF") + good << int(StoreState::Loaded) << QString();
        QTest::newRow("malformed") << QByteArray(R"({"schemaVersion":2,)") << int(StoreState::Unreadable)
                                   << u"“store.json”内容无法解析：JSON 格式错误"_s;
        QTest::newRow("empty file") << QByteArray() << int(StoreState::Unreadable) << u"“store.json”内容无法解析"_s;
        QTest::newRow("wrong type") << QByteArray(R"({"schemaVersion":"2","path":"a","counts":{},"entries":[]})")
                                    << int(StoreState::Unreadable)
                                    << u"“store.json”内容无法解析：字段“schemaVersion”类型不符"_s;
        QTest::newRow("missing key") << QByteArray(R"({"schemaVersion":2,"counts":{},"entries":[]})")
                                     << int(StoreState::Unreadable) << u"字段“path”缺失"_s;
        QTest::newRow("list instead of object")
            << QByteArray("[]") << int(StoreState::Unreadable) << u"“store.json”内容无法解析"_s;
        // The stray byte is joined on separately because a raw string does not interpret escapes.
        // E9 announces a three-byte character, but a quotation mark follows, so the text is not
        // valid UTF-8.
        QTest::newRow("latin-1 text") << QByteArray(R"({"path":"caf)") + "\xE9" + QByteArray(R"("})")
                                      << int(StoreState::Unreadable) << u"“store.json”不是 UTF-8 文本"_s;
        // Cuts off the closing "]}" and adds the first two bytes of a three-byte character. The
        // JSON is broken as well, so the expected reason shows that the encoding is checked before
        // the syntax.
        QTest::newRow("cut multi-byte sequence")
            << good.left(good.size() - 2) + "\xE4\xB8" << int(StoreState::Unreadable) << u"不是 UTF-8"_s;
        // ED A0 80 would decode to U+D800, half of a surrogate pair, which UTF-8 does not allow.
        QTest::newRow("encoded surrogate")
            << QByteArray("{\"path\":\"\xED\xA0\x80\"}") << int(StoreState::Unreadable) << u"不是 UTF-8"_s;
        // C0 AF spells "/" in two bytes although it fits in one. UTF-8 accepts only the shortest
        // form.
        QTest::newRow("overlong encoding")
            << QByteArray("{\"path\":\"\xC0\xAF\"}") << int(StoreState::Unreadable) << u"不是 UTF-8"_s;
        QTest::newRow("folder in its place")
            << QByteArray("<folder>") << int(StoreState::Unreadable) << u"读取“store.json”失败"_s;
        // The trailing spaces keep the JSON valid, so size is the only reason to refuse it: over
        // 2000 bytes against the 1024 the test passes to the reader.
        QTest::newRow("over the size limit")
            << good + QByteArray(2000, ' ') << int(StoreState::Unreadable) << u"过大"_s;
    }

    void readerStates()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, state);
        QFETCH(QString, reason);
        QTemporaryDir vault;
        const QString path = vault.filePath(u"store.json"_s);
        if (bytes == "<folder>")
            QDir().mkpath(path);
        else if (bytes != "<none>")
            writeTestFile(path, bytes);
        auto read = readJsonStore<SampleStore>(path, 1024);
        QCOMPARE(int(read.state), state);
        if (state == int(StoreState::Unreadable)) {
            QVERIFY2(read.error.message.startsWith(reason) || read.error.message.contains(reason),
                     qPrintable(read.error.message));
            QCOMPARE(read.value, SampleStore{}); // nothing half-decoded
            // The failed read has to leave a mark on the path, since the next write relies on it
            // to keep the damaged file. A missing or loaded store must leave none.
            QVERIFY(isUnreadableStore(path));
        } else {
            QVERIFY(!isUnreadableStore(path));
        }
        if (bytes != "<none>" && bytes != "<folder>")
            QCOMPARE(readAll(path), bytes); // reading never changes the file
    }

    void unreadableStoreIsKeptBeforeTheFirstWrite()
    {
        Clock::Override clock(kPinnedNow);
        QTemporaryDir vault;
        const QString path = vault.filePath(u".norvelle/editor_session.json"_s);
        // A session tolerates absent keys, so the damage has to be a wrong type: text where a
        // number belongs.
        const QByteArray damaged = R"({"selectionLocation": "oops"})";
        writeTestFile(path, damaged);
        auto read = readJsonStore<EditorSessionState>(path);
        // This read is more than a check: it marks the path as unreadable, which makes the write
        // below keep the old file.
        QVERIFY(read.unreadable());

        auto outcome = writeJSONFile(EditorSessionState::empty(), path);
        QVERIFY(outcome.hasValue());
        // The copy stays in the same folder; its name is the full original name plus the pinned
        // date and time.
        const QString kept = path + u".unreadable-20240610-1405"_s;
        QCOMPARE(outcome->keptUnreadableCopy, kept);
        QCOMPARE(readAll(kept), damaged);
        // The note for the user gives the file name without its folder.
        QCOMPARE(keptCopyNote(*outcome), u"；已保留无法读取的原文件：editor_session.json.unreadable-20240610-1405"_s);
        QVERIFY(readJsonStore<EditorSessionState>(path).loaded());

        // Only the damaged version is kept; later writes replace in place.
        EditorSessionState next = EditorSessionState::empty();
        next.relativePath = u"01_正文卷/第2章.md"_s;
        outcome = writeJSONFile(next, path);
        QVERIFY(outcome.hasValue());
        QVERIFY(outcome->keptUnreadableCopy.isEmpty());
        // Exactly two files remain: the current store and the single kept copy.
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files).size(), 2);
    }

    // The pinned clock puts both rounds in the same minute, so both copies ask for the same name.
    // The first keeps it and the second receives "-2", leaving each damaged version readable.
    void keptCopiesNeverReplaceEachOther()
    {
        Clock::Override clock(kPinnedNow);
        QTemporaryDir vault;
        const QString path = vault.filePath(u"task_center.json"_s);
        for (const QByteArray &damaged : {QByteArray("first {"), QByteArray("second {")}) {
            writeTestFile(path, damaged);
            // Needed in every round, because the write before it succeeded and the path has to be
            // marked again for the new damage.
            QVERIFY(readJsonStore<SampleStore>(path).unreadable());
            QVERIFY(writeJSONFile(sampleStore(), path).hasValue());
        }
        QCOMPARE(readAll(path + u".unreadable-20240610-1405"_s), QByteArray("first {"));
        QCOMPARE(readAll(path + u".unreadable-20240610-1405-2"_s), QByteArray("second {"));
    }

    // Setting the damaged file aside and writing the new one are two steps. When the second fails,
    // the first must be undone: the old bytes return to their path, no dated copy remains, and the
    // mark stays for a later write.
    void failedWriteAfterSettingAsidePutsTheDamagedFileBack()
    {
        Clock::Override clock(kPinnedNow);
        QTemporaryDir vault;
        const QString path = vault.filePath(u"store.json"_s);
        const QByteArray damaged = "not json";
        writeTestFile(path, damaged);
        QVERIFY(readJsonStore<SampleStore>(path).unreadable());
        const SampleStore large = largeStore();
        {
            FileSizeLimit limit(4096);
            if (!limit.active())
                QSKIP("cannot limit the file size here");
            QVERIFY(!writeJSONFile(large, path).hasValue());
        }
        QCOMPARE(readAll(path), damaged);
        QVERIFY(!QFileInfo::exists(path + u".unreadable-20240610-1405"_s));
        // Still marked: the next successful write keeps it.
        auto outcome = writeJSONFile(sampleStore(), path);
        QVERIFY(outcome.hasValue());
        QCOMPARE(readAll(outcome->keptUnreadableCopy), damaged);
    }

    // The mark can outlive the file it refers to. Once the damaged file is deleted there is
    // nothing to set aside, so the write must succeed without reporting a kept copy.
    void storeRemovedAfterAFailedReadIsWrittenNormally()
    {
        QTemporaryDir vault;
        const QString path = vault.filePath(u"store.json"_s);
        writeTestFile(path, "{");
        QVERIFY(readJsonStore<SampleStore>(path).unreadable());
        QFile::remove(path);
        auto outcome = writeJSONFile(sampleStore(), path);
        QVERIFY(outcome.hasValue());
        QVERIFY(outcome->keptUnreadableCopy.isEmpty());
        QCOMPARE(QDir(vault.path()).entryList(QDir::Files), QStringList({u"store.json"_s}));
    }
};

QTEST_GUILESS_MAIN(TestJsonStore)
#include "tst_json_store.moc"
