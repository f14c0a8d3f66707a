#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "chapters/ChapterRecords.h"
#include "intelligence/IntelligenceRecords.h"
#include "memory/MemoryBridge.h"
#include "research/ResearchRecords.h"
#include "settings/NovelSettingRecords.h"

class StoredSemanticIndex;

// What one generation request asked, taken on the main thread so that its
// prompt can be built on the pool from this copy alone. Values only; the
// generation action fills it once, in this order, and hands it on as const.
struct AIGenerationRequestSnapshot {
    QString projectRoot; // absolute path of the vault
    QString prompt;      // the task as the action passes it, not trimmed
    QString currentPath; // the chapter's or open file's vault-relative path, else "未打开文件"
    QString chapterContext; // four "当前章…" lines, else "未打开章节"
    std::optional<CurrentChapterContext> currentChapter;
    QList<ChapterIndexEntry> chapterIndex;
    QList<ResearchItem> researchItems;
    NovelSettingsStore novelSettings;
    ProjectSemanticIndex projectSemanticIndex;
    // Set while projectSemanticIndex is the header of the stored file, whose
    // entries the prompt's build reads (semanticIndexOf).
    std::shared_ptr<StoredSemanticIndex> storedSemanticIndex;
    QString storyBible;         // the Story Bible summary, at most 1400 characters
    QString memoryBridgeStatus; // "label · role · path", else "未绑定章节"
    // What the memory bridge reads, taken with the rest; empty (no vault root)
    // when the request was not taken from the application.
    MemoryContextSnapshot memory;
    QString currentPlainText;   // the editor's text, not trimmed

    friend bool operator==(const AIGenerationRequestSnapshot &, const AIGenerationRequestSnapshot &) = default;
};
