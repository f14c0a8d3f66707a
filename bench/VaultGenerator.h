#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "research/ResearchRecords.h"
#include "settings/NovelSettingRecords.h"

// A synthetic vault in the manuscript layout, for benchmarks: N chapters of
// Chinese prose-like text in volume folders (01_正文卷, 02_第二卷, ...), a main
// outline 00_大纲与设定/Synopsis.md with the chapter table, and the usual
// side folders; on request a Story Bible and a research library with an
// extracted text per card, in their .norvelle stores. The same options and
// seed give the same files.
struct VaultGeneratorOptions {
    int chapterCount = 3000;
    int chaptersPerVolume = 300;     // 0: every chapter in 01_正文卷
    int charactersPerChapter = 3000; // of the body text
    bool companionFiles = false;     // an outline and a handoff beside every chapter
    bool binderOrder = false;        // .norvelle/binder_order.json naming every chapter, in number order
    // The Storygraph's sources, none by default: Story Bible items in
    // .norvelle/settings/novel_settings.json, setting documents under
    // 00_大纲与设定/设定集 holding `settingTables` pipe tables between them,
    // and world-map images in .norvelle/assets/maps, each with a sidecar of
    // `hotspotsPerMap` hotspots.
    int storyBibleItems = 0;
    int settingDocuments = 0;
    int settingTables = 0;
    int worldMaps = 0;
    int hotspotsPerMap = 80;
    quint32 seed = 20240501;
    int settingItemCount = 0;  // Story Bible items, every kind in turn
    int researchCardCount = 0; // research cards, each with an extracted text
    int researchTextCharacters = 3000;
};

struct GeneratedVault {
    QString root;
    QString mainOutlineRelativePath;  // for VaultTopic::mainOutlineRelativePath
    QStringList chapterRelativePaths; // the chapter files in number order
    QStringList settingDocumentRelativePaths;
    int files = 0;
    qint64 bytes = 0;
    NovelSettingsStore settings;   // as written to the vault's settings store
    ResearchLibraryStore research; // as written to the vault's research index
};

// Writes the vault into `root` (created when missing; existing files are overwritten).
GeneratedVault generateVault(const QString &root, const VaultGeneratorOptions &options = {});

// A Story Bible item of `kind` whose texts fill about `textLength`
// characters in all, numbered `n` (its title, chapter and source name
// chapter n % 3000 + 1).
NovelSettingItem storyBibleBenchItem(NovelSettingKind kind, int n, qsizetype textLength);

// A 3,000-chapter book's Story Bible: 3,000 timeline events, 800 characters
// and 400 hooks (4,200 items, about 9.6 MB stored).
NovelSettingsStore storyBibleBookStore();

// One paragraph of rain and an alley, repeated and cut to `length` UTF-16 units.
QString repeatedChapterText(qsizetype length);

// 1..99 as Chinese numerals (一, 十, 十二, 二十, 九十九).
QString chineseNumber(int value);
