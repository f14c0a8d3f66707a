#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "ai/AIChatScope.h"
#include "chapters/ChapterRecords.h"
#include "editor/EditorRecords.h"

// What one chat turn asked, taken on the main thread so that its prompt can
// be built on the pool from this copy alone. Only the fields the prompt
// builder reads so far; the chat send that fills it completes it.
struct AIChatRequestSnapshot {
    QString projectRoot; // absolute path of the vault
    QString projectName;
    QString question; // trimmed, never empty
    QString priorTranscript;
    AIChatScope scope = AIChatScope::none;
    QString supplementalInstructionContext;
    QString contextSummary;
    std::optional<EditorSelectionSnapshot> selectionTarget;
    std::optional<CurrentChapterContext> currentChapter;
    QStringList selectedContextURLs; // absolute paths of the picked files and folders

    friend bool operator==(const AIChatRequestSnapshot &, const AIChatRequestSnapshot &) = default;
};
