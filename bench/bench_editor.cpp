// Opening, typing into and saving a 500,000-character chapter.
//
//     bench_editor [--runs N] [--keys N] [--characters N] [--chapters N]
//
// The vault is a synthetic one (VaultGenerator) whose first chapter is
// replaced by one long chapter. Typing measures the main-thread work of one
// keystroke of a source editor: EditorTopic::editorSourceTextDidChange with
// the editor's new text (the editorText assignment and its observer, the
// comparison with the saved text, dirty marking, status lines and the restart
// of the auto-draft debounce). Building the new text is the editor view's
// work and is timed apart ("with the edit").

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "VaultGenerator.h"
#include "app/TextFile.h"
#include "editor/EditorTopic.h"
#include "typst/TypstTopic.h"
#include "vault/VaultTopic.h"

namespace {

struct Spread {
    double median = 0;
    double p95 = 0;
    double max = 0;
};

Spread spreadOf(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    Spread spread;
    spread.median = times[times.size() / 2];
    spread.p95 = times[std::min(times.size() - 1, size_t(double(times.size() - 1) * 0.95))];
    spread.max = times.back();
    return spread;
}

double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// `keys` keystrokes into the open document: a character inserted in the
// middle (`replace` false), or the last character but one replaced by another
// (same length as the saved text, so the comparison reads the whole text).
void typeInto(EditorTopic &editor, int keys, bool replace, Spread &publish, Spread &withEdit)
{
    std::vector<double> publishTimes;
    std::vector<double> editTimes;
    QString text = editor.editorText();
    const qsizetype middle = text.size() / 2;
    const qsizetype nearEnd = text.size() - 2;
    for (int key = 0; key < keys; ++key) {
        QElapsedTimer edit;
        edit.start();
        QString next = text;
        if (replace)
            next[nearEnd] = key % 2 == 0 ? QChar(u'雨') : QChar(u'夜');
        else
            next.insert(middle + key, QChar(u'字'));
        const double editMs = elapsedMs(edit);
        QElapsedTimer timer;
        timer.start();
        editor.editorSourceTextDidChange(next);
        const double publishMs = elapsedMs(timer);
        publishTimes.push_back(publishMs);
        editTimes.push_back(editMs + publishMs);
        text = std::move(next);
        // Let the cancelled debounce timers go, as the event loop does between keystrokes.
        QCoreApplication::processEvents();
    }
    publish = spreadOf(publishTimes);
    withEdit = spreadOf(editTimes);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    int runs = 9;
    int keys = 2000;
    int characters = 500000;
    int chapters = 3000;
    for (int i = 0; i + 1 < arguments.size(); i += 2) {
        const int value = arguments[i + 1].toInt();
        if (arguments[i] == u"--runs")
            runs = value;
        else if (arguments[i] == u"--keys")
            keys = value;
        else if (arguments[i] == u"--characters")
            characters = value;
        else if (arguments[i] == u"--chapters")
            chapters = value;
    }

    QTemporaryDir dir;
    VaultGeneratorOptions options;
    options.chapterCount = chapters;
    const GeneratedVault vault = generateVault(dir.filePath(QStringLiteral("书稿")), options);
    VaultGeneratorOptions longOptions;
    longOptions.chapterCount = 1;
    longOptions.charactersPerChapter = characters;
    const GeneratedVault longVault = generateVault(dir.filePath(QStringLiteral("长章")), longOptions);
    const QString longText = *TextFile::readUtf8(
        QDir(longVault.root + QStringLiteral("/01_正文卷")).entryInfoList({QStringLiteral("*.md")}).first().filePath());
    const QString chapter = QDir(vault.root + QStringLiteral("/01_正文卷"))
                                .entryInfoList({QStringLiteral("*.md")}, QDir::Files, QDir::Name)
                                .first()
                                .filePath();
    (void)TextFile::writeUtf8Atomically(chapter, longText);
    const QString setting = vault.root + QStringLiteral("/00_大纲与设定/长设定.md");
    (void)TextFile::writeUtf8Atomically(setting, longText);
    const QString small = vault.root + QStringLiteral("/00_大纲与设定/人物系统总表.md");

    BenchApp app;
    VaultTopic &vaultTopic = app.model().vault();
    EditorTopic &editor = app.model().editor();
    vaultTopic.projectRoot = vault.root;
    vaultTopic.hasProjectRootConfigured = true;
    vaultTopic.mainOutlineRelativePath = vault.mainOutlineRelativePath;
    vaultTopic.refreshFileTree();

    std::printf("chapter: %lld characters (UTF-16 units), %lld bytes; vault of %d chapters\n\n",
                qint64(longText.size()), qint64(longText.toUtf8().size()), chapters);
    std::printf("| operation | median ms | p95 ms | max ms |\n|---|---|---|---|\n");
    const auto row = [](const char *name, const Spread &s) {
        std::printf("| %s | %.3f | %.3f | %.3f |\n", name, s.median, s.p95, s.max);
        std::fflush(stdout);
    };

    std::vector<double> opens;
    for (int run = 0; run <= runs; ++run) {
        editor.openFile(small);
        QElapsedTimer timer;
        timer.start();
        editor.openFile(chapter);
        if (run > 0)
            opens.push_back(elapsedMs(timer));
    }
    row("open the chapter", spreadOf(opens));

    Spread publish;
    Spread withEdit;
    typeInto(editor, keys, false, publish, withEdit);
    row("keystroke, inserted character: publish path", publish);
    row("keystroke, inserted character: with the edit", withEdit);
    // Unsaved typing thrown away: the replaced texts keep the saved length.
    editor.resetEditorWorkspace();
    editor.openFile(chapter);
    typeInto(editor, keys, true, publish, withEdit);
    row("keystroke, replaced character: publish path", publish);
    row("keystroke, replaced character: with the edit", withEdit);

    std::vector<double> drafts;
    for (int run = 0; run < runs; ++run) {
        editor.editorSourceTextDidChange(editor.editorText() + QChar(u'字'));
        QElapsedTimer timer;
        timer.start();
        editor.writeAutosaveDraft(editor.selectedURL());
        drafts.push_back(elapsedMs(timer));
    }
    row("auto-draft write", spreadOf(drafts));

    const auto timeSaves = [&](const QString &file) {
        std::vector<double> saves;
        editor.openFile(file);
        for (int run = 0; run < runs; ++run) {
            editor.editorSourceTextDidChange(editor.editorText() + QChar(u'字'));
            QElapsedTimer timer;
            timer.start();
            editor.saveCurrentFile();
            saves.push_back(elapsedMs(timer));
        }
        return spreadOf(saves);
    };
    row("save the chapter (with the tree and chapter refresh)", timeSaves(chapter));
    row("save a setting document of the same size (write only)", timeSaves(setting));

    // A Typst chapter draft: each keystroke rebuilds the full source from the template and the body.
    const QString typst = vault.root + QStringLiteral("/01_正文卷/长章.typ");
    (void)TextFile::writeUtf8Atomically(typst, app.model().typst().managedChapterSource(longText));
    editor.openFile(typst);
    typeInto(editor, keys, false, publish, withEdit);
    row("Typst chapter draft keystroke: publish path", publish);

    // The built-in editing baseline, as the writer starts it from the menu.
    editor.runEditorPerformanceBaseline();
    const EditorPerformanceReport &report = editor.editorPerformanceReport();
    std::printf("\n%s\n\n| sample | average ms | p95 ms | max ms |\n|---|---|---|---|\n",
                qPrintable(editor.editorPerformanceStatus()));
    for (const EditorPerformanceSample &sample : report.samples)
        std::printf("| %s | %.3f | %.3f | %.3f |\n", qPrintable(sample.name), sample.averageMS, sample.p95MS,
                    sample.maxMS);
    return 0;
}
