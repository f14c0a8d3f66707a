/*
 * Turns a chapter card into a kind, a label and a detail sentence on its memory progress. The
 * resolver's constructor does the heavy work: it indexes the commits by target path or by number
 * and searches the evidence text once for the cards' terms, then freezes the result in a shared
 * constant block. A status query walks a fixed ladder over that block: missing prose, then the
 * latest commit, then evidence, then the handoffs, and the first rung that applies decides. Commit
 * and card paths meet only as keys from one normalising function, so both sides must go through
 * it.
 */
#include "ai/director/ChapterMemoryStatus.h"

#include <QDir>

#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/BoardRecords.h"
#include "memory/HierarchyTermCounter.h"

// The switch names the kinds one by one and has no default, so a compiler with switch warnings
// points out a kind added later without a sentence. Until then such a kind would fall through to
// the empty string at the end.
QString memoryBoundaryText(ChapterMemoryStatusKind kind)
{
    switch (kind) {
    case ChapterMemoryStatusKind::noDraft:
        return QStringLiteral("记忆边界：未形成正文，不进入长期记忆。");
    case ChapterMemoryStatusKind::missing:
        return QStringLiteral("记忆边界：先补定稿交接或 Memory Delta，不能从未确认正文直接写入本书记忆。");
    case ChapterMemoryStatusKind::handoffPending:
        return QStringLiteral("记忆边界：交接还是候选，确认定稿后才可抽取 Memory Delta。");
    case ChapterMemoryStatusKind::handoffFinalized:
        return QStringLiteral("记忆边界：定稿交接已确认，可生成待审 Memory Delta；接受前不写本书记忆。");
    case ChapterMemoryStatusKind::pendingReview:
        return QStringLiteral("记忆边界：正文候选未接受，Memory 仍停在待审提案。");
    case ChapterMemoryStatusKind::pendingProjection:
        return QStringLiteral("记忆边界：Memory Delta 等待作者确认，确认后才成为已沉淀记忆。");
    case ChapterMemoryStatusKind::projected:
        return QStringLiteral("记忆边界：已有已确认 Memory / engram 证据，可作为后续召回依据。");
    case ChapterMemoryStatusKind::skipped:
        return QStringLiteral("记忆边界：本章已明确跳过长期记忆，不会自动补写。");
    case ChapterMemoryStatusKind::blocked:
        return QStringLiteral("记忆边界：存在 canon 或证据阻塞，需要人工处理后再写入。");
    case ChapterMemoryStatusKind::failed:
        return QStringLiteral("记忆边界：Memory 投影失败，保留困难样本或重新生成提案。");
    }
    return {};
}

// Mixes in the same three fields that the defaulted equality compares, so equal statuses hash
// alike. A field added to the struct may be left out here, but one that equality ignores must not
// be added.
size_t qHash(const ChapterMemoryStatus &status, size_t seed)
{
    return qHashMulti(seed, qToUnderlying(status.kind), status.text, status.detail);
}

namespace {

// The short label of each kind (one per kind, whatever decided it).
QString chapterMemoryStatusText(ChapterMemoryStatusKind kind)
{
    switch (kind) {
    case ChapterMemoryStatusKind::noDraft:
        return QStringLiteral("未起稿");
    case ChapterMemoryStatusKind::missing:
        return QStringLiteral("缺 Memory");
    case ChapterMemoryStatusKind::handoffPending:
        return QStringLiteral("交接待确认");
    case ChapterMemoryStatusKind::handoffFinalized:
        return QStringLiteral("待抽取 Memory");
    case ChapterMemoryStatusKind::pendingReview:
        return QStringLiteral("提案待审");
    case ChapterMemoryStatusKind::pendingProjection:
        return QStringLiteral("Memory 待确认");
    case ChapterMemoryStatusKind::projected:
        return QStringLiteral("Memory 已沉淀");
    case ChapterMemoryStatusKind::skipped:
        return QStringLiteral("Memory 跳过");
    case ChapterMemoryStatusKind::blocked:
        return QStringLiteral("Memory 阻塞");
    case ChapterMemoryStatusKind::failed:
        return QStringLiteral("Memory 失败");
    }
    return {};
}

// Statuses are put together here, with the label looked up from the kind, so callers choose only
// the kind and the detail and the two visible parts cannot disagree.
ChapterMemoryStatus memoryStatusOf(ChapterMemoryStatusKind kind, const QString &detail)
{
    return ChapterMemoryStatus{kind, chapterMemoryStatusText(kind), detail};
}

// The latest of the commits at `indexes` (see latestChapterCommit).
const ChapterCommitRecord *latestIndexedCommit(const QList<ChapterCommitRecord> &commits,
                                               const QList<qsizetype> &indexes)
{
    // Same ordering as latestChapterCommit, but over positions, so the result points into
    // `commits` itself and stays valid only while that list is alive and unchanged. A change to
    // the tie rule has to be made in both functions.
    const ChapterCommitRecord *latest = nullptr;
    for (const qsizetype index : indexes) {
        const ChapterCommitRecord &commit = commits[index];
        if (!latest || commit.updatedAt > latest->updatedAt ||
            (commit.updatedAt == latest->updatedAt && commit.createdAt > latest->createdAt))
            latest = &commit;
    }
    return latest;
}

// Short titles give no term because they would turn up in unrelated text: "第一章" has three
// graphemes and yields an empty string, while "雨夜归人" has four and is searched for. The term is
// lowered because the evidence lookup expects lowered keys.
QString titleEvidenceTerm(const ContainerCard &card)
{
    const QString title = TextUnits::trimmed(card.title);
    return TextUnits::graphemeCount(title) > 3 ? title.toLower() : QString();
}

} // namespace

// The details here are fixed sentences, as there is no commit whose delta or note could be quoted.
ChapterMemoryStatus chapterMemoryStatusWithoutCommit(ChapterMemoryStatusKind kind)
{
    switch (kind) {
    case ChapterMemoryStatusKind::noDraft:
        return memoryStatusOf(kind, QStringLiteral("正文尚未形成，暂不进入 Memory Delta。"));
    case ChapterMemoryStatusKind::missing:
        return memoryStatusOf(kind, QStringLiteral("有正文但未见定稿交接或 Memory Delta。"));
    case ChapterMemoryStatusKind::handoffPending:
        return memoryStatusOf(kind, QStringLiteral("已有交接文件，但尚未确认可写入长期记忆。"));
    case ChapterMemoryStatusKind::handoffFinalized:
        return memoryStatusOf(kind, QStringLiteral("定稿交接已确认，等待抽取长期记忆。"));
    case ChapterMemoryStatusKind::projected:
        return memoryStatusOf(kind, QStringLiteral("本章已有 Memory / engram 证据。"));
    default:
        return memoryStatusOf(kind, QString());
    }
}

// The common form for comparing paths. With the vault at "/v", both "/v/卷一/01.md" and "卷一/./01.md"
// become "卷一/01.md". The comparison stays sensitive to letter case, unlike the evidence search.
QString chapterCommitPathKey(const QString &vaultRoot, const QString &path)
{
    const QString trimmed = TextUnits::trimmed(path);
    if (trimmed.isEmpty())
        return {};
    if (QDir::isAbsolutePath(trimmed)) {
        const QString root = standardizedPath(vaultRoot);
        if (root.isEmpty())
            return {};
        // Cleaning comes before the containment test, so that "/v/../x.md" is judged as "/x.md"
        // and not taken for a file below "/v".
        const QString file = QDir::cleanPath(trimmed);
        if (file == root || !isSameOrBelowPath(file, root))
            return {};
        // Cuts off the root and its separator: for "/v" that is 2 + 1 characters. A root that
        // already ends in a slash, such as "/", brings its own separator, and one more would eat
        // the first letter of the name.
        return file.mid(root.endsWith(u'/') ? root.size() : root.size() + 1);
    }
    // After cleaning, any climb that remains stands at the front, so testing the start is enough:
    // "a/../b.md" becomes "b.md" and is kept, "a/../../b.md" becomes "../b.md" and is refused.
    const QString cleaned = QDir::cleanPath(trimmed);
    if (cleaned == u"." || cleaned == u".." || cleaned.startsWith(u"../"))
        return {};
    return cleaned;
}

bool chapterCommitTargetsPath(const ChapterCommitRecord &commit, const QString &vaultRoot, const QString &path)
{
    const QString target = chapterCommitPathKey(vaultRoot, commit.targetFilePath);
    // Without the empty check, two unrelated paths outside the vault would both have the key ""
    // and count as the same chapter.
    return !target.isEmpty() && target == chapterCommitPathKey(vaultRoot, path);
}

// The times are compared as strings, which gives the order in time only while they share one
// sortable format. For updates at 10:00, 11:00 and 11:00 with creations at 09:00, 08:00 and 09:30,
// the third wins by its creation time. The strict comparisons keep the earlier entry on a full
// tie.
const ChapterCommitRecord *latestChapterCommit(const QList<ChapterCommitRecord> &commits)
{
    const ChapterCommitRecord *latest = nullptr;
    for (const ChapterCommitRecord &commit : commits) {
        if (!latest || commit.updatedAt > latest->updatedAt ||
            (commit.updatedAt == latest->updatedAt && commit.createdAt > latest->createdAt))
            latest = &commit;
    }
    return latest;
}

// Filled once by the constructor and constant afterwards, so copies of a resolver can share it.
// The index lists hold positions in `commits`, which would go wrong if that list were reordered or
// shortened.
struct ChapterMemoryStatusResolver::Data {
    QList<ChapterCommitRecord> commits;
    QSet<QString> finalizedSourceRelativePaths;
    QSet<QString> finalizedHandoffAbsolutePaths;
    QString memoryEvidenceText;
    QString vaultRoot;

    QHash<QString, QList<qsizetype>> commitsByTarget;          // by chapterCommitPathKey
    QHash<qint64, QList<qsizetype>> untargetedCommitsByNumber; // commits naming no target
    QHash<qint64, QString> cardPathByNumber;                   // the key of the first card of a number
    QSet<qint64> sharedNumbers;                                // numbers two cards hold
    QHash<QString, bool> evidenceFound;                        // lowered term → found
};

// Even an empty resolver owns a block, so the accessors and lookups can dereference it without a
// null check.
ChapterMemoryStatusResolver::ChapterMemoryStatusResolver()
    : m_data(std::make_shared<const Data>())
{}

ChapterMemoryStatusResolver::ChapterMemoryStatusResolver(QList<ChapterCommitRecord> commits,
                                                         QSet<QString> finalizedSourceRelativePaths,
                                                         QSet<QString> finalizedHandoffAbsolutePaths,
                                                         QString memoryEvidenceText, QString vaultRoot,
                                                         const QList<ContainerCard> &cards)
{
    // From here on the code reads the members of `data`, not the parameters, since those have been
    // moved from and no longer hold their values.
    auto data = std::make_shared<Data>();
    data->commits = std::move(commits);
    data->finalizedSourceRelativePaths = std::move(finalizedSourceRelativePaths);
    data->finalizedHandoffAbsolutePaths = std::move(finalizedHandoffAbsolutePaths);
    data->memoryEvidenceText = std::move(memoryEvidenceText);
    data->vaultRoot = std::move(vaultRoot);

    for (qsizetype i = 0; i < data->commits.size(); ++i) {
        const ChapterCommitRecord &commit = data->commits[i];
        // A commit lands in at most one index. Only one with a blank target is filed by number, so
        // a commit that names another file can never be picked up through a matching chapter
        // number.
        if (TextUnits::isBlank(commit.targetFilePath)) {
            data->untargetedCommitsByNumber[commit.chapterNumber].append(i);
            continue;
        }
        // A target outside the vault has no key and belongs to no chapter.
        const QString key = chapterCommitPathKey(data->vaultRoot, commit.targetFilePath);
        if (!key.isEmpty())
            data->commitsByTarget[key].append(i);
    }

    // A term's position in this list is the number the counter reports it by, and the hash beside
    // it keeps duplicates out so that the position stays unique.
    QStringList terms;
    QHash<QString, qsizetype> termIndex;
    const auto addTerm = [&](const QString &term) {
        if (!term.isEmpty() && !termIndex.contains(term)) {
            termIndex.insert(term, terms.size());
            terms.append(term);
        }
    };
    for (const ContainerCard &card : cards) {
        // Two cards "卷一/01.md" and "卷二/01.md", both numbered 1, make 1 a shared number. The same
        // file listed twice does not, because its key equals the one already stored.
        if (card.chapterNumber && *card.chapterNumber >= 1) {
            const QString key = chapterCommitPathKey(data->vaultRoot, card.relativePath);
            const auto known = data->cardPathByNumber.constFind(*card.chapterNumber);
            if (known == data->cardPathByNumber.constEnd())
                data->cardPathByNumber.insert(*card.chapterNumber, key);
            else if (*known != key)
                data->sharedNumbers.insert(*card.chapterNumber);
        }
        // These terms must be formed exactly as hasMemoryEvidence forms them. If they differed,
        // its lookups would miss the prepared answers and search the whole text again for each
        // card.
        addTerm(TextUnits::trimmed(card.relativePath).toLower());
        addTerm(titleEvidenceTerm(card));
    }
    // One pass over the evidence for every card's terms.
    for (const QString &term : std::as_const(terms))
        data->evidenceFound.insert(term, false);
    // The terms were entered as not found beforehand, so a miss is a stored answer too, and only
    // hits need to be written here.
    if (!terms.isEmpty() && !data->memoryEvidenceText.isEmpty()) {
        const HierarchyTermCounter counter(terms);
        HierarchyTermCounter::Counts counts(counter);
        counter.countLowered(data->memoryEvidenceText, 1, counts);
        for (const auto &[term, count] : counts.found())
            data->evidenceFound[terms[term]] = count > 0;
    }
    // The block becomes constant with this assignment; the indexes have to be complete by now.
    m_data = std::move(data);
}

// The cards are left out, although they decide which numbers are shared. Two equal resolvers built
// for different cards can therefore find different commits by number.
bool operator==(const ChapterMemoryStatusResolver &a, const ChapterMemoryStatusResolver &b)
{
    // Copies share one block, which settles the question without comparing the evidence text or
    // the commits.
    if (a.m_data == b.m_data)
        return true;
    const ChapterMemoryStatusResolver::Data &x = *a.m_data;
    const ChapterMemoryStatusResolver::Data &y = *b.m_data;
    return x.vaultRoot == y.vaultRoot && x.finalizedSourceRelativePaths == y.finalizedSourceRelativePaths &&
           x.finalizedHandoffAbsolutePaths == y.finalizedHandoffAbsolutePaths &&
           x.memoryEvidenceText == y.memoryEvidenceText && x.commits == y.commits;
}

const QList<ChapterCommitRecord> &ChapterMemoryStatusResolver::commits() const
{
    return m_data->commits;
}

const QSet<QString> &ChapterMemoryStatusResolver::finalizedSourceRelativePaths() const
{
    return m_data->finalizedSourceRelativePaths;
}

const QSet<QString> &ChapterMemoryStatusResolver::finalizedHandoffAbsolutePaths() const
{
    return m_data->finalizedHandoffAbsolutePaths;
}

const QString &ChapterMemoryStatusResolver::memoryEvidenceText() const
{
    return m_data->memoryEvidenceText;
}

const QString &ChapterMemoryStatusResolver::vaultRoot() const
{
    return m_data->vaultRoot;
}

// Looks only at commits with a target; those filed by number are not included, even when
// latestCommitForCard would use one for the same chapter.
QList<ChapterCommitRecord> ChapterMemoryStatusResolver::matchingCommits(const QString &path) const
{
    QList<ChapterCommitRecord> matching;
    const QString key = chapterCommitPathKey(m_data->vaultRoot, path);
    if (key.isEmpty())
        return matching;
    for (const qsizetype index : m_data->commitsByTarget.value(key))
        matching.append(m_data->commits[index]);
    return matching;
}

std::optional<ChapterCommitRecord> ChapterMemoryStatusResolver::latestCommit(const QList<ChapterCommitRecord> &commits)
{
    if (const ChapterCommitRecord *latest = latestChapterCommit(commits))
        return *latest;
    return std::nullopt;
}

// The pointer leads into the shared block, so it lives as long as some resolver holding that block
// does. A caller that outlives it needs a copy.
const ChapterCommitRecord *ChapterMemoryStatusResolver::latestCommitForCard(const ContainerCard &card) const
{
    const Data &data = *m_data;
    const QString key = chapterCommitPathKey(data.vaultRoot, card.relativePath);
    // A commit naming the file wins outright, even if a commit known only by number is newer.
    if (!key.isEmpty()) {
        const auto byTarget = data.commitsByTarget.constFind(key);
        if (byTarget != data.commitsByTarget.constEnd())
            return latestIndexedCommit(data.commits, *byTarget);
    }
    // Numbers below 1 stop here, so commits without a target that carry such a number are indexed
    // but never matched to a card.
    if (!card.chapterNumber || *card.chapterNumber < 1)
        return nullptr;
    const qint64 number = *card.chapterNumber;
    // With numbering restarting per volume, a bare number names no one chapter.
    if (data.sharedNumbers.contains(number))
        return nullptr;
    // Covers a card the resolver was not built with: if chapter 3 is known as "a.md", a card
    // numbered 3 at "b.md" gets nothing, as the commit would more likely belong to the known
    // chapter.
    const auto known = data.cardPathByNumber.constFind(number);
    if (known != data.cardPathByNumber.constEnd() && *known != key)
        return nullptr;
    const auto byNumber = data.untargetedCommitsByNumber.constFind(number);
    if (byNumber == data.untargetedCommitsByNumber.constEnd())
        return nullptr;
    return latestIndexedCommit(data.commits, *byNumber);
}

// Only the first delta is considered. With deltas " " and "林舟受伤" and the note "待核对", the detail is
// "待核对", not the second delta.
QString ChapterMemoryStatusResolver::memoryDetail(const ChapterCommitRecord &commit, const QString &fallback)
{
    if (!commit.memoryDeltas.isEmpty()) {
        const QString first = TextUnits::trimmed(commit.memoryDeltas.constFirst());
        if (!first.isEmpty())
            return first;
    }
    const QString note = TextUnits::trimmed(commit.projectionStatus.note);
    return note.isEmpty() ? fallback : note;
}

// The memory projection decides first, and the review state matters only while it is pending. An
// applied commit with a pending projection and the delta " 林舟受伤 " gives pendingProjection with the
// detail "林舟受伤"; once the projection is done, the kind is projected whatever the review state.
ChapterMemoryStatus ChapterMemoryStatusResolver::statusFromCommit(const ChapterCommitRecord &commit)
{
    using Kind = ChapterMemoryStatusKind;
    switch (commit.projectionStatus.memory) {
    case ChapterCommitProjectionState::pending:
        switch (commit.status) {
        case ChapterCommitStatus::waitingReview:
            return memoryStatusOf(Kind::pendingReview,
                                  memoryDetail(commit, QStringLiteral("正文候选未接受，暂不写 Memory。")));
        case ChapterCommitStatus::applied:
            return memoryStatusOf(Kind::pendingProjection,
                                  memoryDetail(commit, QStringLiteral("正文已接受，Memory Delta 仍待作者确认。")));
        case ChapterCommitStatus::rejected:
        case ChapterCommitStatus::failed: {
            // The prose was never accepted: its memory deltas will not be
            // written, whatever the projection still says.
            const QString note = TextUnits::trimmed(commit.projectionStatus.note);
            // Takes the note directly instead of calling memoryDetail, which would put the first
            // delta forward although it will not be written.
            return memoryStatusOf(Kind::skipped, note.isEmpty() ? QStringLiteral("本章提交未写入 Memory。") : note);
        }
        }
        break;
    case ChapterCommitProjectionState::done:
        return memoryStatusOf(Kind::projected, memoryDetail(commit, QStringLiteral("Memory Delta 已确认。")));
    case ChapterCommitProjectionState::skipped:
        return memoryStatusOf(Kind::skipped, memoryDetail(commit, QStringLiteral("本章提交未写入 Memory。")));
    case ChapterCommitProjectionState::blocked:
        return memoryStatusOf(Kind::blocked, memoryDetail(commit, QStringLiteral("Memory Delta 需要人工处理。")));
    case ChapterCommitProjectionState::failed:
        return memoryStatusOf(Kind::failed, memoryDetail(commit, QStringLiteral("Memory Delta 投影失败。")));
    }
    // Reached only with a state outside the cases above; the chapter then shows as under review,
    // with no detail.
    return memoryStatusOf(Kind::pendingReview, QString());
}

// `lowered` must already be in lower case, because the prepared answers are keyed that way.
bool ChapterMemoryStatusResolver::evidenceContains(const QString &lowered) const
{
    if (lowered.isEmpty() || m_data->memoryEvidenceText.isEmpty())
        return false;
    // A stored false is final as well, so only terms unknown to the constructor go on to a search
    // of their own.
    const auto known = m_data->evidenceFound.constFind(lowered);
    if (known != m_data->evidenceFound.constEnd())
        return *known;
    // A card the resolver was not built for: a search of its own.
    const HierarchyTermCounter counter(QStringList{lowered});
    HierarchyTermCounter::Counts counts(counter);
    counter.countLowered(m_data->memoryEvidenceText, 1, counts);
    return !counts.found().empty();
}

bool ChapterMemoryStatusResolver::hasMemoryEvidence(const ContainerCard &card) const
{
    if (evidenceContains(TextUnits::trimmed(card.relativePath).toLower()))
        return true;
    return evidenceContains(titleEvidenceTerm(card));
}

// The order of the checks is the rule. A chapter with old evidence in memory and a new commit
// waiting for review reports pendingReview, because the commit is asked before the evidence.
ChapterMemoryStatus ChapterMemoryStatusResolver::status(const ContainerCard &card) const
{
    using Kind = ChapterMemoryStatusKind;
    // Not written (no body, or a draft placeholder): whatever its count, the
    // chapter has no prose for the memory yet.
    if (!card.hasDraft)
        return chapterMemoryStatusWithoutCommit(Kind::noDraft);
    if (const ChapterCommitRecord *commit = latestCommitForCard(card))
        return statusFromCommit(*commit);
    // Evidence comes before the handoffs, so a chapter already found in memory is not sent back to
    // extraction by a finalized handoff.
    if (hasMemoryEvidence(card))
        return chapterMemoryStatusWithoutCommit(Kind::projected);
    if (m_data->finalizedSourceRelativePaths.contains(card.relativePath))
        return chapterMemoryStatusWithoutCommit(Kind::handoffFinalized);
    // The set is searched with the standardized form of the card's handoff path, so its entries
    // must have been standardized in the same way to match. The empty check keeps a card without a
    // handoff path out of the lookup.
    if (!card.handoffURL.isEmpty() && m_data->finalizedHandoffAbsolutePaths.contains(standardizedPath(card.handoffURL)))
        return chapterMemoryStatusWithoutCommit(Kind::handoffFinalized);
    // Both finalized checks have failed by now, so an existing handoff can only count as
    // unconfirmed.
    if (card.hasHandoff)
        return chapterMemoryStatusWithoutCommit(Kind::handoffPending);
    return chapterMemoryStatusWithoutCommit(Kind::missing);
}

// Lists both answers kind by kind, so a new kind has to be placed on one side deliberately; one
// left out would be reported as needing nothing.
bool memoryNeedsAttention(ChapterMemoryStatusKind kind)
{
    switch (kind) {
    case ChapterMemoryStatusKind::noDraft:
    case ChapterMemoryStatusKind::projected:
    case ChapterMemoryStatusKind::skipped:
        return false;
    case ChapterMemoryStatusKind::missing:
    case ChapterMemoryStatusKind::handoffPending:
    case ChapterMemoryStatusKind::handoffFinalized:
    case ChapterMemoryStatusKind::pendingReview:
    case ChapterMemoryStatusKind::pendingProjection:
    case ChapterMemoryStatusKind::blocked:
    case ChapterMemoryStatusKind::failed:
        return true;
    }
    return false;
}
