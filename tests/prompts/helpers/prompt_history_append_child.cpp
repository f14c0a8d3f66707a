// An AI run recorder that tests kill in the middle of an append.
//
//     prompt_history_append_child <prompt_history.jsonl>
//
// Appends records of about 2 MB each, forever, printing "appended" after the
// first one; a test kills it with SIGKILL while a record is being written.

#include <cstdio>

#include <QCoreApplication>
#include <QDateTime>

#include "prompts/PromptHistoryFile.h"

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 2)
        return 2;
    PromptRunStart start;
    start.filePath = QStringLiteral("01_正文卷/第1章.md");
    start.model = QStringLiteral("child-model");
    start.startedAt = QDateTime::currentDateTime();
    const QString output(700 * 1024, QChar(u'字'));
    for (int round = 0;; ++round) {
        PromptHistoryEntry entry =
            makePromptHistoryEntry(QStringLiteral("子进程记录 %1").arg(round), QString(), QString(), QString(),
                                   QString(), start, true, QDateTime::currentDateTime());
        // Longer than any cut record, so that the kill lands inside a write.
        entry.output = output;
        if (!PromptHistoryFile::appendLine(arguments[1], encodePromptHistoryLine(entry)))
            return 1;
        if (round == 0) {
            std::printf("appended\n");
            std::fflush(stdout);
        }
    }
}
