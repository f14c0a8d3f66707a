#include "storygraph/StorygraphSignals.h"

#include <algorithm>
#include <array>
#include <functional>

#include <QHash>

#include "app/Clock.h"
#include "storygraph/StorygraphSources.h"

namespace {

// A hook whose text says it was paid off or given up raises nothing.
const QStringList kResolutionWords{QStringLiteral("已回收"), QStringLiteral("回收完成"), QStringLiteral("resolved"),
                                   QStringLiteral("关闭"), QStringLiteral("放弃")};

constexpr qsizetype kMaxSignals = 16;
constexpr qint64 kHookWithoutAnchorFrom = 8;
constexpr qint64 kHookQuietGap = 5;
constexpr qint64 kHookOverdueGap = 10;
constexpr qint64 kStrandUrgentExtra = 4;
constexpr qsizetype kThinGraphNodes = 4;
constexpr qsizetype kWaitingGraphNodes = 2;

// The keywords of the fixed strand rules, found in one pass over a text
// instead of one search each: a bit per word, set where the text holds it
// (as QString::contains finds it).
class RuleWords
{
public:
    RuleWords()
    {
        for (const StorygraphStrandRule &rule : storygraphStrandRules())
            m_strandMasks.append(add(rule.keywords));
    }
    // The mask of the rule at that place of storygraphStrandRules().
    quint64 strandMask(qsizetype rule) const { return m_strandMasks[rule]; }
    // The words `text` holds (as QString::contains finds them).
    quint64 wordsIn(QStringView text) const { return scan(text, [](char16_t unit) { return unit; }); }
    // The words of the lower-cased search text of a node
    // (wordsIn(storygraphNodeSearchText(node).toLower())), without building
    // it: no word holds a space, so none spans two of its space-joined parts,
    // and a part whose units toLower leaves alone but for ASCII capitals is
    // lowered unit by unit as it is read; any other part is lowered whole.
    quint64 wordsInSearchTextOf(const StorygraphNode &node) const
    {
        quint64 found = wordsInLowered(node.title) | wordsInLowered(node.subtitle) | wordsInLowered(node.status) |
                        wordsInLowered(node.summary) | wordsInLowered(node.chapterLabel);
        for (const StorygraphEvidenceRef &evidence : node.evidenceRefs)
            found |= wordsInLowered(evidence.kind) | wordsInLowered(evidence.label) | wordsInLowered(evidence.anchor) |
                     wordsInLowered(evidence.relativePath);
        return found;
    }

private:
    // Units that QString::toLower keeps as they are (no case, one unit):
    // ASCII but capitals, the middle dot, general and CJK punctuation, CJK
    // ideographs.
    static bool keptByLower(char16_t unit)
    {
        return (unit < 0x80 && !(unit >= u'A' && unit <= u'Z')) || unit == 0xB7 || (unit >= 0x2000 && unit <= 0x206F) ||
               (unit >= 0x3000 && unit <= 0x303F) || (unit >= 0x4E00 && unit <= 0x9FFF);
    }
    static char16_t asciiLower(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit; }

    quint64 wordsInLowered(const QString &text) const
    {
        for (const QChar c : text) {
            const char16_t unit = c.unicode();
            if (!keptByLower(unit) && !(unit >= u'A' && unit <= u'Z'))
                return wordsIn(text.toLower());
        }
        return scan(text, asciiLower);
    }

    // The words of `text` read through `unitOf`.
    template <typename UnitOf>
    quint64 scan(QStringView text, UnitOf unitOf) const
    {
        quint64 found = 0;
        for (qsizetype at = 0; at < text.size(); ++at) {
            const char16_t unit = unitOf(text[at].unicode());
            if (!(m_firstUnits[unit >> 6] >> (unit & 63) & 1))
                continue;
            const auto starting = m_wordsByFirstUnit.constFind(unit);
            if (starting == m_wordsByFirstUnit.constEnd())
                continue;
            for (const int word : *starting) {
                const QString &wanted = m_words[word];
                if (at + wanted.size() > text.size())
                    continue;
                qsizetype k = 1;
                while (k < wanted.size() && unitOf(text[at + k].unicode()) == wanted[k].unicode())
                    ++k;
                if (k == wanted.size())
                    found |= quint64(1) << word;
            }
        }
        return found;
    }

    quint64 add(const QStringList &words)
    {
        quint64 mask = 0;
        for (const QString &word : words) {
            const int bit = int(m_words.size());
            Q_ASSERT(bit < 64 && !word.isEmpty());
            m_words.append(word);
            const char16_t first = word[0].unicode();
            m_firstUnits[first >> 6] |= quint64(1) << (first & 63);
            m_wordsByFirstUnit[first].append(bit);
            mask |= quint64(1) << bit;
        }
        return mask;
    }

    QStringList m_words;
    std::array<quint64, 1024> m_firstUnits{}; // a bit per UTF-16 unit that starts a word
    QHash<char16_t, QList<int>> m_wordsByFirstUnit;
    QList<quint64> m_strandMasks;
};

const RuleWords &ruleWords()
{
    static const RuleWords words;
    return words;
}

// One node as the rules look at it, each part worked out when first asked
// for: its search text folded to lower case (the word lists are lower case,
// Latin letters being the only ones with case), the rules' words it holds
// and its chapter anchors. Most nodes are asked for nothing (only hooks
// always are; the strands are looked for while fewer than 16 signals stand).
class ScannedNode
{
public:
    ScannedNode(const StorygraphNode &node, qint64 cap)
        : m_node(&node)
        , m_cap(cap)
    {}

    const StorygraphNode &node() const { return *m_node; }
    bool containsAny(const QStringList &words) const
    {
        return std::any_of(words.cbegin(), words.cend(), [this](const QString &w) { return text().contains(w); });
    }
    // Whether the text holds any of the rules' words of `mask` (RuleWords):
    // one pass over the text made already, else over the node's fields.
    bool containsAnyOf(quint64 mask) const
    {
        if (!m_words)
            m_words = m_text ? ruleWords().wordsIn(*m_text) : ruleWords().wordsInSearchTextOf(*m_node);
        return (*m_words & mask) != 0;
    }
    const QSet<qint64> &anchors() const
    {
        if (!m_anchors)
            m_anchors = chapterNumbersReferenced(text(), false, m_cap);
        return *m_anchors;
    }

private:
    const QString &text() const
    {
        if (!m_text)
            m_text = storygraphNodeSearchText(*m_node).toLower();
        return *m_text;
    }

    const StorygraphNode *m_node;
    qint64 m_cap;
    mutable std::optional<QString> m_text;
    mutable std::optional<quint64> m_words;
    mutable std::optional<QSet<qint64>> m_anchors;
};

QList<ScannedNode> scanned(const QList<StorygraphNode> &nodes, qint64 cap)
{
    QList<ScannedNode> result;
    result.reserve(nodes.size());
    for (const StorygraphNode &node : nodes)
        result.emplaceBack(node, cap);
    return result;
}

StorygraphSignal signalOf(StorygraphSignalKind kind, StorygraphSignalLevel level, const QString &title,
                          const QString &detail, const QString &nodeID, qint64 chapter, const QString &stamp)
{
    return StorygraphSignal{newUpperUuidString(), kind, level, title, detail, nodeID, chapter, stamp};
}

std::optional<StorygraphSignal> hookSignal(const ScannedNode &hook, qint64 current, const QString &stamp)
{
    // A hook's text is made anyway for its anchors.
    if (hook.containsAny(kResolutionWords))
        return std::nullopt;
    const StorygraphNode &node = hook.node();
    const QSet<qint64> &anchors = hook.anchors();
    if (anchors.isEmpty()) {
        if (current < kHookWithoutAnchorFrom)
            return std::nullopt;
        return signalOf(StorygraphSignalKind::hookUrgency, StorygraphSignalLevel::attention,
                        QStringLiteral("伏笔缺少章节锚点：") + node.title,
                        QStringLiteral("建议让 AI 补齐首次出现、推进和回收目标，避免埋点变成游离说明。"), node.id,
                        current, stamp);
    }
    const qint64 first = *std::min_element(anchors.cbegin(), anchors.cend());
    const qint64 gap = current - first;
    if (gap <= kHookQuietGap)
        return std::nullopt;
    const bool overdue = gap >= kHookOverdueGap;
    const QString title =
        (overdue ? QStringLiteral("伏笔逾期") : QStringLiteral("伏笔临近回收")) + QStringLiteral("：") + node.title;
    const QString detail =
        QStringLiteral("首次锚点约第 %1 章，当前第 %2 章，已跨 %3 章。让 AI 检查是否需要推进、回收或明确放弃。")
            .arg(first)
            .arg(current)
            .arg(gap);
    return signalOf(StorygraphSignalKind::hookUrgency,
                    overdue ? StorygraphSignalLevel::urgent : StorygraphSignalLevel::attention, title, detail, node.id,
                    first, stamp);
}

QList<StorygraphSignal> hookSignals(const QList<ScannedNode> &nodes, qint64 current, const QString &stamp)
{
    QList<StorygraphSignal> signalList;
    for (const ScannedNode &node : nodes) {
        if (node.node().kind != StorygraphNodeKind::hook)
            continue;
        if (auto signal = hookSignal(node, current, stamp))
            signalList.append(std::move(*signal));
    }
    std::stable_sort(signalList.begin(), signalList.end(), [](const StorygraphSignal &a, const StorygraphSignal &b) {
        const bool aUrgent = a.level == StorygraphSignalLevel::urgent;
        const bool bUrgent = b.level == StorygraphSignalLevel::urgent;
        if (aUrgent != bUrgent)
            return aUrgent;
        return a.chapterNumber < b.chapterNumber;
    });
    return signalList;
}

// Whether a node's text holds one of `keywords`: by the rules' bits when
// they are a fixed rule's keywords, else by one search each.
std::function<bool(const ScannedNode &)> keywordTest(const QStringList &keywords)
{
    const QList<StorygraphStrandRule> &rules = storygraphStrandRules();
    for (qsizetype i = 0; i < rules.size(); ++i) {
        if (rules[i].keywords == keywords) {
            const quint64 mask = ruleWords().strandMask(i);
            return [mask](const ScannedNode &node) { return node.containsAnyOf(mask); };
        }
    }
    return [keywords](const ScannedNode &node) { return node.containsAny(keywords); };
}

QList<qint64> strandAnchors(const QStringList &keywords, const QList<ScannedNode> &nodes)
{
    const std::function<bool(const ScannedNode &)> holdsKeyword = keywordTest(keywords);
    QList<qint64> anchors;
    for (const ScannedNode &node : nodes) {
        if (!holdsKeyword(node) || node.anchors().isEmpty())
            continue;
        anchors.append(*std::max_element(node.anchors().cbegin(), node.anchors().cend()));
    }
    return anchors;
}

std::optional<StorygraphSignal> strandSignal(const StorygraphStrandRule &rule, const QList<ScannedNode> &nodes,
                                             qint64 current, const QString &stamp)
{
    const QList<qint64> anchors = strandAnchors(rule.keywords, nodes);
    if (anchors.isEmpty()) {
        if (current < rule.threshold)
            return std::nullopt;
        return signalOf(StorygraphSignalKind::strandGap, StorygraphSignalLevel::attention,
                        rule.lineName + QStringLiteral("尚未形成锚点"),
                        QStringLiteral("当前已到第 %1 章，Storygraph 还没有识别到稳定的").arg(current) + rule.lineName +
                            QStringLiteral("证据。"),
                        QString(), current, stamp);
    }
    const qint64 last = *std::max_element(anchors.cbegin(), anchors.cend());
    const qint64 gap = current - last;
    if (gap <= rule.threshold)
        return std::nullopt;
    return signalOf(StorygraphSignalKind::strandGap,
                    gap < rule.threshold + kStrandUrgentExtra ? StorygraphSignalLevel::attention
                                                              : StorygraphSignalLevel::urgent,
                    rule.lineName + QStringLiteral("断档 %1 章").arg(gap),
                    QStringLiteral("最近锚点约第 %1 章，建议让 AI 在下一章合同里补一个自然推进点。").arg(last),
                    QString(), last, stamp);
}

} // namespace

const QList<StorygraphStrandRule> &storygraphStrandRules()
{
    static const QList<StorygraphStrandRule> rules{
        {StoryRuntimeStrand::quest,
         QStringLiteral("主线"),
         5,
         {QStringLiteral("主线"), QStringLiteral("任务"), QStringLiteral("目标"), QStringLiteral("冲突"),
          QStringLiteral("推进"), QStringLiteral("危机"), QStringLiteral("quest")}},
        {StoryRuntimeStrand::fire,
         QStringLiteral("关系线"),
         10,
         {QStringLiteral("关系"), QStringLiteral("情感"), QStringLiteral("亲密"), QStringLiteral("误会"),
          QStringLiteral("信任"), QStringLiteral("背叛"), QStringLiteral("fire")}},
        {StoryRuntimeStrand::constellation,
         QStringLiteral("世界观线"),
         15,
         {QStringLiteral("世界"), QStringLiteral("组织"), QStringLiteral("制度"), QStringLiteral("规则"),
          QStringLiteral("地点"), QStringLiteral("文明"), QStringLiteral("权限"), QStringLiteral("系统"),
          QStringLiteral("constellation")}},
    };
    return rules;
}

QString storygraphNodeSearchText(const StorygraphNode &node)
{
    QStringList parts{node.title, node.subtitle, node.status, node.summary, node.chapterLabel};
    for (const StorygraphEvidenceRef &evidence : node.evidenceRefs)
        parts << evidence.kind << evidence.label << evidence.anchor << evidence.relativePath;
    return parts.join(u' ');
}

QList<StorygraphSignal> makeStorygraphSignals(const QList<StorygraphNode> &nodes,
                                              const QList<ChapterIndexEntry> &chapters, qint64 chapterNumberCap)
{
    const QString stamp = displayTimestampNow();
    qint64 current = 0;
    for (const ChapterIndexEntry &entry : chapters)
        current = std::max(current, entry.number);
    if (current < 1) {
        if (nodes.size() > kWaitingGraphNodes)
            return {};
        return {signalOf(
            StorygraphSignalKind::projectionHealth, StorygraphSignalLevel::info, QStringLiteral("等待正文增长"),
            QStringLiteral("当前项目还没有足够章节内容，Storygraph 会随着正文、交接记录和 Story Bible 增长。"),
            QString(), 0, stamp)};
    }
    const QList<ScannedNode> scannedNodes = scanned(nodes, chapterNumberCap);
    QList<StorygraphSignal> signalList = hookSignals(scannedNodes, current, stamp);
    for (const StorygraphStrandRule &rule : storygraphStrandRules()) {
        if (signalList.size() >= kMaxSignals)
            break; // the strands would be cut anyway
        if (auto signal = strandSignal(rule, scannedNodes, current, stamp))
            signalList.append(std::move(*signal));
    }
    if (nodes.size() < kThinGraphNodes)
        signalList.append(
            signalOf(StorygraphSignalKind::projectionHealth, StorygraphSignalLevel::attention,
                     QStringLiteral("Storygraph 内容偏少"),
                     QStringLiteral("可让右侧 AI 从正文和设定中更新 Storygraph Delta；接受前不会写入图谱事实。"),
                     QString(), 0, stamp));
    return signalList.mid(0, kMaxSignals);
}

std::optional<StorygraphSignal> hookUrgencySignal(const StorygraphNode &hook, qint64 current, qint64 chapterNumberCap)
{
    return hookSignal(ScannedNode(hook, chapterNumberCap), current, displayTimestampNow());
}

QList<StorygraphSignal> hookUrgencySignals(const QList<StorygraphNode> &nodes, qint64 current, qint64 chapterNumberCap)
{
    return hookSignals(scanned(nodes, chapterNumberCap), current, displayTimestampNow());
}

QList<qint64> strandAnchorChapters(const QStringList &keywords, const QList<StorygraphNode> &nodes,
                                   qint64 chapterNumberCap)
{
    QStringList lowered;
    for (const QString &keyword : keywords)
        lowered.append(keyword.toLower());
    return strandAnchors(lowered, scanned(nodes, chapterNumberCap));
}

std::optional<StorygraphSignal> strandGapSignal(const StorygraphStrandRule &rule, const QList<StorygraphNode> &nodes,
                                                qint64 current, qint64 chapterNumberCap)
{
    return strandSignal(rule, scanned(nodes, chapterNumberCap), current, displayTimestampNow());
}
