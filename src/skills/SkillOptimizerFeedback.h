#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "ai/review/AIReviewRecords.h"
#include "ai/runs/AIWorkflowRecords.h"
#include "skills/SkillRecords.h"

// The pure steps of turning a reviewed proposal into a skill patch
// (SkillGrowthTopic::recordSkillOptimizerFeedback runs them in order).

// The variant of appliedVariantID (else selectedVariantID, trimmed), else the
// first; none without variants.
const AIGeneratedVariant *resolvedReviewVariant(const AIGenerationReviewStore &review);
// Memory Delta → 本书记忆; de-AI, humanize, 去 AI, 润色, 改写 or a de-AI
// report → 去 AI 化; a selection → 本书风格; else 本书规则. Never 通用规则.
SkillGrowthDestination inferSkillPatchDestination(const AIGenerationReviewStore &review);
// The first 20 hex digits of the SHA-256 of the outcome, the action, the
// target, the baseline hash and the (trimmed, redacted) variant text.
QString skillPatchEvidenceID(const AIGenerationReviewStore &review, const QString &text, bool accepted);
// "已接受轨迹 · 本书规则 · <action, at most 36 characters>".
QString skillPatchTitle(const AIGenerationReviewStore &review, SkillGrowthDestination destination, bool accepted);
// The target and source files, then the run and the editing session.
QStringList skillPatchEvidenceRefs(const AIGenerationReviewStore &review);
// The evidence text of the patch's one edit.
QString skillPatchEvidenceMarkdown(const SkillPatch &patch, const QString &variantTitle, bool accepted);
// `artifact` in place of the one with its id (or the skill patch artifact of
// its path), else appended; the last 24 kept.
QList<AIWorkflowArtifact> upsertSkillPatchArtifact(QList<AIWorkflowArtifact> artifacts, const AIWorkflowArtifact &artifact);
