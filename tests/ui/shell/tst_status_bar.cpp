/*
 * Checks what the bottom status bar says and which of its three rows it shows. Task counts and the
 * work item's text and badge are tested through the functions that compute them, from a hand-made
 * task store or a few model fields. The remaining slots build the bar on a model, set its width
 * and look up items by object name inside one row. The full, reduced and minimal rows can all be
 * searched at any time, whichever is showing, so an item must be looked up in the row it is meant
 * for.
 */
#include <QLayout>
#include <QTest>
#include <QToolButton>
#include <QUuid>

#include "ai/runs/AIRunsTopic.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "editor/views/ElidedLabel.h"
#include "support/TestApp.h"
#include "tasks/TaskCenterTopic.h"
#include "ui/shell/BottomStatusBar.h"

using namespace Qt::StringLiterals;
using S = NORVELLETaskStatus;
using K = NORVELLETaskKind;

namespace {

// Builds a record with the fields the counts depend on; the rest keep their defaults. The fresh id
// keeps two records of the same status and kind distinct.
NORVELLETaskRecord task(S status, K kind, int checkpoints = 0)
{
    NORVELLETaskRecord record;
    record.id = QUuid::createUuid().toString();
    record.status = status;
    record.kind = kind;
    // Parentheses ask for that many default checkpoints; their content is irrelevant, since the
    // tests compare how many there are.
    record.checkpoints = QList<NORVELLETaskCheckpoint>(checkpoints);
    return record;
}

// The search is confined to one row because names repeat: "status.task.failed" exists in the full
// row and in the reduced one. The result is null when the row has no such button.
QToolButton *button(NORVELLEBottomStatusBar &bar, NORVELLEBottomStatusBar::Row row, const QString &name)
{
    return bar.rowWidget(row)->findChild<QToolButton *>(name);
}

} // namespace

class TestStatusBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void counts_data()
    {
        QTest::addColumn<QList<NORVELLETaskRecord>>("tasks");
        QTest::addColumn<int>("running");
        QTest::addColumn<int>("failed");
        QTest::addColumn<int>("checkpoints");
        QTest::newRow("none") << QList<NORVELLETaskRecord>{} << 0 << 0 << 0;
        // A queued task counts as running, so one queued and one running make 2.
        QTest::newRow("queued and running")
            << QList{task(S::queued, K::ocr), task(S::running, K::aiGeneration)} << 2 << 0 << 0;
        // Checkpoints are summed over all tasks, whatever their status: 2 from the succeeded one
        // and 1 from the cancelled one make 3.
        QTest::newRow("finished keep their checkpoints")
            << QList{task(S::succeeded, K::other, 2), task(S::cancelled, K::ocr, 1)} << 0 << 0 << 3;
        // Failures of these three kinds are left out of the failed count. The next row holds five
        // other kinds, and there all five count.
        QTest::newRow("AI failures are not counted")
            << QList{task(S::failed, K::aiGeneration), task(S::failed, K::aiDirector), task(S::failed, K::researchAI)}
            << 0 << 0 << 0;
        QTest::newRow("other failures are")
            << QList{task(S::failed, K::ocr, 1), task(S::failed, K::manuscriptBuild), task(S::failed, K::projectIndex),
                     task(S::failed, K::smokeTest), task(S::failed, K::other)}
            << 0 << 5 << 1;
    }
    void counts()
    {
        QFETCH(QList<NORVELLETaskRecord>, tasks);
        QFETCH(int, running);
        QFETCH(int, failed);
        QFETCH(int, checkpoints);
        NORVELLETaskCenterStore store;
        store.tasks = tasks;
        const StatusBarTaskCounts counts = StatusBarTaskCounts::of(store);
        QCOMPARE(counts.running, running);
        QCOMPARE(counts.failed, failed);
        QCOMPARE(counts.checkpoints, checkpoints);
    }

    // Text and badge are decided separately. An open chapter wins over the file name in the text,
    // while the Storygraph workspace wins over the file type in the badge; the last row has both,
    // so it takes its text from one and its badge from the other. The badge is the suffix in
    // capitals, or UTF-8 when there is none.
    void workItem_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("chapter");
        QTest::addColumn<bool>("storygraph");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("badge");
        QTest::newRow("nothing open") << QString() << false << false << u"未打开文件"_s << u"UTF-8"_s;
        QTest::newRow("a file") << u"/书/设定.md"_s << false << false << u"当前文件：设定.md"_s << u"MD"_s;
        QTest::newRow("no extension") << u"/书/笔记"_s << false << false << u"当前文件：笔记"_s << u"UTF-8"_s;
        QTest::newRow("typst") << u"/书/书.typ"_s << false << false << u"当前文件：书.typ"_s << u"TYP"_s;
        QTest::newRow("chapter") << u"/书/第12章.md"_s << true << false << u"第12章 · 风起"_s << u"MD"_s;
        QTest::newRow("storygraph") << QString() << false << true << u"Storygraph 投影"_s << u"投影"_s;
        QTest::newRow("storygraph with a chapter")
            << u"/书/第12章.md"_s << true << true << u"第12章 · 风起"_s << u"投影"_s;
    }
    void workItem()
    {
        QFETCH(QString, file);
        QFETCH(bool, chapter);
        QFETCH(bool, storygraph);
        QFETCH(QString, text);
        QFETCH(QString, badge);
        TestApp app;
        app->editor().selectedURL = file;
        // Without a chapter the context stays unset, and the text falls back to the file name. The
        // title 风起 appears nowhere in the path, so it can come from this context alone.
        if (chapter) {
            CurrentChapterContext context;
            context.chapterNumber = 12;
            context.chapterTitle = u"风起"_s;
            app->chapters().currentChapterContext = context;
        }
        if (storygraph)
            app->shell().primaryWorkspaceMode = PrimaryWorkspaceMode::storygraph;
        QCOMPARE(statusBarWorkItemText(app.model()), text);
        QCOMPARE(statusBarWorkItemBadge(app.model()), badge);
    }

    void fullRowOfAFreshStart()
    {
        TestApp app;
        NORVELLEBottomStatusBar bar(app.model());
        // The bar is not shown in this slot, so isVisible() would be false for every child. The
        // check on the reduced row's failed item therefore asks isHidden().
        bar.resize(1440, 22);
        QCOMPARE(bar.currentRow(), NORVELLEBottomStatusBar::Row::full);
        using R = NORVELLEBottomStatusBar::Row;
        QCOMPARE(button(bar, R::full, u"status.task.running"_s)->text(), u"任务 0"_s);
        QToolButton *failed = button(bar, R::full, u"status.task.failed"_s);
        QCOMPARE(failed->text(), u"失败 0"_s);
        // The symbol follows the count: a check mark at zero, and a warning triangle once
        // something failed, as minimalRowNamesItsButtons() checks.
        QCOMPARE(failed->property("symbol").toString(), u"checkmark.circle"_s);
        QCOMPARE(button(bar, R::full, u"status.task.checkpoints"_s)->text(), u"检查点 0"_s);
        QWidget *full = bar.rowWidget(R::full);
        QCOMPARE(full->findChild<QLabel *>(u"status.aiConnection"_s)->text(), u"AI 未配置"_s);
        // fullText() is compared because an elided label may draw a shortened text when space is
        // tight.
        QCOMPARE(full->findChild<ElidedLabel *>(u"status.workItem"_s)->fullText(), u"未打开文件"_s);
        QCOMPARE(full->findChild<QLabel *>(u"status.badge"_s)->text(), u"UTF-8"_s);
        QCOMPARE(full->findChild<ElidedLabel *>(u"statusLine"_s)->fullText(), u"就绪"_s);
        // The reduced row shows no failed item while nothing failed.
        QVERIFY(button(bar, R::reduced, u"status.task.failed"_s)->isHidden());

        app->shell().statusText = u"已保存"_s;
        QCOMPARE(full->findChild<ElidedLabel *>(u"statusLine"_s)->fullText(), u"已保存"_s);
    }

    void widestRowThatFits()
    {
        TestApp app;
        NORVELLEBottomStatusBar bar(app.model());
        using R = NORVELLEBottomStatusBar::Row;
        bar.resize(1440, 22);
        bar.show();
        QCOMPARE(bar.currentRow(), R::full);
        // The limits are taken from the layouts' own size hints, so the test holds for any font.
        // One pixel less than a row needs must be enough to drop to the next.
        const int full = bar.rowWidget(R::full)->layout()->sizeHint().width();
        const int reduced = bar.rowWidget(R::reduced)->layout()->sizeHint().width();
        // Makes sure that full - 1 still has room for the reduced row; otherwise the first resize
        // could skip straight to the minimal one.
        QVERIFY(reduced < full);
        bar.resize(full - 1, 22);
        QCOMPARE(bar.currentRow(), R::reduced);
        bar.resize(reduced - 1, 22);
        QCOMPARE(bar.currentRow(), R::minimal);
        QVERIFY(bar.rowWidget(R::minimal)->isVisible());
        QVERIFY(!bar.rowWidget(R::full)->isVisible());
    }

    void minimalRowNamesItsButtons()
    {
        TestApp app;
        NORVELLETaskCenterStore store;
        // Three failed tasks of kinds that do count, which gives the "失败 3" expected below.
        store.tasks = {task(S::failed, K::ocr), task(S::failed, K::manuscriptBuild), task(S::failed, K::other)};
        app->taskCenter().taskCenter = store;
        NORVELLEBottomStatusBar bar(app.model());
        bar.resize(200, 22);
        bar.show();
        using R = NORVELLEBottomStatusBar::Row;
        QCOMPARE(bar.currentRow(), R::minimal);
        // In the minimal row an item's label is part of its object name, count included. With
        // another number of failures this lookup would find nothing.
        QToolButton *failed = button(bar, R::minimal, u"status.icon.失败 3"_s);
        QVERIFY(failed);
        QVERIFY(!failed->isHidden());
        QCOMPARE(failed->toolTip(), u"失败 3"_s);
        QCOMPARE(failed->property("symbol").toString(), u"exclamationmark.triangle"_s);
        QVERIFY(button(bar, R::minimal, u"status.icon.就绪"_s));
        // The reduced row is not the one showing, yet its failed item is no longer hidden: items
        // are kept up to date in rows that are out of sight too.
        QVERIFY(!button(bar, R::reduced, u"status.task.failed"_s)->isHidden());

        // Every task item opens the task center.
        failed->click();
        QCOMPARE(app->shell().rightPanelMode(), RightPanelMode::tasks);
        QCOMPARE(app->shell().statusText(), u"已打开任务中心"_s);
    }
};

QTEST_MAIN(TestStatusBar)
#include "tst_status_bar.moc"
