// The context pack and the router's clue block on the main thread, over a
// 3,000-chapter vault whose main outline is 2 MB and whose rule pack names 20
// planning files of 200 KB each, with a chapter open: the full and the compact
// pack, and the clue block with the built-in recall (which finds nothing yet).
// Also prints the bytes one pack reads (from /proc/self/io), to show that each
// file is read once and only as far as its cut.
//
//     bench_context_pack [--runs N]

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "VaultGenerator.h"
#include "ai/chat/ChatTopic.h"
#include "editor/EditorTopic.h"
#include "skills/SkillsTopic.h"
#include "support/ProcessReads.h"
#include "vault/VaultTopic.h"

namespace {

// Drives both the files written and the lines in the rule pack, so each path the pack names exists
// on disk.
constexpr int kNamedFiles = 20;

// Creates missing parent folders and replaces an existing file. A failed open ends the process
// through qFatal, so nothing is timed over a vault with a file missing.
void writeText(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(text.toUtf8());
}

} // namespace

// Writes the vault to disk first, then points the model at it, counts the bytes of one pack of
// each kind and only then takes the medians.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int runs = 21;
    const QStringList arguments = application.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        // A trailing --runs without a value is ignored and leaves the default of 21.
        if (arguments[i] == u"--runs" && i + 1 < arguments.size())
            runs = arguments[++i].toInt();
    }

    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("书稿"));
    const GeneratedVault generated = generateVault(root);
    const QString outlinePath = root + u'/' + generated.mainOutlineRelativePath;
    {
        // Append mode keeps the generated outline and adds to its end. The enclosing block closes
        // the file, which flushes it before the packs read it.
        QFile outline(outlinePath);
        if (!outline.open(QIODevice::Append))
            qFatal("cannot extend the outline");
        const QByteArray filler = (QStringLiteral("\n## 补充纲要\n\n") + repeatedChapterText(20000)).toUtf8();
        // The size is checked before each whole block, so the outline ends at 2 MiB or above it by
        // less than one filler.
        while (outline.size() < 2 * 1024 * 1024)
            outline.write(filler);
    }
    QString body = QStringLiteral("# 本书规则包\n\n");
    for (int i = 1; i <= kNamedFiles; ++i) {
        // The same relative path is used to write the file and to name it in the rule pack; the
        // two must stay equal for the pack to find it.
        const QString relative = QStringLiteral("00_大纲与设定/设定%1.md").arg(i);
        writeText(root + u'/' + relative,
                  QStringLiteral("# 设定%1\n来源主纲要：`%2`\n\n").arg(i).arg(generated.mainOutlineRelativePath) +
                      repeatedChapterText(70000));
        body += QStringLiteral("- 读 `%1`\n").arg(relative);
    }

    BenchApp app;
    AppModel &model = app.model();
    // These fields are set by hand and must agree with the vault written above.
    model.vault().projectRoot = root;
    model.vault().hasProjectRootConfigured = true;
    model.vault().mainOutlineRelativePath = generated.mainOutlineRelativePath;
    SkillProfile pack;
    // Nothing is written to this path here; the rule text reaches the model through body.
    pack.id = pack.url = root + QStringLiteral("/skills/book-project-skill/SKILL.md");
    pack.name = pack.displayTitle = QStringLiteral("本书规则包");
    pack.body = body;
    // Replaces the whole list, so this pack is the only skill loaded.
    model.skills().skills = QList<SkillProfile>{pack};
    // The wildcard avoids depending on the chapter's title. value(0) yields an empty string when
    // nothing matches instead of reading past the end.
    const QString chapter =
        QDir(root + QStringLiteral("/05_第五卷")).entryList({QStringLiteral("第1500章_*.md")}).value(0);
    if (!model.editor().openFile(root + QStringLiteral("/05_第五卷/") + chapter))
        qFatal("cannot open the chapter");

    ChatTopic &chat = model.chat();
    const int coreFiles = int(chat.contextPackCoreFileURLs().size());
    // The counter covers the whole process, so only the call being measured may stand between two
    // samples.
    const qint64 before = bytesReadByProcess();
    const QString full = chat.contextPackPrompt();
    const qint64 fullBytes = bytesReadByProcess() - before;
    // Sampled afresh, so the compact figure leaves out what the full pack read.
    const qint64 compactBefore = bytesReadByProcess();
    const QString compact = chat.compactContextPackPrompt();
    const qint64 compactBytes = bytesReadByProcess() - compactBefore;

    // Each pack has been built once by now, so the medians describe repeated builds and not the
    // first read of the files.
    const double fullMs = medianMilliseconds(runs, [&chat] { (void)chat.contextPackPrompt(); });
    const double compactMs = medianMilliseconds(runs, [&chat] { (void)chat.compactContextPackPrompt(); });
    const double clueMs = medianMilliseconds(runs, [&chat] {
        (void)chat.autoContextClueBlock(QStringLiteral("林岚在钟楼上看见了什么"), AIChatScope::currentChapter, 5);
    });

    // The file and byte counts date from generateVault, before the outline grew and the planning
    // files were added; the outline's size is read from disk again.
    std::printf("vault: %d files, %.1f MB; main outline %.1f MB; %d core files\n", generated.files,
                double(generated.bytes) / 1e6, double(QFileInfo(outlinePath).size()) / 1e6, coreFiles);
    std::printf("full pack:    %lld characters, %lld bytes read per pack\n", qlonglong(full.size()),
                qlonglong(fullBytes));
    std::printf("compact pack: %lld characters, %lld bytes read per pack\n", qlonglong(compact.size()),
                qlonglong(compactBytes));
    // The targets are only printed; missing one does not change the exit code.
    std::printf("contextPackPrompt          median %.2f ms (target 16)\n", fullMs);
    std::printf("compactContextPackPrompt   median %.2f ms (target 10)\n", compactMs);
    std::printf("autoContextClueBlock       median %.3f ms (target 2)\n", clueMs);
    return 0;
}
