/*
 * Checks the contents of the plan card and the chapter flow card against the application state. A
 * test puts a plan, a review or a commit record into the vault's model or files, creates the
 * content widget and, where open or closed matters, connects it to a Flags object through panel
 * hooks. Assertions then read labels, visibility and dynamic properties by object name. Changes
 * made after construction must show up by themselves; the explicit refresh() calls are there to
 * prove that an unchanged state keeps its row widgets.
 */
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "ai/chat/AssistantPresentation.h"
#include "ai/chat/ChatTopic.h"
#include "ai/chat/views/AssistantLineLimitedLabel.h"
#include "ai/chat/views/AssistantPlanFlowViews.h"
#include "ai/review/AIReviewTopic.h"
#include "app/JsonStore.h"
#include "chapters/ChaptersTopic.h"
#include "support/VaultFixture.h"
#include "ui/DesignComponents.h"

using namespace Qt::StringLiterals;

namespace {

// The panel's two flags, as the takeover panel keeps them.
struct Flags {
    bool plan = true;
    bool chapterFlow = false;
    // Counts calls, so a test can tell one write from several that end in the same value.
    int planWrites = 0;
    // The callbacks capture this, so the Flags object must stay in place and outlive the content.
    // The tests ensure that by declaring it before the content, since locals are destroyed in
    // reverse order.
    AssistantPanelHooks hooks()
    {
        AssistantPanelHooks h;
        h.isPlanShown = [this] { return plan; };
        h.isChapterFlowShown = [this] { return chapterFlow; };
        h.setPlanShown = [this](bool v) {
            plan = v;
            ++planWrites;
        };
        h.toggleChapterFlow = [this] { chapterFlow = !chapterFlow; };
        return h;
    }
};

// Outputs and checks are numbered from 1. Only the first check is blocked and the rest are
// warnings: planWith(10, 20) gives one blocked and 19 warning checks.
AISupervisorActionPlan planWith(int outputs, int checks)
{
    AISupervisorActionPlan plan;
    plan.title = u"生成第1章正文候选"_s;
    plan.summary = u"先检查细纲，再生成候选。"_s;
    plan.status = AISupervisorPlanStatus::dispatched;
    plan.mode = AISupervisorMode::agent;
    plan.scope = AIChatScope::currentChapter;
    plan.actionName = u"generateChapterDraft"_s;
    for (int i = 1; i <= outputs; ++i)
        plan.expectedOutputs.append(u"产物"_s + QString::number(i));
    for (int i = 1; i <= checks; ++i) {
        AISupervisorContractCheck check;
        check.title = u"检查"_s + QString::number(i);
        check.detail = u"说明"_s + QString::number(i);
        check.status = i == 1 ? AISupervisorContractStatus::blocked : AISupervisorContractStatus::warning;
        plan.contractChecks.append(check);
    }
    return plan;
}

// A missing label yields a marker text instead of an empty string, so a failed comparison tells a
// widget that is absent from one that is blank.
QString text(QWidget *root, const QString &name)
{
    auto *label = root->findChild<QLabel *>(name);
    return label ? label->text() : u"<none>"_s;
}

bool shown(QWidget *root, const QString &name)
{
    auto *widget = root->findChild<QWidget *>(name);
    return widget && widget->isVisibleTo(root);
}

// Leaves out rows that exist but are hidden, so sizes and positions refer to what the reader would
// see.
QList<QWidget *> visibleChildren(QWidget *root, const QString &name)
{
    QList<QWidget *> found;
    for (QWidget *w : root->findChildren<QWidget *>(name))
        if (w->isVisibleTo(root))
            found.append(w);
    return found;
}

// Reads the title from a dynamic property of each row, which makes the checks independent of how
// the row draws it.
QStringList rowTitles(QWidget *root)
{
    QStringList titles;
    for (QWidget *row : visibleChildren(root, u"ai.row"_s))
        titles.append(row->property("rowTitle").toString());
    return titles;
}

} // namespace

// The plan card's and the chapter-flow card's contents on the application state.
class TestAssistantPlanFlowViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The card caps long lists: of 10 outputs it names 3, of 20 checks it shows 4, in plan order
    // from the first.
    void planShowsThreeOutputsAndFourChecks()
    {
        VaultFixture vault;
        vault.model().chat().aiSupervisorPlan = planWith(10, 20);
        Flags flags;
        AssistantPlanDetailsContent content(vault.model());
        content.setPanelHooks(flags.hooks());
        content.resize(360, 600);
        QCOMPARE(text(&content, u"ai.plan.title"_s), u"生成第1章正文候选"_s);
        QCOMPARE(text(&content, u"ai.plan.status"_s), u"已分派"_s);
        QCOMPARE(text(&content, u"ai.plan.outputs"_s), u"预期产物：产物1 / 产物2 / 产物3"_s);
        const QList<QWidget *> checks = visibleChildren(&content, u"ai.plan.check"_s);
        QCOMPARE(checks.size(), 4);
        QCOMPARE(text(checks.at(0), u"ai.plan.check.title"_s), u"检查1"_s);
        auto *icon = checks.at(0)->findChild<QLabel *>(u"ai.plan.check.icon"_s);
        // Symbol and tint are exposed as properties, so the icon can be checked without comparing
        // pixels. Check 1 is the blocked one, hence the red octagon.
        QCOMPARE(icon->property("symbol").toString(), u"xmark.octagon"_s);
        QCOMPARE(icon->property("tint").toInt(), int(AssistantTint::red));
        QStringList chips;
        for (QWidget *chip : visibleChildren(&content, u"ai.plan.chip"_s))
            chips.append(static_cast<QLabel *>(chip)->text());
        // Mode and scope appear as display names, the action name exactly as stored.
        QCOMPARE(chips, (QStringList{u"模式 主管"_s, u"范围 当前章"_s, u"generateChapterDraft"_s}));

        // Unchanged plan: the rows stay the same widgets.
        content.refresh();
        // Compares widget pointers, not contents. Rebuilding the rows on each refresh would give
        // equal texts but fail here.
        QCOMPARE(visibleChildren(&content, u"ai.plan.check"_s), checks);
    }

    void planWithoutListsOrSummary()
    {
        VaultFixture vault;
        AISupervisorActionPlan plan = planWith(0, 0);
        // Blanks and line breaks alone count as no summary; testing only for an empty string would
        // leave an empty gap in the card.
        plan.summary = u"  \n \n"_s;
        plan.status = AISupervisorPlanStatus::blocked;
        vault.model().chat().aiSupervisorPlan = plan;
        // The plan flag starts as true, so the details are open and each part below is hidden for
        // want of content, not because the card is closed.
        Flags flags;
        AssistantPlanDetailsContent content(vault.model());
        content.setPanelHooks(flags.hooks());
        QVERIFY(!shown(&content, u"ai.plan.summary"_s));
        QVERIFY(!shown(&content, u"ai.plan.outputs"_s));
        QVERIFY(!shown(&content, u"ai.plan.checks"_s));
        // A blocked plan is marked with an orange triangle, unlike a blocked check, which gets a
        // red octagon.
        QCOMPARE(content.findChild<QLabel *>(u"ai.plan.statusIcon"_s)->property("symbol").toString(),
                 u"exclamationmark.triangle"_s);
        QCOMPARE(content.findChild<QLabel *>(u"ai.plan.status"_s)->property("tint").toInt(),
                 int(AssistantTint::orange));
    }

    void aLongSummaryIsCutAfterTwoLines()
    {
        VaultFixture vault;
        AISupervisorActionPlan plan = planWith(1, 1);
        // One unbroken run of characters, so the text has to be wrapped by width and cannot rely
        // on line breaks or spaces.
        plan.summary = QString(3000, u'甲');
        vault.model().chat().aiSupervisorPlan = plan;
        Flags flags;
        AssistantPlanDetailsContent content(vault.model());
        content.setPanelHooks(flags.hooks());
        auto *summary = content.findChild<AssistantLineLimitedLabel *>(u"ai.plan.summary"_s);
        const QStringList lines = summary->linesAt(300);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(1).endsWith(u'…'));
        // The reserved height must match the two lines actually laid out, or the card would clip
        // the text or leave a gap.
        QCOMPARE(summary->heightForWidth(300), 2 * QFontMetrics(summary->font()).lineSpacing());
        // Inner line breaks are kept.
        vault.model().chat().aiSupervisorPlan.modify([](AISupervisorActionPlan &p) { p.summary = u"甲\n乙\n丙"_s; });
        // Two of the three lines remain, and the mark goes on the second although it is short,
        // because it stands for the dropped third. The plan was edited in place, so the label must
        // have followed without a refresh.
        QCOMPARE(summary->linesAt(300), (QStringList{u"甲"_s, u"乙…"_s}));
    }

    // Three widths are tried against the title's natural width. If it needed 200, then 210 keeps
    // the full size, 190 shrinks the font somewhat, and 100 stops at 86%, where about 172 would
    // still be needed, so the text is cut as well.
    void aLongTitleShrinksToEightySixPercentThenIsCut()
    {
        VaultFixture vault;
        vault.model().chat().aiSupervisorPlan = planWith(0, 0);
        AssistantPlanDetailsContent content(vault.model());
        auto *title = content.findChild<AssistantLineLimitedLabel *>(u"ai.plan.title"_s);
        const qreal size = title->font().pointSizeF();
        // Measured with the label's own font, so the widths below hold whatever font the machine
        // provides.
        const int needed = QFontMetrics(title->font()).horizontalAdvance(title->text());
        QCOMPARE(title->fittedFont(needed + 10).pointSizeF(), size);
        const qreal slightly = title->fittedFont(needed * 95 / 100).pointSizeF();
        QVERIFY(slightly < size && slightly >= size * 0.86);
        QCOMPARE(title->fittedFont(needed / 2).pointSizeF(), size * 0.86);
        // Cutting is the last resort: the title stays on one line and ends in an ellipsis once the
        // smallest size is still too wide.
        const QStringList cut = title->linesAt(needed / 2);
        QCOMPARE(cut.size(), 1);
        QVERIFY(cut.at(0).endsWith(u'…'));
    }

    void closingTheDisclosureWritesTheFlag()
    {
        VaultFixture vault;
        vault.model().chat().aiSupervisorPlan = planWith(2, 2);
        Flags flags;
        AssistantPlanDetailsContent content(vault.model());
        content.setPanelHooks(flags.hooks());
        auto *toggle = content.findChild<QToolButton *>(u"ai.plan.details.toggle"_s);
        QCOMPARE(toggle->text(), u"运行计划详情"_s);
        QVERIFY(shown(&content, u"ai.plan.details"_s));
        toggle->click();
        // Exactly one write per click. The content must then read the flag back through its hook
        // and hide the details without being told to refresh.
        QCOMPARE(flags.planWrites, 1);
        QVERIFY(!flags.plan);
        QVERIFY(!shown(&content, u"ai.plan.details"_s));
    }

    void chipsStackWhenNarrow()
    {
        VaultFixture vault;
        vault.model().chat().aiSupervisorPlan = planWith(0, 0);
        Flags flags;
        AssistantPlanDetailsContent content(vault.model());
        content.setPanelHooks(flags.hooks());
        content.resize(700, 400);
        // Qt holds back resize events for a widget that is not shown, so the group could not react
        // to the widths below. The polling gives the layout time to settle after each change.
        content.show();
        auto *group = content.findChild<NORVELLEAdaptiveButtonGroup *>(u"ai.plan.chipGroup"_s);
        QTRY_VERIFY(group->isRow());
        content.resize(150, 400);
        QTRY_VERIFY(!group->isRow());
    }

    void flowCollapsedThenExpanded()
    {
        VaultFixture vault;
        Flags flags;
        AssistantChapterDraftFlowContent content(vault.model());
        content.setPanelHooks(flags.hooks());
        QCOMPARE(text(&content, u"ai.chapterFlow.badge"_s), u"受控"_s);
        // Only the beginning is fixed, since the chapter number after it comes from the state of
        // the vault.
        QVERIFY(text(&content, u"ai.chapterFlow.title"_s).startsWith(u"当前章候选链路：第"_s));
        QVERIFY(text(&content, u"ai.chapterFlow.summary"_s).startsWith(u"固定链路：检查细纲"_s));
        auto *summary = content.findChild<AssistantLineLimitedLabel *>(u"ai.chapterFlow.summary"_s);
        // The summary's line limit goes with the toggle: one line when collapsed, two when
        // expanded.
        QCOMPARE(summary->maximumLines(), 1);
        auto *toggle = content.findChild<QToolButton *>(u"ai.chapterFlow.toggle"_s);
        QCOMPARE(toggle->text(), u"链路"_s);
        QVERIFY(!shown(&content, u"ai.chapterFlow.details"_s));

        toggle->click();
        QVERIFY(flags.chapterFlow);
        QCOMPARE(toggle->text(), u"收起"_s);
        QCOMPARE(summary->maximumLines(), 2);
        QVERIFY(shown(&content, u"ai.chapterFlow.details"_s));
        const QStringList titles = rowTitles(&content);
        // Pins the first two rows and leaves the ones after them open. The closure row must be
        // missing because this vault has no commit record; flowOfAnOpenCommit covers the case with
        // one.
        QCOMPARE(titles.mid(0, 2), (QStringList{u"写入状态"_s, u"目标与状态"_s}));
        QVERIFY(!titles.contains(u"接受后闭环"_s));

        // Nothing changed: the rows are kept.
        const QList<QWidget *> rows = visibleChildren(&content, u"ai.row"_s);
        content.refresh();
        QCOMPARE(visibleChildren(&content, u"ai.row"_s), rows);
    }

    void flowOfAnOpenCommit()
    {
        VaultFixture vault;
        ChapterCommitRecord commit;
        commit.chapterNumber = 1;
        commit.chapterLabel = u"第1章"_s;
        commit.chapterTitle = u"开端"_s;
        commit.status = ChapterCommitStatus::applied;
        // Only the draft projection is marked done, so the commit is applied but still has steps
        // left, which is what the badge reports.
        commit.projectionStatus.draft = ChapterCommitProjectionState::done;
        ChapterCommitStore store;
        store.commits.append(commit);
        // The record reaches the card through this file alone, so it is written before the content
        // is built. The conversion to bool makes a failed write stop the test here instead of
        // showing up later as a wrong badge.
        QVERIFY(bool(writeJSONFile(store, vault.path(u".norvelle/story_runtime/chapter_commits.json"_s))));
        Flags flags;
        // Set before the hooks are connected, so the card opens expanded and its rows can be read
        // without a click.
        flags.chapterFlow = true;
        AssistantChapterDraftFlowContent content(vault.model());
        content.setPanelHooks(flags.hooks());
        QCOMPARE(text(&content, u"ai.chapterFlow.badge"_s), u"待闭合"_s);
        QCOMPARE(text(&content, u"ai.chapterFlow.summary"_s),
                 u"确认定稿交接，让这一章有可追溯的章末状态和下一章约束。"_s);
        // Stays empty if no row has the closure title, so the comparison after the loop also fails
        // when the row is missing.
        QString closure;
        for (QWidget *row : visibleChildren(&content, u"ai.row"_s))
            if (row->property("rowTitle").toString() == u"接受后闭环"_s)
                closure = text(row, u"ai.row.value"_s);
        QCOMPARE(closure, u"下一步：确认定稿交接，让这一章有可追溯的章末状态和下一章约束。"_s);
    }

    void flowFollowsAPendingChapterCandidate()
    {
        VaultFixture vault;
        Flags flags;
        AssistantChapterDraftFlowContent content(vault.model());
        content.setPanelHooks(flags.hooks());
        AIGenerationReviewStore review;
        // A default variant is enough, as the card reports that a candidate waits, not what it
        // says. The session kind is what marks it as a chapter draft.
        review.variants.append(AIGeneratedVariant{});
        AIEditingSession session;
        session.kind = AIEditingSessionKind::chapterDraftCandidate;
        review.editingSession = session;
        // Assigned after the card was built and with no refresh() afterwards, so badge, summary
        // and title must follow the review by themselves.
        vault.model().aiReview().aiReview = review;
        QCOMPARE(text(&content, u"ai.chapterFlow.badge"_s), u"待审"_s);
        QCOMPARE(text(&content, u"ai.chapterFlow.summary"_s),
                 u"正文候选待审，接受前不写入正文、Memory 或 Storygraph。"_s);
        QVERIFY(text(&content, u"ai.chapterFlow.title"_s).endsWith(u" · 提案差异待审"_s));
    }
};

QTEST_MAIN(TestAssistantPlanFlowViews)
#include "tst_assistant_plan_flow_views.moc"
