/*
 * Follows the "@" completions from Story Bible entries and snapshot tags to the payload for the
 * writing editor, and checks how entries are located, how sources are opened and what is said
 * without a vault. The tests of the list's contents fill the two stores through modify and call
 * buildReferenceCompletions, which returns the list directly. The cache test goes through
 * refreshReferenceCompletions instead and waits until the result is taken over. Each test function
 * makes its own TestApp or VaultFixture, so no test builds on the state of another.
 */
#include <QTest>

#include "intelligence/IntelligenceTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "editor/SourceEditorPage.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The fixed status is part of what the tests expect: it returns in a completion's detail, as in
// "人物 · 定稿". Aliases and outcome are left at their defaults for the tests that need them.
NovelSettingItem item(NovelSettingKind kind, const QString &title, const QString &id)
{
    NovelSettingItem entry;
    entry.kind = kind;
    entry.title = title;
    entry.id = id;
    entry.status = u"定稿"_s;
    entry.summary = QString();
    return entry;
}

// Keeps the order of the list, so comparing the result checks the sorting along with the texts.
QStringList insertTexts(const QList<ProjectReferenceCompletion> &completions)
{
    QStringList texts;
    for (const ProjectReferenceCompletion &completion : completions)
        texts.append(completion.insertText);
    return texts;
}

} // namespace

// The "@" completions of the editors: built from the Story Bible and the
// snapshot's tags, kept under the signature of their inputs.
class TestReferenceCompletions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void entriesAndTagsGiveTheirKeywords()
    {
        TestApp app;
        app->novelSettings().novelSettings.modify([](NovelSettingsStore &store) {
            // The spaces around the first title are trimmed away in the completions, and the third
            // entry, whose title is blank, gives none at all.
            store.items = {item(NovelSettingKind::characters, u" 林晚 "_s, u"a"_s),
                           item(NovelSettingKind::relationships, u"林晚"_s, u"b"_s),
                           item(NovelSettingKind::world, u"   "_s, u"c"_s)};
        });
        app->intelligence().projectIntelligence.modify([](ProjectIntelligenceSnapshot &s) {
            s.tags = {ProjectTagEntry{u"雨夜"_s, QString(), QString(), QString(), QString()},
                      ProjectTagEntry{u"  "_s, u"空"_s, u"文档"_s, u"a.md"_s, QString()}};
        });
        const QList<ProjectReferenceCompletion> list = app->intelligence().buildReferenceCompletions();
        // In the Chinese collation Han keywords come first, by pinyin.
        QCOMPARE(insertTexts(list), (QStringList{u"@关系: 林晚"_s, u"@角色: 林晚"_s, u"@人物: 林晚"_s,
                                                 u"@char: 林晚"_s, u"@char: 林晚"_s, u"@custom: 雨夜"_s,
                                                 u"@mention: 雨夜"_s, u"@pov: 林晚"_s, u"@relationship: 林晚"_s,
                                                 u"@tag: 雨夜"_s}));
        // The two "char" completions keep the order of their entries.
        QCOMPARE(list.at(3).sourceID, u"a"_s);
        // Both insert the same text, yet both stay, because they lead to different entries. The
        // same inserted text is therefore no reason to drop one.
        QCOMPARE(list.at(4).sourceID, u"b"_s);
        QCOMPARE(list.at(3).detail, u"人物 · 定稿"_s);
        QCOMPARE(list.at(3).sourceKind, ProjectContextSearchSource::storyBible);
        QCOMPARE(list.at(3).settingKind, std::optional(NovelSettingKind::characters));
        // Index 5 is "@custom: 雨夜". No Story Bible entry stands behind a tag, so its source is a
        // file and its settingKind is empty.
        QCOMPARE(list.at(5).sourceKind, ProjectContextSearchSource::file);
        QCOMPARE(list.at(5).settingKind, std::nullopt);
    }

    // Each alias is a name of its own under the entry's title; blank aliases
    // give nothing and one that repeats the title counts once.
    void aliasesAreNamesOfTheirEntry()
    {
        TestApp app;
        app->novelSettings().novelSettings.modify([](NovelSettingsStore &store) {
            NovelSettingItem entry = item(NovelSettingKind::timeline, u"元年"_s, u"t"_s);
            entry.aliases = {u" 开国之年 "_s, u"\n"_s, u"元年"_s};
            store.items = {entry};
        });
        const QList<ProjectReferenceCompletion> list = app->intelligence().buildReferenceCompletions();
        // Three keywords for a timeline entry times two names make six. The keyword sorts first,
        // then the name by pinyin, so 开国之年 (kai) comes before 元年 (yuan) although the latter is the
        // title.
        QCOMPARE(insertTexts(list), (QStringList{u"@时间: 开国之年"_s, u"@时间: 元年"_s, u"@time: 开国之年"_s,
                                                 u"@time: 元年"_s, u"@timeline: 开国之年"_s, u"@timeline: 元年"_s}));
        for (const ProjectReferenceCompletion &completion : list) {
            QCOMPARE(completion.title, u"元年"_s);
            QCOMPARE(completion.sourceID, u"t"_s);
        }
    }

    // The list is built on the pool; the cache, its signature and the
    // writing editor's payload are taken back on the main thread.
    void theCacheFollowsTheRevision()
    {
        TestApp app;
        IntelligenceTopic &intelligence = app->intelligence();
        // Taken before the refresh, since the cache is to carry the signature of the inputs it was
        // built from.
        const QString start = intelligence.referenceCompletionSignature();
        intelligence.refreshReferenceCompletions();
        // The list is empty before and after this build, so only the signature shows that the
        // build has been taken over.
        QTRY_COMPARE(intelligence.referenceCompletionCacheSignature, start);
        QVERIFY(intelligence.referenceCompletionCache.isEmpty());
        QVERIFY(!intelligence.referenceCompletionsPayload()); // the empty list a page starts with

        // An edit that keeps the number of entries changes the signature
        // through the revision only, and the next refresh rebuilds.
        app->novelSettings().novelSettings.modify(
            [](NovelSettingsStore &store) { store.items = {item(NovelSettingKind::timeline, u"元年"_s, u"t"_s)}; });
        intelligence.refreshReferenceCompletions();
        // One timeline entry without aliases gives three completions, one for each of its
        // keywords.
        QTRY_COMPARE(intelligence.referenceCompletionCache.size(), 3);
        // The payload is read without a wait of its own, so it has to be in place once the new
        // cache can be seen. The empty build before did not use up a revision: the first list that
        // is published has number 1.
        QCOMPARE(intelligence.referenceCompletionsPayload()->revision, 1);
        const QString afterFirst = intelligence.referenceCompletionSignature();
        app->novelSettings().novelSettings.modify(
            [](NovelSettingsStore &store) { store.items.first().title = u"二年"_s; });
        QVERIFY(intelligence.referenceCompletionSignature() != afterFirst);
        // section(u'|', 1) skips the first field of the signature and returns the rest. The new
        // title leaves that rest at "1|0", so the change has to show in the first field.
        QCOMPARE(intelligence.referenceCompletionSignature().section(u'|', 1), u"1|0"_s);
        intelligence.refreshReferenceCompletions();
        // The old and the new list both have three completions, so the wait looks at a target
        // instead of the size. The old list stays in the cache until then, which gives first() an
        // element to read.
        QTRY_COMPARE(intelligence.referenceCompletionCache.first().target, u"二年"_s);
        const std::shared_ptr<const ReferenceCompletionsPayload> payload = intelligence.referenceCompletionsPayload();
        QCOMPARE(payload->revision, 2);
        QCOMPARE(payload->wholeList,
                 QStringList{u"window.norvelleSetReferenceCompletions("_s +
                             referenceCompletionsJSON(intelligence.referenceCompletionCache) + u");"_s});
        // All three entries changed: the splice keeps nothing, it is the whole list.
        QCOMPARE(payload->splice, payload->wholeList);

        // The same list built again (a new signature, the same names) is not published again.
        const QString settled = intelligence.referenceCompletionSignature();
        // The outcome is not part of a completion, so this edit moves the signature and leaves the
        // list as it was.
        app->novelSettings().novelSettings.modify([](NovelSettingsStore &store) { store.items.first().outcome = u"改了结局"_s; });
        QVERIFY(intelligence.referenceCompletionSignature() != settled);
        const QString moved = intelligence.referenceCompletionSignature();
        intelligence.refreshReferenceCompletions();
        // Again only the signature can tell that the build is over, as the list does not change.
        QTRY_COMPARE(intelligence.referenceCompletionCacheSignature, moved);
        // Comparing shared pointers compares addresses: it has to be the very same payload, not a
        // new one with equal contents.
        QCOMPARE(intelligence.referenceCompletionsPayload(), payload);
    }

    void anEntryWithAnAliasGivesEightAndCaseRepeatsGo()
    {
        TestApp app;
        app->novelSettings().novelSettings.modify([](NovelSettingsStore &store) {
            NovelSettingItem x = item(NovelSettingKind::characters, u"Xia"_s, u"x"_s);
            // A character has four keywords, and two names are left, Xia and Yun, which makes
            // eight completions.
            x.aliases = {u"Yun"_s, u"xia"_s};
            store.items = {x};
        });
        const QList<ProjectReferenceCompletion> list = app->intelligence().buildReferenceCompletions();
        // "xia" repeats "Xia" but for case: dropped.
        QCOMPARE(list.size(), 8);
        // Both names under one keyword come before the next keyword, and 角色 (jue) sorts before 人物
        // (ren).
        QCOMPARE(insertTexts(list).mid(0, 2), (QStringList{u"@角色: Xia"_s, u"@角色: Yun"_s}));
    }

    // Each tag gives three completions whose detail names kind, file and
    // heading; the same key twice in one file counts once.
    void tagsGiveThreeWithTheirFileAndHeading()
    {
        TestApp app;
        app->intelligence().projectIntelligence.modify([](ProjectIntelligenceSnapshot &s) {
            s.tags = {ProjectTagEntry{u"雨夜"_s, u"雨夜（序）"_s, u"正文"_s, u"01/第1章.md"_s, u"第一幕"_s},
                      ProjectTagEntry{u"雨夜"_s, u"雨夜"_s, u"正文"_s, u"01/第1章.md"_s, u"第二幕"_s},
                      ProjectTagEntry{u"雨夜"_s, u"雨夜"_s, u"设定/笔记"_s, u"00/人物.md"_s, QString()}};
        });
        const QList<ProjectReferenceCompletion> list = app->intelligence().buildReferenceCompletions();
        // The second tag repeats the key and the file of the first and differs only in title and
        // heading, so it is dropped. Two files times three keywords make six; the same key in
        // another file is kept.
        QCOMPARE(list.size(), 6);
        const auto first = std::find_if(list.begin(), list.end(), [](const ProjectReferenceCompletion &c) {
            return c.keyword == u"tag"_s && c.sourceID == u"01/第1章.md"_s;
        });
        QVERIFY(first != list.end());
        QCOMPARE(first->insertText, u"@tag: 雨夜"_s);
        // The first of the repeated tags wins, with its title and its heading 第一幕. The title does
        // not reach the inserted text, which is made from the key.
        QCOMPARE(first->title, u"雨夜（序）"_s);
        QCOMPARE(first->detail, u"正文 · 01/第1章.md · 第一幕"_s);
        const auto other = std::find_if(list.begin(), list.end(), [](const ProjectReferenceCompletion &c) {
            return c.keyword == u"mention"_s && c.sourceID == u"00/人物.md"_s;
        });
        QVERIFY(other != list.end());
        // Without a heading the detail ends after the file, with no separator left over. The slash
        // inside the kind is kept as it is.
        QCOMPARE(other->detail, u"设定/笔记 · 00/人物.md"_s);
    }

    void locatingTakesTheFirstMatchingEntry_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("status");
        // Trimmed to 林, the keyword is contained in the title 林晚 of the first entry and equals the
        // title of the second. The first entry is taken: the order in the store counts, not the
        // closer match.
        QTest::newRow("contained before exact") << u" 林 "_s << u"已定位 Story Bible：林晚"_s;
        // Matches the alias "Wan" regardless of case; the status still names the entry by its
        // title.
        QTest::newRow("alias") << u"WAN"_s << u"已定位 Story Bible：林晚"_s;
        QTest::newRow("blank") << u" \n"_s << u"没有可定位的设定关键词"_s;
        QTest::newRow("none") << u"沈舟"_s << u"Story Bible 暂未找到：沈舟"_s;
    }
    void locatingTakesTheFirstMatchingEntry()
    {
        QFETCH(QString, keyword);
        QFETCH(QString, status);
        TestApp app;
        app->novelSettings().novelSettings.modify([](NovelSettingsStore &store) {
            NovelSettingItem first = item(NovelSettingKind::characters, u"林晚"_s, u"a"_s);
            first.aliases = {u"Wan"_s};
            store.items = {first, item(NovelSettingKind::world, u"林"_s, u"b"_s)};
        });
        app->intelligence().locateStoryBibleEntry(keyword);
        QCOMPARE(app->intelligence().projectIntelligenceStatus(), status);
        // Only the rows that find something check the panel and the selection. In both of them the
        // entry is "a".
        if (status.startsWith(u"已定位"_s)) {
            QCOMPARE(app->shell().rightPanelMode(), RightPanelMode::novelSettings);
            QCOMPARE(app->novelSettings().selectedNovelSettingID(), std::optional<QString>(u"a"_s));
        }
    }

    // A tag or reference path from the cache file opens only a regular file
    // inside the vault.
    void sourcesOpenOnlyInsideTheVault_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("opens");
        QTest::newRow("chapter") << u"01/第1章.md"_s << true;
        QTest::newRow("outside") << u"../x.md"_s << false;
        // On many Linux systems this path is an existing regular file, so a check for existence
        // alone would not refuse it.
        QTest::newRow("absolute") << u"/etc/hostname"_s << false;
        QTest::newRow("deleted") << u"01/第9章.md"_s << false;
        // The folder exists, because the chapter is written into it, but it is not a regular file.
        QTest::newRow("folder") << u"01"_s << false;
    }
    void sourcesOpenOnlyInsideTheVault()
    {
        QFETCH(QString, path);
        QFETCH(bool, opens);
        VaultFixture vault;
        vault.writeText(u"01/第1章.md"_s, u"雨夜"_s);
        IntelligenceTopic &intelligence = vault.model().intelligence();
        intelligence.openTagSource(ProjectTagEntry{u"雨夜"_s, u"雨夜"_s, u"正文"_s, path, QString()});
        QCOMPARE(intelligence.projectIntelligenceStatus(),
                 opens ? u"已打开标签来源：雨夜"_s : u"标签来源不存在："_s + path);
        // A refused path has to leave the selection empty; an accepted one is selected by its full
        // path in the vault.
        QCOMPARE(vault.editor().selectedURL(), opens ? vault.path(path) : QString());
        // Cleared so that the reference, like the tag before it, starts with no document selected.
        vault.editor().selectedURL = QString();
        intelligence.openReferenceSource(ProjectReferenceEntry{u"char"_s, u"雨夜"_s, path, QString(), true});
        QCOMPARE(intelligence.projectIntelligenceStatus(),
                 opens ? u"已打开引用来源：@char: 雨夜"_s : u"引用来源不存在："_s + path);
    }

    void withoutAVaultTheOverviewSaysSo()
    {
        TestApp app;
        // The rest means something only without a configured root, so the test stops here if there
        // is one.
        QVERIFY(!app->vault().hasProjectRootConfigured());
        // Emptied before each of the two calls, as both give the same message and the second check
        // could otherwise pass on the text left by the first.
        app->intelligence().projectIntelligenceStatus = QString();
        app->intelligence().refreshProjectIntelligenceInBackground(true);
        // Read without waiting: despite its name, the call has to answer at once when there is no
        // vault.
        QCOMPARE(app->intelligence().projectIntelligenceStatus(), u"未选择 vault"_s);
        app->intelligence().projectIntelligenceStatus = QString();
        app->intelligence().loadProjectIntelligenceCache(true);
        QCOMPARE(app->intelligence().projectIntelligenceStatus(), u"未选择 vault"_s);
    }
};

QTEST_GUILESS_MAIN(TestReferenceCompletions)
#include "tst_reference_completions.moc"
