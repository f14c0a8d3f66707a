#include <QTest>

#include "app/JsonStore.h"
#include "chapters/ChapterRecords.h"
#include "memory/MemoryBridge.h"
#include "research/ResearchStoryBibleLinking.h"
#include "storygraph/StorygraphSources.h"
#include "storygraph/StorygraphTopic.h"
#include "research/ResearchPromotion.h"
#include "research/ResearchTopic.h"
#include "support/ScratchFileSystem.h"
#include "support/StoryBibleFixture.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

NovelSettingItem character(const QString &title, const QStringList &aliases = {})
{
    NovelSettingItem item = blankNovelSettingItem(NovelSettingKind::characters);
    item.title = title;
    item.aliases = aliases;
    return item;
}

const QList<NovelSettingItem> &cast()
{
    static const QList<NovelSettingItem> people{character(u"林舟"_s, {u"阿舟"_s}), character(u"沈青"_s),
                                                character(u"陆离"_s)};
    return people;
}

ResearchItem card()
{
    ResearchItem item;
    item.id = u"R1"_s;
    item.title = u"青石城志"_s;
    item.oneLineSummary = u"城的来历"_s;
    item.relatedChapter = u"第1章"_s;
    item.relatedSettings = u"青石城，林舟、第1章"_s;
    item.suggestedSettingKind = NovelSettingKind::world;
    item.suggestedSettingReason = u"命中现有地点/组织设定"_s;
    item.originalRelativePath = u".norvelle/research/items/R1/original.pdf"_s;
    item.extractedTextRelativePath = u".norvelle/research/items/R1/extracted.txt"_s;
    item.createdAt = item.updatedAt = u"2024-05-01 09:00"_s;
    return item;
}

const QString kText = u"阿舟与沈青在城市里开了一家公司。"_s;

// A book with the cast and one research card R1, selected.
struct Desk {
    StoryBibleFixture bible;
    Desk(const ResearchItem &item = card(), const QString &text = kText)
        : bible(cast())
    {
        bible.vault.write(u".norvelle/research/index.json"_s,
                          json::format(*json::toJsonValue(ResearchLibraryStore{2, {item}})));
        bible.vault.writeText(item.extractedTextRelativePath, text);
        research().loadResearchLibrary(true);
        research().selectResearchItem(research().researchLibrary().items.at(0));
    }
    ResearchTopic &research() { return bible.vault.model().research(); }
    NovelSettingsTopic &settings() { return bible.settings; }
    QList<NovelSettingItem> storedSettings() const
    {
        return json::fromJsonBytes<NovelSettingsStore>(bible.file())->items;
    }
    ResearchItem storedCard() const
    {
        return json::fromJsonBytes<ResearchLibraryStore>(bible.vault.read(u".norvelle/research/index.json"_s))
            ->items.at(0);
    }
};

// The kind's own fields that are not empty, as "name=value".
QStringList kindFields(const NovelSettingItem &item)
{
    const QList<std::pair<const char *, QString>> fields{
        {"backgroundDetail", item.backgroundDetail},
        {"currentState", item.currentState},
        {"fromCharacter", item.fromCharacter},
        {"toCharacter", item.toCharacter},
        {"relationType", item.relationType},
        {"relationHistory", item.relationHistory},
        {"seedText", item.seedText},
        {"hookType", item.hookType},
        {"payoffTarget", item.payoffTarget},
        {"participants", item.participants.join(u'|')},
        {"cause", item.cause},
        {"outcome", item.outcome},
        {"downstreamConstraint", item.downstreamConstraint},
        {"entityKind", item.entityKind},
        {"affectedCharacters", item.affectedCharacters.join(u'|')},
    };
    QStringList set;
    for (const auto &[name, value] : fields) {
        if (!value.isEmpty())
            set.append(QString::fromLatin1(name) + u'=' + value);
    }
    return set;
}

} // namespace

// A research card promoted to a Story Bible candidate.
class TestResearchPromotion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theCandidateOfEachKind_data()
    {
        QTest::addColumn<NovelSettingKind>("kind");
        QTest::addColumn<QStringList>("fields");
        using K = NovelSettingKind;
        QTest::newRow("人物") << K::characters
                            << QStringList{u"backgroundDetail="_s + kText, u"currentState=城的来历"_s};
        QTest::newRow("关系") << K::relationships
                            << QStringList{u"fromCharacter=林舟"_s, u"toCharacter=沈青"_s, u"relationType=待确认"_s,
                                           u"relationHistory="_s + kText};
        QTest::newRow("埋点") << K::foreshadows
                            << QStringList{u"seedText="_s + kText, u"hookType=待确认"_s, u"payoffTarget=第1章"_s};
        QTest::newRow("主线") << K::mainArcs << QStringList{u"participants=林舟|沈青"_s};
        QTest::newRow("支线") << K::subArcs << QStringList{u"participants=林舟|沈青"_s};
        QTest::newRow("时间线") << K::timeline
                             << QStringList{u"participants=林舟|沈青"_s, u"cause=待确认"_s, u"outcome=城的来历"_s,
                                            u"downstreamConstraint=待确认"_s};
        QTest::newRow("地点/组织") << K::world << QStringList{u"entityKind=地点"_s, u"affectedCharacters=林舟|沈青"_s};
    }
    void theCandidateOfEachKind()
    {
        QFETCH(NovelSettingKind, kind);
        const Clock::Override clock(QDateTime(QDate(2024, 6, 1), QTime(8, 30)));
        const NovelSettingItem made = makeResearchSettingCandidate(cast(), card(), kText, kind);
        QTEST(kindFields(made), "fields");
        QCOMPARE(made.kind, kind);
        QCOMPARE(made.title, u"青石城志"_s);
        QCOMPARE(made.subtitle, u"城的来历"_s);
        QCOMPARE(made.status, u"待确认资料候选"_s);
        QCOMPARE(made.links, u"第1章；青石城；林舟"_s);
        QCOMPARE(made.startChapter, u"第1章"_s);
        QCOMPARE(made.endChapter, QString());
        QCOMPARE(made.summary, kText);
        QCOMPARE(made.notes, u"由资料库转换为待确认资料候选。\n"
                             u"资料证据不是 canon；确认前不得作为 Memory 真源、正文修改或章节顺序依据。\n"
                             u"来源：.norvelle/research/items/R1/original.pdf\n"
                             u"资料库建议归档：地点/组织\n"
                             u"建议理由：命中现有地点/组织设定"_s);
        QCOMPARE(made.sourceOfTruth,
                 u"资料证据候选：.norvelle/research/items/R1/original.pdf；未进入 canon，需作者确认。"_s);
        QCOMPARE(made.updatedAt, u"2024-06-01 08:30"_s);
        QCOMPARE(made.id, made.id.toUpper());
        QCOMPARE(made.id.size(), 36);
        QVERIFY(made.aliases.isEmpty());
        QVERIFY(made.identity.isEmpty());
    }

    void theSourceLine_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("source"); // "" for the pasted-text wording and no line
        QTest::newRow("an address first") << u"https://example.org/城"_s << u"a.pdf"_s << u"https://example.org/城"_s;
        QTest::newRow("the stored copy") << QString() << u"a.pdf"_s << u"a.pdf"_s;
        QTest::newRow("pasted text") << QString() << QString() << QString();
    }
    void theSourceLine()
    {
        QFETCH(QString, url);
        QFETCH(QString, original);
        QFETCH(QString, source);
        ResearchItem item = card();
        item.sourceURL = url;
        item.originalRelativePath = original;
        item.suggestedSettingKind = std::nullopt;
        item.suggestedSettingReason = u"  "_s;
        const NovelSettingItem made = makeResearchSettingCandidate({}, item, kText, NovelSettingKind::world);
        if (source.isEmpty()) {
            QCOMPARE(made.sourceOfTruth, u"资料证据候选：手动录入或剪贴板；未进入 canon，需作者确认。"_s);
            QCOMPARE(made.notes.split(u'\n').size(), 2);
        } else {
            QCOMPARE(made.sourceOfTruth, u"资料证据候选："_s + source + u"；未进入 canon，需作者确认。"_s);
            QCOMPARE(made.notes.split(u'\n').last(), u"来源："_s + source);
        }
    }

    void longTextsAreCut()
    {
        const QString text = QString(5000, u'字');
        const NovelSettingItem hook = makeResearchSettingCandidate({}, card(), text, NovelSettingKind::foreshadows);
        QCOMPARE(hook.summary, QString(4000, u'字'));
        QCOMPARE(hook.seedText, QString(600, u'字'));
        const NovelSettingItem empty = makeResearchSettingCandidate({}, card(), QString(), NovelSettingKind::characters);
        QCOMPARE(empty.summary, QString());
        QCOMPARE(empty.backgroundDetail, QString());
    }

    void mentionedCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("by an alias") << u"阿舟来了"_s << QStringList{u"林舟"_s};
        QTest::newRow("store order") << u"陆离、沈青和林舟"_s << QStringList{u"林舟"_s, u"沈青"_s, u"陆离"_s};
        QTest::newRow("nobody") << u"空城"_s << QStringList{};
    }
    void mentionedCharacters()
    {
        QFETCH(QString, text);
        QList<NovelSettingItem> settings = cast();
        NovelSettingItem place = blankNovelSettingItem(NovelSettingKind::world);
        place.title = u"空城"_s;
        settings.append(place);
        QTEST(mentionedCharacterTitles(settings, text), "titles");
    }

    void aRelationshipNeedsTwoMentionedCharacters()
    {
        ResearchItem item = card();
        item.title = u"旧事"_s;
        item.relatedSettings.clear();
        const NovelSettingItem one =
            makeResearchSettingCandidate(cast(), item, u"只有沈青"_s, NovelSettingKind::relationships);
        QCOMPARE(one.fromCharacter, QString());
        QCOMPARE(one.toCharacter, QString());
        const NovelSettingItem three =
            makeResearchSettingCandidate(cast(), item, u"陆离、沈青、阿舟"_s, NovelSettingKind::relationships);
        QCOMPARE(three.fromCharacter, u"林舟"_s);
        QCOMPARE(three.toCharacter, u"沈青"_s);
    }

    void worldEntityKinds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        QTest::newRow("the first row wins") << u"公司搬进了城市"_s << u"地点"_s;
        QTest::newRow("an organisation") << u"一家公司"_s << u"组织"_s;
        QTest::newRow("a rule") << u"新的监管"_s << u"制度"_s;
        QTest::newRow("a custom") << u"节日"_s << u"文化"_s;
        QTest::newRow("a thing") << u"器物"_s << u"物件"_s;
        QTest::newRow("none") << u"雨夜"_s << u"背景资料"_s;
    }
    void worldEntityKinds()
    {
        QFETCH(QString, text);
        QTEST(worldEntityKind(text), "kind");
    }

    // ---- the actions

    void promotingBySuggestion()
    {
        Desk desk;
        desk.research().promoteResearchBySuggestion();
        QCOMPARE(desk.research().researchStatus(), u"已按建议转为「地点/组织」候选设定"_s);
        const QList<NovelSettingItem> stored = desk.storedSettings();
        QCOMPARE(stored.size(), cast().size() + 1);
        const NovelSettingItem candidate = stored.last();
        QCOMPARE(candidate.status, u"待确认资料候选"_s);
        QCOMPARE(candidate.kind, NovelSettingKind::world);
        QCOMPARE(candidate.summary, kText); // no AI summary: the extracted text
        QCOMPARE(desk.settings().novelSettings().items.last(), candidate);
        QCOMPARE(desk.settings().selectedNovelSettingKind(), NovelSettingKind::world);
        QCOMPARE(desk.settings().selectedNovelSettingID(), std::optional(candidate.id));
        QCOMPARE(desk.settings().novelSettingDraft(), candidate);
        QCOMPARE(desk.storedCard().status, ResearchStatus::candidate);
        QCOMPARE(desk.research().selectedResearchItem()->status, ResearchStatus::candidate);
        QCOMPARE(desk.storedCard().suggestedSettingKind, std::optional(NovelSettingKind::world));
    }

    void theAISummaryWinsUnlessBlank_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("used");
        QTest::newRow("a summary") << u"AI 的理解"_s << u"AI 的理解"_s;
        QTest::newRow("a blank one") << u" \n "_s << kText;
    }
    void theAISummaryWinsUnlessBlank()
    {
        QFETCH(QString, summary);
        ResearchItem item = card();
        item.aiSummary = summary;
        Desk desk(item);
        desk.research().promoteResearchToSettingCandidate(NovelSettingKind::characters, u"当前类型"_s);
        QCOMPARE(desk.research().researchStatus(), u"已按当前类型转为「人物」候选设定"_s);
        QTEST(desk.storedSettings().last().summary, "used");
    }

    void twoPressesMakeTwoCandidates()
    {
        Desk desk;
        desk.research().promoteResearchToSettingCandidate(NovelSettingKind::timeline, u"当前类型"_s);
        desk.research().promoteResearchToSettingCandidate(NovelSettingKind::timeline, u"当前类型"_s);
        const QList<NovelSettingItem> stored = desk.storedSettings();
        QCOMPARE(stored.size(), cast().size() + 2);
        QVERIFY(stored.at(stored.size() - 1).id != stored.at(stored.size() - 2).id);
    }

    void refusals_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("bySuggestion");
        QTest::addColumn<QString>("status");
        QTest::newRow("nothing selected, by suggestion") << false << true << u"请先选择一条资料"_s;
        QTest::newRow("nothing selected, by kind") << false << false << u"请先选择一条资料"_s;
        QTest::newRow("no suggestion") << true << true << u"这条资料还没有归档建议，请先点“自动关联设定”"_s;
    }
    void refusals()
    {
        QFETCH(bool, selected);
        QFETCH(bool, bySuggestion);
        ResearchItem item = card();
        item.suggestedSettingKind = std::nullopt;
        Desk desk(item);
        if (!selected)
            desk.research().selectedResearchID = u"gone"_s;
        const QByteArray settingsBefore = desk.bible.file();
        if (bySuggestion)
            desk.research().promoteResearchBySuggestion();
        else
            desk.research().promoteResearchToSettingCandidate(NovelSettingKind::world, u"当前类型"_s);
        QTEST(desk.research().researchStatus(), "status");
        QCOMPARE(desk.settings().novelSettings().items.size(), cast().size());
        QCOMPARE(desk.bible.file(), settingsBefore);
        QCOMPARE(desk.storedCard().status, ResearchStatus::inbox);
    }

    void aTypedSettingDraftIsSavedFirst()
    {
        Desk desk;
        NovelSettingItem typed = blankNovelSettingItem(NovelSettingKind::characters);
        typed.title = u"新写的人物"_s;
        desk.settings().selectedNovelSettingID = std::nullopt;
        desk.settings().novelSettingDraft = typed;
        QVERIFY(desk.settings().hasUnsavedNovelSettingDraft());
        desk.research().promoteResearchBySuggestion();
        const QList<NovelSettingItem> stored = desk.storedSettings();
        QCOMPARE(stored.size(), cast().size() + 2);
        QCOMPARE(stored.at(stored.size() - 2).title, u"新写的人物"_s);
        QCOMPARE(stored.last().status, u"待确认资料候选"_s);
    }

    // Outside material is not canon until the writer confirms it: no reader
    // of the Story Bible takes the candidate for a setting, and a card is
    // never linked to its own candidate.
    void aCandidateIsNoCanonUntilConfirmed()
    {
        Desk desk;
        NovelSettingItem town = blankNovelSettingItem(NovelSettingKind::world);
        town.title = u"白鹭镇"_s;
        town.status = u"已确认"_s;
        town.startChapter = u"第1章"_s;
        desk.settings().novelSettings.modify([&town](NovelSettingsStore &store) { store.items.append(town); });
        ResearchItem item = card();
        item.title = u"阿宁"_s; // a candidate titled like a character the text names
        QVERIFY(desk.research().upsertResearchItem(item));
        desk.research().promoteResearchToSettingCandidate(NovelSettingKind::characters, u"当前类型"_s);
        NovelSettingItem candidate = desk.settings().novelSettings().items.last();
        QCOMPARE(candidate.status, u"待确认资料候选"_s);
        QCOMPARE(candidate.startChapter, u"第1章"_s);
        AppModel &model = desk.bible.vault.model();

        CurrentChapterContext chapter;
        chapter.chapterNumber = 1;
        chapter.chapterTitle = u"出城"_s;
        chapter.chapterLabel = u"第1章"_s;
        const auto titles = [](const QList<NovelSettingItem> &items) {
            QStringList list;
            for (const NovelSettingItem &each : items)
                list.append(each.title);
            return list;
        };
        const QString summary = desk.settings().storyBibleSummaryForPrompt(40);
        QVERIFY(summary.contains(u"白鹭镇"_s));
        QVERIFY2(!summary.contains(u"阿宁"_s), qPrintable(summary));
        QCOMPARE(titles(currentChapterRelatedNovelSettings(chapter, desk.settings().novelSettings())),
                 QStringList{u"白鹭镇"_s});
        QVERIFY(!titles(model.storygraph().storygraphBuildInput().novelSettings.items).contains(u"阿宁"_s));
        QCOMPARE(desk.settings().storyBibleStatusLine(),
                 u"Story Bible / Codex：已确认 "_s + QString::number(cast().size() + 1) + u" 条"_s);
        QCOMPARE(mentionedCharacterTitles(desk.settings().novelSettings().items, u"阿宁和林舟"_s),
                 QStringList{u"林舟"_s});
        ResearchItem relinked = *desk.research().selectedResearchItem();
        desk.research().researchStoryBibleLinks(relinked, u"阿宁来信"_s, std::nullopt);
        QVERIFY(!relinked.relatedSettings.contains(u"阿宁"_s));

        // Once the writer confirms it, it is a setting like any other.
        candidate.status = u"已确认"_s;
        desk.settings().novelSettings.modify([&candidate](NovelSettingsStore &store) { store.items.last() = candidate; });
        QVERIFY(desk.settings().storyBibleSummaryForPrompt(40).contains(u"阿宁"_s));
        QCOMPARE(titles(currentChapterRelatedNovelSettings(chapter, desk.settings().novelSettings())).size(), 2);
        QVERIFY(titles(model.storygraph().storygraphBuildInput().novelSettings.items).contains(u"阿宁"_s));
        QCOMPARE(mentionedCharacterTitles(desk.settings().novelSettings().items, u"阿宁"_s), QStringList{u"阿宁"_s});
        desk.research().researchStoryBibleLinks(relinked, u"阿宁来信"_s, std::nullopt);
        QVERIFY(relinked.relatedSettings.contains(u"阿宁"_s));
    }

    void aSettingsSaveThatFailsLeavesEverythingAsItWas()
    {
        Desk desk;
        ScratchFileSystem disk(1024 * 1024, desk.bible.vault.path(u".norvelle/settings"_s));
        if (!disk.isMounted())
            QSKIP("needs a scratch file system (root)");
        // The Story Bible read from the scratch folder, then the folder made read-only.
        desk.bible.vault.write(StoryBibleFixture::storePath,
                               json::format(*json::toJsonValue(NovelSettingsStore{2, cast()})));
        desk.settings().loadNovelSettings(false);
        desk.settings().selectNovelSetting(cast().at(1));
        QVERIFY(disk.remountReadOnly());
        const NovelSettingsStore storeBefore = desk.settings().novelSettings();
        const NovelSettingItem draftBefore = desk.settings().novelSettingDraft();

        desk.research().promoteResearchBySuggestion();
        QVERIFY(disk.remountReadWrite());
        QVERIFY2(desk.research().researchStatus().startsWith(u"转候选失败：设定保存失败："_s),
                 qPrintable(desk.research().researchStatus()));
        QVERIFY(desk.research().researchStatus().size() > u"转候选失败：设定保存失败："_s.size());
        QCOMPARE(desk.settings().novelSettings(), storeBefore);
        QCOMPARE(desk.settings().selectedNovelSettingKind(), NovelSettingKind::characters);
        QCOMPARE(desk.settings().selectedNovelSettingID(), std::optional(cast().at(1).id));
        QCOMPARE(desk.settings().novelSettingDraft(), draftBefore);
        QCOMPARE(desk.storedCard().status, ResearchStatus::inbox);
        QCOMPARE(desk.research().selectedResearchItem()->status, ResearchStatus::inbox);
        QCOMPARE(desk.storedSettings(), cast());

        // Once the folder takes writes again the same press goes through.
        desk.research().promoteResearchBySuggestion();
        QCOMPARE(desk.research().researchStatus(), u"已按建议转为「地点/组织」候选设定"_s);
    }

    void aLibrarySaveThatFailsAfterTheSettingsSaysSo()
    {
        StoryBibleFixture bible(cast());
        ScratchFileSystem disk(1024 * 1024, bible.vault.path(u".norvelle/research"_s));
        if (!disk.isMounted())
            QSKIP("needs a scratch file system (root)");
        const ResearchItem item = card();
        bible.vault.write(u".norvelle/research/index.json"_s,
                          json::format(*json::toJsonValue(ResearchLibraryStore{2, {item}})));
        bible.vault.writeText(item.extractedTextRelativePath, kText);
        ResearchTopic &research = bible.vault.model().research();
        research.loadResearchLibrary(true);
        research.selectResearchItem(research.researchLibrary().items.at(0));
        QVERIFY(disk.remountReadOnly());
        research.promoteResearchBySuggestion();
        QVERIFY(disk.remountReadWrite());
        QVERIFY2(research.researchStatus().startsWith(u"候选设定已保存，但资料库保存失败："_s),
                 qPrintable(research.researchStatus()));
        const QList<NovelSettingItem> stored = json::fromJsonBytes<NovelSettingsStore>(bible.file())->items;
        QCOMPARE(stored.size(), cast().size() + 1);
        QCOMPARE(stored.last().status, u"待确认资料候选"_s);
    }
};

QTEST_GUILESS_MAIN(TestResearchPromotion)
#include "tst_research_promotion.moc"
