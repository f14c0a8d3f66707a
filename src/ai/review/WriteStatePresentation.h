#pragma once

#include <QList>
#include <QString>

class AppModel;
struct AIGenerationReviewStore;
struct AIWorkflowRun;

// Whether anything the AI produced waits to be written, as one badge and two
// lines; derived on demand, never stored.
struct AIWriteStatePresentation {
    QString label;
    QString statusLine;
    QString detailLine;
    QString systemImage;
    bool needsAttention = false;

    friend bool operator==(const AIWriteStatePresentation &, const AIWriteStatePresentation &) = default;
};

// The first that holds: a pending review, a pending Storygraph Delta with
// changes, chapter commits waiting for review ("待审提案", needing
// attention); an applied workflow artifact, a rollback within reach ("已接受
// 写入"); a running request, else idle ("只读回答").
AIWriteStatePresentation aiWriteStatePresentation(const AppModel &model);

// The review's target (trimmed) is a chapter outline ("_细纲.md", "_细纲.markdown").
bool isChapterOutlineReview(const AIGenerationReviewStore &review);

// Of `current` and then `stored`, those that are not idle or have actions,
// events or artifacts, the one with the greatest updatedAt (as text; on equal
// stamps the earlier one); null when none is left.
const AIWorkflowRun *latestRelevantWorkflowRun(const AIWorkflowRun &current, const QList<AIWorkflowRun> &stored);
