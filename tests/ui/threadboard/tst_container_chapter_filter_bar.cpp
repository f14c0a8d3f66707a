#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "support/AppDataHome.h"
#include "support/VaultFixture.h"
#include "ui/DesignComponents.h"
#include "ui/threadboard/ContainerWorkspaceSharedViews.h"
#include "ui/threadboard/ContainerWorkspaceViews.h"
#include "ui/threadboard/ThreadboardSupportViews.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kBarVolume = u"01_正文卷"_s;

// Six chapters: 1, 2 and 4 with an outline, 1 and 2 with a handoff, 6 without words.
void writeFilterBook(VaultFixture &vault)
{
    for (int n = 1; n <= 6; ++n) {
        const QString base = kBarVolume + u"/第%1章"_s.arg(n);
        vault.writeText(base + u".md"_s, n == 6 ? QString() : u"# 第%1章\n正文%1。"_s.arg(n));
        if (n == 1 || n == 2 || n == 4)
            vault.writeText(base + u"_细纲.md"_s, u"摘要：第%1章的细纲。"_s.arg(n));
        if (n <= 2)
            vault.writeText(base + u"_交接记录.md"_s, u"交接"_s);
    }
    vault.vault().refreshFileTree();
    vault.model().shell().statusText = QString();
}

bool settledWorkspace(const ContainerWorkspaceView &view)
{
    return !view.isLoadingCards() && view.cardLoadsStarted() > 0 && waitForPoolTasks(0);
}

QStringList titles(const QList<ContainerCard> &cards)
{
    QStringList list;
    for (const ContainerCard &card : cards)
        list.append(card.title);
    return list;
}

QAction *menuItem(ContainerChapterFilterBar &bar, const QString &label)
{
    emit bar.filterMenu()->aboutToShow();
    for (QAction *action : bar.filterMenu()->actions()) {
        if (action->text() == label)
            return action;
    }
    return nullptr;
}

} // namespace

class TestContainerChapterFilterBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    // Each filter through the menu: only containerChapterFilter is written,
    // the workspace narrows its cards with its own load's resolver, and no
    // load starts; the chip, its tint and the clear button follow.
    void choosingAFilterNarrowsTheBoard_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("filter");
        QTest::newRow("全部") << u"全部"_s << int(ContainerChapterFilter::all);
        QTest::newRow("缺细纲") << u"缺细纲"_s << int(ContainerChapterFilter::missingOutline);
        QTest::newRow("未起稿") << u"未起稿"_s << int(ContainerChapterFilter::missingDraft);
        QTest::newRow("缺交接") << u"缺交接"_s << int(ContainerChapterFilter::missingHandoff);
        QTest::newRow("待处理") << u"待处理"_s << int(ContainerChapterFilter::needsAction);
        QTest::newRow("候选") << u"候选"_s << int(ContainerChapterFilter::candidate);
    }
    void choosingAFilterNarrowsTheBoard()
    {
        QFETCH(QString, label);
        QFETCH(int, filter);
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        writeFilterBook(vault);
        ContainerWorkspaceView workspace(vault.model(), vault.path(kBarVolume));
        workspace.resize(1200, 800);
        workspace.show();
        QTRY_VERIFY(settledWorkspace(workspace));
        ContainerChapterFilterBar *bar = workspace.filterBar();
        QVERIFY(bar && bar->isVisible());
        const QList<ContainerCard> all = workspace.allCards();
        QCOMPARE(all.size(), 6);
        const int loads = workspace.cardLoadsStarted();
        QAction *item = menuItem(*bar, label);
        QVERIFY(item);
        item->trigger();
        const auto chosen = ContainerChapterFilter(filter);
        QCOMPARE(vault.chapters().containerChapterFilter(), chosen);
        const QList<ContainerCard> expected = vault.chapters().filterContainerCards(all, chosen);
        QTRY_COMPARE(titles(workspace.filteredCards()), titles(expected));
        QCOMPARE(workspace.cardLoadsStarted(), loads);
        QCOMPARE(bar->countChip()->text(), ContainerChapterFilterBar::filterCountText(expected.size(), 6));
        QCOMPARE(bar->countChip()->text(), u"%1/6"_s.arg(expected.size()));
        const bool active = chosen != ContainerChapterFilter::all;
        QCOMPARE(bar->clearButton()->isVisible(), active);
        QCOMPARE(bar->filterMenuButton()->text(), label);
        // The current case carries the checkmark in the menu.
        QCOMPARE(menuItem(*bar, label)->property("symbol").toString(), u"checkmark"_s);
        if (active) {
            bar->clearButton()->click();
            QCOMPARE(vault.chapters().containerChapterFilter(), ContainerChapterFilter::all);
            QTRY_COMPARE(workspace.filteredCards().size(), 6);
            QVERIFY(!bar->clearButton()->isVisible());
        }
    }

    // The chip: filtered over the larger of both numbers.
    void theCountText_data()
    {
        QTest::addColumn<int>("filtered");
        QTest::addColumn<int>("all");
        QTest::addColumn<QString>("text");
        QTest::newRow("12 of 40") << 12 << 40 << u"12/40"_s;
        QTest::newRow("none of 40") << 0 << 40 << u"0/40"_s;
        QTest::newRow("more filtered than all") << 5 << 3 << u"5/5"_s;
    }
    void theCountText()
    {
        QFETCH(int, filtered);
        QFETCH(int, all);
        QFETCH(QString, text);
        QCOMPARE(ContainerChapterFilterBar::filterCountText(filtered, all), text);
    }

    // With nothing filtered out of reach: the chip reads 0 over the total.
    void anEmptyFilter()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        writeFilterBook(vault);
        ContainerWorkspaceView workspace(vault.model(), vault.path(kBarVolume));
        workspace.resize(1200, 800);
        workspace.show();
        QTRY_VERIFY(settledWorkspace(workspace));
        vault.chapters().containerChapterFilter = ContainerChapterFilter::candidate;
        QTRY_COMPARE(workspace.filteredCards().size(), 0);
        QCOMPARE(workspace.filterBar()->countChip()->text(), u"0/6"_s);
        QVERIFY(workspace.filterBar()->clearButton()->isVisible());
    }

private:
    QTemporaryDir m_data;
};

QTEST_MAIN(TestContainerChapterFilterBar)
#include "tst_container_chapter_filter_bar.moc"
