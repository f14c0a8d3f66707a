// The chapter collections built from the cards and the master outline's
// plan, published by ChaptersTopic and kept in .norvelle/chapter_collections.json.

#include "chapters/ChapterCollections.h"

#include <algorithm>

#include <QScopeGuard>
#include <QSet>

#include "app/AppModel.h"
#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/NaturalOrder.h"
#include "app/TaskStarter.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "chapters/MainOutlinePlan.h"
#include "vault/PreparedStoreRead.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

// The mark a card's foreshadowing field carries when it names none; it counts like an empty field
// both in the keyword test and in the reason text of a member.
const QString kUnmarked = QStringLiteral("未标注");
const QString kNextWritingPrompt =
    QStringLiteral("根据下一步写作队列，判断我现在最应该推进哪一章，并给出不直接写入正文的施工建议。");

// Members start out empty and are filled in by the callers. The arguments follow the reading order
// of the calls below, not the record's field order: the summary comes before the kind in the
// record but after it here, so the two must not be swapped by position.
ChapterCollectionRecord collection(const char16_t *id, const char16_t *title, const char16_t *kind, qint64 priority,
                                   const char16_t *summary, const QString &prompt)
{
    return ChapterCollectionRecord{QString::fromUtf16(id), QString::fromUtf16(title), QString::fromUtf16(summary),
                                   QString::fromUtf16(kind), priority, prompt, {}};
}

// Set as soon as a save is handed over or found needless, so it can read as synced while the write
// is still on its way; a failed write replaces it.
QString savedStatus(qsizetype count)
{
    return count == 0 ? QStringLiteral("章节筛选集为空") : QStringLiteral("已同步 %1 个章节筛选集").arg(count);
}

// The collections in the store's order: by priority, then title.
QList<ChapterCollectionRecord> storeOrder(QList<ChapterCollectionRecord> collections)
{
    NaturalOrder::sortListBy(collections, [](const ChapterCollectionRecord &c) { return c.title; });
    // Has to be stable and has to come second: equal priorities then keep the title order of the
    // sort above. The collections built in this file have distinct priorities within one result,
    // so titles decide only for lists from elsewhere.
    std::stable_sort(collections.begin(), collections.end(),
                     [](const ChapterCollectionRecord &a, const ChapterCollectionRecord &b) {
                         return a.priority < b.priority;
                     });
    return collections;
}

// The plan chapters of the outline file `outline` of the vault at `root`;
// none without either or a readable outline. Any thread.
QList<ChapterCardRecord> outlinePlanCardsIn(const QString &root, const QString &outline, qint64 limit)
{
    if (root.isEmpty() || outline.isEmpty())
        return {};
    // An unreadable outline gives the same empty plan as no outline at all: the rebuild goes on
    // from the cards alone and reports no error.
    const Result<QString> text = TextFile::readUtf8(outline);
    if (!text)
        return {};
    return mainOutlinePlanCards(*text, vaultRelativePath(root, outline), limit, displayTimestampNow());
}

// A rebuild made on the pool: the collections as published and in the
// store's order, the source word the store gets, and whether they equal the
// last written ones the rebuild started with.
struct PreparedCollections {
    QList<ChapterCollectionRecord> collections;
    QList<ChapterCollectionRecord> sorted;
    QString source;
    // Holds only against the written list captured at the start. If another save or load replaced
    // that list meanwhile, the main thread compares again.
    bool sameAsWritten = false;
};

} // namespace

// A field with any text other than the mark is enough, whatever its words. Otherwise the keywords
// are looked for in all three texts: a card marked 未标注 whose summary mentions 钩子 still counts.
bool isForeshadowingCard(const ChapterCardRecord &card)
{
    if (!card.foreshadowing.trimmed().isEmpty() && card.foreshadowing != kUnmarked)
        return true;
    // The line breaks keep a keyword from arising across two fields, such as 伏 ending one and 笔
    // starting the next.
    const QString text = card.foreshadowing + u'\n' + card.summary + u'\n' + card.coreEvent;
    return text.contains(u"伏笔") || text.contains(u"埋点") || text.contains(u"钩子");
}

// A copy of the card's values as they are now, not a link to the card: title, status and word
// count stay as they were until the collections are rebuilt.
ChapterCollectionMember chapterCollectionMember(const ChapterCardRecord &card, const QString &reason)
{
    return ChapterCollectionMember{card.relativePath, card.title,     card.chapterNumber,
                                   card.status,       card.wordCount, reason};
}

// Stands in for the card collections while there are no cards. The suffix goes on both ids, so a
// list made only for display can be told from a stored one: "-transient" gives
// "outline-plan-transient" and "next-writing-transient".
QList<ChapterCollectionRecord> outlinePlanCollections(const QList<ChapterCardRecord> &plan, const QString &idSuffix,
                                                      const QString &planSummary)
{
    if (plan.isEmpty())
        return {};
    ChapterCollectionRecord all =
        collection(u"outline-plan", u"主纲计划章节", u"outline_plan", 5,
                   u"当前还没有正文索引，先按主纲章节表建立计划队列。",
                   QStringLiteral("根据主纲计划章节，判断下一步应该先做哪一章的细纲或正文候选；不要直接改正文。"));
    ChapterCollectionRecord next = collection(u"next-writing", u"下一步写作队列", u"smart_queue", 10,
                                              u"主纲中的前若干个待施工章节，适合让 AI 判断从哪里开始推进。",
                                              kNextWritingPrompt);
    all.id += idSuffix;
    next.id += idSuffix;
    if (!planSummary.isEmpty())
        all.summary = planSummary;
    for (const ChapterCardRecord &card : plan)
        all.members.append(chapterCollectionMember(card, QStringLiteral("来自主纲：") + card.summary));
    // The queue takes the first twelve in plan order, or all of a shorter plan: of 30 planned
    // chapters the first collection lists 30 and this one 12.
    for (const ChapterCardRecord &card : plan.mid(0, 12))
        next.members.append(chapterCollectionMember(card, QStringLiteral("主纲计划章节，尚未落地为正文")));
    return {all, next};
}

// The cards are taken by value because they are sorted here; the caller's list keeps its order.
// With cards present the result may still be empty, when no card meets a condition and the plan
// has no gap.
QList<ChapterCollectionRecord> buildChapterCollections(QList<ChapterCardRecord> cards,
                                                       const QList<ChapterCardRecord> &plan)
{
    if (cards.isEmpty())
        return outlinePlanCollections(plan);

    // By number, unnumbered last; then by path in natural order.
    NaturalOrder::sortListBy(cards, [](const ChapterCardRecord &card) { return card.relativePath; });
    // Stable, so that cards of one number, and the unnumbered ones, keep the path order just made.
    // Numbers 2, none, 1 come out as 1, 2, none.
    std::stable_sort(cards.begin(), cards.end(), [](const ChapterCardRecord &a, const ChapterCardRecord &b) {
        if (a.chapterNumber.has_value() != b.chapterNumber.has_value())
            return a.chapterNumber.has_value();
        // Here both cards have a number or neither has. Two unnumbered cards compare as equal, and
        // the check of the first also covers reading the second.
        return a.chapterNumber && *a.chapterNumber < *b.chapterNumber;
    });

    // Each entry is reached by its position through the enum below, so a collection added, removed
    // or moved here needs the same change there.
    QList<ChapterCollectionRecord> built{
        collection(u"outline-gaps", u"主纲未落地章节", u"outline_gap", 5,
                   u"主纲里已有规划，但当前正文索引还没有对应章节。",
                   QStringLiteral("检查主纲未落地章节，帮我判断下一章应该先补细纲、正文候选还是交接准备。")),
        collection(u"next-writing", u"下一步写作队列", u"smart_queue", 10,
                   u"还没有正文或正文为空的章节，适合让 AI 继续推进。", kNextWritingPrompt),
        collection(u"needs-outline", u"待补细纲", u"missing_outline", 20,
                   u"缺少细纲的章节，AI 应先补结构，不应直接写正文。",
                   QStringLiteral("检查待补细纲章节，告诉我哪些章节需要先补细纲，以及每章细纲应该锁定什么。")),
        collection(u"needs-handoff", u"待交接 / 定稿记忆", u"missing_handoff", 30,
                   u"已有正文但缺少交接记录的章节，适合补 Memory Delta 和定稿交接。",
                   QStringLiteral("基于待交接章节，列出需要补 Memory Delta、交接记录或 Storygraph 投影的事项。")),
        collection(u"needs-review", u"待 AI / 人工复核", u"needs_review", 40,
                   u"尚未标记审阅通过的章节，适合做逻辑、风格和去 AI 检查。",
                   QStringLiteral("按待复核章节，帮我安排逻辑检查、去 AI 检查和修改优先级；只输出建议和提案方向。")),
        collection(u"foreshadowing", u"伏笔 / 埋点相关", u"foreshadowing", 50,
                   u"卡片摘要、核心事件或伏笔字段里出现伏笔、埋点、钩子的章节。",
                   QStringLiteral("检查伏笔 / 埋点相关章节，判断哪些线索需要回收、延后或补证据。")),
        collection(u"short-drafts", u"短正文 / 待扩写", u"short_draft", 60,
                   u"已有正文但体量偏短的章节，适合检查是否只是梗概或需要扩写场面。",
                   QStringLiteral("检查短正文 / 待扩写章节，判断哪些只是梗概，哪些需要扩写场面、动作和人物反应。")),
    };
    // Positions in the list above, valid only until the empty collections are removed at the end.
    enum { OutlineGaps, NextWriting, NeedsOutline, NeedsHandoff, NeedsReview, Foreshadowing, ShortDrafts };

    QSet<qint64> numbers;
    for (const ChapterCardRecord &card : std::as_const(cards)) {
        if (card.chapterNumber)
            numbers.insert(*card.chapterNumber);
    }
    // Plan and cards are matched by number alone, so a differing title makes no gap, and a planned
    // chapter without a number is never listed. With cards 1 and 2 and a plan of 1, 2 and 3, only
    // 3 is a gap.
    for (const ChapterCardRecord &planned : plan) {
        if (planned.chapterNumber && !numbers.contains(*planned.chapterNumber))
            built[OutlineGaps].members.append(
                chapterCollectionMember(planned, QStringLiteral("主纲计划尚未落地：") + planned.summary));
    }
    // The conditions are independent, so one card can join several collections. A draft of 1200
    // words with no outline, no handoff and a state other than 已审阅 lands in the outline, handoff,
    // review and short draft collections.
    for (const ChapterCardRecord &card : std::as_const(cards)) {
        // Any one of the three is enough; the status is searched, not compared, so a longer status
        // text containing the word matches too.
        if (!card.hasDraft || card.wordCount == 0 || card.status.contains(u"待起稿"))
            built[NextWriting].members.append(chapterCollectionMember(
                card, card.hasDraft ? QStringLiteral("正文为空或待扩写") : QStringLiteral("尚未形成正文")));
        if (!card.hasOutline)
            built[NeedsOutline].members.append(chapterCollectionMember(card, QStringLiteral("缺少细纲")));
        if (card.hasDraft && !card.hasHandoff)
            built[NeedsHandoff].members.append(chapterCollectionMember(card, QStringLiteral("有正文但缺交接记录")));
        // Only this exact text counts as reviewed; an empty or unknown state puts the card up for
        // review.
        if (card.aiReviewState != QStringLiteral("已审阅"))
            built[NeedsReview].members.append(
                chapterCollectionMember(card, QStringLiteral("审阅状态：") + card.aiReviewState));
        if (isForeshadowingCard(card)) {
            const QString marked = card.foreshadowing.trimmed();
            // The card's own foreshadowing text is the reason where there is one; the general
            // wording is for cards found through their summary or core event.
            built[Foreshadowing].members.append(chapterCollectionMember(
                card, marked.isEmpty() || marked == kUnmarked ? QStringLiteral("摘要或核心事件提到伏笔/埋点") : marked));
        }
        // Covers 1 to 1799. A draft of 0 words belongs to the writing queue instead, and one of
        // exactly 1800 is no longer short.
        if (card.hasDraft && card.wordCount > 0 && card.wordCount < 1800)
            built[ShortDrafts].members.append(chapterCollectionMember(
                card, QStringLiteral("正文约 %1 字，可能需要扩写或确认体量目标").arg(card.wordCount)));
    }
    // Only after all filling is done, since removing entries shifts the positions the enum stands
    // for.
    built.removeIf([](const ChapterCollectionRecord &c) { return c.members.isEmpty(); });
    return built;
}

// --- ChaptersTopic: the store and the rebuild

void TopicChapterCollectionRebuild::rebuildChapterCollections(const QString &source)
{
    m_topic.rebuildChapterCollectionsInBackground(source);
}

QString ChaptersTopic::chapterCollectionsFileSignature() const
{
    return Hashing::fileSetFingerprint({ProjectVaultPaths(model().vault().projectRoot()).chapterCollectionsFile()});
}

void ChaptersTopic::loadChapterCollections()
{
    const QString path = ProjectVaultPaths(model().vault().projectRoot()).chapterCollectionsFile();
    // The collections handed to the writer are the newest state of the file.
    if (BackgroundWriter::isPending(path))
        return;
    // Taken before the read: if the file changes in between, the kept signature is the older one
    // and the next load reads again.
    const QString signature = chapterCollectionsFileSignature();
    if (signature == chapterCollectionsLoadSignature)
        return;
    // The open under way may bring it read on the pool.
    const StoreRead<ChapterCollectionStore> read =
        readPreparedJsonStore<ChapterCollectionStore, StoreReader::Quick>(model().vault(), path);
    // The collections held before (another vault's, say) are freed on the pool.
    QList<ChapterCollectionRecord> previous = chapterCollections();
    // The extra reference keeps the assignments below from freeing the old list on this thread;
    // the guard hands it over on either outcome.
    const auto releasePrevious = qScopeGuard([&previous] { releaseOnPool(std::move(previous)); });
    if (read.loaded()) {
        chapterCollections = read.value.collections;
        chapterCollectionsStatus = read.value.collections.isEmpty()
                                       ? QStringLiteral("章节筛选集为空")
                                       : QStringLiteral("已加载 %1 个章节筛选集").arg(read.value.collections.size());
        chapterCollectionsLastWritten = read.value.collections;
    } else {
        chapterCollections = QList<ChapterCollectionRecord>();
        chapterCollectionsStatus = read.missing() ? QStringLiteral("未找到章节筛选集投影")
                                                  : QStringLiteral("章节筛选集读取失败：") + read.error.message;
        // Unlike the cards, a missing file also counts as nothing written, so the next save
        // creates the file even for an empty list.
        chapterCollectionsLastWritten.reset();
    }
    // Kept for any outcome: an unchanged missing or damaged file is not read again.
    chapterCollectionsLoadSignature = signature;
}

// Only the copy for the store is sorted; the published collections keep the order they were built
// in.
void ChaptersTopic::saveChapterCollections(const QString &source)
{
    QList<ChapterCollectionRecord> sorted = storeOrder(chapterCollections());
    const bool same = chapterCollectionsLastWritten && *chapterCollectionsLastWritten == sorted;
    saveSortedChapterCollections(source, std::move(sorted), same);
}

// Encoded and written on the background writer's thread, as the cards are
// (saveChapterCardProjection).
void ChaptersTopic::saveSortedChapterCollections(const QString &source, QList<ChapterCollectionRecord> sorted,
                                                 bool sameAsLastWritten)
{
    const QString path = ProjectVaultPaths(model().vault().projectRoot()).chapterCollectionsFile();
    // Every card save rebuilds: equal collections over the file this topic
    // wrote (or is writing) need no new bytes (the stamp alone would change).
    if (sameAsLastWritten &&
        (BackgroundWriter::isPending(path) || chapterCollectionsFileSignature() == chapterCollectionsLoadSignature)) {
        // No new save number is taken here, so a write already under way stays the newest and its
        // outcome still counts.
        chapterCollectionsStatus = savedStatus(sorted.size());
        return;
    }
    const quint64 save = chapterCollectionsSaves.handOver();
    chapterCollectionsStatus = savedStatus(sorted.size());
    BackgroundWriter::replaceStoreSigned(
        path,
        [path, store = ChapterCollectionStore{1, displayTimestampNow(), source, sorted}]()
            -> BackgroundWriter::Outcome { return writeJSONFile(store, path); },
        this, [this, path, save](const BackgroundWriter::Outcome &written, const QString &signature) {
            // An outcome overtaken by a later save, or one for a vault left since, must not touch
            // the state: a late failure of save 1 would otherwise forget what save 2 handed over.
            if (!chapterCollectionsSaves.isNewest(save) ||
                path != ProjectVaultPaths(model().vault().projectRoot()).chapterCollectionsFile())
                return;
            if (!written) {
                chapterCollectionsStatus = QStringLiteral("章节筛选集保存失败：") + written.error().message;
                // Without this the next save of equal collections could be taken for already
                // written and skipped.
                chapterCollectionsLastWritten.reset();
                return;
            }
            // The file now matches the collections in memory, so the next load does not read this
            // topic's own write back.
            chapterCollectionsLoadSignature = signature;
            if (const QString note = keptCopyNote(*written); !note.isEmpty())
                chapterCollectionsStatus = chapterCollectionsStatus() + note;
        });
    // Set at the handover, not on success, so that saves coming while the write is pending are
    // compared with what the file is about to hold.
    chapterCollectionsLastWritten = std::move(sorted);
}

QList<ChapterCardRecord> ChaptersTopic::mainOutlinePlanCards(qint64 limit)
{
    const QString root = model().vault().projectRoot();
    return outlinePlanCardsIn(root, root.isEmpty() ? QString() : model().vault().mainOutlineURL(), limit);
}

// The rebuild done at once on the calling thread, outline read included. It uses the same plan
// limit and source rule as the background one, so both give the same collections from the same
// input.
void ChaptersTopic::rebuildChapterCollections(const QString &source)
{
    // A background rebuild still under way is older than this one.
    dropChapterCollectionsRebuild();
    const QList<ChapterCardRecord> plan = mainOutlinePlanCards(120);
    chapterCollections = buildChapterCollections(chapterCards(), plan);
    // With no cards the collections came from the plan, and the store names the outline as their
    // source whatever the caller passed.
    saveChapterCollections(chapterCards().isEmpty() && !plan.isEmpty() ? QStringLiteral("main_outline") : source);
}

void ChaptersTopic::dropChapterCollectionsRebuild()
{
    chapterCollectionsRebuildTask.cancel();
    // The pool work of a rebuild does not look at its task handle, so a build already running goes
    // on to its end; the new generation is what keeps its result from being published.
    ++chapterCollectionsRebuildGeneration;
}

// The outline is read, the collections built, sorted and compared with the
// last written ones on the pool, from copies of the cards and of what was
// written (shared, not copied, while neither changes). The main thread only
// checks that the result still stands, publishes it and hands the store over.
void ChaptersTopic::rebuildChapterCollectionsInBackground(const QString &source)
{
    dropChapterCollectionsRebuild();
    const QString root = model().vault().projectRoot();
    const QString outline = root.isEmpty() ? QString() : model().vault().mainOutlineURL();
    // Holding these copies is also what makes the later sharing checks meaningful: while they
    // live, a change to the topic's list has to detach from them, so a list still shared is an
    // unchanged one.
    const QList<ChapterCardRecord> cards = chapterCards();
    const std::optional<QList<ChapterCollectionRecord>> written = chapterCollectionsLastWritten;
    chapterCollectionsRebuildTask = startDetachedTask<PreparedCollections>(
        this,
        [root, outline, cards, written, source](const TaskHandle &) {
            const QList<ChapterCardRecord> plan = outlinePlanCardsIn(root, outline, 120);
            PreparedCollections prepared;
            prepared.collections = buildChapterCollections(cards, plan);
            prepared.sorted = storeOrder(prepared.collections);
            prepared.source = cards.isEmpty() && !plan.isEmpty() ? QStringLiteral("main_outline") : source;
            prepared.sameAsWritten = written && *written == prepared.sorted;
            return prepared;
        },
        whileGenerationIs<PreparedCollections>(
            chapterCollectionsRebuildGeneration,
            [this, root, cards, written, source](PreparedCollections prepared) {
                // Nothing is started again here: the result belongs to a vault that is no longer
                // the open one.
                if (model().vault().projectRoot() != root) {
                    releaseOnPool(std::move(prepared));
                    return;
                }
                // Cards taken in without a save since (a changed file loaded):
                // the collections are made again from them.
                if (!chapterCards().isSharedWith(cards) && chapterCards() != cards) {
                    releaseOnPool(std::move(prepared));
                    // Passes on the caller's source, not the prepared one, so the choice of the
                    // outline as source is made anew for the new cards.
                    rebuildChapterCollectionsInBackground(source);
                    return;
                }
                // True when nothing was written then or now, or when it is still the very same
                // list. A write that failed meanwhile has reset it, so the pool's finding no
                // longer applies.
                const bool writtenStands = written.has_value() == chapterCollectionsLastWritten.has_value() &&
                                           (!written || chapterCollectionsLastWritten->isSharedWith(*written));
                // In the moved case the comparison is made here against the current list; with
                // none left it is false and the store is written.
                const bool same = writtenStands ? prepared.sameAsWritten
                                                : chapterCollectionsLastWritten &&
                                                      *chapterCollectionsLastWritten == prepared.sorted;
                chapterCollections = std::move(prepared.collections);
                saveSortedChapterCollections(prepared.source, std::move(prepared.sorted), same);
            }),
        TaskPriority::background);
}

// Falls back in steps: the collections in memory, then the stored file, then a queue made from the
// outline. That last one is only returned, neither published nor saved, so a later call tries the
// first two again.
QList<ChapterCollectionRecord> ChaptersTopic::chapterQueueCollections()
{
    if (!chapterCollections().isEmpty())
        return chapterCollections();
    loadChapterCollections();
    if (!chapterCollections().isEmpty())
        return chapterCollections();
    return outlinePlanCollections(mainOutlinePlanCards(120), QStringLiteral("-transient"),
                                  QStringLiteral("当前没有已保存筛选集，临时按主纲章节表建立只读计划队列。"));
}
