// The chat turn on the 3,000-chapter vault (outline and handoff beside every
// chapter), chapter 12's draft open, scope 当前章:
//  - sendAIChat's synchronous part with 200 messages in the conversation
//    (the turn is stopped, untimed, before the next send);
//  - the request snapshot of that turn;
//  - the boundary summary refresh as the editor's baseline times it (read
//    line, write line and both joined, 120 rounds) with "第12章" typed, so
//    the write line asks for chapter 12's outline verdict every round;
//  - the write state presentation;
//  - one whole turn against a scripted server on 127.0.0.1, with the longest
//    time the main thread did not get back to its event loop.
//
//   ninja -C build bench/bench_chat_turn && build/bench/bench_chat_turn [runs]

#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchApp.h"
#include "BenchProvider.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "ai/chat/ChatContext.h"
#include "ai/chat/ChatTopic.h"
#include "ai/context/AIChatRequestSnapshot.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/WriteStatePresentation.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRun.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "support/ScriptedHttpServer.h"
#include "support/ScriptedProvider.h"
#include "vault/VaultTopic.h"

namespace {

QList<AIChatMessage> conversation(int count)
{
    QList<AIChatMessage> messages;
    for (int i = 0; i < count; ++i) {
        AIChatMessage message;
        message.role = i % 2 ? QStringLiteral("assistant") : QStringLiteral("user");
        message.text = repeatedChapterText(i % 2 ? 1400 : 300);
        messages.append(message);
    }
    return messages;
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 41;

    QTemporaryDir dir;
    VaultGeneratorOptions options;
    options.companionFiles = true;
    const GeneratedVault generated = generateVault(dir.filePath(QStringLiteral("书稿")), options);
    BenchApp bench;
    AppModel &model = bench.model();
    bench.showGeneratedVault(generated);

    ScriptedHttpServer server;
    if (!server.listen()) {
        std::fprintf(stderr, "no server\n");
        return 1;
    }
    server.setResponder([](const RecordedHttpRequest &) {
        return ScriptedHttpResponse::json(200, chatCompletionAnswer(QStringLiteral("好的，节奏可以再紧一点。")));
    });
    if (!confirmBenchConnection(model.aiProvider(), server, QStringLiteral("sk-bench-chat-0123456789abcdef"),
                                QStringLiteral("gpt-test")))
        return 1;

    ChaptersTopic &chapters = model.chapters();
    const ChapterWorkflowFiles files = chapters.chapterWorkflowFiles(12, QString());
    model.editor().openFile(files.draft);
    ChatTopic &chat = model.chat();
    AIRunsTopic &runs = model.aiRuns();
    chat.aiChatScope = AIChatScope::currentChapter;
    const QList<AIChatMessage> messages = conversation(200);

    const auto turnGone = [&] { return chat.findChildren<AIModelRun *>().isEmpty() && !runs.isGenerating(); };
    const Stats send = timedAfterReset(
        rounds,
        [&] {
            if (runs.activeAIGenerationTask)
                runs.cancelActiveAIRequest(false);
            waitFor(turnGone, 5000);
            chat.aiChatMessages = messages;
            chat.aiChatInput = QStringLiteral("这一章的节奏怎么样？");
        },
        [&] { chat.sendAIChat(); });
    runs.cancelActiveAIRequest(false);
    waitFor(turnGone, 5000);

    chat.aiChatMessages = messages;
    const QString transcript = aiChatPriorTranscript(messages).join(kAIChatTranscriptSeparator);
    const Stats snapshot = timedAfterReset(
        rounds, [] {},
        [&] {
            const AIChatRequestSnapshot made =
                makeAIChatRequestSnapshot(model, QStringLiteral("这一章的节奏怎么样？"), transcript,
                                          AIChatScope::currentChapter, std::nullopt, QString());
            (void)made;
        });

    chat.aiChatInput = QStringLiteral("第12章");
    const Stats boundary = timedAfterReset(
        rounds, [] {},
        [&] {
            for (int round = 0; round < 120; ++round) {
                const QString read = chat.aiChatReadScopeLine();
                const QString write = chat.aiChatWriteScopeLine();
                const QString joined = chat.aiChatReadScopeLine() + QStringLiteral("；") + chat.aiChatWriteScopeLine();
                (void)read;
                (void)write;
                (void)joined;
            }
        });
    const Stats writeState = timedAfterReset(
        rounds * 10, [] {}, [&] { (void)aiWriteStatePresentation(model); });

    // One whole turn, answered by the server; the main thread's longest
    // absence from its event loop, seen from a 1 ms timer.
    chat.aiChatMessages = messages;
    chat.aiChatInput = QStringLiteral("这一章的节奏怎么样？");
    QElapsedTimer clock;
    qint64 longestGapNs = 0;
    qint64 last = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGapNs = std::max(longestGapNs, now - last);
        last = now;
    });
    clock.start();
    tick.start();
    chat.sendAIChat();
    const bool answered = waitFor(
        [&] {
            return turnGone() && chat.aiChatMessages().constLast().text == QStringLiteral("好的，节奏可以再紧一点。");
        },
        20000);
    const double turnMs = double(clock.nsecsElapsed()) / 1e6;
    tick.stop();

    std::printf("vault: %d files; %lld messages in the conversation\n", generated.files, qint64(messages.size()));
    printStats("sendAIChat, synchronous part", send, 52, 4);
    printStats("request snapshot", snapshot, 52, 4);
    printStats("AI 边界摘要刷新 (120 rounds, 第12章 typed)", boundary, 52, 4);
    printStats("aiWriteStatePresentation", writeState, 52, 4);
    std::printf("whole turn %s in %.1f ms; longest main-thread stall %.2f ms\n", answered ? "answered" : "NOT answered",
                turnMs, double(longestGapNs) / 1e6);
    return answered ? 0 : 1;
}
