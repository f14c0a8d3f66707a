#include <QTest>

#include "intelligence/IntelligenceTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "support/TestApp.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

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
            store.items = {item(NovelSettingKind::characters, u" 林晚 "_s, u"a"_s),
                           item(NovelSettingKind::relationships, u"林晚"_s, u"b"_s),
                           item(NovelSettingKind::world, u"   "_s, u"c"_s)};
        });
        app->intelligence().projectIntelligence.modify([](ProjectIntelligenceSnapshot &s) {
            s.tags = {u"雨夜"_s, u"  "_s};
        });
        const QList<ProjectReferenceCompletion> list = app->intelligence().buildReferenceCompletions();
        // In the Chinese collation Han keywords come first, by pinyin.
        QCOMPARE(insertTexts(list), (QStringList{u"@关系: 林晚"_s, u"@角色: 林晚"_s, u"@人物: 林晚"_s,
                                                 u"@char: 林晚"_s, u"@char: 林晚"_s, u"@custom: 雨夜"_s,
                                                 u"@mention: 雨夜"_s, u"@pov: 林晚"_s, u"@relationship: 林晚"_s,
                                                 u"@tag: 雨夜"_s}));
        // The two "char" completions keep the order of their entries.
        QCOMPARE(list.at(3).sourceID, u"a"_s);
        QCOMPARE(list.at(4).sourceID, u"b"_s);
        QCOMPARE(list.at(3).detail, u"人物 · 定稿"_s);
        QCOMPARE(list.at(3).sourceKind, ProjectContextSearchSource::storyBible);
        QCOMPARE(list.at(3).settingKind, std::optional(NovelSettingKind::characters));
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
        QCOMPARE(insertTexts(list), (QStringList{u"@时间: 开国之年"_s, u"@时间: 元年"_s, u"@time: 开国之年"_s,
                                                 u"@time: 元年"_s, u"@timeline: 开国之年"_s, u"@timeline: 元年"_s}));
        for (const ProjectReferenceCompletion &completion : list) {
            QCOMPARE(completion.title, u"元年"_s);
            QCOMPARE(completion.sourceID, u"t"_s);
        }
    }

    void theCacheFollowsTheRevision()
    {
        TestApp app;
        IntelligenceTopic &intelligence = app->intelligence();
        const QString start = intelligence.referenceCompletionSignature();
        intelligence.refreshReferenceCompletions();
        QCOMPARE(intelligence.referenceCompletionCacheSignature, start);
        QVERIFY(intelligence.referenceCompletionCache.isEmpty());

        // An edit that keeps the number of entries changes the signature
        // through the revision only, and the next refresh rebuilds.
        app->novelSettings().novelSettings.modify(
            [](NovelSettingsStore &store) { store.items = {item(NovelSettingKind::timeline, u"元年"_s, u"t"_s)}; });
        intelligence.refreshReferenceCompletions();
        QCOMPARE(intelligence.referenceCompletionCache.size(), 3);
        const QString afterFirst = intelligence.referenceCompletionSignature();
        app->novelSettings().novelSettings.modify(
            [](NovelSettingsStore &store) { store.items.first().title = u"二年"_s; });
        QVERIFY(intelligence.referenceCompletionSignature() != afterFirst);
        QCOMPARE(intelligence.referenceCompletionSignature().section(u'|', 1), u"1|0"_s);
        intelligence.refreshReferenceCompletions();
        QCOMPARE(intelligence.referenceCompletionCache.first().target, u"二年"_s);
    }

    void withoutAVaultTheOverviewSaysSo()
    {
        TestApp app;
        QVERIFY(!app->vault().hasProjectRootConfigured());
        app->intelligence().projectIntelligenceStatus = QString();
        app->intelligence().refreshProjectIntelligenceInBackground(true);
        QCOMPARE(app->intelligence().projectIntelligenceStatus(), u"未选择 vault"_s);
        app->intelligence().projectIntelligenceStatus = QString();
        app->intelligence().loadProjectIntelligenceCache(true);
        QCOMPARE(app->intelligence().projectIntelligenceStatus(), u"未选择 vault"_s);
    }
};

QTEST_GUILESS_MAIN(TestReferenceCompletions)
#include "tst_reference_completions.moc"
