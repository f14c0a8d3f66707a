#pragma once

// A graph made by arithmetic, for the checks that the review's results stay
// the same whatever their implementation: ids alike under the collator
// ("n1", "N1", "n01"), ids with numbers and characters beyond U+FFFF, repeated
// ids, blank, space-led and equal titles, blank labels, edges to missing
// nodes, evidence repeated and in varied order. Everything is derived from the
// element's number, so a graph is the same on every run and machine.

#include <QList>
#include <QString>
#include <QStringList>

#include "storygraph/StorygraphRecords.h"

namespace generated {

inline StorygraphEvidenceRef evidence(int i)
{
    return StorygraphEvidenceRef{.id = QStringLiteral("ev-%1").arg(i),
                                 .kind = i % 3 == 0 ? QStringLiteral("Story Bible") : QStringLiteral("章节索引"),
                                 .relativePath = QStringLiteral("%1/第%2章.md").arg(i % 7).arg(i % 13 + 1),
                                 .label = QStringLiteral("第%1章").arg(i % 13 + 1),
                                 .anchor = i % 2 == 0 ? QStringLiteral("L%1").arg(i % 5) : QString()};
}

inline QString nodeID(int i)
{
    static const QStringList stems = {QStringLiteral("n"),          QStringLiteral("N"),
                                      QStringLiteral("n0"),         QStringLiteral("character::第"),
                                      QStringLiteral("event::\U00020000"), QStringLiteral("world::Ä")};
    return stems[i % stems.size()] + QString::number(i / stems.size());
}

inline QString nodeTitle(int i)
{
    static const QStringList titles = {QStringLiteral("张三"),       QStringLiteral("李四"),
                                       QStringLiteral("第2章人物"),  QStringLiteral("第10章人物"),
                                       QStringLiteral(" 空格起头"),  QString(),
                                       QStringLiteral("Zeta"),       QStringLiteral("zeta"),
                                       QStringLiteral("\U00020000\U00020001"), QStringLiteral("王五")};
    // Every fourth title is shared by a whole run of nodes.
    return i % 4 == 0 ? titles[i % titles.size()] : titles[i % titles.size()] + QString::number(i % 23);
}

// `changed`: the candidate of the base — some nodes and edges removed, some
// added, some rewritten, some only with evidence ids and order changed.
inline StorygraphStore graph(int nodeCount, int edgeCount, bool changed)
{
    const QList<StorygraphNodeKind> kinds = allCases<StorygraphNodeKind>();
    StorygraphStore store;
    store.generatedAt = QStringLiteral("2026-01-01 00:00");
    store.projectName = QStringLiteral("长夜行");
    for (int i = 0; i < nodeCount + (changed ? nodeCount / 10 : 0); ++i) {
        if (changed && i % 17 == 5)
            continue;
        StorygraphNode node{.id = nodeID(i), .kind = kinds[i % kinds.size()], .title = nodeTitle(i)};
        node.subtitle = i % 5 == 0 ? QStringLiteral("副题 %1").arg(i) : QString();
        node.status = i % 6 == 0 ? QStringLiteral("活跃") : QString();
        node.summary = QStringLiteral("摘要 %1 / \"引号\"\t制表").arg(i);
        node.sourceSettingID = i % 9 == 0 ? QStringLiteral("S%1").arg(i) : QString();
        node.relativePath = i % 4 == 1 ? QStringLiteral("01/第%1章.md").arg(i) : QString();
        node.chapterLabel = i % 8 == 2 ? QStringLiteral("第%1章").arg(i) : QString();
        for (int e = 0; e < i % 4; ++e)
            node.evidenceRefs.append(evidence(i * 3 + e));
        if (i % 11 == 3 && !node.evidenceRefs.isEmpty())
            node.evidenceRefs.append(node.evidenceRefs.first()); // a repeated reference
        if (changed) {
            if (i % 13 == 1)
                node.title += QStringLiteral("（改）");
            if (i % 19 == 4)
                node.kind = kinds[(i + 1) % kinds.size()];
            if (i % 7 == 3) { // not content: ids and order of the references
                std::reverse(node.evidenceRefs.begin(), node.evidenceRefs.end());
                for (StorygraphEvidenceRef &ref : node.evidenceRefs)
                    ref.id += QStringLiteral("-b");
            }
            if (i % 23 == 6)
                node.chapterLabel = QStringLiteral("第1章");
        }
        store.nodes.append(std::move(node));
        if (i % 29 == 7) { // a repeated id: the later element counts
            StorygraphNode again = store.nodes.last();
            again.summary += QStringLiteral("（重复）");
            store.nodes.insert(store.nodes.size() - 1, again);
        }
    }
    for (int i = 0; i < edgeCount + (changed ? edgeCount / 10 : 0); ++i) {
        if (changed && i % 13 == 2)
            continue;
        StorygraphEdge edge{.id = i % 31 == 4 ? QStringLiteral("E%1").arg(i / 2) : QStringLiteral("e%1").arg(i),
                            .kind = QStringLiteral("人物关系"),
                            .fromNodeID = nodeID(i % nodeCount),
                            // some ends beyond the last node: missing
                            .toNodeID = nodeID((i * 7 + 1) % (nodeCount + nodeCount / 8)),
                            .label = i % 5 == 0   ? QString()
                                     : i % 5 == 1 ? QStringLiteral("  旧识")
                                                  : QStringLiteral("同门"),
                            .status = i % 3 == 0 ? QStringLiteral("紧张") : QString()};
        for (int e = 0; e < i % 3; ++e)
            edge.evidenceRefs.append(evidence(i * 5 + e));
        if (changed) {
            if (i % 11 == 1)
                edge.label = QStringLiteral("宿敌");
            if (i % 7 == 2) {
                std::reverse(edge.evidenceRefs.begin(), edge.evidenceRefs.end());
                for (StorygraphEvidenceRef &ref : edge.evidenceRefs)
                    ref.id += QStringLiteral("-b");
            }
        }
        store.edges.append(std::move(edge));
        if (i % 37 == 9) { // a repeated id: the later element counts
            StorygraphEdge again = store.edges.last();
            again.status = QStringLiteral("重复");
            store.edges.insert(store.edges.size() - 1, again);
        }
    }
    return store;
}

} // namespace generated
