/*
 * Builds an evidence record and a scored candidate from the strings of one memory operation, then
 * merges the candidate and a decision into the saved ledger. The two entry points differ in
 * evidence kind, source of truth and choice of decision, and both end in the same load, change and
 * save step under one mutex. Ids are digests of content, which is how a repeated fact finds its
 * earlier record. The reading side takes no part in that lock: it loads the ledger, ranks the
 * candidates by stamp and formats them as text.
 */
#include "memory/MemoryGrowthIntake.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include <QMutex>

#include "app/Clock.h"
#include "app/NaturalOrder.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kEvidenceExcerptLimit = 900;
constexpr qsizetype kDigestLength = 16;
constexpr double kBaseConfidence = 0.5;
constexpr double kSourceOfTruthBonus = 0.06;
// For an insert with a source of truth, confirmed memory scores 0.9 + 0.06 = 0.96 and passes,
// while research evidence stops at 0.58 + 0.06 = 0.64.
constexpr double kInjectionThreshold = 0.72;

const QString kActor = u"Norvelle Review Core"_s;
const QString kTarget = u"engrams.yaml"_s;

// A conflict leaves the switch by `break` and takes the final 0.18. Without a `default` label,
// compilers can warn when a new operation is not handled here.
double operationPenalty(MemoryGrowthOperation operation)
{
    switch (operation) {
    case MemoryGrowthOperation::insert:
    case MemoryGrowthOperation::update:
        return 0;
    case MemoryGrowthOperation::remove:
        return 0.08;
    case MemoryGrowthOperation::skip:
        return 0.22;
    case MemoryGrowthOperation::conflict:
        break;
    }
    return 0.18;
}

// Text of nothing but blanks counts as missing too; other text comes back untrimmed.
QString orDefault(const QString &text, const QString &fallback)
{
    return TextUnits::isBlank(text) ? fallback : text;
}

// Recordings load, change and save the whole ledger: one at a time.
QMutex &recordingMutex()
{
    static QMutex mutex;
    return mutex;
}

} // namespace

MemoryGrowthOperation memoryGrowthOperation(const QString &word)
{
    // The raw values are upper case and matched exactly, so " delete " becomes "DELETE" and gives
    // `remove`. A misspelt word ends as `insert`, which is then accepted and may become eligible
    // for injection.
    return memoryGrowthOperationFromRawValue(TextUnits::trimmed(word).toUpper())
        .value_or(MemoryGrowthOperation::insert);
}

// No operation leads to `candidate` or `archived`, so candidates built here never start with
// either status.
MemoryGrowthStatus memoryGrowthStatus(MemoryGrowthOperation operation)
{
    switch (operation) {
    case MemoryGrowthOperation::insert:
    case MemoryGrowthOperation::update:
        return MemoryGrowthStatus::accepted;
    case MemoryGrowthOperation::remove:
        return MemoryGrowthStatus::deleted;
    case MemoryGrowthOperation::skip:
        return MemoryGrowthStatus::skipped;
    case MemoryGrowthOperation::conflict:
        break;
    }
    return MemoryGrowthStatus::conflict;
}

// Both `candidate` and `accepted` map to an accepted decision; `archived` shares the final return
// with values outside the enum.
MemoryGrowthDecisionKind memoryGrowthDecisionKind(MemoryGrowthStatus status)
{
    switch (status) {
    case MemoryGrowthStatus::candidate:
    case MemoryGrowthStatus::accepted:
        return MemoryGrowthDecisionKind::accepted;
    case MemoryGrowthStatus::skipped:
        return MemoryGrowthDecisionKind::skipped;
    case MemoryGrowthStatus::conflict:
        return MemoryGrowthDecisionKind::conflict;
    case MemoryGrowthStatus::deleted:
        return MemoryGrowthDecisionKind::deleted;
    case MemoryGrowthStatus::archived:
        break;
    }
    return MemoryGrowthDecisionKind::archived;
}

// The text follows the candidate's status, not the decision's kind, and the two can differ on the
// published road.
QString memoryGrowthDecisionReason(MemoryGrowthStatus status)
{
    switch (status) {
    case MemoryGrowthStatus::candidate:
        return u"候选未确认，不可自动写入 canon。"_s;
    case MemoryGrowthStatus::accepted:
        return u"作者确认后的 Memory Delta 已写入 engram，可在后续上下文召回中作为已确认记忆使用。"_s;
    case MemoryGrowthStatus::skipped:
        return u"证据不足或没有新增可写事实，只记录跳过决策，不能注入为 canon。"_s;
    case MemoryGrowthStatus::conflict:
        return u"存在 canon 冲突或需要作者确认，只保留为冲突审计。"_s;
    case MemoryGrowthStatus::deleted:
        return u"删除/作废类记忆只影响召回资格，不生成可注入上下文。"_s;
    case MemoryGrowthStatus::archived:
        break;
    }
    return u"记录已归档。"_s;
}

MemoryGrowthEvidence makeMemoryGrowthEvidence(MemoryGrowthEvidenceKind kind, const QString &sourceRelativePath,
                                              const QString &sourceID, const QString &excerpt)
{
    const QString trimmed = TextUnits::trimmed(excerpt);
    // The digest is taken before the excerpt is cut, so two long excerpts that differ only after
    // the limit still get different ids. The line breaks keep the parts apart: path "ab" with id
    // "c" does not digest like path "a" with id "bc".
    const QString digest = memoryGrowthDigest(sourceRelativePath + u'\n' + sourceID + u'\n' + trimmed, kDigestLength);
    MemoryGrowthEvidence evidence;
    evidence.id = u"evidence-"_s + digest;
    evidence.kind = kind;
    evidence.sourceRelativePath = sourceRelativePath;
    evidence.sourceID = sourceID;
    evidence.excerpt = TextUnits::graphemePrefix(trimmed, kEvidenceExcerptLimit);
    evidence.checksum = digest;
    evidence.weight = memoryGrowthEvidenceWeight(kind);
    evidence.createdAt = displayTimestampNow();
    return evidence;
}

double memoryGrowthConfidence(MemoryGrowthOperation operation, const QList<MemoryGrowthEvidence> &evidence,
                              const QString &sourceOfTruth)
{
    double confidence = kBaseConfidence;
    if (!evidence.isEmpty()) {
        // The best weight replaces the base instead of adding to it. The fold starts from the
        // first weight, so a lone AI candidate starts at 0.36, below the 0.5 used for no evidence.
        confidence =
            std::accumulate(evidence.cbegin(), evidence.cend(), evidence.first().weight,
                            [](double best, const MemoryGrowthEvidence &e) { return std::max(best, e.weight); });
    }
    if (!TextUnits::isBlank(sourceOfTruth))
        confidence += kSourceOfTruthBonus;
    confidence -= operationPenalty(operation);
    // The weights are the table's: the ledger never has to refuse a value it made.
    Q_ASSERT(std::isfinite(confidence));
    // Clamping last lets the part above 1 absorb some of the penalty: a handoff removal gives 1.0
    // + 0.06 - 0.08 = 0.98, while an insert reaches 1.06 and is held at 1.
    return std::clamp(confidence, 0.0, 1.0);
}

MemoryGrowthCandidate makeMemoryGrowthCandidate(const QString &vaultRoot, const QString &title,
                                                MemoryGrowthOperation operation, const QString &memoryKey,
                                                const QString &memoryClass, const QString &statement,
                                                const QString &sourceOfTruth, const QString &evidenceID,
                                                const QList<MemoryGrowthEvidence> &evidence)
{
    const QString trimmedStatement = TextUnits::trimmed(statement);
    // Title, memory class, source of truth and excerpt stay out of the id, so a change in these
    // alone updates the stored candidate instead of adding one. Changing what is joined here would
    // stop new recordings from matching the candidates already saved.
    const QString digestSource =
        QStringList{standardizedPath(vaultRoot), evidenceID, rawValue(operation), memoryKey, trimmedStatement}.join(
            u'\n');
    MemoryGrowthCandidate candidate;
    candidate.id = u"growth-"_s + memoryGrowthDigest(digestSource, kDigestLength);
    candidate.title = orDefault(title, u"本书记忆成长"_s);
    candidate.scope = u"project"_s;
    candidate.operation = operation;
    candidate.status = memoryGrowthStatus(operation);
    candidate.memoryKey = memoryKey;
    candidate.memoryClass = orDefault(memoryClass, u"project_memory"_s);
    candidate.statement = trimmedStatement;
    candidate.sourceOfTruth = sourceOfTruth;
    candidate.evidenceID = evidenceID;
    candidate.confidence = memoryGrowthConfidence(operation, evidence, sourceOfTruth);
    // Confidence alone is not enough: with handoff evidence and a source of truth, a removal
    // scores 0.98 and a skip 0.84, both over the threshold, yet neither may be injected.
    candidate.injectionEligible =
        (operation == MemoryGrowthOperation::insert || operation == MemoryGrowthOperation::update) &&
        candidate.confidence >= kInjectionThreshold;
    candidate.evidence = evidence;
    candidate.createdAt = displayTimestampNow();
    // Copied instead of read from the clock again, so both stamps of a new candidate are equal.
    candidate.updatedAt = candidate.createdAt;
    return candidate;
}

Result<RecordedMemoryGrowth> recordMemoryGrowthCandidate(const MemoryGrowthCandidate &candidate,
                                                         MemoryGrowthDecisionKind decision, const QString &vaultRoot)
{
    // Held until the function returns, across load and save. Otherwise two recordings could start
    // from the same ledger, and the later save would drop what the earlier one added.
    QMutexLocker lock(&recordingMutex());
    // The reason for an unreadable file is not used here: work goes on with the fresh store, and
    // the save reports the path of the copy it kept.
    MemoryGrowthStore store = loadMemoryGrowthStore(vaultRoot).store;
    if (TextUnits::isBlank(store.projectName))
        store.projectName = lastPathComponent(standardizedPath(vaultRoot));

    MemoryGrowthCandidate stored = candidate;
    const auto existing = std::find_if(store.candidates.begin(), store.candidates.end(),
                                       [&](const MemoryGrowthCandidate &c) { return c.id == candidate.id; });
    if (existing == store.candidates.end()) {
        // Prepending keeps new candidates first, but it can move the list's storage, so `existing`
        // must not be used after this.
        store.candidates.prepend(stored);
    } else {
        // The replaced candidate keeps its place in the list although its `updatedAt` moves on.
        // List order alone therefore does not show what is newest, and
        // newestMemoryGrowthCandidates sorts by stamp.
        stored.createdAt = existing->createdAt;
        stored.updatedAt = displayTimestampNow();
        *existing = stored;
    }

    // No timestamp goes into this id, so repeating a judgement finds the first decision, which
    // stays with its original time and reason. Another kind of decision on the same candidate gets
    // its own id.
    const QString decisionID =
        u"decision-"_s + memoryGrowthDigest(candidate.id + u'\n' + rawValue(decision), kDigestLength);
    const bool decided = std::any_of(store.decisions.cbegin(), store.decisions.cend(),
                                     [&](const MemoryGrowthDecision &d) { return d.id == decisionID; });
    if (!decided) {
        // The values must follow the field order of MemoryGrowthDecision: six of its seven fields
        // are strings, so a swapped pair would still compile.
        store.decisions.prepend(MemoryGrowthDecision{decisionID, candidate.id, decision, kActor,
                                                     memoryGrowthDecisionReason(stored.status), kTarget,
                                                     displayTimestampNow()});
    }
    store.updatedAt = displayTimestampNow();

    auto saved = saveMemoryGrowthStore(store, vaultRoot);
    if (!saved)
        return failure(saved.error());
    // Returns the stored form, whose `createdAt` may be older than the one passed in.
    return RecordedMemoryGrowth{stored, saved->keptUnreadableCopy};
}

Result<RecordedMemoryGrowth> recordConfirmedMemoryGrowth(const QString &vaultRoot, const QString &title,
                                                         const QString &operationWord, const QString &memoryKey,
                                                         const QString &memoryClass, const QString &statement,
                                                         const QString &sourceRelativePath,
                                                         const QString &sourceOfTruth, const QString &sourceID,
                                                         const QString &excerpt)
{
    const MemoryGrowthOperation operation = memoryGrowthOperation(operationWord);
    const MemoryGrowthEvidence evidence =
        makeMemoryGrowthEvidence(MemoryGrowthEvidenceKind::chapterHandoff, sourceRelativePath, sourceID, excerpt);
    // The source id also serves as the candidate's evidence id, not the "evidence-" digest. A
    // reworded excerpt from the same source therefore still meets the same candidate.
    const MemoryGrowthCandidate candidate = makeMemoryGrowthCandidate(
        vaultRoot, title, operation, memoryKey, memoryClass, statement, sourceOfTruth, sourceID, {evidence});
    // The word "CONFLICT" gives status `conflict` and then decision `conflict`, so on this road
    // decision and reason agree.
    return recordMemoryGrowthCandidate(candidate, memoryGrowthDecisionKind(candidate.status), vaultRoot);
}

Result<RecordedMemoryGrowth> recordPublishedMemoryGrowth(const QString &vaultRoot, const QString &title,
                                                         const QString &operationWord, const QString &memoryKey,
                                                         const QString &memoryClass, const QString &statement,
                                                         MemoryGrowthEvidenceKind evidenceKind, const QString &sourceID,
                                                         const QString &sourceRelativePath, const QString &excerpt)
{
    const MemoryGrowthOperation operation = memoryGrowthOperation(operationWord);
    const MemoryGrowthEvidence evidence = makeMemoryGrowthEvidence(evidenceKind, sourceRelativePath, sourceID, excerpt);
    // The separator keeps this from being blank even when both parts are empty, so this road
    // always earns the source-of-truth bonus.
    const QString sourceOfTruth = sourceRelativePath + u" · "_s + sourceID;
    const MemoryGrowthCandidate candidate = makeMemoryGrowthCandidate(
        vaultRoot, title, operation, memoryKey, memoryClass, statement, sourceOfTruth, sourceID, {evidence});
    // This looks at the operation and not at the status: a "SKIP" item is stored with status
    // `skipped` and the skip reason, beside an `accepted` decision.
    const MemoryGrowthDecisionKind decision = operation == MemoryGrowthOperation::remove
                                                  ? MemoryGrowthDecisionKind::deleted
                                                  : MemoryGrowthDecisionKind::accepted;
    return recordMemoryGrowthCandidate(candidate, decision, vaultRoot);
}

QString memoryGrowthKeptCopyLogLine(const RecordedMemoryGrowth &recorded)
{
    if (recorded.keptUnreadableCopy.isEmpty())
        return {};
    return u"记忆成长审计文件无法读取，已保留原文件："_s + recorded.keptUnreadableCopy;
}

QList<MemoryGrowthCandidate> newestMemoryGrowthCandidates(const QList<MemoryGrowthCandidate> &candidates, int limit)
{
    // Keeps `order.begin() + count` inside the vector: with three candidates, a limit of 5 gives 3
    // and a limit of -1 gives 0.
    const qsizetype count = std::min<qsizetype>(std::max(limit, 0), candidates.size());
    // Sorting indices avoids moving whole candidates and leaves the stored position at hand for
    // the last tie-break.
    std::vector<qsizetype> order(size_t(candidates.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    // Stored order last: a total order, so the partial sort keeps what a
    // stable sort would put first.
    std::partial_sort(order.begin(), order.begin() + count, order.end(), [&candidates](qsizetype a, qsizetype b) {
        const MemoryGrowthCandidate &left = candidates.at(a);
        const MemoryGrowthCandidate &right = candidates.at(b);
        // The stamps are compared as strings, so "later" means greater as text.
        if (left.updatedAt != right.updatedAt)
            return left.updatedAt > right.updatedAt;
        if (const int byTitle = NaturalOrder::compare(left.title, right.title); byTitle != 0)
            return byTitle < 0;
        return a < b;
    });
    QList<MemoryGrowthCandidate> newest;
    newest.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        newest.append(candidates.at(order[size_t(i)]));
    return newest;
}

QString memoryGrowthAuditLine(const MemoryGrowthCandidate &candidate)
{
    QStringList sources;
    for (const MemoryGrowthEvidence &evidence : candidate.evidence)
        sources.append(evidence.sourceID);
    // Rounding to two decimals is for display only; eligibility is printed from the stored flag
    // and not worked out again from the number.
    return u"- "_s + candidate.title + u'：' + rawValue(candidate.status) + u" · "_s + rawValue(candidate.operation) +
           u" · "_s + candidate.memoryKey + u"\n  置信度："_s + QString::number(candidate.confidence, 'f', 2) +
           u"；可注入："_s + (candidate.injectionEligible ? u"是"_s : u"否"_s) + u"\n  证据："_s +
           sources.join(u" / "_s);
}

QString memoryGrowthEmptyAuditText()
{
    return u"### 记忆成长审计\n暂无成长记录。只有作者确认后的 Memory Delta、Story Bible 或本书记忆候选才会进入这里。"_s;
}

QString memoryGrowthAuditText(const QString &vaultRoot, int limit)
{
    const QList<MemoryGrowthCandidate> newest =
        newestMemoryGrowthCandidates(loadMemoryGrowthStore(vaultRoot).store.candidates, limit);
    // The limited list is tested, so a limit of zero or less gives the empty-state text even when
    // the ledger has candidates.
    if (newest.isEmpty())
        return memoryGrowthEmptyAuditText();
    QStringList lines{u"### 记忆成长审计"_s,
                      u"说明：这是独立于 Story Bible 和 Storygraph 的成长审计层；它只记录候选、证据和决策，"
                      u"不反向改写正文或 canon。"_s};
    for (const MemoryGrowthCandidate &candidate : newest)
        lines.append(memoryGrowthAuditLine(candidate));
    return lines.join(u'\n');
}
