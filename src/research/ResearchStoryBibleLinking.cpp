/*
 * Finds which settings a research text names, scores the kinds of setting it may belong to, and
 * writes both results into the card. linkResearchToStoryBible drives the run: one haystack over
 * the whole text yields the hits, then their scores seed researchSettingSuggestion, which adds
 * keyword points from a second haystack over the card's own fields. The highest score wins, with a
 * fixed rank for ties. The settings are only read, and the card is changed last, after both
 * searches are done.
 */
#include "research/ResearchStoryBibleLinking.h"

#include <algorithm>

#include "app/TextUnits.h"
#include "research/ResearchLinks.h"
#include "settings/StoryBibleMerge.h"
#include "settings/StoryBibleTrust.h"

using namespace Qt::StringLiterals;

namespace {

// Texts shorter than this are searched without the pair filter.
constexpr qsizetype kPairFilterFrom = 2048;
// The filter has 2^20 bits, 128 KiB in 16,384 words. The size is tied to the shift in pairSlot:
// change one and the other must follow, or slots run past the array.
constexpr unsigned kPairBits = 1u << 20;

// Packs two UTF-16 units into 32 bits, multiplies with wraparound and keeps the top 20 bits.
// Different pairs can share a slot, so a set bit means "perhaps" while a clear bit means "not in
// the text".
unsigned pairSlot(char16_t first, char16_t second)
{
    return ((quint32(first) << 16 | second) * 0x9E3779B1u) >> 12; // 0 … 2^20 - 1
}

// The first 9,000 characters of the text go into the suggestion's haystack.
constexpr qsizetype kSuggestionTextLength = 9000;
// A matched seed text can be a long passage, so the note line shows only its first 24 characters.
constexpr qsizetype kShownSeedLength = 24;

} // namespace

ResearchHaystack::ResearchHaystack(const QString &text)
    : m_folded(text.toCaseFolded())
{
    // The pair table stays empty here, and mayHold takes an empty table to mean that there is no
    // filter.
    if (m_folded.size() < kPairFilterFrom)
        return;
    m_pairs.assign(kPairBits / 64, 0);
    const char16_t *units = reinterpret_cast<const char16_t *>(m_folded.constData());
    for (qsizetype i = 0; i + 1 < m_folded.size(); ++i) {
        // The slot is split into a word index and a bit index: slot 130 is bit 2 of word 2, since
        // 130 = 2 * 64 + 2.
        const unsigned slot = pairSlot(units[i], units[i + 1]);
        m_pairs[slot >> 6] |= quint64(1) << (slot & 63);
    }
}

// A false answer is certain, a true one only permits the real search. A word of one unit has no
// pair and so passes. The argument must be folded already, because the table was filled from
// folded text.
bool ResearchHaystack::mayHold(QStringView folded) const
{
    if (m_pairs.empty())
        return true;
    for (qsizetype i = 0; i + 1 < folded.size(); ++i) {
        const unsigned slot = pairSlot(folded[i].unicode(), folded[i + 1].unicode());
        if (!(m_pairs[slot >> 6] & (quint64(1) << (slot & 63))))
            return false;
    }
    return true;
}

// Answers are kept under the word as given, so "Trust" and "trust" take two entries with the same
// result. The method is const but writes m_answers without a lock, so one haystack belongs to one
// thread at a time.
bool ResearchHaystack::contains(const QString &word) const
{
    if (word.isEmpty())
        return false;
    if (const auto known = m_answers.constFind(word); known != m_answers.constEnd())
        return *known;
    const QString folded = word.toCaseFolded();
    // The filter comes first, so a word it rules out costs no pass over the long text.
    const bool found = mayHold(folded) && m_folded.contains(folded);
    m_answers.insert(word, found);
    return found;
}

// The list is built on the first call and shared afterwards. Its keywords are matched as parts of
// the text, not as whole words, so "rule" is also found in "rules".
const QList<ResearchKeywordSignal> &researchSignalKeywords()
{
    static const QList<ResearchKeywordSignal> signalList{
        {NovelSettingKind::relationships,
         u"关系信号"_s,
         {u"关系"_s, u"亲密"_s, u"疏远"_s, u"敌对"_s, u"同盟"_s, u"盟友"_s, u"夫妻"_s, u"恋人"_s,
          u"父子"_s, u"母女"_s, u"母子"_s, u"父女"_s, u"师徒"_s, u"背叛"_s, u"信任"_s, u"猜疑"_s,
          u"张力"_s, u"冲突"_s, u"和解"_s, u"误会"_s, u"羁绊"_s, u"relationship"_s, u"alliance"_s, u"trust"_s}},
        {NovelSettingKind::timeline,
         u"事件/因果信号"_s,
         {u"事件"_s, u"时间线"_s, u"年表"_s, u"发生"_s, u"导致"_s, u"结果"_s, u"后果"_s, u"之后"_s,
          u"之前"_s, u"当年"_s, u"那年"_s, u"某年"_s, u"历史"_s, u"事故"_s, u"战争"_s, u"灾难"_s,
          u"爆发"_s, u"阶段"_s, u"进程"_s, u"因果"_s, u"timeline"_s, u"event"_s, u"history"_s}},
        {NovelSettingKind::world,
         u"世界规则信号"_s,
         {u"世界观"_s, u"制度"_s, u"规则"_s, u"组织"_s, u"机构"_s, u"地点"_s, u"城市"_s, u"地理"_s,
          u"医院"_s, u"学校"_s, u"政府"_s, u"法律"_s, u"流程"_s, u"技术"_s, u"原理"_s, u"资源"_s,
          u"货币"_s, u"阶层"_s, u"习俗"_s, u"民俗"_s, u"宗教"_s, u"禁忌"_s, u"代价"_s, u"边界"_s,
          u"设定"_s, u"物件"_s, u"工具"_s, u"生态"_s, u"医学"_s, u"武器"_s, u"交通"_s, u"通讯"_s,
          u"worldbuilding"_s, u"institution"_s, u"system"_s, u"rule"_s}},
        {NovelSettingKind::characters,
         u"人物卡信号"_s,
         {u"人物"_s, u"角色"_s, u"身份"_s, u"职业"_s, u"性格"_s, u"价值观"_s, u"动机"_s, u"欲望"_s,
          u"恐惧"_s, u"弱点"_s, u"习惯"_s, u"创伤"_s, u"背景"_s, u"经历"_s, u"状态"_s, u"心理"_s,
          u"认知"_s, u"应激"_s, u"character"_s, u"motivation"_s, u"trait"_s}},
        {NovelSettingKind::foreshadows,
         u"伏笔信号"_s,
         {u"伏笔"_s, u"线索"_s, u"暗示"_s, u"悬念"_s, u"钩子"_s, u"回收"_s, u"谜题"_s, u"秘密"_s,
          u"真相"_s, u"预兆"_s, u"铺垫"_s, u"foreshadow"_s, u"clue"_s, u"mystery"_s}},
        {NovelSettingKind::mainArcs,
         u"主线信号"_s,
         {u"主线"_s, u"核心目标"_s, u"最终目标"_s, u"核心冲突"_s, u"命题"_s, u"主任务"_s, u"阶段目标"_s,
          u"main arc"_s}},
        {NovelSettingKind::subArcs,
         u"支线信号"_s,
         {u"副线"_s, u"支线"_s, u"旁线"_s, u"小任务"_s, u"侧线"_s, u"subplot"_s, u"side arc"_s}},
    };
    return signalList;
}

// The switch has no default, which lets a compiler warn when a new kind is not ranked. A value
// outside the listed kinds gets 7 and loses each tie against them.
int researchSuggestionPriority(NovelSettingKind kind)
{
    switch (kind) {
    case NovelSettingKind::relationships:
        return 0;
    case NovelSettingKind::timeline:
        return 1;
    case NovelSettingKind::world:
        return 2;
    case NovelSettingKind::characters:
        return 3;
    case NovelSettingKind::foreshadows:
        return 4;
    case NovelSettingKind::mainArcs:
        return 5;
    case NovelSettingKind::subArcs:
        return 6;
    }
    return 7;
}

void recordStoryBibleHit(ResearchStoryBibleHits &hits, const NovelSettingItem &setting, const QString &line,
                         int weight)
{
    // Nothing is checked for duplicates here; two settings with one title add it twice, and the
    // lists are made unique when they are written to the card.
    hits.titles.append(setting.title);
    hits.kindLabels.append(rawValue(setting.kind));
    // A kind not seen before starts at 0, and further hits add up: two characters at 7 each give
    // 14.
    hits.scores[setting.kind] += weight;
    if (!TextUnits::trimmed(setting.startChapter).isEmpty())
        hits.chapters.append(setting.startChapter);
    if (!TextUnits::trimmed(setting.endChapter).isEmpty())
        hits.chapters.append(setting.endChapter);
    hits.noteLines.append(line);
}

void addResearchSuggestionScore(NovelSettingKind kind, int points, const QString &reason,
                                ResearchSuggestionScores &scores, ResearchSuggestionReasons &reasons)
{
    // Leaving before the maps are touched keeps kinds without points from gaining an empty entry.
    if (points < 1)
        return;
    scores[kind] += points;
    reasons[kind].append(reason);
}

void applyResearchKeywordSignal(const ResearchKeywordSignal &signal, const ResearchHaystack &haystack,
                                ResearchSuggestionScores &scores, ResearchSuggestionReasons &reasons)
{
    QStringList hits;
    for (const QString &keyword : uniqueTrimmedStrings(signal.keywords)) {
        if (haystack.contains(keyword))
            hits.append(keyword);
    }
    if (hits.isEmpty())
        return;
    // One keyword gives 3 points, five give 11, and six would give 13 but are held at 12. The cap
    // keeps a long keyword list from outweighing direct hits without limit.
    const int points = int(std::min<qsizetype>(2 * hits.size() + 1, 12));
    addResearchSuggestionScore(signal.kind, points, signal.label + u"："_s + hits.mid(0, 4).join(u"、"_s), scores,
                               reasons);
}

std::optional<ResearchSettingSuggestion> researchSettingSuggestion(const ResearchItem &item,
                                                                   const QString &trimmedText,
                                                                   const std::optional<QString> &source,
                                                                   const ResearchSuggestionScores &hitScores)
{
    ResearchSuggestionScores scores = hitScores;
    ResearchSuggestionReasons reasons;
    // The reasons for existing hits go in before the keyword reasons, so they also come first in
    // the joined text.
    for (auto it = hitScores.cbegin(); it != hitScores.cend(); ++it) {
        if (it.value() >= 1)
            reasons[it.key()].append(u"命中现有"_s + rawValue(it.key()) + u"设定"_s);
    }
    // The line break between the fields keeps a keyword from matching across the end of one and
    // the start of the next, since no keyword contains one.
    const ResearchHaystack haystack(QStringList{source.value_or(QString()), item.title, item.tags, item.oneLineSummary,
                                                item.aiSummary,
                                                TextUnits::graphemePrefix(trimmedText, kSuggestionTextLength)}
                                        .join(u'\n'));
    for (const ResearchKeywordSignal &signal : researchSignalKeywords())
        applyResearchKeywordSignal(signal, haystack, scores, reasons);

    // The scores are captured by reference, so the second call below also sees points added after
    // the first.
    const auto scored = [&scores] {
        QList<NovelSettingKind> kinds;
        for (auto it = scores.cbegin(); it != scores.cend(); ++it) {
            if (it.value() >= 1)
                kinds.append(it.key());
        }
        return kinds;
    };
    // The web rule is a fallback for cards with no score at all. Its 3 points just meet the
    // minimum below, so such a card is suggested as world material.
    if ((item.sourceType == ResearchSourceType::webpage || item.sourceType == ResearchSourceType::webSearch) &&
        scored().isEmpty())
        addResearchSuggestionScore(NovelSettingKind::world, 3, u"网页资料更适合先沉淀为可核对背景"_s, scores, reasons);

    QList<NovelSettingKind> ranked = scored();
    if (ranked.isEmpty())
        return std::nullopt;
    // Equal scores need the second comparison for a fixed result: with relationships and timeline
    // both at 7, relationships comes first.
    std::sort(ranked.begin(), ranked.end(), [&scores](NovelSettingKind a, NovelSettingKind b) {
        if (scores.value(a) != scores.value(b))
            return scores.value(a) > scores.value(b);
        return researchSuggestionPriority(a) < researchSuggestionPriority(b);
    });
    const NovelSettingKind kind = ranked.constFirst();
    // Points added in this function start at 3 (one keyword gives 2 + 1), so this limit matters
    // for lower scores passed in through hitScores.
    if (scores.value(kind) < 3)
        return std::nullopt;
    QString reason = uniqueTrimmedStrings(reasons.value(kind)).mid(0, 3).join(u'；');
    // Reached when the winning kind has no reason that is left after trimming.
    if (reason.isEmpty())
        reason = u"根据资料内容和已有关联判断"_s;
    return ResearchSettingSuggestion{kind, reason};
}

namespace {

// The first word of `words` the text holds.
std::optional<QString> firstHeldWord(const ResearchHaystack &haystack, const QStringList &words)
{
    for (const QString &word : words) {
        if (haystack.contains(word))
            return word;
    }
    return std::nullopt;
}

} // namespace

ResearchStoryBibleHits researchStoryBibleHits(const QList<NovelSettingItem> &settings, const ResearchHaystack &haystack)
{
    ResearchStoryBibleHits hits;
    for (const NovelSettingItem &setting : settings) {
        const QString title = TextUnits::trimmed(setting.title);
        // A candidate promoted from research is no setting yet: a card would link to itself.
        if (title.isEmpty() || isUnconfirmedResearchCandidate(setting))
            continue;
        // The title is tried before the kind's own words, so a setting whose title and alias both
        // occur is recorded once, with the title as the matched word.
        const auto hitBy = [&](const QStringList &more, const QString &middle, int weight, bool cutWord = false) {
            if (const std::optional<QString> word = firstHeldWord(haystack, uniqueTrimmedStrings(QStringList{title} + more)))
                recordStoryBibleHit(hits, setting,
                                    title + middle + (cutWord ? TextUnits::graphemePrefix(*word, kShownSeedLength) : *word),
                                    weight);
        };
        switch (setting.kind) {
        case NovelSettingKind::characters:
            hitBy(setting.aliases, u" · 人物 · 命中词："_s, 7);
            break;
        // A relationship needs both names in the text; one name alone does not link it unless the
        // title occurs too. Both names weigh 10, the title alone 7.
        case NovelSettingKind::relationships: {
            const QString from = TextUnits::trimmed(setting.fromCharacter);
            const QString to = TextUnits::trimmed(setting.toCharacter);
            if (!from.isEmpty() && !to.isEmpty() && haystack.contains(from) && haystack.contains(to))
                recordStoryBibleHit(hits, setting, title + u" · 关系"_s, 10);
            else if (haystack.contains(title))
                recordStoryBibleHit(hits, setting, title + u" · 关系"_s, 7);
            break;
        }
        case NovelSettingKind::foreshadows:
            // The whole seed text must occur in the research text for a hit; the shortening
            // affects only what the note shows.
            hitBy({setting.seedText}, u" · 钩子 · 命中词："_s, 8, true);
            break;
        case NovelSettingKind::mainArcs:
        case NovelSettingKind::subArcs:
            hitBy(setting.participants, u" · 剧情线 · 命中词："_s, 7);
            break;
        case NovelSettingKind::timeline:
            hitBy(setting.participants, u" · 时间事件 · 命中词："_s, 8);
            break;
        case NovelSettingKind::world:
            hitBy(setting.affectedCharacters, u" · 世界规则 · 命中词："_s, 8);
            break;
        }
    }

    return hits;
}

void linkResearchToStoryBible(const QList<NovelSettingItem> &settings, ResearchItem &item, const QString &text,
                              const std::optional<QString> &source)
{
    const QString trimmed = TextUnits::trimmed(text);
    // Leaving here keeps an earlier suggestion and the notes untouched, whereas a text without
    // hits goes on and may clear the suggestion.
    if (trimmed.isEmpty())
        return;
    ResearchStoryBibleHits hits = researchStoryBibleHits(settings, ResearchHaystack(trimmed));
    // This runs before the tags are merged below, because the card's tags are searched for
    // keywords and labels added by this run would otherwise raise their own kinds.
    const std::optional<ResearchSettingSuggestion> suggestion =
        researchSettingSuggestion(item, trimmed, source, hits.scores);
    if (suggestion) {
        item.suggestedSettingKind = suggestion->kind;
        item.suggestedSettingReason = suggestion->reason;
        hits.noteLines.append(u"建议归档："_s + rawValue(suggestion->kind) + u"（"_s + suggestion->reason + u"）"_s);
    } else {
        // A suggestion from an earlier run is removed when this text supports none, so kind and
        // reason stay in step.
        item.suggestedSettingKind = std::nullopt;
        item.suggestedSettingReason.clear();
    }
    // A source alone is enough to produce a block, even when no setting was hit.
    if (source)
        hits.noteLines.prepend(u"关联来源："_s + *source);
    if (!hits.kindLabels.isEmpty())
        item.tags = mergeResearchListText(item.tags, hits.kindLabels);
    if (!hits.titles.isEmpty())
        item.relatedSettings = mergeResearchListText(item.relatedSettings, hits.titles);
    if (!hits.chapters.isEmpty())
        item.relatedChapter = mergeResearchListText(item.relatedChapter, hits.chapters);
    if (hits.noteLines.isEmpty())
        return;
    QStringList block{u"自动关联："_s};
    for (const QString &line : uniqueTrimmedStrings(hits.noteLines))
        block.append(u"- "_s + line);
    const QString joined = block.join(u'\n');
    const QString notes = TextUnits::trimmed(item.userNotes);
    // Existing notes, earlier blocks among them, stay in front, set apart by a blank line.
    item.userNotes = notes.isEmpty() ? joined : notes + u"\n\n"_s + joined;
}
