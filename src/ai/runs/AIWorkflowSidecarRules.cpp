/*
 * Turns AI workflow run records into file names, bounded record lists and an artifact index with
 * lookup keys, without touching the disk or keeping state between calls. One name rule, applied
 * scalar by scalar, serves both folder names and file stems. For the index, a run's task ids are
 * gathered first and handed to the entry builder with each artifact. The entries of all runs are
 * then joined before one sort and one cut, so the limit applies to the whole index and not to each
 * run.
 */
#include "ai/runs/AIWorkflowSidecars.h"

#include <algorithm>

#include <QChar>

#include "app/NaturalOrder.h"
#include "app/TextUnits.h"

namespace {

constexpr qsizetype kMaxNameLength = 120;
constexpr qsizetype kHexStemScalars = 32;

// Callers may pass a fixed limit as `count`: the min keeps the read inside a shorter list, and an
// empty list gives an empty string.
QString fromScalars(const QList<uint> &scalars, qsizetype count)
{
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(scalars.constData()),
                             std::min(count, scalars.size()));
}

// Letters, marks and digits (Unicode L, M, N) and "-", "_", "." stay.
bool keepsScalar(char32_t scalar)
{
    return scalar == U'-' || scalar == U'_' || scalar == U'.' || QChar::isLetterOrNumber(scalar) ||
           QChar::isMark(scalar);
}

QString trimmedText(const QString &text)
{
    return TextUnits::trimmed(text);
}

} // namespace

// Works on whole scalars, so a character stored as a surrogate pair becomes one "_" and the length
// cut cannot split a pair. "Run 7/b!" turns into "Run_7_b_" and, trimmed, "Run_7_b". Different
// texts can share a name: "a/b" and "a b" both give "a_b".
QString aiWorkflowSidecarName(const QString &text)
{
    QList<uint> scalars = text.toUcs4();
    for (uint &scalar : scalars) {
        if (!keepsScalar(char32_t(scalar)))
            scalar = U'_';
    }
    const QString trimmed = TextUnits::trimmedOf(fromScalars(scalars, scalars.size()), u"._-");
    return fromScalars(trimmed.toUcs4(), kMaxNameLength);
}

QString aiWorkflowRunFolderName(const QString &runID)
{
    return aiWorkflowSidecarName(runID);
}

QString aiWorkflowSidecarFileStem(const QString &recordID)
{
    const QString named = aiWorkflowSidecarName(recordID);
    if (!named.isEmpty())
        return named;
    // Reached when the name rule leaves nothing, as for "!!!", which becomes "___" and is trimmed
    // away; its stem is "002100210021".
    const QList<uint> scalars = recordID.toUcs4();
    QString hex;
    for (qsizetype i = 0; i < std::min(scalars.size(), kHexStemScalars); ++i)
        hex += QStringLiteral("%1").arg(scalars.at(i), 4, 16, QChar(u'0')).toUpper();
    // 32 scalars of four digits make 128 characters, so the cut to 120 keeps the first 30 of them.
    // Scalars above FFFF take five digits or more.
    hex.truncate(kMaxNameLength);
    return hex.isEmpty() ? QStringLiteral("item") : hex;
}

QList<AIWorkflowSubtaskRecord> aiWorkflowRunSidecarSubtasks(const AIWorkflowRun &run)
{
    QList<AIWorkflowSubtaskRecord> subtasks;
    for (const AIWorkflowActionRecord &action : run.actions) {
        if (action.actionExecution)
            subtasks.append(action.actionExecution->subtasks);
    }
    // Records equal in both time and id keep the order of their actions, because the sort is
    // stable.
    std::stable_sort(subtasks.begin(), subtasks.end(),
                     [](const AIWorkflowSubtaskRecord &a, const AIWorkflowSubtaskRecord &b) {
                         const int byTime = NaturalOrder::compare(a.updatedAt, b.updatedAt);
                         if (byTime != 0)
                             return byTime < 0;
                         return NaturalOrder::compare(a.id, b.id) < 0;
                     });
    // The oldest stand in front after the sort, so the surplus goes from there: of 30 subtasks the
    // first 6 are removed.
    if (subtasks.size() > kAIWorkflowSidecarsPerRun)
        subtasks.remove(0, subtasks.size() - kAIWorkflowSidecarsPerRun);
    return subtasks;
}

QList<AIWorkflowArtifact> aiWorkflowRunSidecarArtifacts(const AIWorkflowRun &run)
{
    // Nothing is sorted here: "last" means the run's own list order. With 30 artifacts the copy
    // starts at index 6, with 10 at index 0.
    return run.artifacts.mid(std::max<qsizetype>(0, run.artifacts.size() - kAIWorkflowSidecarsPerRun));
}

// The order matters to the index: the first id found becomes an entry's `taskCenterID`, while all
// of them become lookup keys.
QStringList aiWorkflowRunTaskCenterIDs(const AIWorkflowRun &run)
{
    QStringList ids;
    auto add = [&ids](const QString &id) {
        const QString trimmed = trimmedText(id);
        if (!trimmed.isEmpty() && !ids.contains(trimmed))
            ids.append(trimmed);
    };
    for (const AIWorkflowActionRecord &action : run.actions) {
        if (!action.actionExecution)
            continue;
        const AIWorkflowActionExecution &execution = *action.actionExecution;
        add(execution.taskCenterID);
        for (const AIWorkflowActionOutcome &outcome : execution.outcomes)
            add(outcome.taskCenterID);
        for (const AIWorkflowSubtaskRecord &subtask : execution.subtasks)
            add(subtask.taskCenterID);
    }
    return ids;
}

// Keys are a prefix plus a value, so an artifact can be found by run, id, kind, path, editing
// session or task. Path and editing session are trimmed, and a blank one adds no key; the run and
// artifact ids go in as they are.
AIWorkflowArtifactReverseIndexEntry aiWorkflowArtifactReverseIndexEntry(const AIWorkflowArtifact &artifact,
                                                                        const QStringList &taskCenterIDs,
                                                                        const AIWorkflowRun &run)
{
    using Kind = AIWorkflowArtifactKind;
    const QString path = trimmedText(artifact.relativePath);
    const QString editing = trimmedText(artifact.editingSessionID.value_or(QString()));

    QStringList keys{QStringLiteral("run:") + run.id, QStringLiteral("artifact:") + artifact.id,
                     QStringLiteral("kind:") + rawValue(artifact.kind)};
    if (!path.isEmpty())
        keys.append(QStringLiteral("path:") + path);
    if (!editing.isEmpty())
        keys.append(QStringLiteral("editing:") + editing);
    for (const QString &task : taskCenterIDs)
        keys.append(QStringLiteral("task:") + task);
    // Adds the keys special to a kind. A manuscriptExport with id "a1" and path "out/b.md" gets
    // "manuscriptExport:a1", "manuscriptExport:out/b.md" and "manuscript:out/b.md"; the last
    // prefix is shared by the three manuscript kinds, so one lookup finds them all.
    auto kindKeys = [&](const QString &prefix, bool withPath, bool manuscript) {
        keys.append(prefix + artifact.id);
        if (withPath && !path.isEmpty()) {
            keys.append(prefix + path);
            if (manuscript)
                keys.append(QStringLiteral("manuscript:") + path);
        }
    };
    switch (artifact.kind) {
    case Kind::storygraphDelta:
        kindKeys(QStringLiteral("storygraphDelta:"), false, false);
        break;
    case Kind::memoryDelta:
        kindKeys(QStringLiteral("memoryDelta:"), true, false);
        break;
    case Kind::manuscriptAssembly:
        kindKeys(QStringLiteral("manuscriptAssembly:"), true, true);
        break;
    case Kind::manuscriptExport:
        kindKeys(QStringLiteral("manuscriptExport:"), true, true);
        break;
    case Kind::manuscriptExportReceipt:
        kindKeys(QStringLiteral("manuscriptExportReceipt:"), true, true);
        break;
    default:
        break;
    }
    // Plain string order, as the keys are compared by whoever looks them up.
    std::sort(keys.begin(), keys.end());
    // `unique` drops only neighbouring repeats, so it depends on the sort just above.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    AIWorkflowArtifactReverseIndexEntry entry;
    // Joins both ids, as in "r1::a1", so equal artifact ids in two runs still give different entry
    // ids.
    entry.id = run.id + QStringLiteral("::") + artifact.id;
    entry.workflowRunID = run.id;
    entry.artifactID = artifact.id;
    entry.artifactKind = artifact.kind;
    entry.artifactStatus = artifact.status;
    entry.title = artifact.title;
    entry.relativePath = path;
    entry.editingSessionID = editing;
    // `value(0)` gives an empty string when the run has no task ids, where `at(0)` would need a
    // non-empty list.
    entry.taskCenterID = taskCenterIDs.value(0);
    entry.lookupKeys = keys;
    entry.updatedAt = artifact.updatedAt;
    return entry;
}

QList<AIWorkflowArtifactReverseIndexEntry> aiWorkflowRunArtifactReverseIndexEntries(const AIWorkflowRun &run,
                                                                                    const QStringList &taskCenterIDs)
{
    QList<AIWorkflowArtifactReverseIndexEntry> entries;
    entries.reserve(run.artifacts.size());
    for (const AIWorkflowArtifact &artifact : run.artifacts)
        entries.append(aiWorkflowArtifactReverseIndexEntry(artifact, taskCenterIDs, run));
    return entries;
}

AIWorkflowArtifactReverseIndexStore aiWorkflowArtifactReverseIndex(const QList<AIWorkflowRun> &runs)
{
    QList<AIWorkflowArtifactReverseIndexEntry> entries;
    // The task ids are collected once per run and shared by all its artifacts, whichever action
    // produced them.
    for (const AIWorkflowRun &run : runs)
        entries.append(aiWorkflowRunArtifactReverseIndexEntries(run, aiWorkflowRunTaskCenterIDs(run)));
    return aiWorkflowArtifactReverseIndexOf(std::move(entries));
}

AIWorkflowArtifactReverseIndexStore aiWorkflowArtifactReverseIndexOf(QList<AIWorkflowArtifactReverseIndexEntry> entries)
{
    AIWorkflowArtifactReverseIndexStore store;
    store.links = std::move(entries);
    std::stable_sort(store.links.begin(), store.links.end(),
                     [](const AIWorkflowArtifactReverseIndexEntry &a, const AIWorkflowArtifactReverseIndexEntry &b) {
                         if (a.updatedAt != b.updatedAt)
                             return a.updatedAt > b.updatedAt;
                         return a.id > b.id;
                     });
    // Resized only when too long, since resizing a shorter list would pad it with blank entries.
    // The oldest are at the end and are the ones dropped.
    if (store.links.size() > kAIWorkflowReverseIndexLimit)
        store.links.resize(kAIWorkflowReverseIndexLimit);
    return store;
}

QString aiWorkflowQuarantineNote(const QString &fileName, const QString &reason)
{
    // Two labelled lines, the original file name and then the reason, with no line break at the
    // end.
    return QStringLiteral("原文件：") + fileName + u'\n' + QStringLiteral("原因：") + reason;
}
