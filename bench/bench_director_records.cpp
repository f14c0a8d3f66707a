// The director's records at the size of a long book: the runtime store of
// 80 runs with 36 checkpoints and five role sessions each (about 1.5 MB),
// 240 chapter commits (about 1 MB) and 240 runtime contracts decoded from
// their files and encoded as the store writer writes them; the memory
// statuses of 3,000 chapter cards in ten volumes numbered from 1 each, with
// the 240 commits and 15 MB (UTF-8) of memory evidence, the resolver built
// and every card asked; and the paragraph diff of two 400-paragraph,
// 30,000-character texts (beyond the table's size: the linear diff).
//
//     bench_director_records [--runs N]

#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "BenchDirector.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "ai/director/ChapterCommitRecords.h"
#include "ai/director/ChapterMemoryStatus.h"
#include "ai/director/DirectorRuntimeRecords.h"
#include "ai/director/StoryRuntimeContractRecords.h"
#include "ai/review/AIReviewTopic.h"
#include "app/Uuid.h"
#include "chapters/BoardRecords.h"

namespace {

using namespace DirectorBench;

// The commits, the cards and the resolver are all given this same root, so the paths they hold can
// be matched with each other.
const QString kRoot = QStringLiteral("/书库/长夜");

// Builds `count` paragraphs, each opening with its own number, so no two are equal even though the
// repeated text is the same. `shift` moves the numbering: 0 starts at 第0段, 5 would start at 第5段.
QString paragraphsText(int count, int length, int shift)
{
    QString text;
    for (int p = 0; p < count; ++p) {
        QString paragraph = QStringLiteral("第%1段。").arg(p + shift) + repeatedChapterText(length);
        // Blank lines inside the repeated text are closed up, so that a blank line only ever marks
        // the end of a paragraph; otherwise one paragraph could be split into several and the
        // count would be off.
        paragraph.replace(QStringLiteral("\n\n"), QStringLiteral("。"));
        text += paragraph + QStringLiteral("\n\n");
    }
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = runsArgument(application, 15);

    const AIDirectorRuntimeStore director = bigDirectorStore();
    // Not const, because the encoding row below writes its result back into it. The decode and
    // parse rows read it before that.
    QByteArray directorBytes = directorRuntimeStoreBytes(director);
    const ChapterCommitStore commits = bigCommitStore(kRoot);
    const QByteArray commitBytes = chapterCommitStoreBytes(commits);
    const StoryRuntimeContractStore contracts = bigContractStore();
    const QByteArray contractBytes = storyRuntimeContractStoreBytes(contracts);
    std::printf("director file %.2f MB, commits %.2f MB, contracts %.2f MB\n",
                double(directorBytes.size()) / (1024.0 * 1024.0), double(commitBytes.size()) / (1024.0 * 1024.0),
                double(contractBytes.size()) / (1024.0 * 1024.0));

    // Declared outside the timed lambda so that the last decoded store is still there for the
    // comparison.
    AIDirectorRuntimeStore directorRead;
    printStats("decode the director file (80 runs x 36 checkpoints)",
               timedAfterReset(
                   runs, [] {}, [&] { directorRead = decodeDirectorRuntimeStore(directorBytes).value(); }));
    // qFatal ends the process, so a decoder that loses a field cannot pass for a faster one.
    if (directorRead != director)
        qFatal("the director store did not read back equal");
    // Parses the same bytes and drops the result; the difference from the row above is the cost of
    // turning JSON into records.
    printStats("  of which the parse", timedAfterReset(
                                           runs, [] {}, [&] { (void)json::parse(directorBytes); }));
    printStats("encode it", timedAfterReset(
                                runs, [] {}, [&] { directorBytes = directorRuntimeStoreBytes(director); }));
    ChapterCommitStore commitsRead;
    printStats("decode 240 commits",
               timedAfterReset(
                   runs, [] {}, [&] { commitsRead = decodeChapterCommitStore(commitBytes).value(); }));
    if (commitsRead != commits)
        qFatal("the commits did not read back equal");
    StoryRuntimeContractStore contractsRead;
    printStats("decode 240 contracts",
               timedAfterReset(
                   runs, [] {}, [&] { contractsRead = decodeStoryRuntimeContractStore(contractBytes).value(); }));
    if (contractsRead != contracts)
        qFatal("the contracts did not read back equal");

    const QList<ContainerCard> cards = bookCards(kRoot);
    const QString evidence = memoryEvidence(cards);
    QSet<QString> finalized;
    // Every third card counts as finalized: 0, 3, 6 and so on, 1,000 of 3,000.
    for (int i = 0; i < cards.size(); i += 3)
        finalized.insert(cards[i].relativePath);
    // The evidence is measured after conversion because QString counts UTF-16 units: a common
    // Chinese character is one unit but three bytes in UTF-8.
    std::printf("%lld cards, %lld commits, evidence %.1f MB UTF-8\n", qint64(cards.size()),
                qint64(commits.commits.size()), double(evidence.toUtf8().size()) / (1024.0 * 1024.0));
    qsizetype projected = 0;
    std::vector<double> perCard;
    printStats("resolver built, 3,000 statuses",
               timedAfterReset(
                   runs, [] {},
                   [&] {
                       const ChapterMemoryStatusResolver resolver(commits.commits, finalized, {}, evidence, kRoot,
                                                                  cards);
                       // Starts once the resolver is built, so the questions can be reported apart
                       // from the building, while the outer timing covers both.
                       QElapsedTimer asking;
                       asking.start();
                       // Reset in each run; the count printed at the end is that of the last run,
                       // not a sum.
                       projected = 0;
                       for (const ContainerCard &card : cards)
                           projected += resolver.status(card).kind == ChapterMemoryStatusKind::projected;
                       // One entry per run, the average over all cards: 6 ms for 3,000 cards is
                       // stored as 0.002 ms. The p95 and max printed below therefore compare runs
                       // and do not show the slowest single card.
                       perCard.push_back(double(asking.nsecsElapsed()) / 1e6 / double(cards.size()));
                   }));
    const Stats card = statsOf(perCard);
    std::printf("%-58s median %7.4f ms   p95 %7.4f ms   max %7.4f ms\n", "one status once the index stands",
                card.median, card.p95, card.max);
    std::printf("(%lld cards settled)\n", qint64(projected));

    // 400 paragraphs of about 72 characters come to some 28,800, and the numbered openings bring
    // the total near 30,000.
    const QStringList base = aiReviewParagraphs(paragraphsText(400, 72, 0));
    // The candidate inserts a paragraph at the top and rewrites every tenth.
    QStringList candidate = base;
    // The insertion moves every later paragraph down by one, so candidate[p] is base[p - 1] and
    // comparing the two lists index by index would find no equal pair.
    candidate.prepend(QStringLiteral("新的开场：雨停了，城门口只剩下一盏灯。"));
    // With 401 paragraphs this marks 5, 15 … 395, which is 40 of them. The inserted opening at
    // index 0 stays as it is.
    for (qsizetype p = 5; p < candidate.size(); p += 10)
        candidate[p] += QStringLiteral("（改）");
    qsizetype characters = 0;
    for (const QString &paragraph : base)
        characters += paragraph.size();
    std::printf("diff: %lld and %lld paragraphs, %lld characters\n", qint64(base.size()), qint64(candidate.size()),
                qint64(characters));
    // Kept outside the lambda so the row count can be printed, which also shows that the diff gave
    // a result.
    qsizetype rows = 0;
    printStats("paragraph diff of the two texts",
               timedAfterReset(
                   runs, [] {}, [&] { rows = paragraphDiffRows(base, candidate, 1200, true).size(); }));
    std::printf("(%lld rows)\n", qint64(rows));
    return 0;
}
