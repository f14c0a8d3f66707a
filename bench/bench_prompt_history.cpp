// The run records: one append (with the reload that follows it) and a load of
// the newest 80 records of a 200 MB history, and the run-record viewer
// opening on 80 records of 40,000 characters each.
//
//     ninja -C build bench/bench_prompt_history && QT_QPA_PLATFORM=offscreen build/bench/bench_prompt_history 30

#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "app/Clock.h"
#include "prompts/PromptHistoryFile.h"
#include "prompts/views/PromptHistoryView.h"
#include "vault/HistoryTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

// Fills a temporary vault with a large history file, then times the history topic's load and
// append on it and the viewer on records held in memory. The viewer comes last because its records
// replace the list that loading and appending fill.
constexpr qint64 kHistoryBytes = 200LL * 1024 * 1024;

// The same text goes into three fields, so a record of 2,000 characters carries 6,000 in all. The
// chapter number cycles from 1 to 40, with records 0 and 40 both naming chapter 1, and the start
// lies 1.5 seconds back so that the run has a duration.
PromptHistoryEntry longRecord(int number, qsizetype characters)
{
    PromptRunStart start;
    start.filePath = QStringLiteral("01_正文卷/第%1章.md").arg(number % 40 + 1);
    start.model = QStringLiteral("gpt-bench");
    start.startedAt = Clock::now().addMSecs(-1500);
    const QString text = QString(characters, QChar(u'字'));
    return makePromptHistoryEntry(QStringLiteral("生成提案到审阅"), text, text, text, QString(), start, true,
                                  Clock::now());
}

// A history of about `bytes`, written in large pieces.
bool writeHistory(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    for (int i = 0; i < 40; ++i)
        chunk += encodePromptHistoryLine(longRecord(i, 2000)) + '\n';
    // The 40 records are encoded once and the same block is repeated. The size is checked before
    // each write, so the file ends at or past the requested size, by less than one block.
    for (qint64 written = 0; written < bytes; written += chunk.size()) {
        if (file.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // A missing argument gives 30 runs; text that is not a number converts to 0 and is raised to
    // 5.
    const int runs = argc > 1 ? std::max(5, QString::fromLocal8Bit(argv[1]).toInt()) : 30;
    QTemporaryDir dir;
    BenchApp bench;
    AppModel &model = bench.model();
    model.vault().projectRoot = dir.path();
    HistoryTopic &history = model.history();
    const ProjectVaultPaths paths(dir.path());
    // Opening a file for writing does not create its folder, so the folder has to exist before
    // writeHistory is called.
    QDir().mkpath(paths.norvelleFolder());
    if (!writeHistory(paths.promptHistoryFile(), kHistoryBytes)) {
        std::fprintf(stderr, "could not write the history\n");
        return 1;
    }
    const double sizeMB = double(QFileInfo(paths.promptHistoryFile()).size()) / (1024.0 * 1024.0);

    const double load = medianMilliseconds(runs, [&] {
        // Cleared for each load, since the file itself stays the same from run to run.
        history.promptHistoryLoadSignature.clear();
        history.loadPromptHistory(80);
    });
    // One start serves all the appends, so making it is not part of their time.
    const PromptRunStart start = history.promptRunStart();
    const double append = medianMilliseconds(runs, [&] {
        history.appendPromptHistory(QStringLiteral("AI 对话"), QStringLiteral("问题"), QStringLiteral("输入"),
                                    QStringLiteral("回答"), QString(), start);
    });
    std::printf("history %.0f MB: load newest 80 %.2f ms, append (with its reload) %.2f ms\n", sizeMB, load, append);

    // The viewer on 80 records of 40,000 characters per text.
    QList<PromptHistoryEntry> records;
    for (int i = 0; i < 80; ++i)
        records.append(longRecord(i, 40000));
    history.promptHistory = records;
    // A third of the runs, but at least five: 30 gives 10, while 10 gives 3 and is raised to 5.
    // Each run builds, shows and destroys its own view, and processEvents lets the pending show
    // and paint work happen before the view is hidden.
    const double open = medianMilliseconds(std::max(5, runs / 3), [&] {
        PromptHistoryView view(model);
        view.show();
        QApplication::processEvents();
        view.hide();
    });
    std::printf("viewer with 80 records of 40000 characters: open %.2f ms\n", open);
    return 0;
}
