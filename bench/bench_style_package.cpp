// The comparison sheet on a large book: 3,000 chapter files, listed from the
// chapter index and, with an empty index, from the file tree with its sort;
// choosing a chapter; the comparison prompt with a 14,000-character chapter
// version and a 14,000-character writer's version.
//
//   ninja -C build bench_style_package && build/bench/bench_style_package [--runs N]
//
// Targets (p95): the candidate list <= 60 ms from the index, <= 120 ms from
// the tree; selectComparisonTarget <= 10 ms; the prompt <= 30 ms.

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "ai/review/AIReviewTopic.h"
#include "app/TextFile.h"
#include "chapters/ChaptersTopic.h"
#include "skills/SkillsTopic.h"
#include "vault/VaultTopic.h"

namespace {

QString prose(qsizetype characters, int seed)
{
    const QString line = QStringLiteral("他把回执压在灯下，说明天再来，门外排队的人没有散。");
    QString text = QString::number(seed);
    while (text.size() < characters)
        text += line;
    return text.left(characters);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = std::max(5, runsArgument(application, 30));

    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QTemporaryDir folder;
    BenchApp bench;
    AppModel &model = bench.model();
    const QString root = folder.filePath(QStringLiteral("书稿"));
    VaultTopic &vault = model.vault();
    vault.projectRoot = root;
    vault.hasProjectRootConfigured = true;
    QDir().mkpath(root + QStringLiteral("/00_大纲与设定"));
    QList<ChapterIndexEntry> index;
    // Thirty volumes of a hundred chapters, written in reverse so the tree's order is not the answer.
    for (int k = 3000; k >= 1; --k) {
        const QString relative = QStringLiteral("01_正文卷/第%1卷/第%2章_正文.md").arg((k - 1) / 100 + 1).arg(k);
        QDir().mkpath(QFileInfo(root + u'/' + relative).path());
        if (!TextFile::writeUtf8Atomically(root + u'/' + relative, prose(k == 1 ? 20000 : 200, k)))
            return 2;
        index.prepend(ChapterIndexEntry{k, QStringLiteral("章%1").arg(k), QStringLiteral("正文"), relative, {}});
    }
    vault.refreshFileTree();
    model.skills().loadSkills();
    AIReviewTopic &review = model.aiReview();
    ChaptersTopic &chapters = model.chapters();
    std::printf("3,000 chapter files; load %s\n", qPrintable(loadAverage()));

    chapters.chapterIndex = index;
    qsizetype listed = 0;
    const Stats fromIndex = timedAfterReset(runs, [] {}, [&] { listed = review.comparisonCandidateURLs().size(); });
    chapters.chapterIndex = QList<ChapterIndexEntry>{};
    qsizetype sorted = 0;
    const Stats fromTree = timedAfterReset(runs, [] {}, [&] { sorted = review.comparisonCandidateURLs().size(); });
    const QString first = root + QStringLiteral("/01_正文卷/第1卷/第1章_正文.md");
    const Stats select = timedAfterReset(runs, [] {}, [&] { review.selectComparisonTarget(first, true); });
    review.comparisonUserText = prose(14000, 9);
    const QString instruction = review.comparisonInstruction(QStringLiteral("compare"));
    qsizetype promptLength = 0;
    const Stats prompt =
        timedAfterReset(runs, [] {}, [&] { promptLength = review.comparisonUserPrompt(instruction).size(); });

    std::printf("listed %lld from the index, %lld from the tree; prompt %lld characters\n",
                static_cast<long long>(listed), static_cast<long long>(sorted), static_cast<long long>(promptLength));
    printStatsAgainst("comparisonCandidateURLs, chapter index", fromIndex, 60);
    printStatsAgainst("comparisonCandidateURLs, tree and sort", fromTree, 120);
    printStatsAgainst("selectComparisonTarget (20,000-character file)", select, 10);
    printStatsAgainst("comparisonUserPrompt (14,000 + 14,000)", prompt, 30);
    const bool ok = fromIndex.p95 <= 60 && fromTree.p95 <= 120 && select.p95 <= 10 && prompt.p95 <= 30 &&
                    listed == 3000 && sorted == 3000;
    std::printf("%s\n", ok ? "all targets met" : "TARGET MISSED");
    return ok ? 0 : 1;
}
