/*
 * Checks how the shared cache of extracted research text names its entries and drops them. Keys
 * come from a root and a relative path, and invalidation has to reach an entry even when the same
 * root and path are spelled differently. The cache is shared state, so a test must take out what
 * it put in.
 */
#include <QTest>

#include "research/ResearchTextReadCache.h"

using namespace Qt::StringLiterals;

class TestResearchTextReadCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keyJoinsTheStandardizedRootAndTheTrimmedPath_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << u"/书库/我的书"_s << u".norvelle/research/items/A/extracted.txt"_s
                               << u"/书库/我的书|.norvelle/research/items/A/extracted.txt"_s;
        // The dots resolve and the slash goes, so one folder has one key however its path was
        // written.
        QTest::newRow("root with dots and a trailing slash")
            << u"/书库/其他/../我的书/./"_s << u"x.txt"_s << u"/书库/我的书|x.txt"_s;
        QTest::newRow("padded path") << u"/v"_s << u" \u3000x.txt\n"_s << u"/v|x.txt"_s;
        // Without a path the root alone must not become a key; an empty string stands for no key.
        QTest::newRow("blank path gives no key") << u"/v"_s << u" \n"_s << QString();
    }

    void keyJoinsTheStandardizedRootAndTheTrimmedPath()
    {
        QFETCH(QString, root);
        QFETCH(QString, relative);
        QTEST(ResearchTextReadCacheBox::key(root, relative), "key");
    }

    void invalidationRemovesOnlyThatFileOfThatVault()
    {
        auto &cache = ResearchTextReadCacheBox::shared();
        const QString path = u".norvelle/research/items/A/extracted.txt"_s;
        const QString mine = ResearchTextReadCacheBox::key(u"/vaults/一"_s, path);
        const QString other = ResearchTextReadCacheBox::key(u"/vaults/二"_s, path);
        cache.insert(mine, ResearchTextReadCacheEntry{u"旧文本"_s, 10.0, 9});
        cache.insert(other, ResearchTextReadCacheEntry{u"另一本书"_s, 10.0, 12});
        QCOMPARE(cache.lookup(mine)->text, u"旧文本"_s);
        // Both entries went in with 10.0, so this strict comparison can hold only if the cache
        // itself changes accessedAt.
        QVERIFY(cache.lookup(other)->accessedAt > cache.lookup(mine)->accessedAt);

        // The added slash and padding differ from the spelling used for the insert, so the entry
        // goes only if both are normalised as in key().
        invalidateResearchTextCache(u"/vaults/一/"_s, u"  "_s + path + u"\n"_s);
        QVERIFY(!cache.lookup(mine).has_value());
        QCOMPARE(cache.lookup(other)->text, u"另一本书"_s);

        invalidateResearchTextCache(u"/vaults/一"_s, path); // already gone: not an error
        // A blank path must not be read as the whole vault: the entry under 二 stays.
        invalidateResearchTextCache(u"/vaults/二"_s, u"   "_s);
        QVERIFY(cache.lookup(other).has_value());
        cache.remove(other);
    }
};

QTEST_GUILESS_MAIN(TestResearchTextReadCache)
#include "tst_research_text_read_cache.moc"
