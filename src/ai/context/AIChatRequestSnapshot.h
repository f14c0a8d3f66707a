#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "ai/chat/AIChatScope.h"
#include "chapters/BoardRecords.h"
#include "chapters/ChapterRecords.h"
#include "editor/EditorRecords.h"
#include "intelligence/IntelligenceRecords.h"
#include "memory/MemoryBridge.h"
#include "research/ResearchRecords.h"
#include "settings/NovelSettingRecords.h"
#include "storygraph/StorygraphRecords.h"

class StoredSemanticIndex;

// What one chat turn asked, taken on the main thread so that its prompt can
// be built on the pool from this copy alone. Every member is a value (Qt's
// containers are implicitly shared, so a copy is cheap); the chat send fills
// it once, in this order, and hands it on as const.
struct AIChatRequestSnapshot {
    QString projectRoot; // absolute path of the vault
    QString projectName;
    QString question; // trimmed, never empty
    QString priorTranscript;
    AIChatScope scope = AIChatScope::none;
    QString supplementalInstructionContext;
    QString contextSummary;
    QString selectedURL; // absolute path of the open file, empty: none
    QString selectedRelativePath;
    QString editorText;
    std::optional<EditorSelectionSnapshot> selectionTarget;
    std::optional<CurrentChapterContext> currentChapter;
    QStringList selectedContextURLs; // absolute paths of the picked files and folders
    QList<ResearchItem> researchItems;
    NovelSettingsStore novelSettings;
    QList<ChapterIndexEntry> chapterIndex;
    QList<ChapterCollectionRecord> chapterCollections;
    QList<ChapterCardRecord> chapterCards;
    ProjectSemanticIndex projectSemanticIndex;
    // Set while projectSemanticIndex is the header of the stored file, whose
    // entries the prompt's build reads (semanticIndexOf).
    std::shared_ptr<StoredSemanticIndex> storedSemanticIndex;
    QString storyBibleSummary;
    QString memoryBridgeStatus;
    // What the memory bridge reads, taken with the rest; empty (no vault root)
    // when the request was not taken from the application.
    MemoryContextSnapshot memory;
    QString manuscriptAssemblyContext; // "### 成书编排清单（只读）" for a manuscript question, else empty
    StorygraphStore storygraph;
    QString directorRecoveryContext;
    QString effectiveSkillName;
    QString genreGuardrail;

    friend bool operator==(const AIChatRequestSnapshot &, const AIChatRequestSnapshot &) = default;
};
