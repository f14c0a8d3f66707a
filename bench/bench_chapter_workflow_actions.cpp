// The chapter workflow actions on the 3,000-chapter vault (outline and
// handoff beside every chapter), online AI off so nothing is sent:
//  - opening chapter 1500's outline, its draft and its handoff, and the
//    draft generation of that chapter, when every file is there (nothing
//    created);
//  - opening a handoff that is missing (created from its template: the file
//    written, the tree refreshed and the index rebuilt once);
//  - the candidate chain line and the gate note, with a 20 KB outline open,
//    as every redraw of the assistant's flow card asks for them.
//
//   ninja -C build bench/bench_chapter_workflow_actions && build/bench/bench_chapter_workflow_actions [runs]

#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "VaultGenerator.h"
#include "ai/provider/AIProviderTopic.h"
#include "app/TextFile.h"
#include "chapters/ChapterCandidateStatus.h"
#include "chapters/ChapterWorkflowActions.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "vault/VaultTopic.h"

namespace {

// An outline of about 20 KB that drives a draft: cue words, filled fields.
QString largeOutline()
{
    QString text = QStringLiteral("# 第1500章细纲\n\n## 本章功能\n主角在雨夜截下密信。\n\n");
    for (int i = 1; text.toUtf8().size() < 20 * 1024; ++i)
        text += QStringLiteral("### 场景%1\n- 表面动作：雨夜追查旧案第%1段\n- 核心冲突：师门与旧友对立\n"
                               "- 结尾钩子：码头灯一盏接一盏地灭了\n\n")
                    .arg(i);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 41;

    QTemporaryDir dir;
    VaultGeneratorOptions options;
    options.companionFiles = true;
    const GeneratedVault generated = generateVault(dir.filePath(QStringLiteral("书稿")), options);
    BenchApp bench;
    AppModel &model = bench.model();
    bench.showGeneratedVault(generated);
    model.aiProvider().onlineAIEnabled = false;

    ChaptersTopic &chapters = model.chapters();
    const ChapterWorkflowFiles files = chapters.chapterWorkflowFiles(1500, QString());
    if (!TextFile::writeUtf8Atomically(files.outline, largeOutline())) {
        std::fprintf(stderr, "could not write the outline\n");
        return 1;
    }
    model.editor().openFile(files.draft);

    const auto onDraft = [&] { model.editor().openFile(files.draft); };
    const auto onOutline = [&] { model.editor().openFile(files.outline); };
    const auto nothing = [] {};
    const Stats outline =
        timedAfterReset(runs, onDraft, [&] { openChapterOutline(model, QStringLiteral("打开第1500章细纲"), false); });
    const Stats draft = timedAfterReset(runs, onOutline, [&] { openChapterDraft(model); });
    const Stats handoff = timedAfterReset(runs, onDraft, [&] { openChapterHandoff(model); });
    const Stats generation = timedAfterReset(runs, onDraft, [&] { generateChapterDraft(model, 1500, QString()); });
    const Stats created = timedAfterReset(
        runs,
        [&] {
            onDraft();
            QFile::remove(files.handoff);
        },
        [&] { openChapterHandoff(model); });
    onOutline();
    const Stats chain = timedAfterReset(runs * 10, nothing, [&] { (void)currentChapterCandidateChainStatus(model); });
    const Stats note = timedAfterReset(runs * 10, nothing, [&] { (void)chapterCandidateGateStatusNote(model); });

    std::printf("vault: %d files; outline %lld bytes\n", generated.files,
                qint64(largeOutline().toUtf8().size()));
    printStats("open outline (nothing created)", outline, 52, 3);
    printStats("open draft (nothing created)", draft, 52, 3);
    printStats("open handoff (nothing created)", handoff, 52, 3);
    printStats("draft generation, AI off (nothing created)", generation, 52, 3);
    printStats("open handoff, created from its template", created, 52, 3);
    printStats("candidate chain line", chain, 52, 3);
    printStats("gate note", note, 52, 3);
    return 0;
}
