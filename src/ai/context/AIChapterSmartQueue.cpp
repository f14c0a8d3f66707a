/*
 * Answers questions about what to write next from the project's chapter queues, without changing
 * them. isChapterQueueQuestion recognises such a question by its phrases, and
 * chapterSmartQueueAnswer ranks the queues, takes the first and prints its target chapters,
 * related queues and a suggested action. The ranking combines each queue's stored priority with
 * bonuses for words in the question that fit its kind. Ranked queues and the card lookup are held
 * as pointers into the caller's lists, so those lists must stay unchanged while the pointers are
 * in use.
 */
#include <algorithm>

#include "ai/context/AIContextBackgroundBuilder.h"
#include "app/ChapterText.h"
#include "app/NaturalOrder.h"
#include "app/TextUnits.h"
#include "chapters/BoardRecords.h"

namespace AIContextBackgroundBuilder {

namespace {

// Matched as substrings of a lowercased question, so a Latin phrase added here must be written in
// lower case.
const QStringList &queuePhrases()
{
    static const QStringList phrases{
        QStringLiteral("下一步写什么"), QStringLiteral("下一步"),     QStringLiteral("接下来写什么"),
        QStringLiteral("接下来"),       QStringLiteral("先写哪"),     QStringLiteral("该写哪"),
        QStringLiteral("写哪一章"),     QStringLiteral("推进哪"),     QStringLiteral("推进什么"),
        QStringLiteral("先推进"),       QStringLiteral("写作队列"),   QStringLiteral("智能队列"),
        QStringLiteral("章节队列"),     QStringLiteral("缺细纲"),     QStringLiteral("待补细纲"),
        QStringLiteral("缺交接"),       QStringLiteral("待交接"),     QStringLiteral("定稿记忆"),
        QStringLiteral("伏笔线"),       QStringLiteral("埋点"),       QStringLiteral("钩子"),
        QStringLiteral("短正文"),       QStringLiteral("待扩写"),     QStringLiteral("待复核"),
        QStringLiteral("章节缺口"),     QStringLiteral("smart queue"), QStringLiteral("collection"),
    };
    return phrases;
}

bool holdsAny(const QString &text, std::initializer_list<QStringView> words)
{
    return std::any_of(words.begin(), words.end(),
                       [&text](QStringView word) { return TextUnits::containsCaseInsensitive(text, word); });
}

// Compares the whole text exactly, so the caller trims first; a sentence that merely contains one
// of these placeholders still counts as a real clue.
bool isPlaceholderCardText(const QString &text)
{
    return text == u"未标注" || text == u"待从 Threadboard 同步摘要";
}

QString memberCountText(const ChapterCollectionRecord &collection)
{
    return u'（' + QString::number(collection.members.size()) + QStringLiteral(" 章）");
}

// A numbered member's title in the one display form of chapterDisplayTitle:
// 第N章《title》, 第N章 alone, the prologue's forms for chapter 0. A member
// made from a card carries the card's list label ("第N章 · title"); its
// title part is the title.
QString queueMemberDisplayTitle(const ChapterCollectionMember &member)
{
    // Callers check that the member has a number before coming here. Without one the fallback of 0
    // would title it as the prologue.
    const qint64 number = member.chapterNumber.value_or(0);
    if (number == 0)
        return ChapterText::prologueDisplayTitle(member.title);
    return ChapterText::numberedChapterTitle(number, ChapterText::titleFromListLabel(number, member.title));
}

} // namespace

bool isChapterQueueQuestion(const QString &question)
{
    const QString text = TextUnits::trimmed(question).toLower();
    // A blank question is never a queue question.
    if (text.isEmpty())
        return false;
    const QStringList &phrases = queuePhrases();
    return std::any_of(phrases.cbegin(), phrases.cend(), [&text](const QString &p) { return text.contains(p); });
}

// Scores how well a queue fits the question; higher is better. The query is expected trimmed and
// lowercased, as chapterSmartQueueAnswer passes it. An empty query earns no bonus, which leaves
// the order to priority.
int chapterQueueRelevance(const ChapterCollectionRecord &collection, const QString &query)
{
    // A hand-edited priority near the integer limits must not overflow the score.
    const qint64 priority = std::clamp<qint64>(collection.priority, -1'000'000, 1'000'000);
    // A smaller priority number ranks higher: 10 gives a base of 90, -5 gives 105, and 100 or more
    // gives 0.
    qint64 score = std::max<qint64>(0, 100 - priority);
    const QString kind = collection.kind;
    if (!query.isEmpty()) {
        // The kind is part of the searched text, so a query that names a kind such as smart_queue
        // also earns this bonus. The entire query has to occur as one run of text, which favours
        // short queries.
        const QString joined =
            QStringList{collection.title, collection.summary, kind, collection.suggestedPrompt}.join(u' ').toLower();
        if (TextUnits::containsCaseInsensitive(joined, query))
            score += 18;
    }
    // The two inner bonuses are independent: an outline_gap queue whose id contains "next-writing"
    // gets 40 + 26 = 66.
    if (holdsAny(query, {u"下一步", u"接下来", u"先写", u"推进", u"写哪", u"该写"})) {
        if (collection.id.contains(u"next-writing") || kind == u"smart_queue")
            score += 40;
        if (kind == u"outline_gap" || kind == u"outline_plan")
            score += 26;
    }
    // The bonuses from here on need both a word in the query and the matching kind. A
    // missing_outline queue of priority 10 asked about with "缺细纲" scores 90 + 42 = 132, plus 18 if
    // its text contains the query.
    if (holdsAny(query, {u"细纲", u"纲"}) && kind == u"missing_outline")
        score += 42;
    if (holdsAny(query, {u"交接", u"记忆", u"memory"}) && kind == u"missing_handoff")
        score += 42;
    if (holdsAny(query, {u"伏笔", u"埋点", u"钩子"}) && kind == u"foreshadowing")
        score += 42;
    if (holdsAny(query, {u"扩写", u"短正文", u"太短"}) && kind == u"short_draft")
        score += 42;
    if (holdsAny(query, {u"复核", u"审校", u"检查"}) && kind == u"needs_review")
        score += 30;
    return int(std::clamp<qint64>(score, 0, std::numeric_limits<int>::max()));
}

// Returns pointers into `collections`, in ranked order and with no queue left out. The caller must
// keep that list alive and unmodified while using them.
QList<const ChapterCollectionRecord *> rankedChapterQueues(const QList<ChapterCollectionRecord> &collections,
                                                           const QString &query)
{
    struct Ranked {
        const ChapterCollectionRecord *collection;
        int relevance;
        NaturalOrder::SortKey titleKey;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(collections.size());
    // Relevance and the title's sort key are computed once per queue here, so the comparisons do
    // not repeat that work.
    for (const ChapterCollectionRecord &collection : collections)
        ranked.push_back({&collection, chapterQueueRelevance(collection, query), NaturalOrder::sortKey(collection.title)});
    // The sort is stable, so queues equal in relevance, priority and title key keep their stored
    // order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked &a, const Ranked &b) {
        if (a.relevance != b.relevance)
            return a.relevance > b.relevance;
        // Compares the stored priority, which still separates queues whose base score has bottomed
        // out: 150 and 300 both have a base of 0, and 150 comes first.
        if (a.collection->priority != b.collection->priority)
            return a.collection->priority < b.collection->priority;
        return NaturalOrder::keyLess(a.titleKey, b.titleKey);
    });
    QList<const ChapterCollectionRecord *> order;
    order.reserve(qsizetype(ranked.size()));
    for (const Ranked &entry : ranked)
        order.append(entry.collection);
    return order;
}

// Describes one target chapter on a single line for the answer. A path without a card is normal;
// the line then simply has no clues.
QString chapterQueueTargetLine(const ChapterCollectionMember &member,
                               const QHash<QString, const ChapterCardRecord *> &cardsByPath)
{
    QStringList clues;
    if (const ChapterCardRecord *card = cardsByPath.value(member.relativePath)) {
        // Takes the first two usable texts in this order. If the summary is still a placeholder,
        // the core event and the foreshadowing are used instead.
        for (const QString &text : {card->summary, card->coreEvent, card->foreshadowing}) {
            const QString trimmed = TextUnits::trimmed(text);
            if (!trimmed.isEmpty() && !isPlaceholderCardText(trimmed) && clues.size() < 2)
                clues.append(trimmed);
        }
    }
    // Tests whether a number is present, not whether it is nonzero, so chapter 0 is shown as the
    // prologue rather than as unnumbered.
    const QStringList parts{
        QStringLiteral("- 目标：") +
            (member.chapterNumber ? queueMemberDisplayTitle(member) : QStringLiteral("未编号章节 · ") + member.title),
        QStringLiteral("路径：") + member.relativePath,
        QStringLiteral("状态：") + member.status + QStringLiteral(" · ") + QString::number(member.wordCount) +
            QStringLiteral(" 字"),
        QStringLiteral("原因：") + member.reason,
        clues.isEmpty() ? QString() : QStringLiteral("卡片线索：") + clues.join(QStringLiteral(" / ")),
    };
    QStringList kept;
    // Drops the clue part when there are no clues. The other parts carry a fixed label and are
    // never blank, so an empty reason still shows its label.
    for (const QString &part : parts) {
        if (!TextUnits::isBlank(part))
            kept.append(part);
    }
    return kept.join(u'｜');
}

// The short form of a target: title and reason only. Numbered members get the same title as in
// chapterQueueTargetLine, while unnumbered ones are set in title marks.
QString chapterQueueTargetLabel(const ChapterCollectionMember &member)
{
    return (member.chapterNumber ? queueMemberDisplayTitle(member)
                                 : QStringLiteral("未编号《") + member.title + QStringLiteral("》")) +
           QStringLiteral("：") + member.reason;
}

// Maps the queue's kind to a fixed instruction. The known kinds return before suggestedPrompt is
// looked at, so a stored prompt takes effect only for other kinds, and a blank one falls through
// to the general advice.
QString chapterQueueSuggestedAction(const ChapterCollectionRecord &collection)
{
    const QString &kind = collection.kind;
    if (kind == u"outline_plan" || kind == u"outline_gap")
        return QStringLiteral("先生成或打开目标章细纲；如果已有细纲，再生成正文候选进入提案差异。");
    if (kind == u"smart_queue")
        return QStringLiteral("先选队列首章，判断是否缺细纲；正文写入必须走章节正文候选和提案差异。");
    if (kind == u"missing_outline")
        return QStringLiteral("补目标章细纲和章节合同，不直接写正文。");
    if (kind == u"missing_handoff")
        return QStringLiteral("补定稿交接，再生成 Memory Delta / Storygraph Delta 待审。");
    if (kind == u"needs_review")
        return QStringLiteral("做逻辑、风格和去 AI 复核；修订文本进入提案差异。");
    if (kind == u"foreshadowing")
        return QStringLiteral("检查伏笔证据、回收位置和缺口；需要更新图谱时只生成 Storygraph Delta。");
    if (kind == u"short_draft")
        return QStringLiteral("判断是否只是梗概；需要扩写时生成当前文件提案，不直接覆盖。");
    if (!TextUnits::isBlank(collection.suggestedPrompt))
        return collection.suggestedPrompt;
    return QStringLiteral("让 AI 给出目标章、原因、风险和受控动作。");
}

QString chapterSmartQueueAnswer(const QString &question, const QList<ChapterCollectionRecord> &collections,
                                const QList<ChapterCardRecord> &cards, int targetLimit)
{
    const QString asked = TextUnits::trimmed(question);
    // The lowercased copy is for matching; the answer shows the question in its own case.
    const QString query = asked.toLower();
    const QString head = QStringLiteral("### 章节智能队列（只读）\n查询：") + asked;
    // This return also protects the constFirst call below, which requires a non-empty list.
    if (collections.isEmpty())
        return head + QStringLiteral("\n当前没有可用队列。请先让项目刷新章节索引、主纲工程化或 Threadboard 卡片；"
                                     "不要为了补队列直接改正文。\n"
                                     "边界：章节智能队列是投影，不是 canon；只能作为 AI 判断下一步的辅助证据。");

    const QList<const ChapterCollectionRecord *> ranked = rankedChapterQueues(collections, query);
    // The first card of a path is the one a line reads.
    QHash<QString, const ChapterCardRecord *> cardsByPath;
    for (const ChapterCardRecord &card : cards) {
        if (!cardsByPath.contains(card.relativePath))
            cardsByPath.insert(card.relativePath, &card);
    }

    const ChapterCollectionRecord &chosen = *ranked.constFirst();
    QStringList related;
    // The chosen queue is itself the first entry here, so at most three others are listed beside
    // it.
    for (const ChapterCollectionRecord *c : ranked.mid(0, 4))
        related.append(QStringLiteral("- ") + c->title + u'：' + c->summary + memberCountText(*c));
    QStringList targets;
    // mid() reads a length of -1 as "to the end", so a negative limit is raised to 0 to give no
    // targets instead of all of them.
    for (const ChapterCollectionMember &member : chosen.members.mid(0, std::max(targetLimit, 0)))
        targets.append(chapterQueueTargetLine(member, cardsByPath));
    // Reached when the chosen queue has no members and also when the limit is 0.
    if (targets.isEmpty())
        targets.append(QStringLiteral("- 暂无可推荐目标章"));

    return head + QStringLiteral("\n来源：`.norvelle/chapter_collections.json` / `.norvelle/chapter_cards.json`\n命中队列：") +
           chosen.title + memberCountText(chosen) + QStringLiteral("\n队列说明：") + chosen.summary +
           QStringLiteral("\n\n#### 推荐目标章\n") + targets.join(u'\n') + QStringLiteral("\n\n#### 相关队列\n") +
           related.join(u'\n') +
           QStringLiteral("\n\n#### 风险\n- 队列只反映当前投影状态；仍需核对主纲、Story Bible 和当前正文。"
                          "\n\n#### 建议受控动作\n- ") +
           chapterQueueSuggestedAction(chosen) +
           QStringLiteral("\n- 如果要写正文，只生成正文候选并进入提案差异；如果要更新 Storygraph，只生成 Storygraph Delta 待审。"
                          "\n\n边界：章节智能队列是投影而不是 canon 真源，只能用来判断下一步，"
                          "不得把队列状态当作 canon 写回。");
}

} // namespace AIContextBackgroundBuilder
