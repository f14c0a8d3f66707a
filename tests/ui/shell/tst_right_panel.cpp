/*
 * Drives the right panel of the shell and checks what a mode change does to its page, header, back
 * history and saved session. A test builds a model, often sets `rightPanelMode` on its shell
 * topic, then constructs the panel, so the panel starts in that mode with no history. From there
 * it calls `switchMode` or `goBack`, or writes to a topic directly, and reads the outcome from the
 * panel and the topics. Plain checks cover what must change at once; the `QTRY_` ones wait for
 * work left to the event loop, such as deleting the old page or writing the session file.
 */
#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/chat/views/AssistantComposerInputPane.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/views/AIReviewPanel.h"
#include "ai/review/views/ReviewResultsPanelView.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "overview/views/ProjectOverviewPanel.h"
#include "overview/views/ProjectOverviewSectionCard.h"
#include "platform/widgets/SafeWebView.h"
#include "prompts/views/PromptDraftPanel.h"
#include "research/ResearchTopic.h"
#include "research/views/ResearchMiniPanel.h"
#include "settings/views/NovelSettingsPanel.h"
#include "skills/LocalCheckTopic.h"
#include "support/GoldenText.h"
#include "support/ScriptedProvider.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"
#include "tasks/views/TaskCenterPanel.h"
#include "ui/DesignComponents.h"
#include "ui/shell/RightPanelHeaderView.h"
#include "ui/shell/RightPanelModes.h"
#include "ui/shell/RightPanelPages.h"
#include "ui/shell/RightPanelView.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;
using M = RightPanelMode;
// The data tables use a list of modes as a column type, which Qt's meta-type system has to know.
// The macro specialises a Qt template, so it stays outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<RightPanelMode>)

namespace {

// Gives the header's visible parts in layout order, so one comparison checks both which parts show
// and how they are arranged. It asks `isHidden()` and not `isVisible()`, because a child of a
// panel that was never shown is not visible even when nothing has hidden it.
QStringList visibleHeaderParts(RightPanelHeaderView *header)
{
    QStringList parts;
    const auto *layout = header->layout();
    for (int i = 0; i < layout->count(); ++i) {
        // `widget()` is null for a nested layout or a spacer. Such an item is always recorded as
        // "titleRow", so a second one in the header would appear as a second "titleRow".
        QWidget *widget = layout->itemAt(i)->widget();
        if (widget && !widget->isHidden())
            parts.append(widget->objectName());
        else if (!widget)
            parts.append(u"titleRow"_s);
    }
    return parts;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in `_data` supplies the rows for the
// slot of the same name without that ending. Models and panels are locals of each test, so no test
// depends on the order in which they run.
class TestRightPanel : public QObject
{
    Q_OBJECT

public:
    // Qt Test calls `initMain` before the application object exists, which is the time at which a
    // web engine scheme has to be registered. It is static because there is no test object yet,
    // and it is not a slot, so it does not run as a test.
    static void initMain() { SafeWebView::registerScheme(); }

private Q_SLOTS:
    // Switches through the header from the assistant, as the writer makes them.
    void backStack_data()
    {
        // `switches` is applied in order to a panel that starts on takeover; `stack` is the
        // history expected at the end, oldest mode first, without the mode shown.
        QTest::addColumn<QList<RightPanelMode>>("switches");
        QTest::addColumn<QList<RightPanelMode>>("stack");
        QTest::newRow("overview") << QList{M::overview} << QList{M::takeover};
        QTest::newRow("overview, tasks") << QList{M::overview, M::tasks} << QList{M::takeover, M::overview};
        // Going to a mode that is already in the history cuts the history back. Overview then
        // tasks gives {takeover, overview}; overview again removes its own entry and leaves
        // {takeover}, and tasks, the mode just left, is not added.
        QTest::newRow("back to a mode in the history")
            << QList{M::overview, M::tasks, M::overview} << QList{M::takeover};
        // Takeover is the oldest entry, so the same cut leaves nothing behind it.
        QTest::newRow("takeover empties") << QList{M::overview, M::tasks, M::takeover} << QList<M>{};
        QTest::newRow("three apart") << QList{M::overview, M::tasks, M::prompts}
                                     << QList{M::takeover, M::overview, M::tasks};
    }
    void backStack()
    {
        QFETCH(QList<RightPanelMode>, switches);
        QFETCH(QList<RightPanelMode>, stack);
        TestApp app;
        RightPanelView panel(app.model());
        for (RightPanelMode mode : switches)
            panel.switchMode(mode);
        QCOMPARE(panel.backStack(), stack);
        // The status names the mode now shown, also when the last switch shortened the history.
        QCOMPARE(app->shell().statusText(), u"已打开 "_s + rightPanelModeTitle(switches.last()));
    }

    void backGoesWhereTheWriterCameFrom()
    {
        TestApp app;
        RightPanelView panel(app.model());
        panel.switchMode(M::overview);
        panel.switchMode(M::tasks);
        // The first line names the newest entry of the history, {takeover, overview}; the second
        // also names the mode being left.
        QCOMPARE(panel.header()->backButton()->firstLine(), u"返回 项目总览"_s);
        QCOMPARE(panel.header()->backButton()->secondLine(), u"从 任务与重试 回到 项目总览"_s);
        // Going back takes overview off the history and does not add tasks. If tasks were recorded
        // here, the next step back would return to it and the button would swing between the two
        // modes.
        panel.goBack();
        QCOMPARE(app->shell().rightPanelMode(), M::overview);
        QCOMPARE(panel.backStack(), QList{M::takeover});
        QCOMPARE(app->shell().statusText(), u"已返回 项目总览"_s);
        panel.goBack();
        QCOMPARE(app->shell().rightPanelMode(), M::takeover);
        QVERIFY(panel.backStack().isEmpty());
        QCOMPARE(app->shell().statusText(), u"已返回 AI / 写作"_s);
        // Back never leads forward again.
        panel.switchMode(M::tasks);
        QCOMPARE(panel.backStack(), QList{M::takeover});
    }

    // A panel made while a mode is shown starts empty; its back leads to the assistant.
    void aNewPanelStartsEmpty()
    {
        TestApp app;
        // The mode is set before the panel exists, so the panel sees no change and has nothing to
        // record.
        app->shell().rightPanelMode = M::overview;
        RightPanelView panel(app.model());
        QVERIFY(panel.backStack().isEmpty());
        QCOMPARE(panel.header()->backButton()->firstLine(), u"返回 AI / 写作"_s);
        QCOMPARE(panel.header()->backButton()->secondLine(), u"回到 AI 协作流"_s);
        QCOMPARE(panel.header()->backButton()->toolTip(), u"回到 AI / 写作"_s);
        // With an empty history, going back still has a target: takeover.
        panel.goBack();
        QCOMPARE(app->shell().rightPanelMode(), M::takeover);
        QCOMPARE(app->shell().statusText(), u"已返回 AI / 写作"_s);
    }

    // Changes made elsewhere are recorded too; the stack never holds a mode
    // twice, nor the one shown, so it stays within its twelve.
    void stackHoldsEachModeOnce()
    {
        TestApp app;
        RightPanelView panel(app.model());
        const QList<M> cycle{M::overview, M::prompts, M::aiReview, M::tasks, M::novelSettings, M::research, M::review};
        // Three rounds of seven modes make 21 changes, more than the limit, so a history that
        // merely appended would outgrow it. The mode is written to the topic itself to show that
        // the panel follows the topic and not just its own `switchMode`.
        for (int i = 0; i < 3; ++i) {
            for (M mode : cycle) {
                app->shell().rightPanelMode = mode;
                QVERIFY(panel.backStack().size() <= RightPanelView::kBackStackLimit);
            }
        }
        // Each new round goes from review to overview, which cuts the history to {takeover}, and
        // the round then builds it up again. Review is absent because it is the mode shown.
        QCOMPARE(panel.backStack(),
                 (QList{M::takeover, M::overview, M::prompts, M::aiReview, M::tasks, M::novelSettings, M::research}));
    }

    void pagesAreBuiltWhenShownAndDeletedWhenLeft()
    {
        TestApp app;
        app->shell().rightPanelMode = M::tasks;
        RightPanelView panel(app.model());
        // A `QPointer` turns null when its widget is destroyed, so the test can tell a page that
        // is only hidden from one that is gone.
        QPointer<QWidget> tasks = panel.page();
        QVERIFY(tasks->findChild<TaskCenterPanel *>());
        panel.switchMode(M::prompts);
        QVERIFY(panel.page()->findChild<PromptDraftPanel *>());
        // The page left goes once control is back in the event loop.
        QVERIFY(tasks && tasks->isHidden());
        QTRY_VERIFY(!tasks);
        QCOMPARE(panel.findChildren<TaskCenterPanel *>().size(), 0);
    }

    // The research mode shows the chapter's research panel, which follows the library.
    void researchModeShowsTheResearchPanel()
    {
        TestApp app;
        app->shell().rightPanelMode = M::research;
        RightPanelView panel(app.model());
        auto *research = panel.page()->findChild<ResearchMiniPanel *>();
        QVERIFY(research);
        QCOMPARE(research->emptyState()->title(), u"暂无写作资料"_s);
        QVERIFY(research->rowIDs().isEmpty());
        ResearchItem card;
        card.id = u"R1"_s;
        // The same panel object is read before and after the library is replaced, so the rows must
        // change in place and at once, without a new page or a turn of the event loop.
        app->research().researchLibrary = ResearchLibraryStore{2, {card}};
        QCOMPARE(research->rowIDs(), QStringList{u"R1"_s});
        // The panel is never shown, so `isVisible()` would be false in any case; `isVisibleTo`
        // tells whether the empty state would show along with its parent.
        QVERIFY(!research->emptyState()->isVisibleTo(research));
    }

    // The overview page is the overview panel in a scroll view: it shows the
    // snapshot and its "刷新总览" reports a missing vault.
    void overviewModeShowsTheSnapshot()
    {
        TestApp app;
        app->shell().rightPanelMode = M::overview;
        RightPanelView panel(app.model());
        auto *page = panel.page()->findChild<ProjectOverviewPanel *>();
        QVERIFY(page);
        QCOMPARE(panel.page()->objectName(), u"projectOverviewScroll"_s);
        QVERIFY(!panel.page()->findChild<NORVELLEEmptyState *>());
        // The page makes its sections in steps once it shows.
        panel.show();
        QTRY_VERIFY(page->findChild<QWidget *>(u"writingAssetsSection"_s));
        app->intelligence().projectIntelligence.modify([](ProjectIntelligenceSnapshot &s) { s.chapterCount = 3000; });
        // A rebuilt section can leave the old tile among the children until it is deleted, so the
        // last match, the newest, is read. The whole lookup is repeated on each try and never
        // keeps a pointer to a replaced tile.
        QTRY_COMPARE(page->findChild<QWidget *>(u"writingAssetsSection"_s)
                         ->findChildren<QWidget *>(u"writingAssets.tile.正文"_s)
                         .last()
                         ->findChild<QLabel *>(u"value"_s)
                         ->text(),
                     u"3000"_s);
        ProjectOverviewPanel::refreshOverviewNow(app.model());
        QCOMPARE(app->intelligence().projectIntelligenceStatus(), u"未选择 vault"_s);
    }

    // "发送" on a chapter with a usable outline starts the draft request,
    // which opens the review mode while the send's own handler still runs:
    // the composer's page outlives that handler and goes afterwards.
    void aSendThatSwitchesThePageKeepsItThroughItsHandler()
    {
        ScriptedProvider h(u"sk-right-panel-0123456789abcdef"_s);
        QVERIFY(h.listen());
        ScriptedHttpResponse held = ScriptedHttpResponse::json(200, chatCompletionAnswer(u"雨一直下。"_s));
        // The answer is held back so that the run is still in progress while the change of page is
        // checked.
        held.stall = true;
        h.server.enqueue(held);
        h.vault.writeText(u"01_正文卷/第03章_雨夜_细纲.md"_s, goldenText(u"chapters/executable_outline.md"_s));
        QVERIFY(h.vault.openDocument(u"01_正文卷/第03章_雨夜.md"_s, u"# 第3章《雨夜》\n\n正文从这里开始。\n"_s));
        // The refresh comes after both the outline and the chapter are written, so the file tree
        // can include them before the send needs the outline.
        h.vault.vault().refreshFileTree();
        h.app.shell().rightPanelMode = M::takeover;
        RightPanelView panel(h.app);
        QPointer<QWidget> page = panel.page();
        auto *composer = page->findChild<AssistantComposerInputPane *>();
        QVERIFY(composer);
        composer->findChild<QPlainTextEdit *>(u"ai.input"_s)->setPlainText(u"生成本章完整正文"_s);
        auto *send = composer->findChild<QPushButton *>(u"ai.send"_s);
        QVERIFY(send->isEnabled());
        // `click()` runs the handler to its end before it returns. Deleting the page within it
        // would destroy the button during its own signal, so the old page must be hidden but alive
        // on return, and go only once the event loop runs.
        send->click();
        QCOMPARE(h.app.shell().rightPanelMode(), M::aiReview);
        QVERIFY(panel.page()->findChild<AIReviewPanel *>());
        QVERIFY(page && page->isHidden());
        QTRY_VERIFY(!page);
        QTRY_COMPARE(h.sent(), 1);
        // The run is cancelled before the held answer is released, so that the answer does not
        // arrive in a run that is still active.
        h.app.aiRuns().cancelActiveAIRequest(false);
        h.server.releaseStalled();
    }

    // The health card counts the whole list and gives a row to its first eight.
    void overviewCountsTheListedWarnings_data()
    {
        QTest::addColumn<int>("warnings");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<int>("listed");
        QTest::newRow("none") << 0 << u"无风险"_s << 0;
        QTest::newRow("six, all listed") << 6 << u"6 项"_s << 6;
        QTest::newRow("eight, all listed") << 8 << u"8 项"_s << 8;
        // The one row past the limit: the heading still counts all 9, while the list stops at 8.
        QTest::newRow("nine, eight listed") << 9 << u"9 项"_s << 8;
    }
    void overviewCountsTheListedWarnings()
    {
        QFETCH(int, warnings);
        QFETCH(QString, heading);
        QFETCH(int, listed);
        TestApp app;
        app->shell().rightPanelMode = M::overview;
        RightPanelView panel(app.model());
        // The page makes its sections in steps once it shows.
        panel.show();
        QTRY_VERIFY(panel.page()->findChild<ProjectOverviewSectionCard *>(u"healthCheckSection"_s));
        // Titles are numbered from 1, so the number in a row's title tells which warning it shows.
        app->intelligence().projectIntelligence.modify([warnings](ProjectIntelligenceSnapshot &s) {
            for (int i = 0; i < warnings; ++i) {
                ProjectHealthWarning warning;
                warning.level = u"提示"_s;
                warning.title = u"第%1章缺少细纲"_s.arg(i + 1);
                s.warnings.append(warning);
            }
        });
        // The health card as rebuilt for the new snapshot (the old content goes later).
        auto *card = panel.page()->findChild<ProjectOverviewSectionCard *>(u"healthCheckSection"_s);
        QVERIFY(card);
        // The lookup goes through `content()` because the replaced content may still be a child of
        // the card, and a search from the card could find its old labels.
        QCOMPARE(
            card->content()->findChild<QWidget *>(u"healthCheck.header"_s)->findChild<QLabel *>(u"count"_s)->text(),
            heading);
        const QList<QWidget *> rows = card->content()->findChildren<QWidget *>(u"healthCheck.row"_s);
        QCOMPARE(rows.size(), listed);
        // For nine warnings the last row must name chapter 8, which shows that the first eight are
        // kept, in their order. The guard is needed because `last()` may not be called on an empty
        // list.
        if (listed > 0)
            QCOMPARE(rows.last()->findChild<QLabel *>(u"title"_s)->text(), u"第%1章缺少细纲"_s.arg(listed));
    }

    void reviewModesShowTheirPages()
    {
        TestApp app;
        app->shell().rightPanelMode = M::aiReview;
        RightPanelView panel(app.model());
        QVERIFY(panel.page()->findChild<AIReviewPanel *>());
        // An empty state anywhere in the page would mean that a placeholder stands in for, or
        // beside, the real panel.
        QVERIFY(!panel.page()->findChild<NORVELLEEmptyState *>());
        panel.switchMode(M::review);
        QVERIFY(panel.page()->findChild<ReviewResultsPanelView *>());
        QVERIFY(!panel.page()->findChild<NORVELLEEmptyState *>());
    }

    void settingsModeShowsTheStoryBiblePage()
    {
        TestApp app;
        app->shell().rightPanelMode = M::novelSettings;
        RightPanelView panel(app.model());
        QVERIFY(panel.page()->findChild<NovelSettingsPanel *>());
        QVERIFY(!panel.page()->findChild<NORVELLEEmptyState *>());
    }

    void scrolledPagesHaveTheirPadding_data()
    {
        QTest::addColumn<M>("mode");
        QTest::addColumn<int>("padding");
        QTest::newRow("prompts") << M::prompts << 12;
        QTest::newRow("ai review") << M::aiReview << 14;
        QTest::newRow("tasks") << M::tasks << 14;
        QTest::newRow("review") << M::review << 12;
        QTest::newRow("novel settings") << M::novelSettings << 14;
    }
    void scrolledPagesHaveTheirPadding()
    {
        QFETCH(M, mode);
        QFETCH(int, padding);
        TestApp app;
        app->shell().rightPanelMode = mode;
        RightPanelView panel(app.model());
        auto *scroll = qobject_cast<QScrollArea *>(panel.page());
        // The chain makes a page that is no scroll area, or has no inner layout, a failed test and
        // not a null access. The margins belong to the widget inside the scroll area, so the
        // padding scrolls with the content.
        QVERIFY(scroll && scroll->widget() && scroll->widget()->layout());
        QCOMPARE(scroll->widget()->layout()->contentsMargins(), QMargins(padding, padding, padding, padding));
    }

    void takeoverHoldsTheAssistant()
    {
        TestApp app;
        app->shell().rightPanelMode = M::takeover;
        RightPanelView panel(app.model());
        QVERIFY(!panel.page()->findChild<NORVELLEEmptyState *>());
        for (const QString &name : {u"ai.idlePrompt"_s, u"ai.input"_s, u"ai.send"_s, u"ai.commandMenu"_s})
            QVERIFY2(panel.page()->findChild<QWidget *>(name), qPrintable(name));
        // With nothing to show, the idle card stands alone: no status card, no run details.
        for (const QString &name : {u"ai.unifiedStatus"_s, u"ai.runtime.diagnostics.toggle"_s}) {
            auto *widget = panel.page()->findChild<QWidget *>(name);
            // Either form passes: the widget was not made, or it was made but would stay hidden
            // when the page shows.
            QVERIFY2(!widget || !widget->isVisibleTo(panel.page()), qPrintable(name));
        }
    }

    void headerPerMode_data()
    {
        QTest::addColumn<M>("mode");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QStringList>("parts");
        // The parts every row but takeover expects, in layout order. Takeover has no back button,
        // since it is where going back ends.
        const QStringList others{u"titleRow"_s, u"rightPanel.back"_s, u"rightPanel.aiScopeMarker"_s,
                                 u"rightPanel.aiInspectorBoundary"_s};
        QTest::newRow("takeover") << M::takeover << u"回到自然语言 AI 协作流"_s
                                  << QStringList{u"titleRow"_s, u"rightPanel.aiScopeMarker"_s};
        QTest::newRow("overview") << M::overview << u"看书稿状态、风险和导出可信度"_s << others;
        QTest::newRow("ai review, no status") << M::aiReview << u"待审修改"_s << others;
        QTest::newRow("review, no issues") << M::review << u"本地报警 / AI 深审"_s << others;
    }
    void headerPerMode()
    {
        QFETCH(M, mode);
        QFETCH(QString, subtitle);
        QFETCH(QStringList, parts);
        TestApp app;
        // An empty status makes the AI review row fall back to its fixed subtitle; any status text
        // would be shown in its place.
        app->aiReview().aiReviewStatus = QString();
        app->shell().rightPanelMode = mode;
        RightPanelView panel(app.model());
        QCOMPARE(panel.header()->titleText(), rightPanelModeTitle(mode));
        QCOMPARE(panel.header()->subtitleText(), subtitle);
        QCOMPARE(visibleHeaderParts(panel.header()), parts);
        QVERIFY(panel.header()->findChild<QWidget *>(u"rightPanel.collapse"_s));
        QVERIFY(panel.header()->findChild<QWidget *>(u"rightPanel.modeMenu"_s));
    }

    void reviewSubtitleCountsTheFindings()
    {
        TestApp app;
        app->shell().rightPanelMode = M::review;
        RightPanelView panel(app.model());
        // Three default-made issues are enough, as only their number reaches the subtitle. The
        // header must follow without a change of mode.
        app->localCheck().issues = QList<CheckIssue>(3);
        QCOMPARE(panel.header()->subtitleText(), u"本地报警 3 项"_s);
        app->aiReview().aiReviewStatus = u"2 条待审"_s;
        panel.switchMode(M::aiReview);
        QCOMPARE(panel.header()->subtitleText(), u"2 条待审"_s);
    }

    void headerLineOfAStatus_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("line");
        // The fence and the object inside it are both replaced by the value of `summary`; the text
        // in front stays.
        QTest::newRow("a fenced verdict") << u"章节候选验收仍未通过，已交给你人工复核：```json\n{\"summary\": "
                                             u"\"字数不足 3000\", \"passed\": false}\n```"_s
                                          << u"章节候选验收仍未通过，已交给你人工复核：字数不足 3000"_s;
        // The `}` inside the quoted detail must not count as a closing brace. A count that ignored
        // quotes would end the object before the `]` and miss the summary. Read properly, the
        // whole object gives way to its summary and the text on both sides stays.
        QTest::newRow("a bare object, braces in its strings")
            << u"验收：{\"issues\": [{\"detail\": \"少了 }\"}], \"summary\": \"节奏偏快\"} 请复核"_s
            << u"验收：节奏偏快 请复核"_s;
        // The object is kept as written; only the line break before it becomes a space.
        QTest::newRow("an object without a summary stays, on one line")
            << u"结果：\n{\"passed\": true}"_s << u"结果： {\"passed\": true}"_s;
        // With no closing brace there is no object to take a summary from, so the rest is kept as
        // plain text. The opening fence goes together with its `json` tag.
        QTest::newRow("a cut-off answer: plain text, fences dropped")
            << u"```json\n{\"summary\": \"未完"_s << u"{\"summary\": \"未完"_s;
        // Two line breaks and an ideographic space form one run of white space, which becomes a
        // single plain space.
        QTest::newRow("line breaks and ideographic spaces") << u"第一行\n\n　第二行"_s << u"第一行 第二行"_s;
    }

    void headerLineOfAStatus()
    {
        QFETCH(QString, status);
        QFETCH(QString, line);
        QCOMPARE(rightPanelHeaderLine(status), line);
    }

    // A model's raw verdict in the review status: the header shows its
    // summary on one shortened line under the title.
    void theHeaderShowsAVerdictsSummaryOnOneLine()
    {
        TestApp app;
        app->shell().rightPanelMode = M::aiReview;
        RightPanelView panel(app.model());
        // The panel is made narrow so that the summary cannot fit, and is shown so that the label
        // has a real width to shorten its text to.
        panel.resize(320, 600);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const QString summary = u"字数不足，第二场冲突还没有落地，需要补一段对白再交给作者复核"_s;
        app->aiReview().aiReviewStatus =
            u"章节候选验收仍未通过，已交给你人工复核：```json\n{\"summary\": \""_s + summary + u"\", \"passed\": false}\n```"_s;
        // `subtitleText()` keeps the full line; only the text of the label is shortened.
        QCOMPARE(panel.header()->subtitleText(), u"章节候选验收仍未通过，已交给你人工复核："_s + summary);
        auto *subtitle = panel.header()->findChild<QLabel *>(u"rightPanel.subtitle"_s);
        QVERIFY(subtitle);
        QVERIFY(!subtitle->text().contains(u'{'));
        // `QChar::LineSeparator` also breaks a line in Qt's text layout, so looking for `\n` alone
        // would not prove a single line.
        QVERIFY(!subtitle->text().contains(u'\n') && !subtitle->text().contains(QChar::LineSeparator));
        QVERIFY(subtitle->text().endsWith(u'…'));
        // Less than two line spacings means one line, with some room left for margins.
        QVERIFY(subtitle->height() < 2 * subtitle->fontMetrics().lineSpacing());
        QCOMPARE(panel.header()->titleText(), rightPanelModeTitle(M::aiReview));
    }

    // The chip names the chapter first, then the main outline, then the open file.
    void contextChip()
    {
        VaultFixture vault;
        QCOMPARE(RightPanelHeaderView::contextChipText(vault.model()), QString());
        QVERIFY(vault.openDocument(u"设定.md"_s, u"设定"_s));
        QCOMPARE(RightPanelHeaderView::contextChipText(vault.model()), u"当前文件：设定.md"_s);
        // Each step adds a source that outranks the last without removing it: the file stays open
        // when the outline takes over, and the outline stays when the chapter does. The checks
        // therefore cover the order of precedence and not just the texts.
        vault.writeMainOutline(u"00_大纲与设定/Synopsis.md"_s, u"# 纲要\n"_s);
        QString symbol;
        QCOMPARE(RightPanelHeaderView::contextChipText(vault.model(), &symbol), u"主纲要：Synopsis.md"_s);
        QCOMPARE(symbol, u"doc.text"_s);
        CurrentChapterContext context;
        context.chapterNumber = 12;
        context.chapterTitle = u"风起"_s;
        vault.chapters().currentChapterContext = context;
        QCOMPARE(RightPanelHeaderView::contextChipText(vault.model(), &symbol), u"当前章：第12章 · 风起"_s);
        QCOMPARE(symbol, u"scope"_s);
    }

    void modeMenuEntries()
    {
        TestApp app;
        app->shell().rightPanelMode = M::tasks;
        RightPanelView panel(app.model());
        panel.header()->rebuildMenu();
        QStringList titles;
        QAction *current = nullptr;
        for (QAction *action : panel.header()->modeMenu()->actions()) {
            titles.append(action->isSeparator() ? u"—"_s : action->text());
            // The match is on the full text, so the heading entry, which has "当前：" in front of the
            // same name, is not taken for the mode's own entry.
            if (action->text() == u"任务与重试"_s)
                current = action;
        }
        QCOMPARE(titles, (QStringList{u"当前：任务与重试"_s, u"查看运行、失败、重试和检查点"_s, u"—"_s, u"AI / 写作"_s,
                                      u"提案差异"_s, u"项目总览"_s, u"任务与重试"_s, u"—"_s, u"资料面板"_s,
                                      u"设定面板"_s, u"提示词草稿"_s, u"审校 / 深审"_s}));
        // `current` cannot be null here: had the entry been missing, the comparison of titles
        // would already have ended the test.
        QVERIFY(!current->isEnabled());
        QCOMPARE(current->property("symbol").toString(), u"checkmark"_s);
        // Index 5 counts the heading, the hint and the first separator as 0 to 2, then takeover
        // and the diff entry as 3 and 4.
        QAction *overview = panel.header()->modeMenu()->actions().at(5);
        QVERIFY(overview->isEnabled());
        overview->trigger();
        QCOMPARE(app->shell().rightPanelMode(), M::overview);
        QCOMPARE(app->shell().statusText(), u"已打开 项目总览"_s);
    }

    // Quick switches: one session save, of the mode still shown once they settle.
    void sessionSavedOnceSwitchesSettle()
    {
        VaultFixture vault;
        RightPanelView panel(vault.model());
        const QString session = vault.path(u".norvelle/editor_session.json"_s);
        for (M mode : {M::overview, M::tasks, M::prompts, M::research, M::tasks})
            panel.switchMode(mode);
        // Nothing may be written straight after the burst; the save is delayed, and five immediate
        // saves would show here.
        QVERIFY(!QFile::exists(session));
        QTRY_VERIFY(QFile::exists(session));
        // The quotes are part of the search, so it finds the mode stored as "任务" and would not
        // match its longer title "任务与重试".
        QVERIFY(QString::fromUtf8(readTestFile(session)).contains(u"\"任务\""_s));
    }

    void noSessionSaveAwayFromTheEditor_data()
    {
        QTest::addColumn<int>("away");
        QTest::newRow("storygraph") << 0;
        QTest::newRow("settings") << 1;
        QTest::newRow("a transition meanwhile") << 2;
    }
    void noSessionSaveAwayFromTheEditor()
    {
        QFETCH(int, away);
        VaultFixture vault;
        RightPanelView panel(vault.model());
        const QString session = vault.path(u".norvelle/editor_session.json"_s);
        ShellTopic &shell = vault.model().shell();
        // In the first two cases the panel is away from the editor at the moment the mode changes.
        // In the third it is still in the editor then, and only a later transition must stop the
        // save.
        if (away == 0)
            shell.primaryWorkspaceMode = PrimaryWorkspaceMode::storygraph;
        else if (away == 1)
            shell.isSettingsWorkspaceVisible = true;
        shell.rightPanelMode = M::tasks;
        // Set again after the mode change, so that the settings workspace is surely up when the
        // save comes due.
        if (away == 1)
            shell.isSettingsWorkspaceVisible = true;
        // The order matters: the counter moves after the mode change has scheduled its follow-up,
        // which then belongs to an earlier transition and must not save.
        if (away == 2)
            ++vault.editor().workspaceTransitionGeneration;
        // A later, saving follow-up shows when the first ones were due.
        bool probed = false;
        // The probe is due 60 ms after the save would be. Without that wait the check for a
        // missing file would pass simply because nothing had been due yet.
        shell.scheduleAfterWorkspaceTransition(
            false, std::chrono::milliseconds(RightPanelView::kSessionSaveDelayMs + 60), [&probed] { probed = true; });
        QTRY_VERIFY(probed);
        QVERIFY(!QFile::exists(session));
    }

    void openTakeoverTab_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<M>("mode");
        QTest::addColumn<QString>("status");
        QTest::newRow("assistant") << QVariantMap{{u"tab"_s, u"assistant"_s}} << M::takeover << u"就绪"_s;
        QTest::newRow("chapter") << QVariantMap{{u"tab"_s, u"chapter"_s}} << M::takeover << u"就绪"_s;
        QTest::newRow("library") << QVariantMap{{u"tab"_s, u"library"_s}} << M::research << u"已打开资料面板"_s;
        // The tab name is matched by case, so "Library" is unknown. This row and the two below it
        // expect the starting mode, tasks, to stay.
        QTest::newRow("unknown tab") << QVariantMap{{u"tab"_s, u"Library"_s}} << M::tasks << u"就绪"_s;
        QTest::newRow("not text") << QVariantMap{{u"tab"_s, 3}} << M::tasks << u"就绪"_s;
        QTest::newRow("no entry") << QVariantMap{} << M::tasks << u"就绪"_s;
    }
    void openTakeoverTab()
    {
        QFETCH(QVariantMap, info);
        QFETCH(M, mode);
        QFETCH(QString, status);
        TestApp app;
        // The starting values all differ from what the chapter tab should set, so each change it
        // makes can be seen, and so can any change made by a tab that must not make it.
        app->shell().rightPanelMode = M::tasks;
        app->shell().primaryWorkspaceMode = PrimaryWorkspaceMode::storygraph;
        app->chat().aiSupervisorMode = AISupervisorMode::ask;
        app->chat().aiChatScope = AIChatScope::projectSettings;
        app->shell().requestOpenTakeoverTab(info);
        // Heard only while a panel is shown.
        QCOMPARE(app->shell().rightPanelMode(), M::tasks);
        RightPanelView panel(app.model());
        app->shell().requestOpenTakeoverTab(info);
        QCOMPARE(app->shell().rightPanelMode(), mode);
        QCOMPARE(app->shell().statusText(), status);
        const bool chapter = info.value(u"tab"_s) == u"chapter"_s;
        QCOMPARE(app->chat().aiSupervisorMode(), chapter ? AISupervisorMode::agent : AISupervisorMode::ask);
        QCOMPARE(app->chat().aiChatScope(), chapter ? AIChatScope::currentChapter : AIChatScope::projectSettings);
        // Tasks is the starting mode and no known tab leads to it, so `mode != M::tasks` stands
        // for a request that was accepted. An accepted one brings the editor forward; an ignored
        // one leaves the storygraph.
        QCOMPARE(app->shell().primaryWorkspaceMode() == PrimaryWorkspaceMode::editor, mode != M::tasks);
        // The library tab refreshes the chapter's research first; without a
        // chapter its line says so in the research status.
        QCOMPARE(app->research().researchStatus() == u"请先打开一个章节，再刷新本章资料"_s, mode == M::research);
        if (mode == M::research)
            QVERIFY(panel.page()->findChild<ResearchMiniPanel *>());
    }
};

// Generates `main` for the test class. The moc output is included below it because the `Q_OBJECT`
// class is defined in this source file and not in a header.
QTEST_MAIN(TestRightPanel)
#include "tst_right_panel.moc"
