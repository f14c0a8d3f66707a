#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "ai/chat/ChatTopic.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/VaultRelativePath.h"
#include "chapters/BinderOrder.h"
#include "chapters/ChaptersTopic.h"
#include "support/AppDataHome.h"
#include "support/ChapterProse.h"
#include "support/ScriptedUserPrompt.h"
#include "support/VaultFixture.h"
#include "ui/DesignComponents.h"
#include "ui/threadboard/ContainerWorkspaceSharedViews.h"
#include "ui/threadboard/ContainerWorkspaceViews.h"
#include "ui/threadboard/ThreadboardSupportViews.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kBarVolume = u"01_正文卷"_s;

// Six chapters: 1, 2 and 4 with an outline, 1 and 2 with a handoff, 6 without words.
void writeFilterBook(VaultFixture &vault)
{
    vault.vault().loadProjectMetadata();
    for (int n = 1; n <= 6; ++n) {
        const QString base = kBarVolume + u"/第%1章"_s.arg(n);
        vault.writeText(base + u".md"_s, n == 6 ? QString() : u"# 第%1章\n"_s.arg(n) + chapterProse(n));
        if (n == 1 || n == 2 || n == 4)
            vault.writeText(base + u"_细纲.md"_s, u"摘要：第%1章的细纲。"_s.arg(n));
        if (n <= 2)
            vault.writeText(base + u"_交接记录.md"_s, u"交接"_s);
    }
    vault.vault().refreshFileTree();
    vault.model().shell().statusText = QString();
}

std::unique_ptr<ContainerWorkspaceView> showBarWorkspace(VaultFixture &vault)
{
    auto workspace = std::make_unique<ContainerWorkspaceView>(vault.model(), vault.path(kBarVolume));
    workspace->resize(1200, 800);
    workspace->show();
    return workspace;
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

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList storedTitles(VaultFixture &vault)
{
    QStringList paths;
    if (const auto store = loadBinderOrderStore(vault.root())) {
        QList<BinderOrderEntry> entries = store->entries;
        sortBinderOrderEntries(entries);
        for (const BinderOrderEntry &entry : entries)
            paths.append(lastPathComponent(entry.relativePath));
    }
    return paths;
}

bool compilePreviewSettled(VaultFixture &vault)
{
    return !vault.model().shell().statusText().endsWith(u"正在刷新 Compile 顺序预览..."_s) && waitForPoolTasks(0);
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
        writeFilterBook(vault);
        const auto shown = showBarWorkspace(vault);
        ContainerWorkspaceView &workspace = *shown;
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
        writeFilterBook(vault);
        const auto shown = showBarWorkspace(vault);
        ContainerWorkspaceView &workspace = *shown;
        QTRY_VERIFY(settledWorkspace(workspace));
        vault.chapters().containerChapterFilter = ContainerChapterFilter::candidate;
        QTRY_COMPARE(workspace.filteredCards().size(), 0);
        QCOMPARE(workspace.filterBar()->countChip()->text(), u"0/6"_s);
        QVERIFY(workspace.filterBar()->clearButton()->isVisible());
        // Nothing to hand over: the worklist is off, the memory batch not offered.
        QVERIFY(!workspace.filterBar()->worklistButton()->isEnabled());
        QVERIFY(!workspace.filterBar()->batchMemoryButton()->isVisibleTo(workspace.filterBar()));
    }

    // The two hand-offs ask before they replace an unsent composer text; kept,
    // nothing is authorised or logged and the scope stays.
    void handOffsAskBeforeReplacingTheComposer_data()
    {
        QTest::addColumn<bool>("memory");
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("filled");
        QTest::newRow("worklist, blank composer") << false << QString() << QString() << true;
        QTest::newRow("worklist, unsent text, 替换") << false << u"我写了一半"_s << u"替换"_s << true;
        QTest::newRow("worklist, unsent text, 取消") << false << u"我写了一半"_s << u"取消"_s << false;
        QTest::newRow("memory, blank composer") << true << QString() << QString() << true;
        QTest::newRow("memory, unsent text, 取消") << true << u"我写了一半"_s << u"取消"_s << false;
    }
    void handOffsAskBeforeReplacingTheComposer()
    {
        QFETCH(bool, memory);
        QFETCH(QString, held);
        QFETCH(QString, answer);
        QFETCH(bool, filled);
        VaultFixture vault;
        writeFilterBook(vault);
        const auto shown = showBarWorkspace(vault);
        ContainerWorkspaceView &workspace = *shown;
        QTRY_VERIFY(settledWorkspace(workspace));
        if (!memory) {
            vault.chapters().containerChapterFilter = ContainerChapterFilter::missingOutline;
            QTRY_COMPARE(workspace.filteredCards().size(), 3);
        }
        ContainerChapterFilterBar *bar = workspace.filterBar();
        QPushButton *button = memory ? bar->batchMemoryButton() : bar->worklistButton();
        QVERIFY(button->isVisibleTo(bar) && button->isEnabled());
        ChatTopic &chat = vault.model().chat();
        chat.aiChatInput = held;
        const AIChatScope scope = chat.aiChatScope();
        if (!answer.isEmpty())
            vault.prompt().answerAlert(answer);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(vault.prompt().allAnswersUsed());
        const QString request = memory ? u"整理 Memory 缺口"_s : u"整理《缺细纲》章节清单"_s;
        const QString logFile = ProjectVaultPaths(vault.root()).outlinerBatchActionsFile();
        if (filled) {
            QCOMPARE(chat.aiChatInput(), request);
            QVERIFY(!chat.aiChatSelectedURLs().isEmpty());
            QCOMPARE(vault.chapters().loadOutlinerBatchActionStore().actions.size(), 1);
            QCOMPARE(vault.model().shell().statusText(),
                     memory ? u"已把批量补 Memory 工作清单放入 AI 输入框"_s : u"已把 缺细纲 工作清单放入 AI 输入框"_s);
            if (!memory)
                QCOMPARE(chat.aiChatSelectedContextStatus(), u"已授权 Threadboard 筛选 3 章"_s);
        } else {
            QCOMPARE(chat.aiChatInput(), held);
            QVERIFY(chat.aiChatSelectedURLs().isEmpty());
            QCOMPARE(chat.aiChatScope(), scope);
            QVERIFY(!QFile::exists(logFile));
        }
    }

    // Both order rewrites ask first: "取消" leaves the order file as it was,
    // the other answer writes the whole book's order off the main thread and
    // selects the bar's folder.
    void orderRewritesAskFirst_data()
    {
        QTest::addColumn<bool>("lock");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("锁定顺序, 取消") << true << false;
        QTest::newRow("锁定顺序, 锁定") << true << true;
        QTest::newRow("按章号校准, 取消") << false << false;
        QTest::newRow("按章号校准, 重建") << false << true;
    }
    void orderRewritesAskFirst()
    {
        QFETCH(bool, lock);
        QFETCH(bool, confirm);
        VaultFixture vault;
        writeFilterBook(vault);
        // A manual order with chapters 1 and 2 swapped: one chapter-number difference.
        QList<ContainerCard> swapped = vault.chapters().containerCards(vault.path(kBarVolume));
        QCOMPARE(swapped.size(), 6);
        swapped.swapItemsAt(0, 1);
        BinderOrderStore store;
        for (qsizetype i = 0; i < swapped.size(); ++i)
            store.entries.append(vault.chapters().makeBinderOrderEntry(swapped[i], i));
        QVERIFY(saveBinderOrder(store, vault.root(), false).hasValue());
        vault.vault().refreshFileTree();
        const QStringList manual{u"第2章.md"_s, u"第1章.md"_s, u"第3章.md"_s,
                                 u"第4章.md"_s, u"第5章.md"_s, u"第6章.md"_s};
        QCOMPARE(storedTitles(vault), manual);
        vault.chapters().selectedContainerURL = QString();

        const auto shown = showBarWorkspace(vault);
        ContainerWorkspaceView &workspace = *shown;
        QTRY_VERIFY(settledWorkspace(workspace));
        ContainerChapterFilterBar *bar = workspace.filterBar();
        QPushButton *button = lock ? bar->lockOrderButton() : bar->chapterNumberOrderButton();
        QVERIFY(button->isVisibleTo(bar));
        const QString orderFile = ProjectVaultPaths(vault.root()).binderOrderFile();
        const QByteArray before = fileBytes(orderFile);
        const qsizetype backups =
            QDir(ProjectVaultPaths(vault.root()).binderOrderBackupsFolder()).entryList(QDir::Files).size();

        vault.prompt().answerAlert(confirm ? (lock ? u"锁定"_s : u"重建"_s) : u"取消"_s);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(vault.prompt().allAnswersUsed());
        QCOMPARE(vault.prompt().asked().last().title,
                 lock ? u"按当前 Threadboard 顺序锁定 Binder Order？"_s : u"按卷和章号重建 Binder Order？"_s);
        QCOMPARE(vault.prompt().asked().last().message,
                 (lock ? u"将按当前顺序锁定 6 章；"_s : u"将按章号重排 6 章；"_s) +
                     u"旧顺序会备份，不移动或重命名正文文件。"_s);
        if (!confirm) {
            QCOMPARE(vault.model().shell().statusText(), lock ? u"已取消锁定顺序"_s : u"已取消按章号校准"_s);
            QVERIFY(!vault.chapters().binderOrderWriteRunning());
            QCOMPARE(fileBytes(orderFile), before);
            QCOMPARE(vault.chapters().selectedContainerURL(), QString());
            return;
        }
        QVERIFY(vault.chapters().binderOrderWriteRunning());
        QTRY_VERIFY(!vault.chapters().binderOrderWriteRunning());
        QVERIFY(vault.model().shell().statusText().startsWith(
            lock ? u"Binder Order 已按当前 Threadboard 顺序锁定 6 章"_s : u"Binder Order 已按章号校准 6 章"_s));
        QCOMPARE(vault.chapters().selectedContainerURL(), vault.path(kBarVolume));
        QCOMPARE(QDir(ProjectVaultPaths(vault.root()).binderOrderBackupsFolder()).entryList(QDir::Files).size(),
                 backups + 1);
        // Locking keeps the board's order (the manual one); calibrating puts the numbers back.
        const QStringList byNumber{u"第1章.md"_s, u"第2章.md"_s, u"第3章.md"_s,
                                   u"第4章.md"_s, u"第5章.md"_s, u"第6章.md"_s};
        QCOMPARE(storedTitles(vault), lock ? manual : byNumber);
        QTRY_VERIFY_WITH_TIMEOUT(compilePreviewSettled(vault), 20000);
        QVERIFY(vault.model().shell().statusText().contains(u"；Compile 预览"_s));
        if (!lock)
            QTRY_VERIFY(!bar->chapterNumberOrderButton()->isVisibleTo(bar));
    }

    // One chapter has no order to lock; without an order file there is nothing to calibrate.
    void aSingleChapterOffersNoOrderAction()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        vault.writeText(kBarVolume + u"/第1章.md"_s, u"# 第1章\n"_s + chapterProse());
        vault.vault().refreshFileTree();
        const auto shown = showBarWorkspace(vault);
        ContainerWorkspaceView &workspace = *shown;
        QTRY_VERIFY(settledWorkspace(workspace));
        ContainerChapterFilterBar *bar = workspace.filterBar();
        QVERIFY(!bar->lockOrderButton()->isVisibleTo(bar));
        QVERIFY(!bar->chapterNumberOrderButton()->isVisibleTo(bar));
        QVERIFY(bar->worklistButton()->isVisibleTo(bar) && bar->worklistButton()->isEnabled());
    }

private:
    QTemporaryDir m_data;
};

QTEST_MAIN(TestContainerChapterFilterBar)
#include "tst_container_chapter_filter_bar.moc"
