#pragma once

// The records that describe one chapter: the open chapter, a chapter index
// row, the chapter plan from the outline and the chapter's workflow state.

#include <optional>

#include <QString>

#include "app/Json.h"

// The chapter being worked on in the editor (not stored).
struct CurrentChapterContext {
    QString projectName;
    std::optional<qint64> chapterNumber;
    QString chapterTitle;
    QString chapterLabel;
    QString documentRole;
    QString relativePath;
    QString currentURL;
    QString outlineURL; // empty: none
    QString draftURL;   // empty: none
    QString handoffURL; // empty: none

    friend bool operator==(const CurrentChapterContext &, const CurrentChapterContext &) = default;

    // "第N章 · title"; the prologue (0) shows as "楔子 · title" unless the title
    // already begins with 楔子 or 序章; without a number the title alone.
    QString chapterDisplayLabel() const;
};

// One chapter of .norvelle/chapter_index.json (a bare JSON array of these).
struct ChapterIndexEntry {
    qint64 number = 0;
    QString title;
    QString role;
    QString relativePath;
    QString updatedAt;

    friend bool operator==(const ChapterIndexEntry &, const ChapterIndexEntry &) = default;

    static constexpr auto jsonFields()
    {
        using R = ChapterIndexEntry;
        return std::tuple{json::field("number", &R::number), json::field("title", &R::title),
                          json::field("role", &R::role), json::field("relativePath", &R::relativePath),
                          json::field("updatedAt", &R::updatedAt)};
    }
};

// The plan of one chapter as the outline documents give it (not stored).
struct ChapterSpec {
    qint64 number = 1;
    QString title;
    QString summary;
    QString targetLength;

    friend bool operator==(const ChapterSpec &, const ChapterSpec &) = default;

    bool hasTargetLength() const;
    QString targetLengthPromptLine() const;
    QString targetLengthAndSummary(const QString &fallback) const;
};

// The next step offered for a chapter.
enum class ChapterPrimaryIntent {
    openOfficialDraft,
    renameCandidate,
    openOutline,
    generateDraft,
    reviewDraft,
    finalize,
    extractMemory,
    prepareNextChapter,
};

// Where one chapter stands in its outline, body and handoff workflow (not stored).
struct ChapterWorkflowSnapshot {
    bool isAvailable = false;
    ChapterSpec spec;
    QString outlineURL; // empty: none
    QString draftURL;
    QString handoffURL;
    ChapterPrimaryIntent primaryIntent = ChapterPrimaryIntent::openOutline;
    QString outlineState;
    QString draftState;
    QString handoffState;

    friend bool operator==(const ChapterWorkflowSnapshot &, const ChapterWorkflowSnapshot &) = default;

    // No chapter known: chapter 1 "第1章", nothing found, every state "未建".
    static ChapterWorkflowSnapshot unavailable();
};
