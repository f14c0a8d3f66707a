// The assistant's takeover panel on the 3,000-chapter vault with chapter 1500
// open and 200 messages in the conversation:
//  - the panel coming on screen (built, shown, laid out, the next-chapter plan
//    line computed and the output scrolled to its end requested), with no
//    message and with 200;
//  - a new answer appended and shown (the panel's own refresh apart), the
//    nine bubbles still shown kept;
//  - the output's scroll signature over a 20,000-character last answer.
//
//     ninja -C build bench/bench_takeover_panel && QT_QPA_PLATFORM=offscreen build/bench/bench_takeover_panel [runs]

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchChat.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "ai/chat/AssistantTakeoverPresentation.h"
#include "ai/chat/ChatTopic.h"
#include "ai/chat/views/AssistantConversationViews.h"
#include "ai/chat/views/AssistantTakeoverView.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, QString::fromLocal8Bit(argv[1]).toInt()) : 41;
    QTemporaryDir dir;
    const GeneratedVault generated = generateVault(dir.filePath(QStringLiteral("书稿")));
    BenchApp bench;
    AppModel &model = bench.model();
    bench.showGeneratedVault(generated);
    const ChapterWorkflowFiles files = model.chapters().chapterWorkflowFiles(1500, QString());
    model.editor().openFile(files.draft);
    ChatTopic &chat = model.chat();

    // --- the panel coming on screen with no message (what a shell transition rebuilds)
    std::unique_ptr<AssistantTakeoverView> view;
    const Stats empty = timedAfterReset(
        runs,
        [&] {
            view.reset();
            settleBenchEvents();
        },
        [&] {
            view = std::make_unique<AssistantTakeoverView>(model);
            view->resize(344, 860);
            view->show();
            settleBenchEvents();
        });
    printStats("panel appears, no message, chapter 1500 of 3,000 open", empty);

    QList<AIChatMessage> messages;
    for (int i = 0; i < 200; ++i)
        messages.append(benchChatMessage(i, QStringLiteral("第 %1 条：").arg(i) + repeatedChapterText(400)));
    chat.aiChatMessages = messages;

    // --- the panel coming on screen
    const Stats appear = timedAfterReset(
        runs,
        [&] {
            view.reset();
            settleBenchEvents();
        },
        [&] {
            view = std::make_unique<AssistantTakeoverView>(model);
            view->resize(344, 860);
            view->show();
            settleBenchEvents();
        });
    printStats("panel appears, 200 messages, chapter 1500 of 3,000 open", appear);
    std::printf("next-chapter plan line: %s\n", qPrintable(model.chapters().nextChapterCreationStatus()));

    // --- a new answer shown, the bubbles still shown kept
    int kept = 0;
    int rebuilt = 0;
    std::vector<double> answers;
    std::vector<double> refreshes;
    for (int i = 0; i < runs; ++i) {
        QHash<QString, AssistantMessageBubble *> before;
        for (AssistantMessageBubble *bubble : view->findChildren<AssistantMessageBubble *>())
            before.insert(bubble->message().id, bubble);
        QElapsedTimer timer;
        timer.start();
        chat.aiChatMessages.modify([i](QList<AIChatMessage> &list) {
            list.append(benchChatMessage(1, QStringLiteral("新回答 %1：").arg(i) + repeatedChapterText(600)));
            if (list.size() > 200)
                list.removeFirst();
        });
        QElapsedTimer part;
        part.start();
        view->refresh();
        refreshes.push_back(double(part.nsecsElapsed()) / 1e6);
        settleBenchEvents();
        answers.push_back(double(timer.nsecsElapsed()) / 1e6);
        for (AssistantMessageBubble *bubble : view->findChildren<AssistantMessageBubble *>()) {
            AssistantMessageBubble *old = before.value(bubble->message().id);
            if (old == bubble)
                ++kept;
            else if (old)
                ++rebuilt;
        }
    }
    printStats("a new answer shown", statsOf(answers));
    printStats("  of which the panel's refresh (bubbles synced)", statsOf(refreshes));
    std::printf("bubbles kept by pointer: %d, rebuilt though unchanged: %d (over %d answers)\n", kept, rebuilt, runs);

    // --- the scroll signature
    const AIChatMessage last = benchChatMessage(1, repeatedChapterText(20000));
    constexpr int kSignatures = 20000;
    std::vector<double> signatures;
    qsizetype sink = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kSignatures; ++i)
            sink += assistantOutputScrollSignature(&last, i % 2 == 0, false).size();
        signatures.push_back(double(timer.nsecsElapsed()) / 1e3 / kSignatures);
    }
    const Stats signature = statsOf(signatures);
    std::printf("%-58s median %7.3f µs   p95 %7.3f µs   max %7.3f µs  (%lld)\n",
                "scroll signature, 20,000-char last answer", signature.median, signature.p95, signature.max,
                static_cast<long long>(sink % 7));
    return 0;
}
