// The memory record files of a 3,000-chapter book: an append to a 6,000-record
// engrams.yaml (about 15 MB), the active engrams of a key cold and warm, the
// parse of a 20 KB Memory Delta, and a hard case raised with its growth item.
//
//     ninja -C build bench_memory_records && taskset -c 7 build/bench/bench_memory_records 30

#include <cstdio>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "BenchApp.h"
#include "BenchStats.h"
#include "app/FileContentCache.h"
#include "app/Hashing.h"
#include "memory/MemoryDeltaParser.h"
#include "memory/MemoryHardCases.h"
#include "memory/MemoryKeys.h"
#include "memory/MemoryRecordWriter.h"
#include "memory/ProjectMemoryRecords.h"
#include "skills/SkillGrowthTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

// Two records share a key, so this makes 3,000 chapters.
constexpr int kEngrams = 6000;

// Steps through the 28 characters by 13, which shares no factor with 28, so all of them appear
// before the text repeats. The start is seed * 7 modulo 28, which has only four values: seeds 1
// and 5 give the same text. Callers that need distinct records must therefore vary another field.
// The seed must not be negative, or the index could be too.
QString prose(int seed, int characters)
{
    static const QString words = QStringLiteral("雨夜旧城灯火长街林舟沈砚归来离开誓言秘密伤痕钟声码头信件");
    QString text;
    text.reserve(characters);
    for (int i = 0; i < characters; ++i)
        text += words.at((seed * 7 + i * 13) % words.size());
    return text;
}

// One engram in the writer's form, about 2.5 KB.
QString engramRecord(int n)
{
    // Integer division pairs the records: n = 2998 and n = 2999 both belong to chapter 1500, the
    // even one as INSERT and the odd one as UPDATE. Their stamps are minutes 58 and 59, so the
    // update is the later of the two.
    const QString key = QStringLiteral("chapter_delta:第%1章_标题").arg(n / 2 + 1);
    return joinRecordLines({
        yamlQuotedField(QStringLiteral("norvelle_kind"), QStringLiteral("memory_engram")),
        yamlBareField(QStringLiteral("schema_version"), QStringLiteral("1")),
        yamlQuotedField(QStringLiteral("id"), QStringLiteral("engram-") + Hashing::sha256Hex(QString::number(n)).left(16)),
        yamlQuotedField(QStringLiteral("status"), QStringLiteral("confirmed")),
        yamlBareField(QStringLiteral("operation"), n % 2 ? QStringLiteral("UPDATE") : QStringLiteral("INSERT")),
        yamlQuotedField(QStringLiteral("memory_key"), key),
        yamlBlockField(QStringLiteral("supersedes"), QString()),
        yamlQuotedField(QStringLiteral("memory_class"), QStringLiteral("project_canon")),
        yamlQuotedField(QStringLiteral("chapter_label"), QStringLiteral("第%1章《标题》").arg(n / 2 + 1)),
        yamlQuotedField(QStringLiteral("created_at"), QStringLiteral("2026-03-01 09:%1").arg(n % 60, 2, 10, QChar(u'0'))),
        yamlBlockField(QStringLiteral("statement"), prose(n, 240)),
        yamlBlockField(QStringLiteral("confirmed_canon"), prose(n + 1, 240)),
        yamlBlockField(QStringLiteral("character_state"), prose(n + 2, 120)),
        yamlBlockField(QStringLiteral("next_hook"), prose(n + 3, 120)),
    });
}

// Builds a delta with prose and a bullet in front of a fenced JSON block, so the parser meets both
// forms. Operations are added until the text and the array together reach the wanted number of
// bytes.
QString deltaOfSize(int bytes)
{
    QJsonArray operations;
    QString text = QStringLiteral("本章摘要：") + prose(1, 200) + QStringLiteral("\n\n- 人物状态：") + prose(2, 80) + u'\n';
    // Sizes are counted in UTF-8 bytes, as a Chinese character takes three. The array is encoded
    // again on each turn, which is slow but happens before any timing. The wrapping object and the
    // fence aren't counted, so the result comes out somewhat above the target.
    for (int i = 0; text.toUtf8().size() + QJsonDocument(operations).toJson().size() < bytes; ++i) {
        // The index in the key keeps the operations apart, since their statements repeat every
        // four.
        operations.append(QJsonObject{{QStringLiteral("operation"), QStringLiteral("INSERT")},
                                      {QStringLiteral("memory_key"), QStringLiteral("hook:%1").arg(i)},
                                      {QStringLiteral("memory_class"), QStringLiteral("foreshadow_hook")},
                                      {QStringLiteral("statement"), prose(i, 60)},
                                      {QStringLiteral("next_constraint"), prose(i + 5, 40)}});
    }
    const QJsonObject root{{QStringLiteral("memory_delta"),
                            QJsonObject{{QStringLiteral("unit"), QStringLiteral("第3章")},
                                        {QStringLiteral("operations"), operations}}}};
    // The indented JSON ends with a line break, so the closing fence stands on a line of its own.
    return text + QStringLiteral("```json\n") + QString::fromUtf8(QJsonDocument(root).toJson()) + QStringLiteral("```\n");
}

// Keeps the timing from starting while the stamp of the file just written is still unsettled. The
// loop also ends if the file has no stamp.
void waitUntilSettled(const QString &path)
{
    for (auto stamp = fileStampOf(path); stamp && !stamp->isSettled(); stamp = fileStampOf(path))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, QString::fromLocal8Bit(argv[1]).toInt()) : 30;
    BenchApp bench;
    AppModel &model = bench.model();
    QTemporaryDir dir;
    // recordMemoryHardCase gets the model and no path, while the other calls get dir.path(). Both
    // have to mean the same folder, so the vault is pointed at it here.
    model.vault().projectRoot = dir.path();
    model.vault().hasProjectRootConfigured = true;
    const ProjectVaultPaths paths(dir.path());
    const QString engrams = paths.memoryEngramsFile();
    // Has to come before the file is opened, which doesn't create missing folders.
    QDir().mkpath(paths.memoryFolder());
    {
        // The inner scope closes the file, and so flushes it, before its size is read below. It
        // also frees the large string before the measurements.
        QString file;
        for (int i = 0; i < kEngrams; ++i)
            file += QStringLiteral("---\n") + engramRecord(i) + QStringLiteral("\n\n");
        QFile out(engrams);
        if (!out.open(QIODevice::WriteOnly) || out.write(file.toUtf8()) < 0)
            return 1;
    }
    std::printf("engrams.yaml: %d records, %.1f MB\n", kEngrams, double(QFileInfo(engrams).size()) / 1048576.0);
    waitUntilSettled(engrams);
    // The key of records 2998 and 2999, in the middle of the file. It must match the form that
    // engramRecord() writes, or the lookups would find nothing.
    const QString key = QStringLiteral("chapter_delta:第1500章_标题");

    // Forgetting the file is the untimed reset, so a run pays for the parse and the lookup
    // together.
    const Stats cold = timedAfterReset(runs, [&] { forgetCachedProjectMemoryFile(engrams); },
                                       [&] { (void)activeEngramIDs(dir.path(), key); });
    printStats("activeEngramIDs, cold (parse of the file)", cold);
    // No reset here: the last cold run has left the parsed file in the cache. Moving this block
    // above the cold one would change what it measures.
    const Stats warm = timedAfterReset(runs, [] {}, [&] { (void)activeEngramIDs(dir.path(), key); });
    printStats("activeEngramIDs, warm (stamp cache)", warm);

    // Goes on from the last number in the file, so the first append is record 6000, for chapter
    // 3001. Both blocks below share the counter, which keeps their ids from repeating.
    int next = kEngrams;
    const Stats append = timedAfterReset(runs, [] {}, [&] {
        // Taken once, because the record and the id handed over beside it must come from the same
        // number.
        const int n = next++;
        // The last argument repeats the id inside the record, computed the same way: the first 16
        // hex digits of the number's SHA-256. A failure is reported and the runs go on, so a
        // message on stderr means the figures below don't count.
        if (!appendMemoryRecord(engramRecord(n), dir.path(), engrams,
                                QStringLiteral("engram-") + Hashing::sha256Hex(QString::number(n)).left(16)))
            std::fprintf(stderr, "append failed\n");
    });
    printStats("appendMemoryRecord to 6,000 records", append);
    // A confirmation asks again right after its engram: our own append kept
    // the parsed records.
    const Stats afterAppend = timedAfterReset(
        runs,
        [&] {
            // The append belongs to the reset and isn't timed; only the lookup after it is. The
            // file grows by one record a run.
            const int n = next++;
            (void)appendMemoryRecord(engramRecord(n), dir.path(), engrams,
                                     QStringLiteral("engram-") + Hashing::sha256Hex(QString::number(n)).left(16));
        },
        [&] { (void)activeEngramIDs(dir.path(), key); });
    printStats("activeEngramIDs after our own append", afterAppend);

    // 20 * 1024 = 20,480 bytes is the target; the true size is printed next.
    const QString delta = deltaOfSize(20 * 1024);
    std::printf("Memory Delta: %lld bytes\n", qint64(delta.toUtf8().size()));
    // Parsing takes text from memory and touches no file, so ten times the runs are affordable.
    const Stats parse = timedAfterReset(runs * 10, [] {}, [&] { (void)parseMemoryDeltaText(delta, std::nullopt); });
    printStats("parseMemoryDeltaText, 20 KB", parse, 58, 3);

    // A hard case raised into a growth queue of 2,000 items (and an 80-case store).
    {
        // The checksum comes from the index and not from the content, which repeats every four
        // items, so the 2,000 items stay distinct.
        SkillGrowthQueue queue;
        for (int i = 0; i < 2000; ++i) {
            SkillGrowthItem item;
            item.title = QStringLiteral("成长样本 %1").arg(i);
            item.content = prose(i, 300);
            item.sourceChecksum = Hashing::sha256Hex(QString::number(i)).left(16);
            queue.items.append(item);
        }
        model.skillGrowth().skillGrowthQueue = queue;
        // Saved at once, so that the file and the queue in memory agree before the first raise.
        model.skillGrowth().saveSkillGrowthQueue();
        // Only the source label is unique here; title and detail are the same for all 80 and the
        // excerpts repeat every four.
        for (int i = 0; i < 80; ++i)
            (void)recordProjectMemoryHardCase(dir.path(), ProjectMemoryHardCaseKind::writeFailure,
                                              QStringLiteral("旧样本"), QStringLiteral("来源 %1").arg(i),
                                              QStringLiteral("细节"), prose(i, 600));
    }
    int raised = 0;
    // The label moves on with each raise (第1章, 第2章 and so on), so a run raises a new case even
    // when its excerpt equals that of four runs earlier.
    const Stats raise = timedAfterReset(runs, [] {}, [&] {
        MemoryHardCaseReport report;
        report.kind = ProjectMemoryHardCaseKind::legacyFallback;
        report.title = QStringLiteral("Memory Delta 使用旧版 bullet 回退");
        report.sourceLabel = QStringLiteral("01_正文卷/第%1章.md").arg(++raised);
        report.detail = QStringLiteral("本次记忆增量没有可用的 fenced `json` 机读块。");
        report.excerpt = prose(raised, 1200);
        // Unlike recordProjectMemoryHardCase above, this goes through the model, which is how the
        // growth queue comes into the measurement.
        recordMemoryHardCase(model, report);
    });
    printStats("recordMemoryHardCase, 2,000-item growth queue", raise);
    // Printed after the runs to show what the raises did to the 2,000 items.
    std::printf("growth queue now %lld items\n", qint64(model.skillGrowth().skillGrowthQueue().items.size()));

    // A raise into a hard_cases.json someone left with 2,000 entries (cut to 80 by the save).
    QJsonArray many;
    for (int i = 0; i < 2000; ++i) {
        // Hashing the index gives 2,000 different checksums, and the id is cut from the same one,
        // so the two fields belong together as in one entry.
        const QString checksum = Hashing::sha256Hex(QStringLiteral("many %1").arg(i));
        many.append(QJsonObject{{QStringLiteral("id"), QString(QStringLiteral("memory-hard-case-") + checksum.left(16))},
                                {QStringLiteral("kind"), QStringLiteral("write_failure")},
                                {QStringLiteral("title"), QStringLiteral("旧")},
                                {QStringLiteral("source"), QStringLiteral("s")},
                                {QStringLiteral("detail"), prose(i, 300)},
                                {QStringLiteral("contentExcerpt"), prose(i, 600)},
                                {QStringLiteral("checksum"), checksum},
                                {QStringLiteral("occurrenceCount"), 1},
                                {QStringLiteral("createdAt"), QStringLiteral("2026-02-01 10:00")},
                                {QStringLiteral("lastSeenAt"), QStringLiteral("2026-02-01 10:00")}});
    }
    // Encoded once ahead of the runs, so a reset has only bytes to write.
    const QByteArray bigStore = QJsonDocument(QJsonObject{{QStringLiteral("schemaVersion"), 1},
                                                          {QStringLiteral("items"), many}})
                                    .toJson();
    const Stats big = timedAfterReset(
        runs,
        [&] {
            // The save cuts the file to 80 entries, so the full one is put back before each run;
            // otherwise only the first would meet 2,000. For the same reason the timed call can
            // use the same arguments every time. The file is closed when the reset returns, before
            // the raise reads it.
            QFile out(paths.memoryHardCasesFile());
            if (out.open(QIODevice::WriteOnly))
                out.write(bigStore);
        },
        [&] {
            (void)recordProjectMemoryHardCase(dir.path(), ProjectMemoryHardCaseKind::writeFailure,
                                              QStringLiteral("新"), QStringLiteral("来源"), QStringLiteral("细节"),
                                              QStringLiteral("摘录"));
        });
    printStats("recordProjectMemoryHardCase, 2,000-entry file", big);
    return 0;
}
