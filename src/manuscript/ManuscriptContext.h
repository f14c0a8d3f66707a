#pragma once

// The assistant's read-only view of the book's assembly: the word test of a
// manuscript question, the assembly section, the recent Outliner batches and
// the newest manuscript workflow run, as pure texts over the records. The
// topic operations that gather the records are in ManuscriptTopic.

#include <optional>

#include <QList>
#include <QString>

#include "ai/runs/AIWorkflowRecords.h"
#include "chapters/BoardRecords.h"
#include "manuscript/ManuscriptRecords.h"

// Whether a question is about building, exporting or publishing the book.
bool matchesManuscriptBuildIntent(const QString &text);

// "- [level] title：detail[ · path]".
QString manuscriptIssueBulletLine(const ManuscriptAssemblyIssue &issue);
// "- order. 第N章 · title · n 字词 · 有细纲 / 缺交接 · path".
QString manuscriptSectionLine(const ManuscriptAssemblySection &section);
// "- createdAt：summary line · 文件 n[ · first five paths]".
QString outlinerBatchRecordLine(const OutlinerBatchActionRecord &record);

// "### 最近 Outliner 批处理（只读）" with the last `limit` records, newest
// first; empty without records.
QString recentOutlinerBatchText(const OutlinerBatchActionStore &store, int limit);

// The lines of an assembly that other parts of the program work out: the
// compile provenance, the delivery freshness and the next delivery step.
struct ManuscriptAssemblyContextLines {
    QString binderOrderStatusLine;
    QString freshnessSummary;
    ManuscriptDeliveryActionHint actionHint;
    QString binderOrderExplanation;
    QString includedPathCountLine;
    QString binderOrderSummary;
    QString lastBinderOperationLine;
    QString chapterIdentityLine;
    QString includedPathDigestLine;
};

// "### 成书编排清单（只读）": without a manifest the note that none was built
// yet, else the manifest's state, at most `issueLimit` issues and
// `sectionLimit` included sections; then the Outliner and workflow texts.
QString manuscriptAssemblyContextText(const std::optional<ManuscriptAssemblyManifest> &manifest,
                                      const ManuscriptAssemblyContextLines &lines, int issueLimit, int sectionLimit,
                                      const QString &outlinerSection, const QString &workflowSection);

// The run a manuscript workflow summary is about: of the current run and the
// stored runs (the current one first, a stored copy of it left out), those
// with an instruction and a manuscript build action or artifact, the newest
// by updatedAt; none when there is none.
std::optional<AIWorkflowRun> recentManuscriptWorkflowRun(const AIWorkflowRun &current,
                                                         const QList<AIWorkflowRun> &stored);

// "- kind：title · status[ · path][ · summary]".
QString workflowArtifactLine(const AIWorkflowArtifact &artifact);

// "### 最近成书 Workflow（只读）" of the run with its last `artifactLimit`
// manuscript artifacts.
QString manuscriptWorkflowRunText(const AIWorkflowRun &run, int artifactLimit);
