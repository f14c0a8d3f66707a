/*
 * Checks the assistant's status card and its run details panel against a real application model. A
 * test builds the model, puts a widget on top of it, writes a topic property such as the
 * supervisor plan or the review, and then reads labels, tooltips and visibility by object name.
 * Those reads follow the write with no wait in between, so the widgets have to update
 * synchronously. What the host panel would decide, such as whether diagnostics are open, comes
 * from a small flag struct handed over as hooks. Those flags are plain fields, so a test that
 * writes one directly must call refresh() itself.
 */
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "ai/chat/ChatTopic.h"
#include "ai/chat/views/AssistantStatusViews.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/supervisor/SupervisorEntry.h"
#include "app/ShellTopic.h"
#include "settings/WorkspaceModes.h"
#include "support/ScriptedProvider.h"

using namespace Qt::StringLiterals;

namespace {

const QString kKey = u"sk-status-0123456789abcdef"_s;

// The host's flags, as the assistant panel keeps them.
struct Flags {
    bool plan = false, chapterFlow = false, context = false, runtime = false, config = false;
    bool offerContext = false, runtimeDiagnostics = false, configDiagnostics = false;
    // The lambdas capture this, so the struct has to outlive the widget that receives the hooks
    // and must not be moved meanwhile. The tests declare it before the widget, which makes it the
    // later of the two to be destroyed.
    AssistantPanelHooks hooks()
    {
        AssistantPanelHooks h;
        h.isPlanShown = [this] { return plan; };
        h.isChapterFlowShown = [this] { return chapterFlow; };
        h.isContextShown = [this] { return context; };
        h.isRuntimeShown = [this] { return runtime; };
        h.isConfigShown = [this] { return config; };
        h.setConfigShown = [this](bool v) { config = v; };
        h.togglePlan = [this] { plan = !plan; };
        h.toggleChapterFlow = [this] { chapterFlow = !chapterFlow; };
        h.toggleContext = [this] { context = !context; };
        h.toggleRuntime = [this] { runtime = !runtime; };
        h.offerContextOverview = [this] { return offerContext; };
        h.hasRuntimeDiagnostics = [this] { return runtimeDiagnostics; };
        h.showConfigurationDiagnostics = [this] { return configDiagnostics; };
        return h;
    }
};

QString labelText(QWidget *w, const QString &name)
{
    auto *label = w->findChild<QLabel *>(name);
    return label ? label->text() : u"<none>"_s;
}

// isVisibleTo() asks whether the widget would show if w did, so the answer does not depend on the
// window being on screen. A name that is not found counts as hidden, which means a negated check
// also passes when the widget was never built.
bool shown(QWidget *w, const QString &name)
{
    auto *found = w->findChild<QWidget *>(name);
    return found && found->isVisibleTo(w);
}

// Rows share one object name, so the title is read from the rowTitle property. Hidden rows are
// skipped because a row may stay in the tree while it is not on display.
QStringList rowTitles(QWidget *w)
{
    QStringList titles;
    for (QWidget *row : w->findChildren<QWidget *>(u"ai.row"_s))
        if (row->isVisibleTo(w))
            titles.append(row->property("rowTitle").toString());
    return titles;
}

// Builds the smallest review the card reports as a pending chapter text: one variant with text
// plus a default gate report. The test below expects the detail line that speaks of a chapter
// candidate.
AIGenerationReviewStore chapterCandidate()
{
    AIGenerationReviewStore review;
    AIGeneratedVariant variant;
    variant.text = u"候选"_s;
    review.variants.append(variant);
    review.chapterGateReport = ChapterCandidateGateReport{};
    return review;
}

} // namespace

// The status card and the run details on the application state.
class TestAssistantStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // With a listening provider and an empty conversation the card must be at rest: the ready
    // word, the chat icon, a hint to type below, and none of its three buttons.
    void freshStartWithAConfirmedConnection()
    {
        ScriptedProvider provider(kKey);
        QVERIFY(provider.listen());
        AssistantUnifiedStatusCard card(provider.app);
        card.resize(600, 80);
        card.show();
        QCOMPARE(labelText(&card, u"ai.unifiedStatus.word"_s), u"就绪"_s);
        // The icon is compared by its symbol name, kept as a property on the label, so the test
        // needs no pixel comparison.
        QCOMPARE(card.findChild<QLabel *>(u"ai.unifiedStatus.icon"_s)->property("symbol").toString(),
                 u"bubble.left.and.bubble.right"_s);
        QCOMPARE(labelText(&card, u"ai.unifiedStatus.detail"_s), u"把问题、修改或推进目标直接写进下方输入框。"_s);
        QVERIFY(!shown(&card, u"ai.unifiedStatus.details"_s));
        QVERIFY(!shown(&card, u"ai.unifiedStatus.configure"_s));
        QVERIFY(!shown(&card, u"ai.unifiedStatus.handleProposal"_s));
    }

    // Two stages on one card. Without a key it shows the key icon and says that writing can go on;
    // the configure button is expected once a plan with the needsConfiguration status arrives.
    void noKeyAndNeedsConfiguration()
    {
        VaultFixture fixture;
        AppModel &app = fixture.model();
        QVERIFY(!app.aiProvider().hasUsableAPIKey());
        AssistantUnifiedStatusCard card(app);
        card.resize(600, 80);
        card.show();
        QCOMPARE(card.findChild<QLabel *>(u"ai.unifiedStatus.icon"_s)->property("symbol").toString(), u"key"_s);
        QCOMPARE(labelText(&card, u"ai.unifiedStatus.detail"_s), u"需要模型时再配置 AI；正文编辑、章节和导出可继续。"_s);
        AISupervisorActionPlan plan;
        plan.title = u"等待 AI 配置"_s;
        plan.status = AISupervisorPlanStatus::needsConfiguration;
        // Assigning the property is enough to update the card: the next line reads the new word
        // without refresh() or a turn of the event loop.
        app.chat().aiSupervisorPlan = plan;
        QCOMPARE(labelText(&card, u"ai.unifiedStatus.word"_s), u"待配置"_s);
        auto *configure = card.findChild<QPushButton *>(u"ai.unifiedStatus.configure"_s);
        QVERIFY(configure->isVisibleTo(&card));
        QCOMPARE(configure->text(), u"配置"_s);
        QTest::mouseClick(configure, Qt::LeftButton);
        // Configuring must not start a connection test by itself, as there is no usable key to
        // test with.
        QVERIFY(!app.aiProvider().isTestingAIConnection());
    }

    void pendingReviewOffersHandling()
    {
        ScriptedProvider provider(kKey);
        QVERIFY(provider.listen());
        AppModel &app = provider.app;
        AssistantUnifiedStatusCard card(app);
        card.resize(600, 80);
        card.show();
        // One blank message makes the conversation non-empty, so the card is not in the
        // fresh-start state when the review arrives.
        app.chat().aiChatMessages = {AIChatMessage{}};
        app.aiReview().aiReview = chapterCandidate();
        QCOMPARE(labelText(&card, u"ai.unifiedStatus.word"_s), u"待审"_s);
        QCOMPARE(labelText(&card, u"ai.unifiedStatus.detail"_s), u"正文候选已生成；可预览差异、接受写入或拒绝。"_s);
        // A marker text: the click has to open the review panel and leave the shell's status line
        // as it was, which the last comparison can only show if the line held something known.
        app.shell().statusText = u"原状态"_s;
        QTest::mouseClick(card.findChild<QPushButton *>(u"ai.unifiedStatus.handleProposal"_s), Qt::LeftButton);
        QCOMPARE(app.shell().rightPanelMode(), RightPanelMode::aiReview);
        QCOMPARE(app.shell().statusText(), u"原状态"_s);
    }

    void detailsMenuAndConnectionDiagnostics()
    {
        ScriptedProvider provider(kKey);
        QVERIFY(provider.listen());
        AppModel &app = provider.app;
        Flags flags;
        AssistantUnifiedStatusCard card(app);
        card.setPanelHooks(flags.hooks());
        card.resize(600, 80);
        card.show();
        QVERIFY(!shown(&card, u"ai.unifiedStatus.details"_s));
        // Writing the fields directly notifies nobody, hence the explicit refresh().
        flags.runtimeDiagnostics = flags.configDiagnostics = true;
        card.refresh();
        QVERIFY(shown(&card, u"ai.unifiedStatus.details"_s));
        // Asks for the menu anew on every call, because the second entry's text depends on whether
        // the diagnostics are open at that moment.
        const auto titles = [&card] {
            QStringList t;
            for (QAction *a : card.preparedDetailsMenu()->actions())
                t.append(a->text());
            return t;
        };
        QCOMPARE(titles(), (QStringList{u"查看运行详情"_s, u"查看连接诊断"_s}));
        QVERIFY(!shown(&card, u"ai.unifiedStatus.diagnostics"_s));
        // Index 1 relies on the order compared just above. Triggering the action goes through
        // setConfigShown, and the card then shows the section without a refresh() from the test.
        card.preparedDetailsMenu()->actions().at(1)->trigger();
        QVERIFY(flags.config);
        QVERIFY(shown(&card, u"ai.unifiedStatus.diagnostics"_s));
        QStringList rows = rowTitles(&card);
        QCOMPARE(rows.first(), u"连接状态"_s);
        // Tests both directions at once: the row is there exactly when the trimmed test result is
        // not empty, whichever the fixture produced.
        QVERIFY(rows.contains(u"连接测试"_s) == !app.aiProvider().connectionTestResult().trimmed().isEmpty());
        QCOMPARE(titles(), (QStringList{u"查看运行详情"_s, u"收起连接诊断"_s}));
        card.preparedDetailsMenu()->actions().at(0)->trigger();
        QVERIFY(flags.runtime);
        // Hidden while the diagnostics are not relevant, whatever the flag says.
        flags.configDiagnostics = false;
        card.refresh();
        QVERIFY(!shown(&card, u"ai.unifiedStatus.diagnostics"_s));
    }

    // A send the action contract stops says so on the card, with the check
    // that failed, not the reason the router gave for the action.
    void aContractBlockedSendNamesTheFailingCheck()
    {
        ScriptedProvider provider(kKey);
        QVERIFY(provider.listen());
        AppModel &app = provider.app;
        AssistantUnifiedStatusCard card(app);
        card.resize(600, 80);
        card.show();
        app.chat().aiChatMessages = {AIChatMessage{}};
        // No document is opened in this test, while the verdict asks to edit the current file.
        // That makes the target file check the one that fails.
        app.chat().aiChatInput = u"把这一段改得更紧张"_s;
        AISupervisorRouteDecision verdict;
        verdict.mode = AISupervisorMode::edit;
        verdict.scope = AIChatScope::currentEditor;
        verdict.action = AISupervisorRouteAction::editCurrentFile;
        verdict.confidence = 0.9;
        verdict.reason = u"用户要求改写当前文件的段落"_s;
        verdict.source = u"AI 判定"_s;
        // The verdict is applied directly, so the outcome does not depend on an answer from the
        // scripted server.
        applyRouteVerdict(app, verdict);
        QCOMPARE(app.chat().aiSupervisorPlan().status, AISupervisorPlanStatus::blocked);
        QCOMPARE(app.chat().aiChatStatus(), u"AI 判定已被契约拦截：请先补齐目标文件、选区或章节绑定"_s);
        // The tooltip is read because it carries the whole text: the status line, a separator,
        // then the failed check.
        const QString detail = card.findChild<QLabel *>(u"ai.unifiedStatus.detail"_s)->toolTip();
        QCOMPARE(
            detail,
            u"AI 判定已被契约拦截：请先补齐目标文件、选区或章节绑定 · 目标文件：当前没有打开文件，不能生成文件级提案。"_s);
        QVERIFY(!detail.contains(verdict.reason));
    }

    void longStatusInANarrowPanel()
    {
        ScriptedProvider provider(kKey);
        QVERIFY(provider.listen());
        AppModel &app = provider.app;
        AssistantUnifiedStatusCard card(app);
        // At 300 wide the narrow label replaces the wide one; the menu and review tests use 600.
        // The 2000 character texts would stretch the card if they were laid out in full.
        card.resize(300, 80);
        card.show();
        AISupervisorActionPlan plan;
        plan.title = u"计划"_s;
        plan.summary = QString(2000, u'长');
        plan.status = AISupervisorPlanStatus::dispatched;
        app.chat().aiSupervisorPlan = plan;
        app.shell().statusText = QString(2000, u'状');
        QVERIFY(!shown(&card, u"ai.unifiedStatus.detail"_s));
        QVERIFY(shown(&card, u"ai.unifiedStatus.detailNarrow"_s));
        const QString narrow = labelText(&card, u"ai.unifiedStatus.detailNarrow"_s);
        // The visible text is cut below 200 characters and ends in an ellipsis, while the tooltip
        // still holds the full 2000.
        QVERIFY(narrow.size() < 200 && narrow.endsWith(u'…'));
        QCOMPARE(card.findChild<QLabel *>(u"ai.unifiedStatus.detailNarrow"_s)->toolTip(), plan.summary);
        QVERIFY(card.sizeHint().height() < 200);
    }

    void runDetailsTitleAndRows()
    {
        VaultFixture fixture;
        AppModel &app = fixture.model();
        Flags flags;
        AssistantRuntimeDiagnosticsDisclosure panel(app);
        panel.setPanelHooks(flags.hooks());
        panel.resize(340, 400);
        panel.show();
        auto *title = panel.findChild<QToolButton *>(u"ai.runtime.title"_s);
        QVERIFY(!shown(&panel, u"ai.runtime.content"_s));
        QCOMPARE(labelText(&panel, u"ai.runtime.state"_s), u"展开"_s);
        // The click reaches togglePlan's sibling toggleRuntime in the flag struct, and the panel
        // then rereads isRuntimeShown to open its content and swap the state word.
        QTest::mouseClick(title, Qt::LeftButton);
        QVERIFY(flags.runtime);
        QVERIFY(shown(&panel, u"ai.runtime.content"_s));
        QCOMPARE(labelText(&panel, u"ai.runtime.state"_s), u"收起"_s);
        QVERIFY(shown(&panel, u"ai.runtime.receipt"_s));
        QCOMPARE(rowTitles(&panel).first(), u"当前状态"_s);
        QVERIFY(!rowTitles(&panel).contains(u"连接测试"_s));
        app.aiProvider().connectionTestResult = u"连接正常 · gpt-test"_s;
        QVERIFY(rowTitles(&panel).contains(u"连接测试"_s));

        AIInteractionKernelState kernel;
        // Ten events against a list that shows six: events 5 to 10 remain, oldest first, while the
        // title takes the newest one, event 10.
        for (int i = 1; i <= 10; ++i) {
            AIInteractionEvent event;
            event.kind = AIInteractionEventKind::producedArtifact;
            event.title = u"事件"_s + QString::number(i);
            event.detail = QString(2000, u'细');
            event.source = u"RightAssistantChat"_s;
            kernel.recentEvents.append(event);
        }
        app.aiRuns().aiInteractionKernel = kernel;
        QCOMPARE(title->property("fullTitle").toString(), u"运行详情 · 事件10"_s);
        QStringList headlines;
        for (QLabel *label : panel.findChildren<QLabel *>(u"ai.runtime.event.headline"_s))
            headlines.append(label->text());
        QCOMPARE(headlines, (QStringList{u"producedArtifact · 事件5"_s, u"producedArtifact · 事件6"_s,
                                         u"producedArtifact · 事件7"_s, u"producedArtifact · 事件8"_s,
                                         u"producedArtifact · 事件9"_s, u"producedArtifact · 事件10"_s}));
        // The 2000 character details must be shortened per label, or six events would flood the
        // panel.
        for (QLabel *label : panel.findChildren<QLabel *>(u"ai.runtime.event.detail"_s))
            QVERIFY(label->text().size() < 400);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the generated moc code has to be included
// after it.
QTEST_MAIN(TestAssistantStatus)
#include "tst_assistant_status.moc"
