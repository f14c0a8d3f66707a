/*
 * Checks two caches that keep the extracted text of research cards in memory. One belongs to a
 * vault's ResearchTopic, with root, card id and path in its key; the other is the shared
 * ResearchTextReadCacheBox behind readResearchTextCached(). Both serve a text without reading the
 * file while its date and size are unchanged, and both drop the text read least recently when
 * full. The shared box keeps its entries from one test to the next, so those tests work in
 * temporary folders of their own.
 */
#include <QDir>
#include <QFile>
#include <QTest>

#include "research/ResearchTextReadCache.h"
#include "research/ResearchTopic.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Sets the two fields that the caches look at, the id and the path of the text.
ResearchItem item(const QString &id, const QString &path)
{
    ResearchItem made;
    made.id = id;
    made.extractedTextRelativePath = path;
    return made;
}

// Rewrites a file with new bytes of the same size and puts its old modification time back.
void rewriteKeepingDateAndSize(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QDateTime modified = file.fileTime(QFileDevice::FileModificationTime);
    // A different size would by itself cause a new read and spoil the test, so the new bytes must
    // match the old length. 甲 and 乙, used by the callers, both take three bytes in UTF-8.
    QCOMPARE(file.size(), qint64(bytes.size()));
    file.close();
    writeTestFile(path, bytes);
    // The time can be set only on an open file. ReadWrite opens it without cutting it to zero
    // length, so the bytes just written stay.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

} // namespace

class TestResearchTextCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void blankPathGivesEmptyTextWithoutAnEntry()
    {
        VaultFixture vault;
        ResearchTopic &research = vault.model().research();
        QCOMPARE(research.researchText(item(u"A"_s, u" \n "_s)), QString());
        // The path argument decides here: it is blank, so the text is not kept even though one is
        // given.
        research.storeResearchTextCacheEntry(u"文本"_s, item(u"A"_s, {}), u"  "_s);
        QVERIFY(research.researchTextCache.isEmpty());
    }

    void textIsServedWhileDateAndSizeAreUnchanged()
    {
        VaultFixture vault;
        ResearchTopic &research = vault.model().research();
        const QString relative = u".norvelle/research/items/A/extracted.txt"_s;
        vault.writeText(relative, u"甲"_s);
        // The path is padded in the card, but the key and the entry below hold it trimmed.
        const ResearchItem a = item(u"A"_s, u"  "_s + relative + u"\n"_s);

        QCOMPARE(research.researchText(a), u"甲"_s);
        const QString key = vault.root() + u"|A|"_s + relative;
        QCOMPARE(research.researchTextCacheKey(a, relative), key);
        QCOMPARE(research.researchTextCache.value(key).relativePath, relative);

        // Same size, same date: served from memory, the file is not read again.
        rewriteKeepingDateAndSize(vault.path(relative), u"乙"_s.toUtf8());
        QCOMPARE(research.researchText(a), u"甲"_s);

        // Another size: read again and the entry replaced.
        vault.writeText(relative, u"丙丁"_s);
        QCOMPARE(research.researchText(a), u"丙丁"_s);
        QCOMPARE(research.researchTextCache.value(key).text, u"丙丁"_s);
        // The size is in bytes: two characters of three bytes each.
        QCOMPARE(research.researchTextCache.value(key).fileSize, std::optional<qint64>(6));
    }

    void storedTextIsUsedAfterAWrite()
    {
        VaultFixture vault;
        ResearchTopic &research = vault.model().research();
        const QString relative = u".norvelle/research/items/B/extracted.txt"_s;
        vault.writeText(relative, u"磁盘上的文本"_s);
        const ResearchItem b = item(u"B"_s, relative);
        // The stored text differs from the one on disk, so the result tells which was used. The
        // file is written first, because an entry serves only while the file's date and size match
        // it. The padding of the path makes no difference to the key.
        research.storeResearchTextCacheEntry(u"刚写下的文本"_s, b, u" "_s + relative);
        QCOMPARE(research.researchText(b), u"刚写下的文本"_s);
    }

    void forgettingAnItemRemovesExactlyItsKeys()
    {
        VaultFixture vault;
        ResearchTopic &research = vault.model().research();
        // "AB" begins with "A" and "XA" ends with it, so forgetting "A" must compare the whole id
        // between the bars of the key.
        for (const QString &id : {u"A"_s, u"AB"_s, u"XA"_s})
            research.storeResearchTextCacheEntry(id, item(id, u"p.txt"_s), u"p.txt"_s);
        // A second path for the same card makes a second key, and forgetting the card has to
        // remove both.
        research.storeResearchTextCacheEntry(u"A2"_s, item(u"A"_s, u"q.txt"_s), u"q.txt"_s);
        research.forgetResearchTextCacheEntries(u"A"_s);
        QStringList left = research.researchTextCache.keys();
        // Sorted so that the comparison does not rest on the order in which the cache gives its
        // keys.
        left.sort();
        QCOMPARE(left, (QStringList{vault.root() + u"|AB|p.txt"_s, vault.root() + u"|XA|p.txt"_s}));
    }

    void theSameItemInTwoVaultsHasTwoKeys()
    {
        VaultFixture one;
        VaultFixture two;
        // Card and path are the same in both vaults, which leaves the root as the one part that
        // tells the keys apart.
        const ResearchItem a = item(u"A"_s, u"t.txt"_s);
        one.writeText(u"t.txt"_s, u"第一本"_s);
        two.writeText(u"t.txt"_s, u"第二本"_s);
        QCOMPARE(one.model().research().researchText(a), u"第一本"_s);
        QCOMPARE(two.model().research().researchText(a), u"第二本"_s);
        QVERIFY(one.model().research().researchTextCacheKey(a, u"t.txt"_s) !=
                two.model().research().researchTextCacheKey(a, u"t.txt"_s));
    }

    void missingOrUnreadableIndexEmptiesTheCache_data()
    {
        QTest::addColumn<QString>("index");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("status");
        QTest::newRow("present index keeps the cache") << u"file"_s << true << u"已加载 1 条写作资料"_s;
        QTest::newRow("missing index") << u"missing"_s << false << u"暂无写作资料"_s;
        // A folder in the place of the index exists but cannot be read as a file. The status goes
        // on after this text, so the test compares just its start.
        QTest::newRow("unreadable index") << u"folder"_s << false << u"资料库读取失败："_s;
    }
    void missingOrUnreadableIndexEmptiesTheCache()
    {
        QFETCH(QString, index);
        QFETCH(bool, kept);
        QFETCH(QString, status);
        VaultFixture vault;
        const QString file = ProjectVaultPaths(vault.root()).researchIndexFile();
        // "missing" matches neither branch, so that row leaves the vault without an index.
        if (index == u"file")
            writeTestFile(file, R"({"schemaVersion": 2, "items": [{"id": "A", "extractedTextRelativePath": "t.txt"}]})");
        else if (index == u"folder")
            QVERIFY(QDir().mkpath(file));
        ResearchTopic &research = vault.model().research();
        // The file t.txt is not written: the test counts the entry and does not read the text
        // back.
        research.storeResearchTextCacheEntry(u"t"_s, item(u"A"_s, u"t.txt"_s), u"t.txt"_s);
        research.selectedResearchID = u"A"_s;
        research.researchTextInput = u"草稿"_s;

        research.loadResearchLibrary(true);

        QCOMPARE(research.researchTextCache.size(), kept ? 1 : 0);
        QVERIFY(research.researchStatus().startsWith(status));
        // The selection and the draft share the fate of the cache: all three stay with a readable
        // index and are emptied without one.
        QCOMPARE(research.selectedResearchID().has_value(), kept);
        QCOMPARE(research.researchTextInput().isEmpty(), !kept);
    }

    // The per-card cache keeps at most its capacity: past it, the text read
    // least recently goes first, and a text read again counts as new.
    void cardCacheKeepsTheTextsReadMostRecently()
    {
        VaultFixture vault;
        ResearchTopic &research = vault.model().research();
        const qsizetype capacity = ResearchTopic::kResearchTextCacheCapacity;
        auto card = [](qsizetype i) { return item(u"C%1"_s.arg(i), u"items/%1/extracted.txt"_s.arg(i)); };
        // One file more than the cache can hold, numbered from 0 to the capacity.
        for (qsizetype i = 0; i <= capacity; ++i)
            vault.writeText(card(i).extractedTextRelativePath, QString::number(i));
        for (qsizetype i = 0; i < capacity; ++i)
            QCOMPARE(research.researchText(card(i)), QString::number(i));
        QCOMPARE(research.researchText(card(0)), u"0"_s); // read again: now the newest
        // This text is one too many. Card 0 has just been read again, so card 1 is now the oldest
        // and goes.
        QCOMPARE(research.researchText(card(capacity)), QString::number(capacity));
        QCOMPARE(research.researchTextCache.size(), capacity);
        const auto kept = [&](qsizetype i) {
            // Looks for the key instead of calling researchText(), which would load a dropped text
            // again and change what is being tested.
            return research.researchTextCache.contains(
                research.researchTextCacheKey(card(i), card(i).extractedTextRelativePath));
        };
        QVERIFY(kept(0));
        QVERIFY(!kept(1));
        QVERIFY(kept(2));
        QVERIFY(kept(capacity));
        // A text stored after a write counts as read: the oldest goes for it.
        research.storeResearchTextCacheEntry(u"新"_s, card(capacity + 1), card(capacity + 1).extractedTextRelativePath);
        QCOMPARE(research.researchTextCache.size(), capacity);
        QVERIFY(!kept(2));
        QVERIFY(kept(0));
    }

    void sharedReadCacheKeepsTheTextsReadMostRecently()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        ResearchTextReadCacheBox &cache = ResearchTextReadCacheBox::shared();
        auto relative = [](int i) { return u"items/%1/extracted.txt"_s.arg(i); };
        // The numbers here assume a capacity of 256, which the check of count() against kCapacity
        // confirms. Files 0 to 256 are one more than that.
        for (int i = 0; i <= 256; ++i)
            writeTestFile(QDir(root).filePath(relative(i)), QByteArray::number(i));
        // The id is the same for every file, so the entries differ by path alone. These 256 reads
        // also push out whatever earlier tests left in the shared box.
        for (int i = 0; i < 256; ++i)
            QCOMPARE(readResearchTextCached(root, item(u"x"_s, relative(i))), QString::number(i));
        QCOMPARE(readResearchTextCached(root, item(u"x"_s, relative(0))), u"0"_s); // read again: now the newest
        QCOMPARE(readResearchTextCached(root, item(u"x"_s, relative(256))), u"256"_s);
        QCOMPARE(cache.count(), ResearchTextReadCacheBox::kCapacity);
        QVERIFY(cache.lookup(ResearchTextReadCacheBox::key(root, relative(0))).has_value());
        QVERIFY(!cache.lookup(ResearchTextReadCacheBox::key(root, relative(1))).has_value());
        QVERIFY(cache.lookup(ResearchTextReadCacheBox::key(root, relative(2))).has_value());
    }

    void sharedReadCacheServesAnUnchangedFileFromMemory()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        ResearchTextReadCacheBox &cache = ResearchTextReadCacheBox::shared();
        // Earlier tests may have left entries, so the count is compared with its value at the
        // start and not with zero.
        const qsizetype before = cache.count();
        QCOMPARE(readResearchTextCached(root, item(u"x"_s, u" \n "_s)), QString());
        QCOMPARE(cache.count(), before); // a blank path adds no entry
        const QString file = QDir(root).filePath(u"once.txt"_s);
        writeTestFile(file, u"甲"_s.toUtf8());
        QCOMPARE(readResearchTextCached(root, item(u"x"_s, u"once.txt"_s)), u"甲"_s);
        rewriteKeepingDateAndSize(file, u"乙"_s.toUtf8());
        // Another id and a padded path still reach the first entry, because the key is made of the
        // root and the trimmed path. The old text shows that the file was not read again.
        QCOMPARE(readResearchTextCached(root, item(u"y"_s, u" once.txt"_s)), u"甲"_s);
    }

    void sharedReadCacheRereadsAChangedOrNewFile()
    {
        QTemporaryDir dir;
        // The vault is a folder inside the temporary one, which leaves room for a file beside it
        // that "../" can reach.
        const QString root = dir.filePath(u"书"_s);
        QVERIFY(QDir().mkpath(root));
        const ResearchItem later = item(u"x"_s, u"later.txt"_s);
        // A file that is not there reads as empty text. That result must not be held on to, or the
        // text written next would not be seen.
        QCOMPARE(readResearchTextCached(root, later), QString());
        writeTestFile(QDir(root).filePath(u"later.txt"_s), "后来写的");
        QCOMPARE(readResearchTextCached(root, later), u"后来写的"_s);
        // A stored path that leaves the vault reads as nothing.
        writeTestFile(dir.filePath(u"outside.txt"_s), "外面");
        // The file exists and has text, so the empty result comes from the path leaving the vault
        // and not from an absent file.
        QCOMPARE(readResearchTextCached(root, item(u"x"_s, u"../outside.txt"_s)), QString());
        QCOMPARE(readResearchTextCached(root, item(u"x"_s, u" \n"_s)), QString());
    }
};

QTEST_GUILESS_MAIN(TestResearchTextCache)
#include "tst_research_text_cache.moc"
