/*
 * Writes a large book with its engrams and growth ledger under a folder and hands back the chapter
 * index and settings that belong to it. makeMemoryBook drives the rest: it generates the chapters,
 * reads the index back from their file names, then draws settings, engrams and growth candidates
 * from one seeded random generator. That generator is passed by reference through these steps, so
 * an added, dropped or moved draw changes the texts that come after it. Chapter numbers and
 * character names link the parts to each other.
 */
#pragma once

// The book of the memory benches: 3,000 chapters of 3,000 characters (the
// vault generator's), 3,000 Story Bible items, 10,000 engrams and 20,000
// growth candidates, about 60 MB.

#include <functional>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "VaultGenerator.h"
#include "app/JsonStore.h"
#include "chapters/ChapterRecords.h"
#include "memory/MemoryGrowthIntake.h"
#include "settings/NovelSettingRecords.h"
#include "vault/ProjectVaultPaths.h"

namespace memory_book {

inline constexpr int kChapters = 3000;
inline constexpr int kSettings = 3000;
inline constexpr int kEngrams = 10000;
inline constexpr int kGrowthCandidates = 20000;

// Each character here is a single UTF-16 unit, so picking one by index cannot split a character.
inline const QString kHan = QStringLiteral("雨夜旧城灯火长街码头信件誓言秘密伤痕钟声归来离开风起潮落暗巷钟楼渡口山门");

// Every 17th character is a comma, so 120 characters hold 113 Han characters and 7 commas. There
// is no line break in the result, which lets engram place it on one indented line.
inline QString prose(QRandomGenerator &random, int characters)
{
    QString text;
    text.reserve(characters);
    for (int i = 0; i < characters; ++i)
        text += (i % 17 == 16) ? QChar(u'，') : kHan.at(random.bounded(int(kHan.size())));
    return text;
}

inline QString characterName(int n)
{
    return QStringLiteral("角色%1").arg(n);
}

// Takes number and title from names such as 第12章_雨夜.md; a name without the underscore and a title
// is passed over.
inline QList<ChapterIndexEntry> chapterIndex(const QString &root)
{
    static const QRegularExpression name(QStringLiteral("^第(\\d+)章_(.+)\\.md$"));
    QList<ChapterIndexEntry> index;
    QDirIterator files(root, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QRegularExpressionMatch match = name.match(files.fileName());
        if (!match.hasMatch())
            continue;
        // Cuts the root and the slash after it from the path, so `root` must be given without a
        // slash at its end.
        index.append(ChapterIndexEntry{match.captured(1).toLongLong(), match.captured(2), QStringLiteral("正文"),
                                       path.mid(root.size() + 1), QStringLiteral("2026-03-01 09:00")});
    }
    // The directory iterator promises no order, so the entries are put in chapter order here.
    std::sort(index.begin(), index.end(), [](const auto &a, const auto &b) { return a.number < b.number; });
    return index;
}

inline NovelSettingsStore settings(QRandomGenerator &random)
{
    NovelSettingsStore store;
    // The order matters: two characters stand right before the relationship, which refers back to
    // them. The length has to match the `% 8` below.
    const NovelSettingKind kinds[] = {NovelSettingKind::characters, NovelSettingKind::characters,
                                      NovelSettingKind::relationships, NovelSettingKind::foreshadows,
                                      NovelSettingKind::mainArcs,     NovelSettingKind::subArcs,
                                      NovelSettingKind::timeline,     NovelSettingKind::world};
    for (int i = 0; i < kSettings; ++i) {
        NovelSettingItem item = blankNovelSettingItem(kinds[i % 8]);
        item.id = QStringLiteral("S%1").arg(i, 5, 10, QLatin1Char('0'));
        item.summary = prose(random, 120);
        item.startChapter = QStringLiteral("第%1章").arg(1 + random.bounded(kChapters));
        if (item.kind == NovelSettingKind::characters) {
            item.title = characterName(i);
            item.aliases = {QStringLiteral("阿%1").arg(i)};
            item.currentState = prose(random, 60);
        } else if (item.kind == NovelSettingKind::relationships) {
            item.title = QStringLiteral("关系%1").arg(i);
            // Item 10 is a relationship (10 % 8 = 2) and links items 8 and 9, both characters.
            item.fromCharacter = characterName(i - 2);
            item.toCharacter = characterName(i - 1);
        } else {
            item.title = rawValue(item.kind) + QString::number(i);
            item.payoffTarget = QStringLiteral("第%1章").arg(1 + random.bounded(kChapters));
        }
        store.items.append(item);
    }
    return store;
}

// Engram n belongs to chapter 1 + n % 3000, so chapters 1 to 1000 get four engrams and the others
// three. The last call fills its four places in one pass. The character number is drawn from all
// settings, while only 750 of the 3,000 items are characters, so about three in four names have no
// item.
inline QString engram(QRandomGenerator &random, int n)
{
    const int chapter = 1 + n % kChapters;
    return QStringLiteral("---\nnorvelle_kind: \"memory_engram\"\nschema_version: 1\nid: \"engram-%1\"\n"
                          "status: \"confirmed\"\noperation: INSERT\nmemory_key: \"chapter_delta:%1\"\n"
                          "memory_class: \"project_canon\"\nchapter_label: \"第%2章《标题》\"\n"
                          "source_relative_path: \"01_正文卷/第%2章.md\"\nevidence_id: \"e%1\"\n"
                          "created_at: \"2026-03-01 09:00\"\nstatement: |\n  %3%4\n"
                          "confirmed_canon: |\n  %5\nnext_hook: |\n  %6\n")
        .arg(n)
        .arg(chapter)
        .arg(characterName(random.bounded(kSettings)), prose(random, 150), prose(random, 150), prose(random, 80));
}

// Chapters 1 to 2000 get seven candidates and the rest six. Each has its own key and a single
// piece of evidence from the same chapter.
inline void writeGrowthLedger(const QString &root, QRandomGenerator &random)
{
    MemoryGrowthStore store = freshMemoryGrowthStore(root);
    for (int i = 0; i < kGrowthCandidates; ++i) {
        const MemoryGrowthEvidence evidence = makeMemoryGrowthEvidence(
            MemoryGrowthEvidenceKind::chapterHandoff, QStringLiteral("01_正文卷/第%1章.md").arg(1 + i % kChapters),
            QString::number(i), prose(random, 120));
        MemoryGrowthCandidate candidate = makeMemoryGrowthCandidate(
            root, QStringLiteral("第%1章").arg(1 + i % kChapters), MemoryGrowthOperation::insert,
            QStringLiteral("k%1").arg(i), QStringLiteral("project_canon"), prose(random, 60),
            QStringLiteral("src · %1").arg(i), QString::number(i), {evidence});
        // The remainder keeps the day between 01 and 28, so every date exists.
        candidate.updatedAt = QStringLiteral("2026-03-%1 09:00").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        store.candidates.append(candidate);
    }
    if (!writeJSONFile(store, memoryGrowthStorePath(root)))
        qFatal("cannot write the growth ledger");
}

// Adds up file lengths, hidden files included, not the disk blocks they take. A folder that does
// not exist gives 0.
inline qint64 folderBytes(const QString &root)
{
    qint64 bytes = 0;
    QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        // The iterator has to step first; fileInfo describes the entry that next() just returned.
        files.next();
        bytes += files.fileInfo().size();
    }
    return bytes;
}

// Times a single call with no warm-up, so a cold first run is counted in full.
inline double millisecondsOf(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}


// Generates the whole book under `root`; gives its chapter index and settings.
struct MemoryBook {
    QList<ChapterIndexEntry> index;
    // Held in memory only; makeMemoryBook does not write these items into the vault.
    NovelSettingsStore settings;
};

inline MemoryBook makeMemoryBook(const QString &root)
{
    // The fixed seed starts every run from the same random sequence.
    QRandomGenerator random(20260309);
    VaultGeneratorOptions options;
    options.chapterCount = kChapters;
    generateVault(root, options);
    // The index is read from disk, so the vault must be generated before this line.
    MemoryBook book{chapterIndex(root), settings(random)};
    QFile engrams(ProjectVaultPaths(root).memoryEngramsFile());
    // Opening a file for writing does not create its folder, so this has to come before open.
    QDir().mkpath(ProjectVaultPaths(root).memoryFolder());
    if (!engrams.open(QIODevice::WriteOnly))
        qFatal("cannot write engrams.yaml");
    for (int n = 0; n < kEngrams; ++n)
        engrams.write(engram(random, n).toUtf8());
    engrams.close();
    writeGrowthLedger(root, random);
    return book;
}

} // namespace memory_book
