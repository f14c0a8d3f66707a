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
//
// The rich-text rows open an RTF document of the same length in the
// rich-text editor view (offscreen) and type into it: a key event through
// the view with its layout and the event loop's paint of what changed, then the part of it
// that is the live text and the change tracking; last, a picture of about
// 20 MB is inserted. Run with QT_QPA_PLATFORM=offscreen.

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include "BenchApp.h"
#include "VaultGenerator.h"
#include "app/TextFile.h"
#include "editor/EditorTopic.h"
#include "editor/views/RichTextEditor.h"
#include "editor/views/RichTextViewLayout.h"
#include "platform/rtf/RichTextFiles.h"
#include "platform/widgets/RichTextDocument.h"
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

// A long RTF text: paragraphs of the chapter with a bold title every 40
// paragraphs, centred, the body justified with a first-line indent.
RichText::AttributedText richChapter(const QString &text)
{
    RichText::AttributedText rich;
    rich.paragraphs.clear();
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        RichText::Paragraph paragraph;
        RichText::CharacterFormat character{QStringLiteral("Noto Serif CJK SC"), 14, false, false, false};
        if (i % 40 == 0) {
            character.bold = true;
            paragraph.format.alignment = RichText::Alignment::Center;
        } else {
            paragraph.format.alignment = RichText::Alignment::Justified;
            paragraph.format.firstLineHeadIndent = 28;
            paragraph.format.lineHeightMultiple = 1.5;
        }
        paragraph.runs.append(RichText::Run{lines[i], character, std::nullopt});
        rich.paragraphs.append(paragraph);
    }
    return rich;
}

// Types at `share` of the document (0.5: its middle); Qt moves every
// paragraph after the edit, so the place changes the keystroke's cost.
void typeIntoRichText(AppModel &model, RichTextNativeView &view, int keys, Spread &keystroke, Spread &liveText,
                      double share = 0.5)
{
    std::vector<double> keyTimes;
    std::vector<double> liveTimes;
    QTextCursor cursor(view.document());
    cursor.setPosition(int((view.document()->characterCount() - 1) * share));
    view.setTextCursor(cursor);
    EditorTopic &editor = model.editor();
    for (int key = 0; key < keys; ++key) {
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("字"));
        QApplication::sendEvent(&view, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("字"));
        QApplication::sendEvent(&view, &release);
        // The event loop paints what the edit changed, as it does between keystrokes.
        QCoreApplication::processEvents();
        keyTimes.push_back(elapsedMs(timer));

        // What the view does for the model on each edit, alone, after the
        // change was applied to the live text in place.
        QElapsedTimer live;
        live.start();
        const QPointer<QTextDocument> document(view.document());
        editor.richTextBridge.noteEditorEdit([document] { return RichText::plainTextReplacingAttachments(*document); },
                                             [document] { return RichText::attributedTextFromDocument(*document); });
        editor.richTextDidChange(editor.liveEditorText);
        liveTimes.push_back(elapsedMs(live));
        QCoreApplication::processEvents();
    }
    keystroke = spreadOf(keyTimes);
    liveText = spreadOf(liveTimes);
}

// Source-editor edits by patch: the live text, its comparison with the saved
// text and the restart of the publish and auto-draft tasks.
Spread patchInto(EditorTopic &editor, int keys)
{
    std::vector<double> times;
    const int middle = int(editor.liveEditorText.size() / 2);
    for (int key = 0; key < keys; ++key) {
        QElapsedTimer timer;
        timer.start();
        editor.applyLiveEditorPatch(middle + key, middle + key, QStringLiteral("字"),
                                    int(editor.liveEditorText.size()) + 1);
        times.push_back(elapsedMs(timer));
        QCoreApplication::processEvents();
    }
    return spreadOf(times);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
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

    editor.resetEditorWorkspace();
    editor.openFile(chapter);
    row("source editor patch: live text and change tracking", patchInto(editor, keys));
    editor.resetEditorWorkspace();

    // The rich-text editor on a 500,000-character RTF document.
    const QString rtf = vault.root + QStringLiteral("/00_大纲与设定/长稿.rtf");
    (void)RichText::writeRtfFile(rtf, richChapter(longText));
    RichTextWorkSurface surface(app.model());
    surface.resize(900, 800);
    surface.show();
    QCoreApplication::processEvents();
    RichTextNativeView &view = *surface.editingView();
    std::vector<double> richOpens;
    std::vector<double> richLayouts;
    for (int run = 0; run <= runs; ++run) {
        editor.openFile(small);
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        editor.openFile(rtf);
        view.viewport()->repaint();
        const double openMs = elapsedMs(timer);
        // The rest of the layout, which Qt otherwise does in steps between events.
        QElapsedTimer layout;
        layout.start();
        if (auto *own = qobject_cast<RichTextViewLayout *>(view.document()->documentLayout()))
            own->finishLayout();
        else
            (void)view.document()->documentLayout()->documentSize();
        if (run > 0) {
            richOpens.push_back(openMs);
            richLayouts.push_back(elapsedMs(layout));
        }
    }
    std::printf("| rich-text document: %d characters |  |  |  |\n", view.document()->characterCount() - 1);
    row("open the RTF document in the rich-text view (read, apply, first paint)", spreadOf(richOpens));
    row("the rest of its layout, all at once", spreadOf(richLayouts));
    Spread keystroke;
    Spread liveText;
    typeIntoRichText(app.model(), view, keys, keystroke, liveText);
    row("rich-text keystroke: key event, layout and the paint of the change (includes the next row)", keystroke);
    row("rich-text keystroke: live text and change tracking", liveText);
    Spread nearTheEnd;
    Spread liveNearTheEnd;
    typeIntoRichText(app.model(), view, keys, nearTheEnd, liveNearTheEnd, 0.99);
    row("rich-text keystroke in the last 1 % of the document", nearTheEnd);
    std::vector<double> richSaves;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        editor.saveCurrentFile();
        richSaves.push_back(elapsedMs(timer));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("字"));
        QApplication::sendEvent(&view, &press);
    }
    row("save the RTF document (attributed text from the view, RTF, atomic write)", spreadOf(richSaves));

    // A photograph of about 20 MB (random pixels do not compress).
    QImage photo(2600, 2000, QImage::Format_ARGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < photo.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x)
            line[x] = random.generate();
    }
    const QString photoPath = dir.filePath(QStringLiteral("照片.png"));
    photo.save(photoPath, "PNG", 0);
    QElapsedTimer insert;
    insert.start();
    auto attachment = makeImageAttachment(photoPath);
    const double makeMs = elapsedMs(insert);
    if (attachment) {
        QTextCursor at = view.textCursor();
        RichText::insertAttachment(at, *attachment);
    }
    view.viewport()->repaint();
    std::printf("| insert a %.1f MB picture (decode reduced, PNG, insert, paint) | %.1f (decode %.1f) |  |  |\n",
                double(QFileInfo(photoPath).size()) / 1e6, elapsedMs(insert), makeMs);
    Spread afterPicture;
    typeIntoRichText(app.model(), view, std::min(keys, 200), afterPicture, liveText);
    row("rich-text keystroke with the picture in the document", afterPicture);
    editor.resetEditorWorkspace();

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
