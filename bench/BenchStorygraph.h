#pragma once

#include "VaultGenerator.h"
#include "app/Uuid.h"
#include "storygraph/StorygraphRecords.h"

// The bench vault with every Storygraph source: Story Bible items, setting
// documents and tables, and world maps.
inline VaultGeneratorOptions storygraphVaultOptions()
{
    VaultGeneratorOptions options;
    options.storyBibleItems = 300;
    options.settingDocuments = 80;
    options.settingTables = 140;
    options.worldMaps = 12;
    return options;
}

// The i-th evidence reference of a big book: a chapter file with its anchor.
inline StorygraphEvidenceRef bigBookEvidence(int i)
{
    return StorygraphEvidenceRef{newUpperUuidString(), QStringLiteral("章节索引"),
                                 QStringLiteral("01_正文卷/第%1章_雨夜.md").arg(i % 3000 + 1, 4, 10, QLatin1Char('0')),
                                 QStringLiteral("第%1章").arg(i % 3000 + 1),
                                 QStringLiteral("第 %1 行").arg(i % 97 + 1)};
}

// The i-th node of a big book (every kind in turn, titled 第N章…), without evidence.
inline StorygraphNode bigBookNode(int i, const QString &summary)
{
    return StorygraphNode{QStringLiteral("chapter::01_正文卷/第%1章.md").arg(i + 1),
                          allCases<StorygraphNodeKind>()[i % 8],
                          QStringLiteral("第%1章 雨夜").arg(i + 1),
                          QStringLiteral("只读投影"),
                          QStringLiteral("正文"),
                          summary,
                          {},
                          QStringLiteral("01_正文卷/第%1章.md").arg(i + 1),
                          QStringLiteral("第%1章").arg(i + 1),
                          {}};
}

// A projection the size of a 3,000-chapter book's: 3,500 nodes of every kind
// (titled 第N章…, with chapter anchors in their evidence), 4,000 edges,
// about 8,000 evidence references, 12 maps of 80 hotspots and 16 signals.
inline StorygraphStore storygraphOfABigBook()
{
    const auto evidence = bigBookEvidence;
    StorygraphStore store;
    store.projectName = QStringLiteral("长夜行");
    const QString summary = repeatedChapterText(40);
    int evidenceCount = 0;
    for (int i = 0; i < 3500; ++i) {
        StorygraphNode node = bigBookNode(i, summary);
        for (int e = 0; e < (i % 3 == 0 ? 1 : 2) && evidenceCount < 6000; ++e)
            node.evidenceRefs.append(evidence(evidenceCount++));
        store.nodes.append(std::move(node));
    }
    for (int i = 0; i < 4000; ++i) {
        StorygraphEdge edge{QStringLiteral("edge::project::P::chapter::%1").arg(i),
                            QStringLiteral("包含章节"),
                            QStringLiteral("project::P"),
                            store.nodes[i % 3500].id,
                            QStringLiteral("章节"),
                            {},
                            {}};
        if (i % 2 == 0 || i % 12 == 1)
            edge.evidenceRefs.append(evidence(evidenceCount++));
        store.edges.append(std::move(edge));
    }
    store.worldMaps.emplace();
    for (int m = 0; m < 12; ++m) {
        StorygraphWorldMap map{QStringLiteral("world-map::%1").arg(m, 14, 16, QLatin1Char('0')),
                               QStringLiteral("北境地图 %1").arg(m),
                               QStringLiteral("地图图片"),
                               QStringLiteral("世界观地图资产，原图保存在当前 vault 的 .norvelle/assets/maps。"),
                               QStringLiteral(".norvelle/assets/maps/北境%1.png").arg(m),
                               QStringLiteral("地图资产"),
                               {}};
        for (int h = 0; h < 80; ++h)
            map.hotspots.append({newUpperUuidString(), QStringLiteral("寒山城 %1").arg(h), QString(),
                                 QStringLiteral("城门与河道"), store.nodes[h].id, h / 80.0, 1 - h / 80.0, 0.05, 0.04});
        store.worldMaps->append(std::move(map));
    }
    store.signalList.emplace();
    for (int s = 0; s < 16; ++s)
        store.signalList->append({newUpperUuidString(), StorygraphSignalKind::hookUrgency,
                                  StorygraphSignalLevel::urgent, QStringLiteral("伏笔逾期：旧信"),
                                  QStringLiteral("首次锚点约第 3 章，当前第 3000 章。"), store.nodes[s].id, 3,
                                  displayTimestampNow()});
    return store;
}
