#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "manuscript/ManuscriptRecords.h"

struct BinderOrderStore;
struct ChapterIdentityRecord;

// How ready an assembled book is: its readiness issues, the verdict with its
// next steps and the AI's briefing, and how far the manual Binder Order
// matches what the build puts into the book. Stateless and pure apart from
// the existence test of the Binder Order's entries; any thread.
namespace ProjectIntelligenceService {

// At most this many issues are kept, after the Binder Order issue is added.
inline constexpr qsizetype kAssemblyIssueLimit = 120;
// A gap issue names at most this many missing chapter numbers.
inline constexpr qsizetype kMissingNumbersListed = 12;

// The first `limit` integers missing between the ascending distinct
// `numbers`, ascending. Only the gaps are walked: a dated note numbered
// 1700000000 next to chapter 1 costs `limit` steps, not the whole range.
// `visited` (when given) counts the numbers looked at.
QList<qint64> firstMissingNumbers(const QList<qint64> &numbers, qsizetype limit, qint64 *visited = nullptr);

// What stands between the sections (in book order) and a deliverable book,
// in a fixed order: no deliverable body; then one risk per unreadable file
// among `unreadablePaths` whose role is 正文 (it would be left out without a
// word); supplementary material; candidate drafts beside bodies; several
// bodies of one chapter; numbers repeated across volumes; bodies without a
// number; gaps; short, long and companionless bodies; excluded bodies (the
// first 8). Every issue has a fresh id; at most 120.
QList<ManuscriptAssemblyIssue> assemblyIssues(const QList<ManuscriptAssemblySection> &sections,
                                              const ManuscriptBuildOptions &options,
                                              const QStringList &unreadablePaths = {});

struct ReadinessVerdict {
    QString level; // 阻塞, 需补齐, 可导出但建议复核 or 可导出成书
    QString summary;
    qint64 blockingIssueCount = 0;
    qint64 advisoryIssueCount = 0;
    friend bool operator==(const ReadinessVerdict &, const ReadinessVerdict &) = default;
};
ReadinessVerdict readinessVerdict(qint64 includedCount, const QList<ManuscriptAssemblyIssue> &issues,
                                  const ManuscriptBuildOptions &options);
// What to do about one issue, by its trimmed title, with its path.
QString issueNextStep(const ManuscriptAssemblyIssue &issue);
// The read-only checklist the assistant quotes: the build's counts and
// verdict, the first delivery action, the provenance lines, the rules for the
// AI and the first 8 issues.
QString assemblyBriefing(const QString &projectName, const ManuscriptBuildOptions &options, qint64 includedCount,
                         qint64 excludedCount, qint64 wordCount, const QList<ManuscriptAssemblyIssue> &issues,
                         const QString &readinessLevel, const QString &readinessSummary,
                         const ManuscriptCompileProvenance &provenance,
                         const ManuscriptExportTemplateSnapshot &templateSnapshot);

// How the build's sections (book order, identity ids set) meet the Binder
// Order `store` (none: no store) and the identity records. The store's
// entries are tested against the vault's files once per distinct path; an
// entry that would leave the vault counts as stale without being tested.
// With `listedPaths` (the vault-relative paths of the regular files the
// build's walk of the vault found), an entry naming one of them exactly is
// there without a test of its own.
ManuscriptCompileProvenance makeCompileProvenance(const QString &vaultRoot,
                                                  const QList<ManuscriptAssemblySection> &sections,
                                                  const QList<ChapterIdentityRecord> &identityRecords,
                                                  const BinderOrderStore *store,
                                                  const QSet<QString> *listedPaths = nullptr);
// At most one notice: the active Binder Order needs calibrating, or it only
// runs against the chapter numbers.
QList<ManuscriptAssemblyIssue> binderOrderIssues(const ManuscriptCompileProvenance &provenance);
// The first thing to do before delivery: calibrate the Binder Order when it
// misses, names gone or repeated files; else the next step of the first
// issue that matters for `readinessLevel`.
QString firstNextAction(const QList<ManuscriptAssemblyIssue> &issues, const QString &readinessLevel,
                        const ManuscriptCompileProvenance &provenance);

} // namespace ProjectIntelligenceService
