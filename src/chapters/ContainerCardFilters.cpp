// The Threadboard's chapter filters: which cards each of the nine filters
// admits, with the memory status of one resolver shared by a whole pass, and
// the cards that still need memory work.

#include <QHash>

#include "ai/director/ChapterMemoryStatus.h"
#include "ai/review/AIReviewRecords.h"
#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "manuscript/ManuscriptRecords.h"
#include "manuscript/ManuscriptTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Written prose: a body that is not a draft placeholder. A chapter's words
// without that (a placeholder body; an outline's never count) are not a
// written chapter's, so they ask for no handoff and no memory work.
bool hasWords(const ContainerCard &card)
{
    // Set during the scan from the text's isWrittenBody, so a placeholder body gives false here
    // even when its wordCount is above zero.
    return card.hasDraft;
}

const QString &candidateRole()
{
    // Built once and kept for the program's run, so the reference handed out stays valid for every
    // caller.
    static const QString role = u"候选稿"_s;
    return role;
}

// Whether the pending review's target names one of the card's paths, either
// whole or as the tail of the other.
bool reviewTargetsCard(const QString &target, const ContainerCard &card)
{
    // The vault-relative path comes first, then the absolute ones that exist, since the target may
    // be written either way. The target must arrive trimmed and not empty, as
    // containerCardNeedsReview sees to.
    QStringList candidates{card.relativePath};
    if (!card.primaryURL.isEmpty())
        candidates.append(standardizedPath(card.primaryURL));
    if (!card.draftURL.isEmpty())
        candidates.append(standardizedPath(card.draftURL));
    for (const QString &path : std::as_const(candidates)) {
        const QString candidate = TextUnits::trimmed(path);
        if (candidate.isEmpty())
            continue;
        // The slash makes a tail match start at a folder boundary: target "book/ch/3.md" matches
        // candidate "ch/3.md", while target "ch/13.md" does not match candidate "3.md".
        if (target == candidate || target.endsWith(u'/' + candidate) || candidate.endsWith(u'/' + target))
            return true;
    }
    return false;
}

} // namespace

// Keeps the order of the cards given. With no resolver passed in, one is built from the whole list
// and used for each card, so the inputs are projected once instead of once a card.
QList<ContainerCard> ChaptersTopic::filterContainerCards(const QList<ContainerCard> &cards,
                                                         ContainerChapterFilter filter,
                                                         const ChapterMemoryStatusResolver *resolver)
{
    if (filter == ContainerChapterFilter::all)
        return cards;
    // Owns the resolver that the pointer below refers to, so it has to live until the loop has
    // ended.
    std::optional<ChapterMemoryStatusResolver> built;
    if (!resolver)
        resolver = &built.emplace(chapterCardProjectionInputs(cards));
    QList<ContainerCard> kept;
    for (const ContainerCard &card : cards) {
        if (containerCardMatchesFilter(card, filter, resolver))
            kept.append(card);
    }
    return kept;
}

// Called on its own without a resolver, this judges memory from the one card. A caller with a list
// should pass a resolver made from that list, as filterContainerCards does.
bool ChaptersTopic::containerCardMatchesFilter(const ContainerCard &card, ContainerChapterFilter filter,
                                               const ChapterMemoryStatusResolver *resolver)
{
    std::optional<ChapterMemoryStatusResolver> built;
    // Just these two filters reach resolver->status, so the others skip the cost of building one
    // and may run with a null resolver.
    if (!resolver &&
        (filter == ContainerChapterFilter::needsAction || filter == ContainerChapterFilter::memoryAttention))
        resolver = &built.emplace(chapterCardProjectionInputs({card}));
    switch (filter) {
    case ContainerChapterFilter::all:
        return true;
    case ContainerChapterFilter::needsAction:
        // The union of the seven filters listed, ending at the first that admits the card.
        // needsAction is not in the list, so the recursion goes one level deep, and handing on the
        // resolver keeps the inner memory check from building a second.
        for (const ContainerChapterFilter each :
             {ContainerChapterFilter::missingOutline, ContainerChapterFilter::missingDraft,
              ContainerChapterFilter::missingHandoff, ContainerChapterFilter::memoryAttention,
              ContainerChapterFilter::pendingReview, ContainerChapterFilter::candidate,
              ContainerChapterFilter::compileAttention}) {
            if (containerCardMatchesFilter(card, each, resolver))
                return true;
        }
        return false;
    case ContainerChapterFilter::missingOutline:
        return !card.hasOutline;
    case ContainerChapterFilter::missingDraft:
        // A placeholder body has hasDraft false, so it counts as missing here although the file
        // exists.
        return !card.hasDraft || card.wordCount == 0;
    case ContainerChapterFilter::missingHandoff:
        return hasWords(card) && !card.hasHandoff;
    case ContainerChapterFilter::memoryAttention:
        return memoryNeedsAttention(resolver->status(card).kind);
    case ContainerChapterFilter::pendingReview:
        return containerCardNeedsReview(card);
    case ContainerChapterFilter::candidate:
        return isCandidateContainerCard(card);
    case ContainerChapterFilter::compileAttention:
        return containerCardNeedsCompileAttention(card);
    }
    return false;
}

// The card's own state text is asked first; the pending generation review is consulted when that
// text says nothing.
bool ChaptersTopic::containerCardNeedsReview(const ContainerCard &card) const
{
    const QString &state = card.aiReviewState;
    // Substring tests: one 待 anywhere in the state is enough to ask for a review.
    if (state.contains(u"待"_s) || state.contains(u"复核"_s) || state.contains(u"提案"_s))
        return true;
    const AIGenerationReviewStore &review = model().aiReview().aiReview();
    if (!review.isPending())
        return false;
    const QString target = TextUnits::trimmed(review.targetFilePath);
    return !target.isEmpty() && reviewTargetsCard(target, card);
}

// Lookup tables over one preview's sections, kept between calls so that filtering many cards does
// not walk the whole list for each.
struct ChaptersTopic::ManuscriptSectionIndex {
    // Held so the list's storage stays the one compared against.
    QList<ManuscriptAssemblySection> sections;
    // Values are positions in sections, in list order; one path or one number may own several.
    QHash<QString, QList<qsizetype>> byPath;
    QHash<qint64, QList<qsizetype>> byNumber;
};

// Gives the sections that belong to the card, rebuilding the index first when the preview's list
// is no longer the one indexed.
QList<ManuscriptAssemblySection> ChaptersTopic::manuscriptSectionsForCard(const ContainerCard &card) const
{
    const QList<ManuscriptAssemblySection> &sections =
        model().manuscript().manuscriptBuildPreview().assemblyManifest.sections;
    // A new preview (or a changed one) brings other storage: the index is made again.
    if (!manuscriptSectionIndex || manuscriptSectionIndex->sections.constData() != sections.constData() ||
        manuscriptSectionIndex->sections.size() != sections.size()) {
        auto index = std::make_shared<ManuscriptSectionIndex>();
        // A QList copy shares its storage, so the next call finds the same constData. Holding it
        // also keeps that address from being reused by a later list, and a writer that changes the
        // preview's list detaches to another address.
        index->sections = sections;
        for (qsizetype i = 0; i < sections.size(); ++i) {
            index->byPath[sections.at(i).relativePath].append(i);
            if (sections.at(i).chapterNumber)
                index->byNumber[*sections.at(i).chapterNumber].append(i);
        }
        manuscriptSectionIndex = std::move(index);
        ++manuscriptSectionIndexBuildCount;
    }
    const ManuscriptSectionIndex &index = *manuscriptSectionIndex;
    QList<ManuscriptAssemblySection> found;
    auto take = [&](const QList<qsizetype> &rows) {
        for (qsizetype row : rows)
            found.append(index.sections.at(row));
    };
    // The path decides. The chapter number is a fallback for a card whose path no section carries:
    // a card numbered 3 then takes each section numbered 3. value() gives an empty list for an
    // unknown key and adds nothing to the index.
    take(index.byPath.value(card.relativePath));
    if (found.isEmpty() && card.chapterNumber)
        take(index.byNumber.value(*card.chapterNumber));
    return found;
}

bool ChaptersTopic::isCandidateContainerCard(const ContainerCard &card) const
{
    // The line breaks keep a match from spanning two fields, such as a status ending in 候 before a
    // title beginning with 选.
    const QString text = card.status + u'\n' + card.title + u'\n' + card.relativePath;
    if (text.contains(u"候选"_s) || text.contains(u"candidate"_s, Qt::CaseInsensitive))
        return true;
    // The name test failed, so the roles in the manuscript preview decide.
    const QList<ManuscriptAssemblySection> sections = manuscriptSectionsForCard(card);
    return std::any_of(sections.cbegin(), sections.cend(),
                       [](const ManuscriptAssemblySection &section) { return section.role == candidateRole(); });
}

bool ChaptersTopic::containerCardNeedsCompileAttention(const ContainerCard &card) const
{
    if (isCandidateContainerCard(card))
        return true;
    // A card without sections asks for nothing here, since any_of over an empty list is false.
    const QList<ManuscriptAssemblySection> sections = manuscriptSectionsForCard(card);
    return std::any_of(sections.cbegin(), sections.cend(), [](const ManuscriptAssemblySection &section) {
        return !section.included || section.role == candidateRole();
    });
}

// Narrower than the memoryAttention filter: a card without a written body is left out even when
// its memory status calls for attention. The order of the cards is kept.
QList<ContainerCard> ChaptersTopic::containerCardsNeedingMemoryWork(const QList<ContainerCard> &cards,
                                                                    const ChapterMemoryStatusResolver &resolver) const
{
    QList<ContainerCard> needing;
    for (const ContainerCard &card : cards) {
        if (hasWords(card) && memoryNeedsAttention(resolver.status(card).kind))
            needing.append(card);
    }
    return needing;
}
