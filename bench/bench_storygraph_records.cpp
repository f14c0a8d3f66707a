// The Storygraph's stored form and text analysis at the size of a
// 3,000-chapter book: a projection of about 3,500 nodes, 4,000 edges, 8,000
// evidence references, 12 maps of 80 hotspots and 16 signals (about 5 MB of
// JSON) encoded as the store writer writes it (straight to bytes, and
// through its QJsonValue) and decoded as the store reader reads it; a 1 MB outline holding 200 pipe tables parsed; 10,000
// name keys. Memory is the peak resident size above the resident size
// before the call.
//
//     bench_storygraph_records [--runs N]

#include <cstdio>

#include <QCoreApplication>

#include "BenchApp.h"
#include "BenchMemory.h"
#include "BenchStorygraph.h"
#include "VaultGenerator.h"
#include "app/Json.h"
#include "app/JsonWriter.h"
#include "platform/FreedMemory.h"
#include "storygraph/StorygraphRecords.h"
#include "storygraph/StorygraphText.h"

namespace {

// About 1 MB: 200 tables of 18 rows, each under a heading with prose around it.
QString outlineWithTables()
{
    QString text;
    const QString prose = repeatedChapterText(1200);
    for (int t = 0; t < 200; ++t) {
        text += QStringLiteral("## 第%1卷 人物与伏笔\n\n").arg(t + 1) + prose + QStringLiteral("\n\n");
        text += QStringLiteral("| 人物 | 身份 | 首次出场 | 关系 | 备注 |\n|---|:---:|---|---|---|\n");
        for (int r = 0; r < 18; ++r)
            text += QStringLiteral("| 青衣客%1 | 北境寒山城的守夜人 | 第%2章 | 旧友 / 主轴 | **暗线**<br>雨夜回城 |\n")
                        .arg(r)
                        .arg(t * 15 + r + 1);
        text += u'\n';
    }
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int runs = 15;
    const QStringList arguments = application.arguments().mid(1);
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == u"--runs" && i + 1 < arguments.size())
            runs = arguments[++i].toInt();
    }

    const StorygraphStore store = storygraphOfABigBook();
    QByteArray bytes = json::format(storygraphStoreJson(store).value());
    qsizetype evidenceRefs = 0;
    for (const StorygraphNode &node : store.nodes)
        evidenceRefs += node.evidenceRefs.size();
    for (const StorygraphEdge &edge : store.edges)
        evidenceRefs += edge.evidenceRefs.size();
    std::printf("store: %lld nodes, %lld edges, %lld evidence references, %.2f MB of JSON\n",
                qint64(store.nodes.size()), qint64(store.edges.size()), qint64(evidenceRefs),
                double(bytes.size()) / (1024.0 * 1024.0));

    // Each peak on a fresh heap: what the earlier steps freed is handed back first.
    StorygraphStore decoded;
    const auto decode = [&] { decoded = json::fromJsonBytes<StorygraphStore>(bytes).value(); };
    returnFreedMemoryToSystem();
    const double decodePeak = extraPeakMegabytes(decode);
    if (decoded != store)
        qFatal("the store did not read back equal");
    const auto encode = [&] { bytes = json::format(storygraphStoreJson(store).value()); };
    returnFreedMemoryToSystem();
    const double encodePeak = extraPeakMegabytes(encode);
    // The writer's path (writeJSONFile): the records' bytes without a QJsonValue.
    QByteArray direct;
    const auto encodeDirect = [&] { direct = json::toJsonBytes(store).value(); };
    returnFreedMemoryToSystem();
    const double directPeak = extraPeakMegabytes(encodeDirect);
    if (direct != bytes)
        qFatal("the direct bytes differ from the QJsonValue's");

    const QString outline = outlineWithTables();
    const StorygraphMarkdownDocument document{QStringLiteral("00_大纲与设定/主纲.md"), QStringLiteral("主纲"),
                                              QStringLiteral("设定"), outline};
    qsizetype tables = 0;
    const auto parse = [&] { tables = storygraphMarkdownTables(document).size(); };

    QStringList names;
    for (int i = 0; i < 10000; ++i)
        names.append(QStringLiteral(" “青衣客%1”（旧名）/ 阿青 ").arg(i));
    QStringList keys;
    const auto nameKeys = [&] {
        keys.clear();
        for (const QString &name : names)
            keys.append(storygraphNameKey(name));
    };

    std::printf("| measure | median ms | extra peak MB |\n|---|---|---|\n");
    std::printf("| encode the store (%.1f MB), straight to bytes | %.2f | %.1f |\n",
                double(bytes.size()) / (1024.0 * 1024.0), medianMilliseconds(runs, encodeDirect), directPeak);
    std::printf("| encode the store through its QJsonValue | %.2f | %.1f |\n", medianMilliseconds(runs, encode),
                encodePeak);
    std::printf("| decode the store | %.2f | %.1f |\n", medianMilliseconds(runs, decode), decodePeak);
    const double parseMs = medianMilliseconds(runs, parse);
    std::printf("| parse a %.2f MB outline (%lld tables) | %.2f | |\n",
                double(outline.toUtf8().size()) / (1024.0 * 1024.0), qint64(tables), parseMs);
    std::printf("| 10,000 name keys | %.2f | |\n", medianMilliseconds(runs, nameKeys));
    return 0;
}
