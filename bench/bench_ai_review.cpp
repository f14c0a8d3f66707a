// The pending proposal: review preparation with the 320-row paragraph diff
// of a 20,000-character chapter; one accept (snapshot, write, save, verify);
// the return of refreshAfterAIReviewResolution on a 3,000-chapter vault;
// plain and white-space-insensitive selection search in 500,000 characters.
//
//     ninja -C build bench/bench_ai_review && QT_QPA_PLATFORM=offscreen build/bench/bench_ai_review 30

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "VaultGenerator.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "app/Hashing.h"
#include "app/TextFile.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "vault/VaultTopic.h"

namespace {

// About 20,000 characters in 320 paragraphs; the candidate rewrites every third.
QStringList chapterParagraphs(bool rewritten)
{
    const QString body = repeatedChapterText(60);
    QStringList paragraphs;
    // The leading number sets each paragraph apart from the others, since the body is the same 60
    // units throughout. In the rewritten text, i = 0, 3, ... 318 gain a closing sentence: 107 of
    // the 320 paragraphs.
    for (int i = 0; i < 320; ++i) {
        QString paragraph = QString::number(i) + body;
        if (rewritten && i % 3 == 0)
            paragraph += QStringLiteral("雨停了。");
        paragraphs.append(paragraph);
    }
    return paragraphs;
}

// Builds the input from the editor's text at the time of the call, so base text and hash describe
// the same document. The chapter must be open and projectRoot set first, because the target path
// is made relative to the vault.
AIGenerationReviewInput proposal(AppModel &model, const QString &output)
{
    const QString base = model.editor().currentEditorPlainText();
    AIGenerationReviewInput input;
    input.sourceAction = QStringLiteral("生成提案到审阅");
    input.baseText = base;
    input.output = output;
    input.baseDocumentHash = Hashing::sha256Hex(base);
    input.targetFilePath = model.vault().vaultRelativePath(model.editor().selectedURL());
    return input;
}

// Sorts its own copy, so the caller's order stays. With an even count it takes the upper of the
// two middle values: of 30 times, index 15. The list must not be empty.
double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // An argument that is not a number reads as 0 and so becomes 5 runs, which also keeps the time
    // lists below from being empty.
    const int runs = argc > 1 ? std::max(5, QString::fromLocal8Bit(argv[1]).toInt()) : 30;

    {
        // Declared before the app, so the folder is removed only after the app is destroyed.
        QTemporaryDir dir;
        BenchApp bench;
        AppModel &model = bench.model();
        model.vault().projectRoot = dir.path();
        const QString file = QDir(dir.path()).filePath(QStringLiteral("草稿/第1章.md"));
        const QString base = chapterParagraphs(false).join(QStringLiteral("\n\n"));
        const QString candidate = chapterParagraphs(true).join(QStringLiteral("\n\n"));
        QDir().mkpath(QFileInfo(file).path());
        if (!TextFile::writeUtf8Atomically(file, base) || !model.editor().openFile(file)) {
            std::fprintf(stderr, "could not open the chapter\n");
            return 1;
        }
        AIReviewTopic &review = model.aiReview();
        qsizetype rows = 0;
        // The timed part includes building the proposal, and with it the hash of the base text.
        const double prepare = medianMilliseconds(runs, [&] {
            review.prepareAIGenerationReview(proposal(model, candidate));
            rows = review.aiReviewParagraphDiffRows(320, true).size();
        });
        std::printf("preparation + %lld-row diff of %lld characters: %.2f ms\n", qint64(rows),
                    qint64(base.size()), prepare);

        // Accept, then put the text back for the next run (not timed).
        std::vector<double> accepts;
        // Even rounds propose the candidate and odd ones the base, so each accept changes the text
        // the round before left behind. Round 0 is a warm-up: 30 runs make 31 accepts, of which 30
        // are kept.
        for (int i = 0; i <= runs; ++i) {
            const bool even = i % 2 == 0;
            review.prepareAIGenerationReview(proposal(model, even ? candidate : base));
            QElapsedTimer timer;
            timer.start();
            if (!review.acceptAIReview()) {
                std::fprintf(stderr, "accept refused: %s\n", qPrintable(review.aiReviewStatus()));
                return 1;
            }
            if (i > 0)
                accepts.push_back(double(timer.nsecsElapsed()) / 1e6);
            // Work the accept queued runs here, after the time was taken and before the next
            // round.
            QCoreApplication::processEvents();
        }
        std::printf("accept (snapshot, write, save, verify): %.2f ms\n", median(accepts));
    }

    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("书稿"));
        generateVault(root, VaultGeneratorOptions{});
        BenchApp bench;
        AppModel &model = bench.model();
        model.vault().projectRoot = root;
        // The index is filled before any timer starts, so reading the folder tree stays out of the
        // figure.
        model.chapters().rebuildChapterIndex(model.vault().buildFileTree(root, QString(), 0));
        AIGenerationReviewStore resolved;
        resolved.targetKind = AIEditingTargetKind::currentFile;
        // Each call is timed alone; its queued refreshes start after it, untimed.
        std::vector<double> refreshes;
        for (int i = 0; i <= runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            model.aiReview().refreshAfterAIReviewResolution(resolved, QStringLiteral("accepted"));
            if (i > 0)
                refreshes.push_back(double(timer.nsecsElapsed()) / 1e6);
            // Draining the queue each round keeps one round's refreshes from running into the
            // next.
            QCoreApplication::processEvents();
        }
        const double refresh = median(refreshes);
        std::printf("refreshAfterAIReviewResolution on %lld chapters: returns in %.3f ms\n",
                    qint64(model.chapters().chapterIndex().size()), refresh);
    }

    {
        QString text = repeatedChapterText(500000);
        const QString needle = QStringLiteral("他推开门，雨落在肩上。");
        // The needle replaces as many characters as it has, so the length stays 500,000. It sits
        // at 499,900, so a search from the start passes nearly the whole text to reach it.
        text.replace(text.size() - 100, needle.size(), needle);
        QString spaced = needle;
        // The gap falls after 他推开, where the planted sentence has none, so it matches there only
        // with white space ignored.
        spaced.insert(3, QStringLiteral(" \n"));
        const double plain = medianMilliseconds(runs, [&] { (void)plainMatches(needle, text); });
        const double tolerant = medianMilliseconds(runs, [&] { (void)whitespaceInsensitiveMatches(spaced, text); });
        std::printf("selection search in %lld characters: plain %.2f ms, white space ignored %.2f ms\n",
                    qint64(text.size()), plain, tolerant);
    }
    return 0;
}
