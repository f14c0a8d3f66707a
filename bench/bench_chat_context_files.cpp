// The picked context files and the answer actions:
//  - the status line of the 01_正文卷 folder of the 3,000-chapter vault (the
//    walk, the sizes of the 24 included files), on the main thread;
//  - the same for a folder of 200,000 empty files, which stops at its budget;
//  - aiChatContextFileText on a 50 MB text file (its first MiB), with the
//    growth of the peak resident set over the process before it;
//  - chatAnswerChapterBody on a 100,000-character answer with a fence at its end;
//  - an answer turned into a proposal on an open file of 500,000 characters
//    (the hash and the review preparation; the paragraph diff stays lazy).
//
//   ninja -C build bench/bench_chat_context_files && build/bench/bench_chat_context_files [runs]

#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "ai/chat/ChatAnswerActions.h"
#include "ai/chat/ChatContextFiles.h"
#include "ai/chat/ChatTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "editor/EditorTopic.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    QTemporaryDir dir;

    // First, while the peak resident set is still the start-up one.
    const QString big = dir.filePath(QStringLiteral("大.txt"));
    {
        QFile file(big);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        // In small pieces, so that writing it raises no peak of its own.
        const QByteArray piece = repeatedChapterText(20'000).toUtf8();
        while (file.size() < 2 * 1024 * 1024)
            file.write(piece);
        file.resize(50LL * 1024 * 1024);
    }
    const long before = peakResidentKiB();
    qsizetype seen = 0;
    const Stats fileText = timedAfterReset(runs, [] {}, [&] { seen += aiChatContextFileText(big).size(); });
    const long grown = peakResidentKiB() - before;

    GeneratedVault generated = generateVault(dir.filePath(QStringLiteral("书稿")), {3000, 0, 3000, false});
    const QString volume = generated.root + QStringLiteral("/01_正文卷");
    QString line;
    const Stats chapters =
        timedAfterReset(runs, [] {}, [&] { line = aiChatSelectedContextSummary({volume}).line; });

    const QByteArray huge = QFile::encodeName(dir.filePath(QStringLiteral("huge")));
    ::mkdir(huge.constData(), 0700);
    for (int i = 0; i < 200'000; ++i) {
        const QByteArray name = huge + "/f" + QByteArray::number(i) + ".md";
        const int fd = ::open(name.constData(), O_CREAT | O_WRONLY, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    QString hugeLine;
    const Stats hugeTree = timedAfterReset(std::max(3, runs / 4), [] {}, [&] {
        hugeLine = aiChatSelectedContextSummary({QFile::decodeName(huge)}).line;
    });

    const QString answer = repeatedChapterText(100'000) + QStringLiteral("\n```markdown\n雨夜。\n```");
    QString body;
    const Stats bodyStats = timedAfterReset(runs, [] {}, [&] { body = chatAnswerChapterBody(answer); });

    BenchApp bench;
    AppModel &model = bench.model();
    bench.showGeneratedVault(generated);
    const QString open = generated.root + QStringLiteral("/01_正文卷/长稿.md");
    {
        QFile file(open);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(repeatedChapterText(500'000).toUtf8());
    }
    if (!model.editor().openFile(open))
        return 1;
    AIChatMessage reply;
    reply.role = QStringLiteral("assistant");
    reply.text = repeatedChapterText(3000);
    reply.scope = AIChatScope::currentEditor;
    const Stats proposal = timedAfterReset(
        runs, [&] { model.aiReview().aiReview = AIGenerationReviewStore{}; },
        [&] { model.chat().proposeAIChatAnswerForReview(reply); });

    printStats("status line, 3,000-chapter folder (ms)", chapters);
    printStats("status line, 200,000-entry folder (ms)", hugeTree);
    printStats("aiChatContextFileText, 50 MB text (ms)", fileText);
    printStats("chatAnswerChapterBody, 100,000 characters (ms)", bodyStats, 58, 3);
    printStats("proposal on a 500,000-character file (ms)", proposal);
    std::printf("peak resident growth of the 50 MB read: %ld KiB\n", grown);
    std::printf("%s\n%s\n", qPrintable(line), qPrintable(hugeLine));
    std::printf("(%lld characters read, pending %d)\n", static_cast<long long>(seen),
                int(model.aiReview().aiReview().isPending()));
    return 0;
}
