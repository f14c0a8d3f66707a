/*
 * Turns a chapter card, its memory status, its snapshot count and its build preview sections into
 * the labels, tints and help text of one Outliner row. ManuscriptSectionIndex finds the sections
 * of a card, and outlinerRowPresentation takes such a list and puts the row together from the
 * smaller functions. The compile status has to be worked out first, because the next step and the
 * help text are built from its text. The Chinese label texts are therefore compared as well as
 * shown, and changing one can change which step is recommended.
 */
#include "chapters/OutlinerRows.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

using K = ChapterMemoryStatusKind;

const QString kBodyRole = u"正文"_s;
const QString kCandidateRole = u"候选稿"_s;

} // namespace

// Both next lists start at -1 for every section, so a section that nothing follows already ends
// its chain.
ManuscriptSectionIndex::ManuscriptSectionIndex(const QList<ManuscriptAssemblySection> &sections)
    : m_sections(sections)
    , m_nextOfPath(sections.size(), -1)
    , m_nextOfNumber(sections.size(), -1)
{
    // Adds section i to the chain of its key. If sections 0, 2 and 5 share a path, the index ends
    // with {0, 5} for it, next[0] is 2, next[2] is 5 and next[5] stays -1.
    const auto chain = [](auto &index, QList<int> &next, const auto &key, int i) {
        const auto found = index.find(key);
        if (found == index.end()) {
            index.insert(key, std::pair{i, i});
            return;
        }
        // The old last section must be linked to i before i takes its place as the last, otherwise
        // the link would be written to i itself and the walk would never end.
        next[found->second] = i;
        found->second = i;
    };
    m_byPath.reserve(m_sections.size());
    // Read through a const list: the sections stay shared with the preview's.
    for (int i = 0; i < m_sections.size(); ++i) {
        const ManuscriptAssemblySection &section = m_sections.at(i);
        chain(m_byPath, m_nextOfPath, section.relativePath, i);
        if (section.chapterNumber)
            chain(m_byNumber, m_nextOfNumber, *section.chapterNumber, i);
    }
}

QList<ManuscriptAssemblySection> ManuscriptSectionIndex::sectionsFor(const ContainerCard &card) const
{
    int first = -1;
    const QList<int> *next = nullptr;
    // A path match wins outright: sections that share only the chapter number are not added to it.
    // The number is tried just when the path has no section at all.
    if (auto path = m_byPath.constFind(card.relativePath); path != m_byPath.cend()) {
        first = path->first;
        next = &m_nextOfPath;
    } else if (card.chapterNumber) {
        if (auto number = m_byNumber.constFind(*card.chapterNumber); number != m_byNumber.cend()) {
            first = number->first;
            next = &m_nextOfNumber;
        }
    }
    QList<ManuscriptAssemblySection> found;
    // With no match, first is still -1 and the loop body never runs, so the null next is not read.
    for (int row = first; row >= 0; row = next->at(row))
        found.append(m_sections.at(row));
    return found;
}

OutlinerLabel outlinerMemoryLabel(const ChapterMemoryStatus &status)
{
    // The kind picks only the symbol and tint; the text is passed on from the status as it is.
    // There is no default case, so a compiler that warns about unhandled enum values can point
    // here when a kind is added.
    switch (status.kind) {
    case K::noDraft:
        return {status.text, u"circle"_s, ToneColor::secondary};
    case K::missing:
    case K::handoffPending:
        return {status.text, u"brain"_s, ToneColor::orange};
    case K::handoffFinalized:
    case K::pendingReview:
    case K::pendingProjection:
        return {status.text, u"clock.arrow.circlepath"_s, ToneColor::orange};
    case K::projected:
        return {status.text, u"brain.head.profile"_s, ToneColor::green};
    case K::skipped:
        return {status.text, u"forward.end.circle"_s, ToneColor::secondary};
    case K::blocked:
    case K::failed:
        return {status.text, u"exclamationmark.triangle"_s, ToneColor::red};
    }
    return {status.text, u"circle"_s, ToneColor::secondary};
}

OutlinerLabel outlinerSnapshotLabel(qint64 count, bool tracksWritableFile)
{
    // Existing snapshots are tested first, so they show green even when the file has no body text
    // now.
    if (count >= 1)
        return {u"快照 "_s + QString::number(count), u"arrow.uturn.backward.circle"_s, ToneColor::green};
    if (tracksWritableFile)
        return {u"待快照"_s, u"clock.badge.exclamationmark"_s, ToneColor::orange};
    return {u"未起稿"_s, u"circle"_s, ToneColor::secondary};
}

ToneColor outlinerStatusTint(const QString &status)
{
    if (status == u"有正文")
        return ToneColor::green;
    if (status == u"有细纲")
        return ToneColor::orange;
    return ToneColor::secondary;
}

bool isOutlinerCandidate(const ContainerCard &card, const QList<ManuscriptAssemblySection> &sections)
{
    if (card.status.contains(u"候选") || card.title.contains(u"候选") || card.relativePath.contains(u"候选") ||
        card.relativePath.contains(u"candidate", Qt::CaseInsensitive))
        return true;
    return std::any_of(sections.cbegin(), sections.cend(),
                       [](const ManuscriptAssemblySection &section) { return section.role == kCandidateRole; });
}

OutlinerLabel outlinerCompileStatus(const QList<ManuscriptAssemblySection> &sections, bool candidate)
{
    // Shared by the two cases in which a candidate has no included body section: no sections at
    // all, and sections that are left out or have another role.
    const OutlinerLabel isolated{u"候选隔离"_s, u"exclamationmark.triangle"_s, ToneColor::orange};
    if (sections.isEmpty())
        return candidate ? isolated : OutlinerLabel{u"待预览"_s, u"arrow.clockwise.circle"_s, ToneColor::secondary};
    const bool includedBody = std::any_of(sections.cbegin(), sections.cend(), [](const auto &section) {
        return section.included && section.role == kBodyRole;
    });
    // An included body section is looked for before the candidate flag decides alone, so a chapter
    // that is in the book and also has a candidate gets the combined label instead of the isolated
    // one.
    if (includedBody)
        return candidate ? OutlinerLabel{u"进书+候选"_s, u"exclamationmark.triangle"_s, ToneColor::orange}
                         : OutlinerLabel{u"进书"_s, u"checkmark.circle"_s, ToneColor::green};
    if (candidate)
        return isolated;
    // Reached only without an included body section and without a candidate, so whatever is
    // included here has a role other than body text.
    if (std::any_of(sections.cbegin(), sections.cend(), [](const auto &section) { return section.included; }))
        return {u"内审进书"_s, u"doc.on.doc"_s, ToneColor::secondary};
    return {u"排除"_s, u"xmark.circle"_s, ToneColor::red};
}

// The first condition that holds decides, so the order of the tests is the order of the work:
// candidate, outline, draft, AI review, memory, handoff, export. A card without outline and draft
// is told to add the outline, not to write the draft.
OutlinerLabel outlinerNextStep(const ContainerCard &card, const QString &compileStatus,
                               ChapterMemoryStatusKind memoryKind)
{
    const QString forward = u"arrow.forward.circle"_s;
    // Matches both "候选隔离" and "进书+候选", the two compile texts given to a candidate.
    if (compileStatus.contains(u"候选"))
        return {u"确认候选"_s, u"exclamationmark.triangle"_s, ToneColor::orange};
    if (!card.hasOutline)
        return {u"补细纲"_s, forward, ToneColor::orange};
    // A draft file with a word count of 0 is treated like no draft.
    if (!card.hasDraft || card.wordCount == 0)
        return {u"生成正文候选"_s, u"sparkles"_s, ToneColor::blue};
    if (card.aiReviewState.contains(u"待") || card.aiReviewState.contains(u"复核"))
        return {u"先审阅"_s, u"exclamationmark.triangle"_s, ToneColor::orange};
    // "未审阅" contains neither "待" nor "复核", so the test above does not catch it and it needs its
    // own.
    if (card.aiReviewState == u"未审阅")
        return {u"审校"_s, forward, ToneColor::orange};
    switch (memoryKind) {
    case K::handoffFinalized:
        return {u"抽取 Memory"_s, u"brain"_s, ToneColor::orange};
    case K::missing:
    case K::handoffPending:
    case K::pendingReview:
    case K::pendingProjection:
    case K::blocked:
    case K::failed:
        return {u"补 Memory"_s, u"brain"_s, ToneColor::orange};
    // These kinds leave no memory work, so the card goes on to the handoff and export tests below.
    case K::noDraft:
    case K::projected:
    case K::skipped:
        break;
    }
    // Tested even when the memory is projected: a card can have its memory in place and still lack
    // the handoff.
    if (!card.hasHandoff)
        return {u"补交接/Memory"_s, forward, ToneColor::orange};
    if (compileStatus == u"排除")
        return {u"查导出规则"_s, u"exclamationmark.octagon"_s, ToneColor::red};
    if (compileStatus == u"待预览")
        return {u"刷新导出预览"_s, u"arrow.clockwise"_s, ToneColor::secondary};
    // "进书" and "内审进书" both end here, since only "排除" and "待预览" are held back above.
    return {u"可定稿/导出"_s, u"checkmark.seal"_s, ToneColor::green};
}

OutlinerRowPresentation outlinerRowPresentation(const ContainerCard &card, const ChapterMemoryStatus &memory,
                                                qint64 snapshotCount, bool tracksWritableFile,
                                                const QList<ManuscriptAssemblySection> &sections)
{
    OutlinerRowPresentation row;
    row.compileStatus = outlinerCompileStatus(sections, isOutlinerCandidate(card, sections));
    row.nextStep = outlinerNextStep(card, row.compileStatus.text, memory.kind);
    row.snapshot = outlinerSnapshotLabel(snapshotCount, tracksWritableFile);
    row.memory = outlinerMemoryLabel(memory);
    row.statusTint = outlinerStatusTint(card.status);
    // The tint has a default of secondary, which stays for each review state not named here, "未审阅"
    // among them.
    if (card.aiReviewState == u"已审阅")
        row.aiReviewTint = ToneColor::green;
    else if (card.aiReviewState.contains(u"待") || card.aiReviewState.contains(u"复核"))
        row.aiReviewTint = ToneColor::orange;
    row.helpText = u"单击选中查看章节检查器，双击打开正文。成书："_s + row.compileStatus.text + u"；快照："_s +
                   row.snapshot.text + u"；下一步："_s + row.nextStep.text;
    return row;
}
