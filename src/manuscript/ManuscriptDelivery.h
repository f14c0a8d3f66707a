#pragma once

// Whether the assembled book could be delivered now, in a few words and
// lines: what the assistant's context overview, the trust summary and the
// book status overview show. They read the current assembly manifest (the
// build preview's, else the stored one), the newest export receipt and the
// delivery hint; they change nothing. Main thread.

#include <QString>
#include <QtGlobal>

#include "manuscript/ManuscriptRecords.h"

class AppModel;

// A manifest exists and it has sections, or its included count is above 0,
// or the build preview includes at least one item.
bool hasUsableManuscriptManifest(AppModel &model);
// The largest of: candidate sections left out of `manifest`, candidate files
// of the project index, candidate chapter cards (isCandidateChapterCard).
qint64 isolatedCandidateCount(AppModel &model, const ManuscriptAssemblyManifest &manifest);

// Every delivery text at once: one manifest read, one receipt lookup, one hint.
struct ManuscriptDeliveryStatus {
    QString briefLine;    // "成书 / 导出：…"
    QString statusLabel;  // "待检查", the hint's status, "一致", "可导出" or the readiness
    QString summaryLine;  // "只读清单 · 正文 …"
    QString trustSummary; // six lines with a manifest
    QString nextStepLine;
    bool isBlocked = true;
    bool needsAttention = true;
    friend bool operator==(const ManuscriptDeliveryStatus &, const ManuscriptDeliveryStatus &) = default;
};
ManuscriptDeliveryStatus manuscriptDeliveryStatus(AppModel &model);

// Each one field of manuscriptDeliveryStatus.
QString manuscriptDeliveryBriefLine(AppModel &model);
QString manuscriptDeliveryStatusLabel(AppModel &model);
bool manuscriptDeliveryIsBlocked(AppModel &model);
bool manuscriptDeliveryNeedsAttention(AppModel &model);
QString manuscriptDeliverySummaryLine(AppModel &model);
QString manuscriptTrustSummary(AppModel &model);
QString manuscriptDeliveryNextStepLine(AppModel &model);
