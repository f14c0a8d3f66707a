#pragma once

// The delivery state of the assembled book as the assistant's context
// overview reads it. Main thread; no effect, cannot fail.
//
// Until the manuscript assembly writes manifests, delivery hints and export
// receipts, every book reads as one without a usable manifest: its delivery
// is blocked and needs attention, and the lines say the manifest is still to
// be generated.

class AppModel;
class QString;

// An assembly manifest exists, and it lists entries or the build preview has documents.
bool hasUsableManuscriptManifest(AppModel &model);

bool manuscriptDeliveryIsBlocked(AppModel &model);
bool manuscriptDeliveryNeedsAttention(AppModel &model);
// "成书 / 导出：…"
QString manuscriptDeliveryHeadline(AppModel &model);
QString manuscriptDeliveryStatusLabel(AppModel &model);
QString manuscriptDeliverySummaryLine(AppModel &model);
QString manuscriptTrustSummary(AppModel &model);
// The next step of the delivery.
QString manuscriptCandidateIsolationNote(AppModel &model);
