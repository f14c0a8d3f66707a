/*
 * Writes a synthetic novel vault to disk and, separately, fills Story Bible stores in memory from
 * repeated text. `generateVault` passes one seeded generator by reference through the text
 * helpers, so the order of the draws decides the content: a draw added or moved changes the random
 * text that follows it. Chapters and the outline come first, then the Storygraph sources, then the
 * optional binder order, settings and research cards. Paths, sizes and records gather in the
 * returned GeneratedVault, and a file that cannot be opened ends the process.
 */
#include "VaultGenerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include "app/JsonStore.h"
#include "app/VaultRelativePath.h"
#include "chapters/BinderOrder.h"
#include "settings/NovelSettingRecords.h"
#include "vault/ProjectVaultPaths.h"

namespace {

// The pool `randomHan` indexes. Each character is a single UTF-16 unit, so `at` returns a whole
// one; a character outside the basic plane would be split. Changing the pool's length or order
// changes the text a seed gives.
const QString kHan = QStringLiteral(
    "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定"
    "行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些"
    "然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公"
    "无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将"
    "组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造百规热领七海口东导器压志世金"
    "增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安场身车例真务具万每目至达走积示议声报斗完类"
    "八离华名确才科张信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非"
    "验连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写存候毛亲快"
    "效");
// Repeats are weights: of ten marks three are commas and two are full stops, so a clause ends in a
// comma three times in ten.
const QString kPunctuation = QStringLiteral("，，，。。、；：！？");
const QStringList kFunctions{QStringLiteral("主角遇险"), QStringLiteral("旧规则失效"), QStringLiteral("关系破裂"),
                             QStringLiteral("线索浮现"), QStringLiteral("代价落地"),   QStringLiteral("局势反转")};

// Draws with replacement, one draw per character; `bounded` excludes its upper limit, so the index
// stays inside the pool.
QString randomHan(QRandomGenerator &random, int count)
{
    QString text;
    text.reserve(count);
    for (int i = 0; i < count; ++i)
        text.append(kHan.at(random.bounded(int(kHan.size()))));
    return text;
}

// Paragraphs of clauses of 4–18 characters, each closed by punctuation.
QString prose(QRandomGenerator &random, int characters)
{
    QString text;
    text.reserve(characters + characters / 8);
    int paragraph = 0;
    // Stops at the first clause that reaches `characters`, so the text may run over by up to 20: a
    // clause of 18, its mark and a paragraph break add 21 to at most `characters` - 1.
    while (text.size() < characters) {
        text += randomHan(random, 4 + random.bounded(15));
        text += kPunctuation.at(random.bounded(int(kPunctuation.size())));
        paragraph += 1;
        // `paragraph` counts clauses since the last break. The limit is drawn again after each
        // clause, from 6 to 11, so a break never comes before the sixth clause and comes at the
        // eleventh at the latest.
        if (paragraph >= 6 + random.bounded(6)) {
            text += QStringLiteral("\n\n");
            paragraph = 0;
        }
    }
    return text;
}

// Volume 1 has a fixed name; the others combine a padded number with a Chinese one, so volume 12
// becomes 12_第十二卷.
QString volumeFolderName(int volume)
{
    if (volume == 1)
        return QStringLiteral("01_正文卷");
    return QStringLiteral("%1_第%2卷").arg(volume, 2, 10, QLatin1Char('0')).arg(chineseNumber(volume));
}

// Returns the UTF-8 size, which callers add to `vault.bytes`; a Han character counts three bytes.
// An existing file is replaced. The folder must exist already, since QFile does not create it.
qint64 writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    const QByteArray bytes = text.toUtf8();
    file.write(bytes);
    return bytes.size();
}

// The JSON is put together without escaping, which works because the inserted text comes from
// `kHan`, which has no quotes or backslashes. A count of 0 gives an empty array. Positions run
// from 0 to 0.999 in steps of 0.001.
QString hotspotsJson(QRandomGenerator &random, int count)
{
    QStringList hotspots;
    for (int h = 0; h < count; ++h)
        hotspots.append(QStringLiteral("{\"id\":\"H%1\",\"title\":\"%2\",\"subtitle\":\"\",\"summary\":\"%3\","
                                       "\"nodeID\":\"\",\"x\":%4,\"y\":%5,\"width\":0.05,\"height\":0.04}")
                            .arg(h)
                            .arg(randomHan(random, 3), randomHan(random, 12))
                            .arg(random.bounded(1000) / 1000.0)
                            .arg(random.bounded(1000) / 1000.0));
    return QStringLiteral("[") + hotspots.join(u',') + QStringLiteral("]");
}

// A setting document: prose, and its share of the tables under headings.
QString settingDocument(QRandomGenerator &random, int index, int tables)
{
    QString text = QStringLiteral("# 设定集 %1\n\n").arg(index + 1) + prose(random, 1200) + QStringLiteral("\n\n");
    for (int t = 0; t < tables; ++t) {
        text += QStringLiteral("## 人物与势力 %1\n\n| 人物 | 身份 | 势力 | 首次出场 | 关系 |\n|---|---|---|---|---|\n")
                    .arg(t + 1);
        // Each `arg` call fills the lowest markers still open: three strings take %1 to %3, the
        // chapter number %4, the last string %5. Reordering the calls would move values to other
        // columns.
        for (int r = 0; r < 12; ++r)
            text += QStringLiteral("| %1 | %2 | %3 | 第%4章 | %5 |\n")
                        .arg(randomHan(random, 3), randomHan(random, 6), randomHan(random, 4))
                        .arg(1 + random.bounded(3000))
                        .arg(randomHan(random, 5));
        // The leading newline leaves a blank line after the last row, which ends the Markdown
        // table before the next heading.
        text += QStringLiteral("\n## %1/%2\n\n").arg(randomHan(random, 2), randomHan(random, 2)) + prose(random, 300) +
                QStringLiteral("\n\n");
    }
    return text;
}

// A group whose option is 0 is skipped and draws nothing, so switching one on changes the random
// text of later groups but not the chapters, which are written earlier.
void writeStorygraphSources(QDir &dir, QRandomGenerator &random, const VaultGeneratorOptions &options,
                            GeneratedVault &vault)
{
    if (options.storyBibleItems > 0) {
        const QList<NovelSettingKind> kinds = allCases<NovelSettingKind>();
        NovelSettingsStore store;
        for (int i = 0; i < options.storyBibleItems; ++i) {
            NovelSettingItem item;
            item.id = QStringLiteral("ITEM-%1").arg(i);
            item.kind = kinds.at(i % kinds.size());
            item.title = randomHan(random, 3);
            item.summary = randomHan(random, 40);
            item.startChapter = QStringLiteral("第%1章").arg(1 + random.bounded(3000));
            store.items.append(item);
        }
        const QString path = dir.filePath(QStringLiteral(".norvelle/settings/novel_settings.json"));
        if (!writeJSONFile(store, path))
            qFatal("cannot write %s", qPrintable(path));
        // The size is read back from the file because the serialized text is not at hand here.
        vault.bytes += QFileInfo(path).size();
        vault.files += 1;
    }
    if (options.settingDocuments > 0) {
        dir.mkpath(QStringLiteral("00_大纲与设定/设定集"));
        for (int d = 0; d < options.settingDocuments; ++d) {
            // Spreads the tables evenly, the first documents taking the remainder: 140 tables over
            // 80 documents give 2 to each of the first 60 and 1 to the other 20. The enclosing
            // check keeps the divisor above zero.
            const int tables = options.settingTables / options.settingDocuments +
                               (d < options.settingTables % options.settingDocuments ? 1 : 0);
            const QString path =
                QStringLiteral("00_大纲与设定/设定集/人物设定_%1.md").arg(d + 1, 2, 10, QLatin1Char('0'));
            vault.bytes += writeFile(dir.filePath(path), settingDocument(random, d, tables));
            vault.settingDocumentRelativePaths.append(path);
            vault.files += 1;
        }
    }
    if (options.worldMaps > 0) {
        dir.mkpath(QStringLiteral(".norvelle/assets/maps"));
        for (int m = 0; m < options.worldMaps; ++m) {
            const QString base = QStringLiteral(".norvelle/assets/maps/北境%1").arg(m + 1);
            QFile image(dir.filePath(base + QStringLiteral(".png")));
            if (!image.open(QIODevice::WriteOnly | QIODevice::Truncate))
                qFatal("cannot write %s", qPrintable(image.fileName()));
            // Only the eight-byte PNG signature is written, so the file is recognizable as a PNG
            // but holds no picture to decode. The 8 added to `vault.bytes` below must match this
            // length.
            image.write(QByteArray("\x89PNG\r\n\x1a\n", 8));
            vault.bytes += 8 + writeFile(dir.filePath(base + QStringLiteral(".json")),
                                         QStringLiteral("{\"title\":\"%1\",\"summary\":\"%2\",\"hotspots\":")
                                                 .arg(randomHan(random, 4), randomHan(random, 30)) +
                                             hotspotsJson(random, options.hotspotsPerMap) + QStringLiteral("}"));
            vault.files += 2;
        }
    }
}

// A Story Bible of `count` items over the first chapters.
QList<NovelSettingItem> settingItems(QRandomGenerator &random, int count, int chapterCount)
{
    const QList<NovelSettingKind> kinds = allCases<NovelSettingKind>();
    QList<NovelSettingItem> items;
    for (int i = 0; i < count; ++i) {
        NovelSettingItem item;
        item.id = QStringLiteral("setting-%1").arg(i + 1, 4, 10, QLatin1Char('0'));
        item.kind = kinds.at(i % kinds.size());
        // Titles this short can repeat; the numbered id is what tells items apart.
        item.title = randomHan(random, 2 + random.bounded(2));
        item.status = QStringLiteral("定稿");
        item.summary = prose(random, 80);
        item.aliases = {randomHan(random, 2)};
        item.identity = prose(random, 24);
        item.desire = prose(random, 24);
        item.currentState = prose(random, 24);
        // `std::max` keeps the bound at 1 or more, so with no chapters the items start at chapter
        // 1.
        item.startChapter = QStringLiteral("第%1章").arg(1 + random.bounded(std::max(chapterCount, 1)));
        item.updatedAt = QStringLiteral("2025-05-01 12:00");
        items.append(item);
    }
    return items;
}

} // namespace

// Appends whole paragraphs until `length` is reached, then cuts to it exactly, perhaps in
// mid-sentence. It uses no generator, so equal lengths give equal text.
QString repeatedChapterText(qsizetype length)
{
    const QString paragraph =
        QStringLiteral("雨水冲刷着街道，主角在小巷中狂奔。他回头看了一眼，身后空无一人，只有路灯在水里摇晃。\n\n");
    QString text;
    while (text.size() < length)
        text += paragraph;
    text.truncate(length);
    return text;
}

NovelSettingItem storyBibleBenchItem(NovelSettingKind kind, int n, qsizetype textLength)
{
    NovelSettingItem item = blankNovelSettingItem(kind);
    // Chapter numbers wrap after 3000, so n = 3000 is back at chapter 1; the n at the end keeps
    // titles of one kind distinct.
    item.title = QStringLiteral("第%1章%2").arg(n % 3000 + 1).arg(rawValue(kind)) + QString::number(n);
    item.status = n % 3 == 0 ? QStringLiteral("已确认") : (n % 3 == 1 ? QStringLiteral("待确认") : QStringLiteral("进行中"));
    // The three long fields together hold about `textLength` characters: for 160 the summary takes
    // 80, the state 40 and the outcome 40.
    const QString text = repeatedChapterText(textLength / 2);
    item.summary = text;
    item.currentState = text.left(textLength / 4);
    item.outcome = text.left(textLength / 4);
    // Some fields stay empty on a fixed pattern: the source at multiples of 5, the constraint
    // below at multiples of 4, both at multiples of 20.
    item.sourceOfTruth = n % 5 == 0 ? QString() : QStringLiteral("01_正文卷/第%1章.md").arg(n % 3000 + 1);
    item.startChapter = QStringLiteral("第%1章").arg(n % 3000 + 1);
    item.downstreamConstraint = n % 4 == 0 ? QString() : text.left(20);
    item.aliases = {QStringLiteral("别名%1").arg(n)};
    item.stateHistory = {{QStringLiteral("第%1章").arg(n % 3000 + 1), text.left(30)}};
    return item;
}

// 4,200 items. n restarts at 0 for each kind, so the timeline has one item per chapter, while
// characters fall on chapters 1 to 800 and foreshadows on 1 to 400.
NovelSettingsStore storyBibleBookStore()
{
    NovelSettingsStore store;
    for (int i = 0; i < 3000; ++i)
        store.items.append(storyBibleBenchItem(NovelSettingKind::timeline, i, 160));
    for (int i = 0; i < 800; ++i)
        store.items.append(storyBibleBenchItem(NovelSettingKind::characters, i, 160));
    for (int i = 0; i < 400; ++i)
        store.items.append(storyBibleBenchItem(NovelSettingKind::foreshadows, i, 160));
    return store;
}

// Takes 0 to 99; from 100 on, the tens would index past the ten digits, so a vault can have at
// most 99 volumes.
QString chineseNumber(int value)
{
    static const QString digits = QStringLiteral("零一二三四五六七八九");
    if (value < 10)
        return digits.at(value);
    const int tens = value / 10;
    const int units = value % 10;
    // A single ten is written without its digit and zero units are left out: 10 is 十, 12 is 十二, 20
    // is 二十.
    return (tens > 1 ? QString(digits.at(tens)) : QString()) + QStringLiteral("十") +
           (units ? QString(digits.at(units)) : QString());
}

GeneratedVault generateVault(const QString &root, const VaultGeneratorOptions &options)
{
    QRandomGenerator random(options.seed);
    GeneratedVault vault;
    vault.root = standardizedPath(root);
    vault.mainOutlineRelativePath = QStringLiteral("00_大纲与设定/Synopsis.md");
    QDir dir(vault.root);
    for (const QString &folder :
         {QStringLiteral("00_大纲与设定"), QStringLiteral("AI_指令集"), QStringLiteral("skills/book-project-skill"),
          QStringLiteral(".norvelle"), QStringLiteral("导出")})
        dir.mkpath(folder);

    QString table =
        QStringLiteral("# 全书总纲\n\n## 卷章结构\n\n| 章号 | 暂定标题 | 本章功能 | 卷 | 目标字数 | 必须出现 | "
                       "章末钩子 |\n|---|---|---|---|---|---|---|\n");
    // Zero or less puts all chapters in one volume. With no chapters this may be 0, but the loop
    // that divides by it then does not run.
    const int perVolume = options.chaptersPerVolume > 0 ? options.chaptersPerVolume : options.chapterCount;
    for (int number = 1; number <= options.chapterCount; ++number) {
        // With 50 chapters a volume, chapter 50 gives 49 / 50 + 1 = 1 and chapter 51 gives 2.
        const int volume = (number - 1) / perVolume + 1;
        const QString folder = volumeFolderName(volume);
        dir.mkpath(folder);
        const QString title = randomHan(random, 2 + random.bounded(3));
        // The file name pads the number to four digits while the heading does not: 第0007章 against
        // 第7章.
        const QString base = QStringLiteral("%1/第%2章_%3").arg(folder).arg(number, 4, 10, QLatin1Char('0')).arg(title);
        const QString heading = QStringLiteral("第%1章《%2》").arg(number).arg(title);
        vault.chapterRelativePaths.append(base + QStringLiteral(".md"));
        vault.bytes += writeFile(dir.filePath(base + QStringLiteral(".md")),
                                 QStringLiteral("# ") + heading + QStringLiteral("\n\n") +
                                     prose(random, options.charactersPerChapter));
        vault.files += 1;
        // Companions share the chapter's base name but stay out of `chapterRelativePaths`, which
        // the binder order is built from. Their draws change the text of later chapters.
        if (options.companionFiles) {
            vault.bytes += writeFile(dir.filePath(base + QStringLiteral("_细纲.md")),
                                     QStringLiteral("# ") + heading + QStringLiteral("细纲\n\n") + prose(random, 400));
            vault.bytes +=
                writeFile(dir.filePath(base + QStringLiteral("_交接记录.md")),
                          QStringLiteral("# ") + heading + QStringLiteral("交接记录\n\n") + prose(random, 200));
            vault.files += 2;
        }
        // The row reuses the title and volume of the files just written, so the outline agrees
        // with them; the table is saved once, after the loop.
        table += QStringLiteral("| %1 | %2 | %3 | 第%4卷 | %5字 | %6 | %7 |\n")
                     .arg(number)
                     .arg(title, kFunctions.at(random.bounded(int(kFunctions.size()))), chineseNumber(volume))
                     .arg(options.charactersPerChapter)
                     .arg(randomHan(random, 3), randomHan(random, 8));
    }
    vault.bytes += writeFile(dir.filePath(vault.mainOutlineRelativePath), table);
    vault.bytes += writeFile(dir.filePath(QStringLiteral("00_大纲与设定/人物系统总表.md")),
                             QStringLiteral("# 人物系统总表\n\n") + prose(random, 2000));
    vault.bytes += writeFile(dir.filePath(QStringLiteral("AI_指令集/正文执行清单.md")),
                             QStringLiteral("# 正文执行清单\n\n") + prose(random, 800));
    vault.bytes +=
        writeFile(dir.filePath(QStringLiteral("skills/book-project-skill/SKILL.md")),
                  QStringLiteral("---\nname: book-project-skill\n---\n\n# 本书规则包\n\n") + prose(random, 800));
    vault.files += 4;
    writeStorygraphSources(dir, random, options, vault);

    const ProjectVaultPaths paths(vault.root);
    if (options.binderOrder) {
        BinderOrderStore store;
        for (qsizetype i = 0; i < vault.chapterRelativePaths.size(); ++i) {
            const QString &path = vault.chapterRelativePaths[i];
            const qint64 number = i + 1;
            // Paths were appended in chapter order, so index + 1 is the chapter number: the third
            // entry gets 30 and 3. `section` drops the file name and leaves the volume folder.
            store.entries.append(BinderOrderEntry{binderChapterIdentityID(path, QStringLiteral("正文"), number),
                                                  10 * number, path, QStringLiteral("正文"), number,
                                                  QStringLiteral("第%1章").arg(number), path.section(u'/', 0, -2)});
        }
        if (!saveBinderOrder(store, vault.root, false))
            qFatal("cannot write the binder order");
    }
    if (options.settingItemCount > 0) {
        // Kept in the returned vault, so a caller has the same records that were written.
        vault.settings.items = settingItems(random, options.settingItemCount, options.chapterCount);
        if (!writeJSONFile(vault.settings, paths.novelSettingsFile()))
            qFatal("cannot write the settings store");
    }
    if (options.researchCardCount > 0) {
        const QList<ResearchSourceType> types = allCases<ResearchSourceType>();
        const QList<ResearchStatus> statuses = allCases<ResearchStatus>();
        for (int i = 0; i < options.researchCardCount; ++i) {
            ResearchItem item;
            item.id = QStringLiteral("research-%1").arg(i + 1, 4, 10, QLatin1Char('0'));
            item.title = randomHan(random, 4 + random.bounded(3));
            item.sourceType = types.at(i % types.size());
            item.status = statuses.at(i % statuses.size());
            item.tags = randomHan(random, 2) + QStringLiteral("；") + randomHan(random, 2);
            item.oneLineSummary = prose(random, 40);
            item.aiSummary = prose(random, 120);
            item.createdAt = item.updatedAt = QStringLiteral("2025-05-01 12:00");
            // The path derives from the id, so the id must be set first, and the folder made
            // before `writeFile` opens the file.
            const QString text = paths.researchExtractedTextFile(item.id);
            dir.mkpath(QFileInfo(text).path());
            vault.bytes += writeFile(text, prose(random, options.researchTextCharacters));
            item.extractedTextRelativePath = dir.relativeFilePath(text);
            vault.research.items.append(item);
        }
        // Written after the loop, once the text file of each card exists.
        if (!writeJSONFile(vault.research, paths.researchIndexFile()))
            qFatal("cannot write the research index");
    }
    return vault;
}
