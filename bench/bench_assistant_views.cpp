// The assistant's views: a keystroke in the composer with 200 messages and an
// expanded 50,000-character answer on screen (and how often aiChatInput is
// written), a folded 60,000-character answer laid out and expanded, and the
// status card recomputed after one change.
//
//     ninja -C build bench/bench_assistant_views && QT_QPA_PLATFORM=offscreen build/bench/bench_assistant_views 60

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include "BenchApp.h"
#include "BenchChat.h"
#include "BenchStats.h"
#include "ai/chat/AssistantPresentation.h"
#include "ai/chat/ChatTopic.h"
#include "ai/chat/views/AssistantConversationViews.h"
#include "ai/chat/views/AssistantStatusViews.h"
#include "ai/chat/views/AssistantTakeoverView.h"
#include "vault/VaultTopic.h"

namespace {

// Builds `count` characters in lines of 80: each index that leaves 79 on division by 80 becomes a
// newline, and the rest cycle through 40 neighbouring characters. `filler(50000)` thus has 625
// newlines, so the layout meets many short paragraphs instead of one endless one.
QString filler(int count)
{
    QString text;
    text.reserve(count);
    for (int i = 0; i < count; ++i)
        text += i % 80 == 79 ? QChar(u'\n') : QChar(u'甲' + (i % 40));
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // An argument that isn't a number parses as 0 and is raised to 5, so a run has at least five
    // samples; without an argument it takes 60.
    const int runs = argc > 1 ? std::max(5, QString::fromLocal8Bit(argv[1]).toInt()) : 60;
    QTemporaryDir dir;
    BenchApp bench;
    AppModel &model = bench.model();
    model.vault().projectRoot = dir.path();
    ChatTopic &chat = model.chat();

    // --- a keystroke with 200 messages and an expanded long answer on screen
    QList<AIChatMessage> messages;
    // 199 short messages here and the long answer below make up the 200.
    for (int i = 0; i < 199; ++i)
        messages.append(benchChatMessage(i, QStringLiteral("第 %1 条：").arg(i) + filler(120)));
    messages.append(benchChatMessage(1, filler(50000)));
    chat.aiChatMessages = messages;
    AssistantTakeoverView column(model);
    column.resize(344, 900);
    column.show();
    settleBenchEvents();
    // `findChildren` returns only bubbles that exist by now, hence the settling before it. The
    // settling after it keeps the cost of expanding out of the first keystroke.
    for (AssistantMessageBubble *bubble : column.findChildren<AssistantMessageBubble *>())
        bubble->setExpanded(true);
    settleBenchEvents();
    int writes = 0;
    // Connected after the set-up, so only changes from here on are counted. `changed` passes the
    // address of the published field, which tells an input write from the chat's other changes.
    QObject::connect(&chat, &Topic::changed, &column, [&](const PublishedBase *p) {
        if (p == &chat.aiChatInput)
            ++writes;
    });
    auto *input = column.findChild<QPlainTextEdit *>(QStringLiteral("ai.input"));
    input->setFocus();
    std::vector<double> keystrokes;
    for (int i = 0; i < runs; ++i) {
        const QString ch(QChar(u'字' + (i % 7)));
        QElapsedTimer timer;
        timer.start();
        // The key code is unknown, but the editor inserts the event's text, as with a character
        // from an input method that has no key of its own.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, ch);
        QCoreApplication::sendEvent(input, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, ch);
        QCoreApplication::sendEvent(input, &release);
        // `repaint` paints before it returns, so the paint falls inside the measured time instead
        // of waiting for a later turn of the event loop.
        column.repaint();
        settleBenchEvents();
        keystrokes.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // Taken before the pause, so that writes held back until the typing stops show up as the
    // difference printed below.
    const int writesWhileTyping = writes;
    QElapsedTimer pause;
    pause.start();
    while (pause.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    printStats("keystroke, 200 messages, expanded 50,000-char answer", statsOf(keystrokes));
    std::printf("aiChatInput writes: %d while typing %d keys, %d after the pause\n", writesWhileTyping, runs,
                writes - writesWhileTyping);

    // --- a folded 60,000-character answer laid out, then expanded
    const AIChatMessage longAnswer = benchChatMessage(1, filler(60000));
    AssistantMessageBubble *bubble = nullptr;
    QWidget host;
    host.resize(344, 800);
    host.show();
    // The first lambda clears away the last bubble, the second does the work to be measured. On
    // the first call `bubble` is null, and deleting null does nothing.
    const Stats folded = timedAfterReset(
        runs,
        [&] {
            delete bubble;
            bubble = nullptr;
            settleBenchEvents();
        },
        [&] {
            bubble = new AssistantMessageBubble(model, longAnswer, &host);
            bubble->setFixedWidth(344);
            bubble->show();
            bubble->adjustSize();
            settleBenchEvents();
        });
    printStats("folded 60,000-char answer: build and lay out", folded);
    // Construction has moved into the reset here, so the gap between this figure and the one above
    // is roughly the cost of building the bubble.
    const Stats layout = timedAfterReset(
        runs,
        [&] {
            delete bubble;
            bubble = new AssistantMessageBubble(model, longAnswer, &host);
            bubble->setFixedWidth(344);
        },
        [&] {
            bubble->show();
            bubble->adjustSize();
            settleBenchEvents();
        });
    printStats("folded 60,000-char answer: lay out (built)", layout);
    // The text function alone, with `false` for folded; its result is dropped because only the
    // time counts.
    printStats("  of which the folded text", statsOf(sortedMilliseconds(runs, [&] {
                   (void)assistantDisplayedText(longAnswer.role, longAnswer.text, longAnswer.scope, false);
               })));
    // Capped at 20 runs: the default 60 becomes 20, while 5 stays 5.
    const Stats expanded = timedAfterReset(
        std::min(runs, 20),
        [&] {
            delete bubble;
            bubble = new AssistantMessageBubble(model, longAnswer, &host);
            bubble->setFixedWidth(344);
            bubble->show();
            // The folded bubble is shown and settled first, so the measured part holds only the
            // change from folded to expanded.
            settleBenchEvents();
        },
        [&] {
            bubble->setExpanded(true);
            bubble->adjustSize();
            settleBenchEvents();
        });
    printStats("expanding it", expanded);

    // --- the status card after one change
    AssistantUnifiedStatusCard card(model);
    card.resize(344, 60);
    card.show();
    settleBenchEvents();
    int n = 0;
    // The counter gives each call a new text (状态 1, 状态 2 and so on), so no assignment repeats the
    // value before it. `column` is still alive, so its reaction to the change is in this time too.
    const std::vector<double> status = sortedMilliseconds(runs * 10, [&] {
        chat.aiChatStatus = QStringLiteral("状态 %1").arg(++n);
    });
    printStats("status card recompute per change (all views of the change)", statsOf(status));
    // Calls the card directly with no change in between, which leaves the other views out of the
    // figure.
    std::vector<double> alone;
    for (int i = 0; i < runs * 10; ++i) {
        QElapsedTimer timer;
        timer.start();
        card.refresh();
        alone.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    printStats("status card refresh alone", statsOf(alone), 58, 3);
    return 0;
}
