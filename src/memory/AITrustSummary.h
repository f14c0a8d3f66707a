#pragma once

// The assistant's "AI 当前依据" summary: the trust areas in force, what needs
// the writer's attention and the next step, over the memory trust inspector.
// `aiTrustSummaryInputs` reads the application on the main thread (no file
// but the chapter commits and the manuscript manifest, both cached); the
// summary itself is a function of the inputs, callable anywhere.

#include <QString>
#include <QStringList>

#include "ai/review/WriteStatePresentation.h"
#include "overview/BookStatusRecords.h"

class AppModel;

struct AITrustSummaryInputs {
    AIWriteStatePresentation writeState;
    bool chapterWorkActive = false;
    bool chapterDraftCandidatePending = false; // the review edits a chapter draft candidate
    bool hasCurrentChapterCommit = false;
    QString chapterGateNote;
    QString chapterDisplayLabel; // empty: no chapter context
    QString openFileRelative;    // empty: no open file
    bool storyBibleRelevant = false;
    int pendingSettingExtractions = 0;
    int settingCount = 0;
    int relatedSettingCount = 0;
    QString storyBibleStatusLine; // "Story Bible / Codex：…"
    bool memoryRelevant = false;
    bool manuscriptIntent = false;
    bool manuscriptBlocked = false;
    bool manuscriptNeedsAttention = false;
    QString manuscriptStatusLabel;
    QString manuscriptSummaryLine;
    QString manuscriptIsolationNote;
    QString manuscriptIsolationLine;
    QString readScopeLine;
    QString writeScopeLine;
};

// `relatedSettingCount` is the count of the Story Bible items related to the
// open chapter (the memory snapshot holds them).
AITrustSummaryInputs aiTrustSummaryInputs(AppModel &model, int relatedSettingCount);

QStringList aiTrustBasisAreas(const AITrustSummaryInputs &inputs);
QStringList aiTrustAttentionItems(const AITrustSummaryInputs &inputs, const MemoryTrustInspectorPresentation &memory);
QString aiTrustBoundaryLine(const AITrustSummaryInputs &inputs, const MemoryTrustInspectorPresentation &memory);
QString aiTrustEvidenceLine(const AITrustSummaryInputs &inputs, const MemoryTrustInspectorPresentation &memory);
QString aiTrustNextActionLine(const AITrustSummaryInputs &inputs, const MemoryTrustInspectorPresentation &memory,
                              const QStringList &attention);
AITrustSummaryPresentation aiTrustSummaryPresentation(const AITrustSummaryInputs &inputs,
                                                      const MemoryTrustInspectorPresentation &memory);

// "成书候选隔离 N", "成书阻塞 N", "成书提示 N", "成书进书 N" or "成书清单待生成".
QString manuscriptCandidateIsolationLine(AppModel &model);
// The line trimmed, the label taken off its front, and over 56 characters
// "..." + its last 54.
QString compactTrustLine(const QString &line, const QString &label);
