// Reading an old manuscript: a 20 MB UTF-8 manuscript of 2,200 chapters
// (each with a numbered list inside) and the same text in GB18030. Read and
// decode, the encoding guess on 64 KiB, the chapter recognition, and the
// longest pause of the main thread while a whole load runs on the pool;
// then the 2,200 chapters written into a vault of 12 chapters (6,600 files):
// the whole import and the main thread's longest pause meanwhile. Then the
// wizard over a session of 3,000 candidates: its opening (built, shown and
// painted), a keystroke in a row's body and "全选".
// Arguments: [--runs N] (default 5), [--wizard-only] (the wizard's rows alone).

#include <cstdio>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "backup/BackupTopic.h"
#include "bootstrap/LegacyChapterRecognition.h"
#include "bootstrap/LegacyManuscriptReading.h"
#include "bootstrap/views/LegacyNovelImportView.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kChapters = 2200;

// About 9 KB of UTF-8 a chapter: a heading, 40 indented paragraphs of 72 characters
// and a numbered list of three lines.
QString manuscript()
{
    const QString paragraph = u"夜色沉沉，城门外的雨一直没有停。她握着那封旧信，在檐下站了很久，"
                              u"直到更鼓响过三声，才转身走进巷子深处。巷口的灯笼被风吹得摇摇晃晃，"
                              u"照出一地碎金。"_s;
    QString text;
    text.reserve(qsizetype(kChapters) * 3300);
    text += u"书名：旧城夜雨\n作者：佚名\n\n"_s;
    for (int chapter = 1; chapter <= kChapters; ++chapter) {
        text += u"第"_s + QString::number(chapter) + u"章 雨夜之"_s + QString::number(chapter) + u'\n';
        for (int p = 0; p < 40; ++p) {
            text += u"\u3000\u3000"_s + paragraph + u'\n';
            if (p == 10)
                text += u"1、带上钥匙\n2、关好门窗\n3. 别回头\n"_s;
        }
    }
    return text;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The longest main-thread pause while one load of `path` runs on the pool.
double loadStall(const QString &path, int alertAnswer)
{
    BenchApp bench;
    bench.answerAlerts(alertAnswer);
    BackupTopic &backup = bench.model().backup();
    backup.loadLegacyManuscript(path);
    const double stall = runUntil([&] { return !backup.isLegacyImportRunning(); });
    if (backup.legacyImportSession().chapters.size() != kChapters) {
        std::fprintf(stderr, "load gave %lld chapters: %s\n", qlonglong(backup.legacyImportSession().chapters.size()),
                     qPrintable(backup.legacyImportStatus()));
        std::exit(3);
    }
    return stall;
}

struct ImportFigures {
    double total = 0; // ms, from the click to the report
    double stall = 0; // ms, the plan on the main thread or the longest heartbeat gap after it
};

// Loads `path`, then imports its chapters into a fresh vault of 12 chapters.
ImportFigures importFigures(const QString &path)
{
    QTemporaryDir vaultFolder;
    VaultGeneratorOptions options;
    options.chapterCount = 12;
    options.chaptersPerVolume = 0;
    options.companionFiles = true;
    BenchApp bench;
    bench.showGeneratedVault(generateVault(vaultFolder.path(), options));
    BackupTopic &backup = bench.model().backup();
    backup.loadLegacyManuscript(path);
    runUntil([&] { return !backup.isLegacyImportRunning(); });
    QElapsedTimer clock;
    clock.start();
    backup.importLegacyChapters();
    const double plan = double(clock.nsecsElapsed()) / 1e6;
    const double gap = runUntil([&] { return !backup.isLegacyImportRunning(); });
    ImportFigures figures{double(clock.nsecsElapsed()) / 1e6, std::max(plan, gap)};
    if (!backup.legacyImportStatus().startsWith(u"导入完成：2200 章"_s)) {
        std::fprintf(stderr, "import: %s\n", qPrintable(backup.legacyImportStatus()));
        std::exit(4);
    }
    return figures;
}

constexpr int kWizardChapters = 3000;

// 3,000 candidates of about 3,000 characters each.
LegacyImportSession wizardSession()
{
    const QString paragraph = u"\u3000\u3000夜色沉沉，城门外的雨一直没有停。她握着那封旧信，在檐下站了很久，"
                              u"直到更鼓响过三声，才转身走进巷子深处。\n"_s;
    QString body;
    for (int p = 0; p < 60; ++p)
        body += paragraph;
    LegacyImportSession session;
    session.sourcePath = u"/tmp/旧稿.txt"_s;
    session.sourceDisplayName = u"旧稿.txt"_s;
    session.sourceType = u"txt"_s;
    for (int k = 0; k < kWizardChapters; ++k) {
        LegacyImportChapterCandidate c;
        c.id = u"c"_s + QString::number(k);
        c.sourceHeading = u"第"_s + QString::number(k + 1) + u"章 雨夜"_s;
        c.title = u"雨夜"_s + QString::number(k + 1);
        // Each body its own string, as a recognition gives them.
        c.body = body + QString::number(k);
        c.originalOrder = k;
        session.chapters.append(std::move(c));
    }
    return session;
}

struct WizardFigures {
    Stats opening;
    Stats keystroke;
    Stats tickAll;
};

// Shows what is pending: layouts, then a paint of the whole view (the first showing).
void settle(QWidget *view)
{
    QApplication::processEvents();
    view->repaint();
}

// What a change leaves pending: the layouts and the paint of what it marked for repainting.
void settleChange()
{
    QApplication::processEvents();
}

WizardFigures wizardFigures(int runs)
{
    BenchApp bench;
    BackupTopic &backup = bench.model().backup();
    backup.legacyImportSession = wizardSession();
    WizardFigures figures;
    std::unique_ptr<LegacyNovelImportView> view;
    figures.opening = timedAfterReset(runs, [&] { view.reset(); QApplication::processEvents(); }, [&] {
        view = std::make_unique<LegacyNovelImportView>(bench.model(), [] {});
        view->resize(980, 820);
        view->show();
        settle(view.get());
    });
    if (view->rows().size() != LegacyNovelImportView::defaultChapterPreviewLimit)
        std::exit(5);

    auto *editor = view->rows().first()->findChild<QPlainTextEdit *>();
    editor->setFocus();
    std::vector<double> keys;
    for (int k = 0; k < 200; ++k) {
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, u"字"_s);
        QApplication::sendEvent(editor, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, u"字"_s);
        QApplication::sendEvent(editor, &release);
        settleChange();
        keys.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    if (!backup.legacyImportSession().chapters.first().body.startsWith(QString(200, u'字')))
        std::exit(6);
    figures.keystroke = statsOf(keys);

    auto *tickAll = view->findChild<QPushButton *>(u"legacyTickAll"_s);
    figures.tickAll = timedAfterReset(runs, [&] {
        view->setAllChaptersIncluded(false);
        settle(view.get());
    }, [&] {
        tickAll->click();
        settleChange();
    });
    if (!backup.legacyImportSession().chapters.constLast().include)
        std::exit(7);
    return figures;
}

void printWizardFigures(const WizardFigures &wizard)
{
    printStatsAgainst("wizard opening, 3,000 candidates (120 rows)", wizard.opening, 400);
    printStatsAgainst("keystroke in a row's body", wizard.keystroke, 16);
    printStatsAgainst("\"全选\" over 3,000 candidates", wizard.tickAll, 50);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int runs = runsArgument(app, 5);
    if (app.arguments().contains(u"--wizard-only"_s)) {
        std::printf("wizard, %d candidates; load %s\n", kWizardChapters, qPrintable(loadAverage()));
        printWizardFigures(wizardFigures(runs));
        std::printf("load after: %s\n", qPrintable(loadAverage()));
        return 0;
    }
    QTemporaryDir folder;
    const QString text = manuscript();
    const QByteArray utf8 = text.toUtf8();
    QStringEncoder encoder("GB18030");
    const QByteArray gb18030 = encoder(text);
    const QString utf8Path = folder.filePath(u"旧稿.txt"_s);
    const QString gbPath = folder.filePath(u"旧稿-GB18030.txt"_s);
    if (!writeFile(utf8Path, utf8) || !writeFile(gbPath, gb18030) || encoder.hasError())
        return 1;
    std::printf("manuscript: %lld characters, %.1f MB UTF-8, %.1f MB GB18030, %d chapters; load %s\n",
                qlonglong(text.size()), double(utf8.size()) / 1e6, double(gb18030.size()) / 1e6, kChapters,
                qPrintable(loadAverage()));

    const Stats readUtf8 = timedAfterReset(runs, [] {}, [&] {
        if (readLegacyManuscript(utf8Path).text.size() != text.size())
            std::exit(2);
    });
    const Stats readGb = timedAfterReset(runs, [] {}, [&] {
        if (readLegacyManuscript(gbPath, LegacyTextEncoding::gb18030).text.size() != text.size())
            std::exit(2);
    });
    const Stats detect = timedAfterReset(runs, [] {}, [&] {
        if (detectLegacyEncoding(gb18030).encoding != LegacyTextEncoding::gb18030)
            std::exit(2);
    });
    const Stats question = timedAfterReset(runs, [] {}, [&] {
        if (!legacyEncodingQuestion(u"旧稿.txt"_s, gb18030).suggested)
            std::exit(2);
    });
    const Stats recognition = timedAfterReset(runs, [] {}, [&] {
        if (legacyChapterCandidates(text, QString(), u"旧稿.txt"_s).chapters.size() != kChapters)
            std::exit(2);
    });
    std::vector<double> stallsUtf8, stallsGb;
    for (int run = 0; run < runs; ++run) {
        stallsUtf8.push_back(loadStall(utf8Path, -1));
        stallsGb.push_back(loadStall(gbPath, 0)); // the default button: the detector's GB18030
    }

    std::vector<double> importTotals, importStalls;
    for (int run = 0; run < runs; ++run) {
        const ImportFigures figures = importFigures(utf8Path);
        importTotals.push_back(figures.total);
        importStalls.push_back(figures.stall);
    }

    printStatsAgainst("read and decode, UTF-8", readUtf8, 300);
    printStatsAgainst("read and decode, GB18030", readGb, 400);
    printStatsAgainst("encoding guess on 64 KiB", detect, 20);
    printStatsAgainst("encoding question (guess and sample lines)", question, 20);
    printStatsAgainst("recognition, 2,200 chapters", recognition, 1500);
    printStatsAgainst("longest main-thread pause, UTF-8 load", statsOf(stallsUtf8), 50);
    printStatsAgainst("longest main-thread pause, GB18030 load", statsOf(stallsGb), 50);
    printStatsAgainst("import of 2,200 chapters (6,600 files)", statsOf(importTotals), 12000);
    printStatsAgainst("longest main-thread pause, import", statsOf(importStalls), 50);
    printWizardFigures(wizardFigures(runs));
    std::printf("load after: %s\n", qPrintable(loadAverage()));
    waitForPoolTasks();
    return 0;
}
