#include <QLabel>
#include <QTableView>
#include <QTest>

#include "ai/review/AIReviewTopic.h"
#include "app/TaskStarter.h"
#include "chapters/ChaptersTopic.h"
#include "editor/views/EditorStatusRow.h"
#include "editor/views/ElidedLabel.h"
#include "settings/WorkspaceModes.h"
#include "support/ChapterProse.h"
#include "support/VaultFixture.h"
#include "ui/sidebar/ProjectPanel.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/threadboard/ComparisonAndSnapshotViews.h"
#include "ui/threadboard/ContainerChapterInspector.h"
#include "ui/threadboard/ContainerOutlineBoard.h"
#include "ui/threadboard/ContainerWorkspaceSharedViews.h"
#include "ui/threadboard/ContainerWorkspaceViews.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kVolume = u"01_正文卷"_s;
const QString kBody = u"01_正文卷/第01章_雾.md"_s;
const QString kOutline = u"01_正文卷/第01章_雾_细纲.md"_s;

bool settled(const ContainerWorkspaceView &view)
{
    return !view.isLoadingCards() && view.cardLoadsStarted() > 0 && !view.isSnapshotSafetyPending() &&
           waitForPoolTasks(0);
}

} // namespace

// One chapter's 字 is the same under the same label in every view that shows
// it (the card's rule: the non-whitespace characters of the body's plain
// text); an outline's words are never a body's; a view showing another
// measure says which (the editor's 字符).
class TestChapterWordCounts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneFigureInEveryView_data()
    {
        QTest::addColumn<QString>("body"); // empty: the chapter has no body file
        QTest::addColumn<qint64>("figure");
        QTest::addColumn<bool>("written");
        const QString heading = u"# 第1章《雾》"_s;
        QTest::newRow("prose") << heading + u"\n\n"_s + chapterProse(1) << qint64(6 + 130) << true;
        // Marks, a quote, an indent, a scene break and CR LF: the card's plain
        // text drops the line marks and the blanks, the editor counts them all.
        QTest::newRow("marks, quote, indent, CRLF")
            << heading + u"\r\n\r\n　　她说：“**走吧**。”\r\n\r\n> 旧信里写着雨。\r\n\r\n* * *\r\n\r\n"_s + chapterProse(1)
            << qint64(6 + 12 + 7 + 130) << true;
        QTest::newRow("outline only") << QString() << qint64(0) << false;
        QTest::newRow("the draft template") << heading + u"\n\n正文从这里开始。\n"_s << qint64(6 + 8) << false;
    }

    void oneFigureInEveryView()
    {
        QFETCH(QString, body);
        QFETCH(qint64, figure);
        QFETCH(bool, written);
        VaultFixture vault;
        vault.vault().hasProjectRootConfigured = true;
        // An outline of 400 characters: none of them counts for the chapter.
        vault.writeText(kOutline, u"## 本章定位\n"_s + chapterProse(7) + chapterProse(8) + chapterProse(9));
        if (!body.isEmpty())
            vault.writeText(kBody, body);
        vault.vault().refreshFileTree();
        const QString figureText = QString::number(figure);

        // The Threadboard: the card, its footer sum.
        auto view = std::make_unique<ContainerWorkspaceView>(vault.model(), vault.path(kVolume));
        view->resize(1300, 800);
        view->show();
        QTRY_VERIFY(settled(*view));
        QCOMPARE(view->allCards().size(), 1);
        const ContainerCard card = view->allCards().first();
        QCOMPARE(card.wordCount, figure);
        QCOMPARE(card.hasDraft, written);
        // The footer sums written bodies, as the sidebar's line does.
        QCOMPARE(view->wordCountLabel()->text(), u"字数 "_s + (written ? figureText : u"0"_s));

        // The Outliner's column and the inspector's chip.
        vault.chapters().containerWorkspaceMode = ContainerWorkspaceMode::outline;
        QTRY_VERIFY(view->outlineBoard() && view->outlineBoard()->outlineModel()->rowCount() == 1);
        const QModelIndex words =
            view->outlineBoard()->outlineModel()->index(0, ContainerOutlineModel::wordsColumn);
        QCOMPARE(words.data().toString(), figureText);
        view->setSelectedCardID(card.id);
        QTRY_VERIFY(view->chapterInspector() && view->chapterInspector()->isVisible()); // made in a turn after the board
        QCOMPARE(view->chapterInspector()->wordsChip()->text(), figureText + u" 字"_s);

        // The sidebar's book line counts written chapters and their 字 only.
        SidebarView sidebar(vault.model(), false);
        sidebar.resize(348, 1200);
        sidebar.show();
        auto *panel = qobject_cast<ProjectPanel *>(sidebar.currentPanel());
        QVERIFY(panel);
        const QString line = written ? u"正文 1/1 · "_s + figureText + u" 字"_s : u"正文 0/1 · 0 字"_s;
        QTRY_COMPARE(panel->statisticsLine(), line);

        if (body.isEmpty())
            return;
        // The comparison sheet names the chapter with the same figure.
        ComparisonView comparison(vault.model(), [] {});
        vault.model().aiReview().selectComparisonTarget(vault.path(kBody), false);
        QTRY_VERIFY(comparison.targetStatusLine()->fullText().endsWith(u" · "_s + figureText + u" 字"_s));
        // The editor counts every character of its text and says so.
        QVERIFY(vault.openDocument(kBody, body));
        EditorStatusRow row(vault.model());
        QCOMPARE(row.lengthLabel()->text(), QString::number(body.size()) + u" 字符"_s);
    }
};

QTEST_MAIN(TestChapterWordCounts)
#include "tst_chapter_word_counts.moc"
