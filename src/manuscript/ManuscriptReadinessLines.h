#pragma once

// What the build card's readiness section, export gate, compile summary
// and checklist say about one manifest: counts, tints, the gate state and
// the rows, as values. Pure; any thread.

#include <QList>
#include <QString>

#include "app/ToneColor.h"
#include "manuscript/ManuscriptRecords.h"
#include "overview/BookStatusRecords.h"
#include "typst/TypstBookSettings.h"

// Sections of role "候选稿", in the book or not.
qint64 candidateCount(const ManuscriptAssemblyManifest &manifest);
// The included documents that are no body chapter (never below 0).
qint64 supplementaryCount(const ManuscriptAssemblyManifest &manifest);

// Red for blocking ("阻塞", "需补齐", a blocking issue), orange for review
// (a level holding "复核", an advisory), the accent for "可导出成书", else secondary.
ToneColor manuscriptReadinessTint(const ManuscriptAssemblyManifest &manifest);
// Red for Binder Order gaps, orange for a numeric mismatch or no Binder
// Order, green with included paths, else secondary.
ToneColor manuscriptProvenanceTint(const ManuscriptCompileProvenance &provenance);
// Green when fresh, orange when a warning, else secondary.
ToneColor freshnessTint(const ManuscriptDeliveryFreshness &freshness);
// Red with blocking issues, orange with advisories, else secondary.
ToneColor gapTint(const ManuscriptAssemblyManifest &manifest);

// One of the nine states of the export gate.
struct ManuscriptCompileGateState {
    QString title; // "导出门禁：…"
    QString detail;
    QString systemImage;
    ToneColor tint = ToneColor::secondary;
    friend bool operator==(const ManuscriptCompileGateState &, const ManuscriptCompileGateState &) = default;
};
// The first state that holds. "先检查" only for a manifest nothing was
// checked for (no sections, nothing included, level "待检查"); the hint gives
// the detail of the blocking and review states.
ManuscriptCompileGateState manuscriptCompileGate(const ManuscriptAssemblyManifest &manifest, qint64 candidates,
                                                 bool templateChanged, const ManuscriptDeliveryActionHint &hint);
// " 第一处差异：<path>。", empty without a mismatch path.
QString firstDifferenceClause(const ManuscriptCompileProvenance &provenance);
// The format label; for PDF "PDF · " + the recorded preset, else the preset in force.
QString manuscriptSummaryFormatLabel(const ManuscriptAssemblyManifest &manifest, TypstBookPreset preset);
// The 成书模板 row's text from the manifest's format and template snapshot.
QString manuscriptTemplateLine(const ManuscriptAssemblyManifest &manifest, TypstBookPreset preset);
// The 大稿模式 row's text: from 300000 characters on, the large-manuscript sentence.
QString manuscriptLargeDraftLine(const ManuscriptAssemblyManifest &manifest);
constexpr qint64 largeManuscriptCharacterCount = 300000;

// One labelled value with its symbol and tint: a chip, a summary row, a
// checklist row (which has a badge too).
struct ManuscriptReadinessRow {
    QString systemImage;
    ToneColor tint = ToneColor::secondary;
    QString title;
    QString value;
    QString badge;
    friend bool operator==(const ManuscriptReadinessRow &, const ManuscriptReadinessRow &) = default;
};
// The six metric chips (title: the chip's text). The order chip is the
// strip's one judgement (judgeChapterOrder) of the manifest's provenance and
// `binderOrder`, the alignment of now: it follows a change of the chapters
// or of the order before the next preview does.
QList<ManuscriptReadinessRow> manuscriptMetricChipRows(const ManuscriptAssemblyManifest &manifest,
                                                       const BinderOrderAlignment &binderOrder = {});
// The seven rows of the compile summary; a value blank after trimming reads "暂无".
QList<ManuscriptReadinessRow> manuscriptCompileSummaryRows(const ManuscriptAssemblyManifest &manifest,
                                                           const ManuscriptDeliveryFreshness &freshness,
                                                           ManuscriptExportFormat selectedFormat,
                                                           TypstBookPreset preset);
// The eight rows of the compile checklist.
QList<ManuscriptReadinessRow> manuscriptCompileChecklistRows(const ManuscriptAssemblyManifest &manifest);
