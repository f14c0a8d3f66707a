// The research records and their Story Bible links at book size.
//
// A Story Bible of 2,000 settings with 6,000 aliases (every kind in turn) and
// research libraries of 500 and 5,000 cards: the index decoded, encoded and
// written; the library's change signature; a card linked against a text of
// 120,000 characters and the characters it mentions; one promotion of a card
// to a candidate with the settings save (3,000 items) and the library save.
//
//   ninja -C build bench/bench_research_linking
//   taskset -c 3 build/bench/bench_research_linking [runs]

#include <cstdio>

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "app/JsonStore.h"
#include "research/ResearchPromotion.h"
#include "research/ResearchStore.h"
#include "research/ResearchStoryBibleLinking.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/StoryBibleFollowUps.h"
#include "vault/ProjectVaultPaths.h"

namespace {

struct QuietFollowUps final : StoryBibleFollowUps {
    void syncStorygraphFromSources() override {}
    void runAutomaticBackupIfDue() override {}
};

// `count` Han characters drawn from the common range, the same for the same generator.
QString han(QRandomGenerator &random, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QChar(char16_t(0x4E00 + random.bounded(0x5000)));
    return text;
}

// The generated settings with three aliases each; every tenth a relationship's ends set.
QList<NovelSettingItem> withAliases(QList<NovelSettingItem> items, QRandomGenerator &random)
{
    for (NovelSettingItem &item : items) {
        item.aliases = {han(random, 2), han(random, 3), han(random, 2)};
        item.participants = {han(random, 2)};
        item.affectedCharacters = {han(random, 2)};
        item.seedText = han(random, 30);
        if (item.kind == NovelSettingKind::relationships) {
            item.fromCharacter = han(random, 2);
            item.toCharacter = han(random, 2);
        }
    }
    return items;
}

// Prose of `length` characters that names every 40th setting's title or first alias.
QString linkedText(const QList<NovelSettingItem> &settings, QRandomGenerator &random, qsizetype length)
{
    QString text;
    qsizetype named = 0;
    while (text.size() < length) {
        text += han(random, 60) + QStringLiteral("。");
        if (named < settings.size()) {
            const NovelSettingItem &item = settings.at(named);
            text += (named % 80 == 0 ? item.title : item.aliases.constFirst()) + QStringLiteral("，");
            named += 40;
        }
        text += QStringLiteral("relationship 与 Timeline，城市里的组织。\n");
    }
    text.truncate(length);
    return text;
}

GeneratedVault library(QTemporaryDir &dir, int cards, int settings)
{
    VaultGeneratorOptions options;
    options.chapterCount = 3;
    options.settingItemCount = settings;
    options.researchCardCount = cards;
    options.researchTextCharacters = 200;
    return generateVault(dir.path(), options);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 21;
    std::printf("load %s\n", qPrintable(loadAverage()));

    // ---- the index: decode (500, 5,000), encode and write (500)
    for (const int cards : {500, 5000}) {
        QTemporaryDir dir;
        const GeneratedVault vault = library(dir, cards, 0);
        const QString index = ProjectVaultPaths(vault.root).researchIndexFile();
        const Stats decode = timedAfterReset(runs, [] {}, [&] {
            if (!readJsonStore<ResearchLibraryStore>(index).loaded())
                std::abort();
        });
        printStats(qPrintable(QStringLiteral("index decode, %1 cards").arg(cards)), decode);
        if (cards == 500) {
            ResearchLibraryStore store = vault.research;
            int round = 0;
            const Stats write = timedAfterReset(runs, [&] { store.items[0].title = QString::number(++round); }, [&] {
                if (!writeJSONFile(store, index))
                    std::abort();
            });
            printStats("index encode and write, 500 cards", write);
            const ResearchStore research{vault.root};
            const QString id = vault.research.items.at(7).id;
            const QString text = vault.research.items.at(7).extractedTextRelativePath;
            const Stats signature = timedAfterReset(runs * 20, [] {}, [&] {
                if (research.librarySignature(id, text).isEmpty())
                    std::abort();
            });
            printStats("librarySignature (index and the selected text)", signature, 58, 4);
        }
    }

    // ---- linking a 120,000-character text
    QRandomGenerator random(20240601);
    QTemporaryDir settingsDir;
    const GeneratedVault bible = library(settingsDir, 0, 2000);
    const QList<NovelSettingItem> settings = withAliases(bible.settings.items, random);
    const QString text = linkedText(settings, random, 120000);
    ResearchItem card;
    card.title = QStringLiteral("长篇资料");
    card.sourceType = ResearchSourceType::webpage;
    ResearchItem linked;
    const Stats link = timedAfterReset(runs, [&] { linked = card; }, [&] {
        linkResearchToStoryBible(settings, linked, text, card.title);
    });
    printStats("linking 120,000 characters, 2,000 settings / 6,000 aliases", link);
    std::printf("  (%lld settings hit, suggestion %s)\n", qlonglong(linked.relatedSettings.count(QStringLiteral("；")) + 1),
                qPrintable(linked.suggestedSettingKind ? rawValue(*linked.suggestedSettingKind) : QStringLiteral("none")));
    qsizetype mentioned = 0;
    const Stats mentions = timedAfterReset(runs, [] {}, [&] { mentioned = mentionedCharacterTitles(settings, text).size(); });
    printStats("mentionedCharacterTitles, 120,000 characters", mentions);
    std::printf("  (%lld characters mentioned)\n", qlonglong(mentioned));

    // ---- one promotion: 3,000 settings saved, then a library of 500 cards
    QTemporaryDir bookDir;
    const GeneratedVault book = library(bookDir, 500, 3000);
    BenchApp bench;
    bench.showGeneratedVault(book);
    NovelSettingsTopic &bookSettings = bench.model().novelSettings();
    bookSettings.followUps = std::make_shared<QuietFollowUps>();
    bookSettings.loadNovelSettings(false);
    ResearchTopic &research = bench.model().research();
    research.loadResearchLibrary(true);
    research.selectResearchItem(research.researchLibrary().items.at(3));
    const Stats promote = timedAfterReset(runs, [] {}, [&] {
        research.promoteResearchToSettingCandidate(NovelSettingKind::world, QStringLiteral("当前类型"));
    });
    if (!research.researchStatus().startsWith(QStringLiteral("已按")))
        std::fprintf(stderr, "promotion: %s\n", qPrintable(research.researchStatus()));
    printStats("promotion with the settings (3,000) and library saves", promote);
    std::printf("load %s\n", qPrintable(loadAverage()));
    return 0;
}
