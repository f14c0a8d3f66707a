// The review views: a keystroke in the candidate editor of a 20,000-character
// candidate, the quick sheet opening, the review panel drawn for a new
// proposal with 320 diff rows, and a re-layout of that panel on resize.
//
//     ninja -C build bench/bench_review_views && QT_QPA_PLATFORM=offscreen build/bench/bench_review_views 60

#include <cstdio>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "BenchApp.h"
#include "BenchStats.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/views/AIReviewMergeSection.h"
#include "ai/review/views/AIReviewPanel.h"
#include "settings/WorkspaceModes.h"
#include "ui/shell/RightPanelPages.h"
#include "ui/shell/ShellSheets.h"

namespace {

// `paragraphs` paragraphs of about `length` characters each, numbered so
// that `salt` changes every one of them.
QString manuscript(int paragraphs, int length, const QString &salt)
{
    QStringList parts;
    for (int i = 0; i < paragraphs; ++i) {
        QString paragraph = QStringLiteral("第%1段%2：").arg(i).arg(salt);
        while (paragraph.size() < length)
            paragraph += QStringLiteral("雨落在青石板上，他把伞收起，站在檐下听远处的钟声。");
        parts.append(paragraph.left(length));
    }
    return parts.join(QStringLiteral("\n\n"));
}

AIGenerationReviewStore proposalOf(const QString &base, const QString &candidate, int round)
{
    AIGenerationReviewStore review;
    review.sourceAction = QStringLiteral("生成提案到审阅");
    review.baseText = base;
    AIGeneratedVariant variant;
    variant.id = QStringLiteral("v%1").arg(round);
    variant.title = QStringLiteral("原始生成");
    variant.text = candidate;
    review.variants = {variant};
    review.selectedVariantID = variant.id;
    review.targetKind = AIEditingTargetKind::currentFile;
    review.targetFilePath = QStringLiteral("01_正文卷/第3章_雨夜_正文.md");
    review.status = AIEditingSessionStatus::pending;
    return review;
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, QString::fromLocal8Bit(argv[1]).toInt()) : 60;
    QTemporaryDir dir;
    BenchApp bench;
    AppModel &model = bench.model();
    model.vault().projectRoot = dir.path();
    AIReviewTopic &review = model.aiReview();

    QWidget window;
    window.resize(1200, 900);
    ShellSheets sheets(model, &window);
    window.show();
    // The panel as the right panel shows it: in its scrolling page, 800 high.
    std::unique_ptr<QWidget> page(makeRightPanelPage(model, RightPanelMode::aiReview, nullptr));
    page->resize(420, 800);
    page->show();
    AIReviewPanel &panel = *page->findChild<AIReviewPanel *>();
    panel.mergeSection()->setExpanded(true);

    // A keystroke: the edit reaches the proposal, the counts follow, the editor repaints.
    {
        const QString base = manuscript(40, 500, QStringLiteral("甲"));
        review.aiReview = proposalOf(base, manuscript(40, 500, QStringLiteral("乙")), 0);
        settle();
        QPlainTextEdit *editor = panel.candidateEditor();
        editor->moveCursor(QTextCursor::End);
        const Stats s = timedAfterReset(
            runs, [] {},
            [&] {
                editor->insertPlainText(QStringLiteral("字"));
                settle();
            });
        printStats("keystroke, 20,000-character candidate", s);
        const Stats diff = timedAfterReset(
            runs, [&] { editor->insertPlainText(QStringLiteral("字")); },
            [&] { panel.mergeSection()->refresh(); });
        printStats("diff list after the pause, same candidate", diff);
    }

    // The panel drawn for a new proposal whose diff has 320 rows (400 changed paragraphs).
    {
        const QString base = manuscript(400, 60, QStringLiteral("甲"));
        int round = 0;
        const Stats s = timedAfterReset(
            runs,
            [&] {
                review.aiReview = AIGenerationReviewStore{};
                settle();
            },
            [&] {
                ++round;
                review.aiReview = proposalOf(base, manuscript(400, 60, QString::number(round)), round);
                settle();
            });
        printStats("panel for a new proposal, 320 diff rows", s);
        std::printf("rows listed: %d\n", panel.mergeSection()->listModel()->rowCount());

        bool wide = false;
        const Stats resize = timedAfterReset(
            runs, [] {},
            [&] {
                wide = !wide;
                page->resize(wide ? 460 : 340, 800);
                settle();
            });
        printStats("re-layout on resize, 320 diff rows", resize);
    }

    // The sheet opening for a pending proposal.
    {
        review.aiReview = proposalOf(QStringLiteral("原文。"), manuscript(6, 400, QStringLiteral("乙")), 1);
        const Stats s = timedAfterReset(
            runs,
            [&] {
                review.showingAIReviewQuickSheet = false;
                settle();
            },
            [&] {
                review.showingAIReviewQuickSheet = true;
                settle();
            });
        printStats("quick sheet open", s);
    }
    return 0;
}
