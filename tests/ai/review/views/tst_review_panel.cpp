/*
 * Drives the review panel, its merge list, the write-state strip, the chapter bar's chip and the
 * local check page as real widgets, and checks the texts, enabled states and files that result.
 * Display tests put a hand-built proposal into the review store; tests that write a file open a
 * document in a VaultFixture and let prepareAIGenerationReview build the proposal, so that hash
 * and target match the editor. Changes made to the model afterwards must reach the widgets without
 * a refresh call. Wrapping, the diff after typing and the cooldown settle later, so those checks
 * wait with QTRY macros.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "ai/chat/ChatTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "ai/review/views/AIReviewMergeSection.h"
#include "ai/review/views/AIReviewPanel.h"
#include "ai/review/views/AIWriteStateStrip.h"
#include "ai/review/views/ReviewResultsPanelView.h"
#include "ai/review/views/ReviewViewParts.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRuntimeRecords.h"
#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "editor/views/ChapterActionBar.h"
#include "editor/views/EditorToolbarLabel.h"
#include "editor/views/ElidedLabel.h"
#include "skills/LocalCheckTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"
#include "ui/DesignComponents.h"
#include "ui/ViewSymbolsTestSupport.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

AIGeneratedVariant variant(const QString &id, const QString &text)
{
    AIGeneratedVariant v;
    v.id = id;
    v.title = u"原始生成"_s;
    v.text = text;
    return v;
}

// The variant and selectedVariantID share the id v1, which is what lets the panel show the
// candidate; a test that wants no match overwrites the selection. No document is opened and no
// base hash is set. The sourceAction matters for the wording: "记忆增量" turns the same store into a
// Memory Delta.
AIGenerationReviewStore proposal(const QString &base, const QString &candidate,
                                 const QString &sourceAction = u"生成提案到审阅"_s)
{
    AIGenerationReviewStore review;
    review.sourceAction = sourceAction;
    review.baseText = base;
    review.variants = {variant(u"v1"_s, candidate)};
    review.selectedVariantID = u"v1"_s;
    review.targetKind = AIEditingTargetKind::currentFile;
    review.targetFilePath = u"01_正文卷/第3章_雨夜_正文.md"_s;
    review.status = AIEditingSessionStatus::pending;
    return review;
}

// The detail is fixed, so a shown line can be predicted from the two arguments: level FAIL and
// category 一 give "[FAIL] 一：细节".
ChapterCandidateGateIssue issue(const QString &level, const QString &category)
{
    ChapterCandidateGateIssue i;
    i.level = level;
    i.category = category;
    i.detail = u"细节"_s;
    return i;
}

// Hidden actions and separators stay in QMenu::actions(), so both are filtered out to get what a
// user would read, in menu order.
QStringList visibleMenuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        if (action->isVisible() && !action->isSeparator())
            texts.append(action->text());
    return texts;
}

// Looks at hidden and disabled entries too, so a test can ask whether an entry is enabled. The
// text has to match exactly; otherwise the result is nullptr.
QAction *menuEntry(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// A wide panel laid out and shown, as the right panel holds it.
struct ShownPanel {
    // Processing the posted events lets show and layout take effect, so the geometry is there for
    // the first check. The panel works on the caller's model, so tests declare their TestApp or
    // VaultFixture first and it is destroyed after the panel.
    explicit ShownPanel(AppModel &model, int width = 420)
        : panel(model)
    {
        panel.resize(width, 1600);
        panel.show();
        QCoreApplication::processEvents();
    }
    AIReviewPanel panel;
};

// The ids serve as a fingerprint of one diff run: equal lists before and after an action mean that
// the diff was not made again.
QStringList rowIDs(const AIReviewDiffListModel &rows)
{
    QStringList ids;
    for (const AIParagraphDiffRow &row : rows.rows())
        ids.append(row.id);
    return ids;
}

// The button belongs to the delegate and is no widget of its own, so its place is worked out from
// the row's rectangle and the click goes to the viewport. The list must have been laid out before,
// or the rectangle does not fit the row.
void clickRowButton(AIReviewDiffListView *list, int row)
{
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, AIReviewDiffDelegate::buttonRect(rect).center());
}

// The proposal the generation makes for the open file, as it would make it.
void proposeForOpenFile(VaultFixture &vault, const QString &candidate, const QString &sourceAction)
{
    // Text, hash and path are all taken from the editor, so a document has to be open before the
    // call.
    AIGenerationReviewInput input;
    input.sourceAction = sourceAction;
    input.baseText = vault.editor().currentEditorPlainText();
    input.output = candidate;
    // Hashes exactly the text passed as base. The baseline is checked on accept, so the hash and
    // the base text have to belong together.
    input.baseDocumentHash = Hashing::sha256Hex(input.baseText);
    input.targetFilePath = vault.vault().vaultRelativePath(vault.editor().selectedURL());
    vault.model().aiReview().prepareAIGenerationReview(input);
}

// What changes while the panel is out of sight.
enum class HiddenChange { newProposal, requestStarts, storygraphDelta };

} // namespace

// Both types are used as data columns. HiddenChange lives in the anonymous namespace, but the
// macro has to be placed outside it.
Q_DECLARE_METATYPE(ToneColor)
Q_DECLARE_METATYPE(HiddenChange)

// The review panel's cards, action bar, idle block and merge list, the
// write-state strip, and the local alarm / deep review page.
class TestReviewPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // At the right panel's default widths every line of the review card of a
    // Memory Delta wraps whole: none is cut short.
    void memoryDeltaCardWrapsAtThePanelWidth_data()
    {
        // The widths come from the design tokens, so the test follows when the right panel's
        // limits are changed.
        QTest::addColumn<int>("width");
        QTest::newRow("narrowest") << NORVELLEDesignTokens::rightPanelMinWidth;
        QTest::newRow("default") << NORVELLEDesignTokens::rightPanelIdealWidth;
    }
    void memoryDeltaCardWrapsAtThePanelWidth()
    {
        QFETCH(int, width);
        TestApp app;
        AIGenerationReviewStore review = proposal(u"旧交接"_s, u"新增量"_s, u"记忆增量"_s);
        // The handoff file replaces the target set by proposal(), which gives the card a long file
        // name to wrap.
        review.targetFilePath = u"01_正文卷/第03章_雨夜_交接记录.md"_s;
        app->aiReview().aiReview = review;
        app->aiReview().aiReviewStatus =
            u"Memory Delta 已生成：第03章_雨夜_交接记录.md · 等待接受或拒绝，确认前不写入记忆"_s;
        ShownPanel shown(app.model(), width);
        // Nothing asks for more room than the panel has (a wider panel runs
        // past the right panel's edge, every card cut with it).
        QVERIFY2(shown.panel.minimumSizeHint().width() <= width,
                 qPrintable(QString::number(shown.panel.minimumSizeHint().width())));
        QWidget *card = shown.panel.findChild<QWidget *>(u"reviewHeaderCard"_s);
        QVERIFY(card);
        // fullText() is the text before any eliding or line breaking, so this checks the wording
        // apart from the width.
        QTRY_COMPARE(shown.panel.findChild<ElidedLabel *>(u"writeStateStatus"_s)->fullText(),
                     u"Memory Delta 等待接受或拒绝"_s);
        for (QLabel *label : card->findChildren<QLabel *>()) {
            // A hidden or empty label shows nothing that could be cut, and its geometry need not
            // be meaningful.
            if (!label->isVisibleTo(&shown.panel) || label->text().isEmpty())
                continue;
            const QString name = label->objectName() + u": "_s + label->text();
            if (auto *elided = qobject_cast<ElidedLabel *>(label)) {
                // An ElidedLabel works out its shown text from its width, which may still change
                // while the layout settles, hence the wait.
                QTRY_VERIFY2(!elided->text().contains(u'…'), qPrintable(name));
                // text() holds the shown lines joined by line separators. With these removed it
                // must equal the full text, so a wrapped label has lost no character, not even
                // without an ellipsis.
                QCOMPARE(elided->text().remove(QChar::LineSeparator), elided->fullText());
            } else {
                // A plain QLabel cuts a long line without any mark. It therefore has to wrap, or
                // its whole text has to fit into its contents width.
                QVERIFY2(label->wordWrap() ||
                             label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                         qPrintable(name));
            }
            // A label can be complete in itself and still run past the card. Its right edge,
            // mapped into the card's coordinates, must stay within the card's width.
            QVERIFY2(label->mapTo(card, QPoint(label->width(), 0)).x() <= card->width(), qPrintable(name));
        }
    }

    void memoryDeltaHasNoMoreMenuAndNoMerge()
    {
        TestApp app;
        // The sourceAction alone makes this a Memory Delta: the target is still the chapter text
        // file that proposal() sets.
        app->aiReview().aiReview = proposal(u"旧交接"_s, u"新增量"_s, u"记忆增量"_s);
        ShownPanel shown(app.model());
        AIReviewPanel &panel = shown.panel;
        QCOMPARE(panel.actionBar()->acceptButton()->text(), u"接受并写入记忆"_s);
        QCOMPARE(panel.actionBar()->rejectButton()->text(), u"拒绝记忆"_s);
        // isVisibleTo() asks whether a widget would show inside the panel, so the answer does not
        // depend on the state of the window itself.
        QVERIFY(!panel.actionBar()->moreButton()->isVisibleTo(&panel));
        QVERIFY(!panel.mergeSection()->isVisibleTo(&panel));
        QVERIFY(panel.editorCard()->isVisibleTo(&panel));
        QCOMPARE(panel.candidateEditor()->toolTip(), u"编辑 Memory Delta；确认前不会写入交接记录或本书记忆"_s);
        const auto lines = panel.findChildren<SymbolTextLine *>(u"boundaryLine"_s);
        QVERIFY(lines.last()->text().endsWith(u" Memory Delta 接受前不写入记忆；确认时校验目标和基线，拒绝后记忆不变。"_s));
        QVERIFY(symbolsMissingTheirIcon(panel).isEmpty());
    }

    void moreMenuFollowsTheTarget_data()
    {
        QTest::addColumn<bool>("snapshot");
        // The kind travels as an int and is cast back in the test, so the enum needs no metatype
        // declaration.
        QTest::addColumn<int>("targetKind");
        QTest::addColumn<QStringList>("entries");
        // These three entries end the menu for all the targets below; only the accepting entries
        // in front of them change.
        const QStringList tail{u"审阅段落级合并"_s, u"选择全部变更段"_s, u"清空段落选择"_s};
        QTest::newRow("whole file") << false << int(AIEditingTargetKind::currentFile)
                                    << QStringList{u"接受提案并追加"_s, u"接受已选段落并追加"_s} + tail;
        // The kind still says current file, yet the menu is the one for a selection: a selection
        // snapshot outweighs the kind.
        QTest::newRow("selection snapshot") << true << int(AIEditingTargetKind::currentFile)
                                            << QStringList{u"接受已选段落并写入选区"_s} + tail;
        // The kind is enough without a snapshot as well, so either of the two leads to the
        // selection entries and drops both appending ones.
        QTest::newRow("selection kind without snapshot") << false << int(AIEditingTargetKind::currentSelection)
                                                         << QStringList{u"接受已选段落并写入选区"_s} + tail;
    }

    void moreMenuFollowsTheTarget()
    {
        QFETCH(bool, snapshot);
        QFETCH(int, targetKind);
        TestApp app;
        AIGenerationReviewStore review = proposal(u"甲。"_s, u"乙。"_s);
        review.targetKind = AIEditingTargetKind(targetKind);
        if (snapshot)
            review.selectionTarget = EditorSelectionSnapshot{};
        app->aiReview().aiReview = review;
        // The panel is built after the proposal is set and is never shown, so the menu has to be
        // right without a show event.
        AIReviewPanel panel(app.model());
        QTEST(visibleMenuTexts(panel.moreMenu()), "entries");
    }

    void gateBlockDisablesAccept()
    {
        TestApp app;
        AIGenerationReviewStore review = proposal(u"甲。"_s, u"乙。"_s);
        ChapterCandidateGateReport report;
        // One issue of level 阻断 is enough to disable the button, and its category and detail are
        // appended to the tooltip as "格式：细节".
        report.issues = {issue(u"阻断"_s, u"格式"_s)};
        review.chapterGateReport = report;
        app->aiReview().aiReview = review;
        ShownPanel shown(app.model());
        QPushButton *accept = shown.panel.actionBar()->acceptButton();
        QVERIFY(!accept->isEnabled());
        QCOMPARE(accept->toolTip(), u"章节候选尚未通过验收，不能写入正文。格式：细节"_s);
        QVERIFY(shown.panel.gateCard()->isVisibleTo(&shown.panel));

        // Goes on with the same panel, so the button and the card have to recover from the blocked
        // state and not merely start out right.
        review.chapterGateReport.reset();
        review.editingSession = AIEditingSession{};
        review.editingSession->kind = AIEditingSessionKind::chapterDraftCandidate;
        // The local store is a copy. Changing it does nothing to the panel until it is assigned to
        // the topic again.
        app->aiReview().aiReview = review;
        QVERIFY(accept->isEnabled());
        QCOMPARE(accept->toolTip(), u"把待审正文候选写入锁定章节；应用前会校验目标文件和基线，并保留备份"_s);
        QVERIFY(!shown.panel.gateCard()->isVisibleTo(&shown.panel));
    }

    void gateCardShowsFiveIssues()
    {
        TestApp app;
        AIGenerationReviewStore review = proposal(u"甲。"_s, u"乙。"_s);
        ChapterCandidateGateReport report;
        // The report counts as passed, and its issues are listed all the same.
        report.passed = true;
        // Seven issues go in and the first five are shown in the given order. Levels FAIL and 阻断
        // are orange, warn and 提示 secondary, which gives o, s, o, s, s; the two lower-case fail
        // entries fall behind the limit.
        report.issues = {issue(u"FAIL"_s, u"一"_s), issue(u"warn"_s, u"二"_s), issue(u"阻断"_s, u"三"_s),
                         issue(u"提示"_s, u"四"_s), issue(u"warn"_s, u"五"_s), issue(u"fail"_s, u"六"_s),
                         issue(u"fail"_s, u"七"_s)};
        // A summary of nothing but white space counts as none, so its label stays hidden.
        report.logicDeepReviewSummary = u"  \n "_s;
        review.chapterGateReport = report;
        app->aiReview().aiReview = review;
        ShownPanel shown(app.model());
        const QList<QLabel *> shownIssues = shown.panel.gateCard()->findChildren<QLabel *>(u"gateIssue"_s);
        QCOMPARE(shownIssues.size(), 5);
        QCOMPARE(shownIssues.at(0)->text(), u"[FAIL] 一：细节"_s);
        QList<int> tones;
        // The tone is read from a dynamic property holding the enum as an int, which spares the
        // test from comparing palette colours.
        for (const QLabel *label : shownIssues)
            tones.append(label->property("tone").toInt());
        const int o = int(ToneColor::orange), s = int(ToneColor::secondary);
        QCOMPARE(tones, (QList<int>{o, s, o, s, s}));
        QVERIFY(!shown.panel.findChild<QLabel *>(u"gateDeepReview"_s)->isVisibleTo(&shown.panel));
    }

    void deAICardTone_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<ToneColor>("tint");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<ToneColor>("labelTone");
        // Zero is the boundary: an unchanged score is still calm, and one point less turns card,
        // symbol and label orange. In the calm case the card and its label have different tones,
        // blue and secondary.
        QTest::newRow("zero") << 0 << ToneColor::blue << u"checkmark.seal"_s << ToneColor::secondary;
        QTest::newRow("minus one") << -1 << ToneColor::orange << u"exclamationmark.triangle.fill"_s
                                   << ToneColor::orange;
    }

    void deAICardTone()
    {
        QFETCH(int, delta);
        TestApp app;
        // The store has no variants, so there is no proposal to decide on, and the quality report
        // has to show without one.
        AIGenerationReviewStore review;
        DeAIQualityReport report;
        report.beforeScore = 62;
        // Keeps the three numbers consistent: delta -1 gives 61, and the line reads "62 -> 61".
        report.afterScore = 62 + delta;
        report.delta = delta;
        report.summary = u"摘要"_s;
        // Three notes go in, but the label holds the first two, joined by a space.
        report.riskNotes = {u"甲"_s, u"乙"_s, u"丙"_s};
        review.deAIQualityReport = report;
        app->aiReview().aiReview = review;
        ShownPanel shown(app.model());
        // No candidates: the idle block, and still the card.
        QVERIFY(shown.panel.idleBlock()->isVisibleTo(&shown.panel));
        QVERIFY(shown.panel.deAICard()->isVisibleTo(&shown.panel));
        QFETCH(ToneColor, tint);
        QCOMPARE(shown.panel.deAICard()->property("tone").toInt(), int(tint));
        auto *score = shown.panel.deAICard()->findChild<SymbolTextLine *>(u"deAIScore"_s);
        QCOMPARE(score->text(), u"去 AI 质量 62 -> "_s + QString::number(62 + delta));
        QTEST(score->symbol(), "symbol");
        QTEST(score->tone(), "labelTone");
        QCOMPARE(shown.panel.findChild<QLabel *>(u"deAIRisk"_s)->text(), u"甲 乙"_s);
    }

    void retryFollowsTheStatus_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("retry");
        QTest::newRow("time-out") << u"模型请求超时"_s << true;
        QTest::newRow("failure") << u"生成失败：连接中断"_s << true;
        QTest::newRow("empty") << QString() << false;
    }

    void retryFollowsTheStatus()
    {
        QFETCH(QString, status);
        TestApp app;
        // Starts from a text that no row uses, so the assignment after showing is a real change in
        // each row, also in the one that sets an empty status.
        app->aiReview().aiReviewStatus = u"暂无"_s;
        ShownPanel shown(app.model());
        app->aiReview().aiReviewStatus = status;
        QTEST(shown.panel.retryButton()->isVisibleTo(&shown.panel), "retry");
    }

    void restoreMenuEnablement()
    {
        TestApp app;
        ShownPanel shown(app.model());
        QMenu *menu = shown.panel.restoreMenu();
        // The menu is not opened. Emitting the signal by hand runs what is connected to it, as
        // opening the menu would.
        Q_EMIT menu->aboutToShow();
        QVERIFY(!menuEntry(menu, u"恢复已拒绝到审阅"_s)->isEnabled());
        // This entry is enabled although there is no record to restore. Triggering it explains the
        // reason in the status texts instead.
        QVERIFY(menuEntry(menu, u"从运行记录恢复到审阅"_s)->isEnabled());
        QVERIFY(!menuEntry(menu, u"回滚上次应用到审阅"_s)->isEnabled());
        menuEntry(menu, u"从运行记录恢复到审阅"_s)->trigger();
        QCOMPARE(app->aiReview().aiReviewStatus(),
                 u"当前文件没有可恢复的成功记录（可能已开启隐私模式，或记录属于其他文件）"_s);
        QCOMPARE(app->shell().statusText(), u"请先在当前文件重新生成一次提案"_s);
        // The failed restore leaves the panel with its idle title; no proposal has come up.
        QCOMPARE(shown.panel.presentation().title, u"提案差异"_s);

        app->aiReview().lastRejectedAIReview = proposal(u"甲"_s, u"乙"_s);
        // No second aboutToShow is emitted, so the entry has to follow the new rejected proposal
        // by itself.
        QVERIFY(menuEntry(menu, u"恢复已拒绝到审阅"_s)->isEnabled());
    }

    void narrowWidthsStack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("withProposal");
        QTest::newRow("action bar") << u"reviewActionBar"_s << true;
        QTest::newRow("filter row") << u"mergeFilterRow"_s << true;
        QTest::newRow("merge buttons") << u"mergeButtonRow"_s << true;
        // The retry button and the restore menu belong to the idle block, so this row sets a
        // failed status instead of a proposal.
        QTest::newRow("retry and restore menu") << u"reviewIdleControls"_s << false;
    }

    void narrowWidthsStack()
    {
        QFETCH(QString, name);
        QFETCH(bool, withProposal);
        TestApp app;
        if (withProposal)
            app->aiReview().aiReview = proposal(u"甲。"_s, u"乙。"_s);
        else
            app->aiReview().aiReviewStatus = u"生成失败"_s;
        // At 900 wide each part starts out as a row, which the check below confirms before the
        // width is narrowed.
        ShownPanel shown(app.model(), 900);
        // The filter row and the merge buttons sit inside the merge section, which has to be open
        // for them to be laid out.
        shown.panel.mergeSection()->setExpanded(true);
        QCoreApplication::processEvents();
        auto *part = shown.panel.findChild<RowOrColumnWidget *>(name);
        QVERIFY(part);
        QVERIFY(part->isRow());
        // The width the row needs: the natural widths of its parts and the gaps between them.
        int needed = 0;
        int parts = 0;
        // Only direct children count; nested widgets are already included in their parent's size
        // hint.
        for (QWidget *child : part->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isHidden())
                continue;
            needed += child->sizeHint().width();
            ++parts;
        }
        // There is one gap less than there are parts. Three parts of 100 with a spacing of 8 need
        // 300 + 16 = 316, so the part is a row at 316 and a column at 315.
        needed += part->layout()->spacing() * (parts - 1);
        part->resize(needed, part->height());
        QVERIFY(part->isRow());
        part->resize(needed - 1, part->height());
        QVERIFY(!part->isRow());
        // Goes back to the exact limit: the switch must work both ways at the same width, without
        // a margin that would keep the column.
        part->resize(needed, part->height());
        QVERIFY(part->isRow());
    }

    void candidateWithoutMatchingIDShowsNoCards()
    {
        TestApp app;
        AIGenerationReviewStore review = proposal(u"甲。"_s, u"乙。"_s);
        // The id belongs to no variant. The picker still lists the one candidate but selects
        // nothing, and the cards that depend on a chosen candidate stay hidden, the gate card too
        // although a report is set.
        review.selectedVariantID = u"missing"_s;
        review.chapterGateReport = ChapterCandidateGateReport{};
        app->aiReview().aiReview = review;
        ShownPanel shown(app.model());
        QCOMPARE(shown.panel.versionPicker()->currentIndex(), -1);
        QCOMPARE(shown.panel.versionPicker()->count(), 1);
        QVERIFY(!shown.panel.gateCard()->isVisibleTo(&shown.panel));
        QVERIFY(!shown.panel.editorCard()->isVisibleTo(&shown.panel));
        QVERIFY(!shown.panel.mergeSection()->isVisibleTo(&shown.panel));
        QPushButton *accept = shown.panel.actionBar()->acceptButton();
        // Accept is not disabled in this case. The click writes nothing to the proposal's state
        // that is checked here; it answers with a message asking for a version first.
        QVERIFY(accept->isEnabled());
        accept->click();
        QCOMPARE(app->aiReview().aiReviewStatus(), u"请先选择候选版本"_s);
    }

    void modelTextStaysPlain()
    {
        TestApp app;
        // Base, candidate, title, report and status all carry tags, so each place that shows such
        // text is covered by one panel.
        AIGenerationReviewStore review = proposal(u"<b>原文</b>"_s, u"<img src=x>候选"_s);
        review.variants.first().title = u"<b>粗</b>"_s;
        ChapterCandidateGateReport report;
        report.summary = u"<i>摘要</i>"_s;
        report.issues = {issue(u"<b>fail</b>"_s, u"<u>格式</u>"_s)};
        review.chapterGateReport = report;
        app->aiReview().aiReview = review;
        app->aiReview().aiReviewStatus = u"<b>状态</b>"_s;
        ShownPanel shown(app.model());
        QCOMPARE(shown.panel.candidateEditor()->toPlainText(), u"<img src=x>候选"_s);
        // The tags count as ordinary characters: "<img src=x>" has 11, and 候选 adds 2, which makes
        // 13.
        QCOMPARE(shown.panel.versionPicker()->itemText(0), u"<b>粗</b> · 13 字符"_s);
        for (const QLabel *label : shown.panel.findChildren<QLabel *>()) {
            // A QLabel left at its default AutoText format would render text that looks like HTML.
            // Checking all labels of the panel also covers a label added later, provided it shows
            // one of these texts.
            if (label->text().contains(u'<'))
                QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName()));
        }
        QCOMPARE(shown.panel.findChild<ElidedLabel *>(u"reviewStatus"_s)->fullText(), u"<b>状态</b>"_s);
    }

    void editsReachTheCoreAndTheDiffFollowsAfterAPause()
    {
        TestApp app;
        // Base and candidate are equal, so the diff starts empty and the single edit below
        // accounts for the one row that appears.
        app->aiReview().aiReview = proposal(u"第一段。\n\n第二段。"_s, u"第一段。\n\n第二段。"_s);
        ShownPanel shown(app.model());
        AIReviewMergeSection *merge = shown.panel.mergeSection();
        merge->setExpanded(true);
        QVERIFY(merge->findChild<QLabel *>(u"mergeEmpty"_s)->isVisibleTo(merge));
        QPlainTextEdit *editor = shown.panel.candidateEditor();
        QTextCursor cursor = editor->textCursor();
        // Position 4 is the end of the first paragraph, "第一段。" being four characters long. The
        // inserted character moves the cursor to 5 and stays in that paragraph.
        cursor.setPosition(4);
        editor->setTextCursor(cursor);
        editor->insertPlainText(u"改"_s);
        // The text reaches the store at once; only the diff waits for a pause in typing.
        QCOMPARE(app->aiReview().aiReview().variants.first().text, u"第一段。改\n\n第二段。"_s);
        QCOMPARE(editor->textCursor().position(), 5);
        // The list has not followed yet; after the pause it has.
        QCOMPARE(merge->listModel()->rowCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(merge->listModel()->rowCount(), 1, 1000);
        QCOMPARE(merge->listModel()->rows().first().kind, AIParagraphDiffKind::changed);
        // A republished proposal (a status change, a tick) keeps the cursor.
        app->aiReview().aiReviewStatus = u"已更新"_s;
        // Both calls publish the store again with the same candidate text. Filling the editor anew
        // on such a signal would send the cursor back to the start while the writer is typing.
        app->aiReview().toggleAIReviewParagraphSelection(0);
        QCOMPARE(editor->textCursor().position(), 5);
        QCOMPARE(merge->findChild<QLabel *>(u"mergeFilterCount"_s)->text(), u"已选 1 段"_s);
    }

    void mergeListTicksAndFilters()
    {
        TestApp app;
        // Paragraph 乙 is changed and 丁 is added, while 甲 and 丙 stay the same. That makes two rows
        // with the filter on and four with it off.
        app->aiReview().aiReview = proposal(u"甲。\n\n乙。\n\n丙。"_s, u"甲。\n\n乙改。\n\n丙。\n\n丁。"_s);
        ShownPanel shown(app.model());
        AIReviewMergeSection *merge = shown.panel.mergeSection();
        merge->setExpanded(true);
        QCoreApplication::processEvents();
        AIReviewDiffListModel *rows = merge->listModel();
        QCOMPARE(rows->rowCount(), 2);
        // A tick through the row's button.
        AIReviewDiffListView *list = merge->listView();
        const QRect first = list->visualRect(rows->index(0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, AIReviewDiffDelegate::buttonRect(first).center());
        // The first listed row is paragraph 1, not 0: the selection holds positions in the whole
        // diff, which do not move when the filter hides rows.
        QCOMPARE(app->aiReview().aiReview().selectedParagraphIndexes, QList<int>{1});
        QVERIFY(rows->index(0).data(AIReviewDiffListModel::SelectedRole).toBool());
        QCOMPARE(merge->findChild<QLabel *>(u"mergeHeaderCount"_s)->text(), u"已选 1"_s);

        // Switches from changed paragraphs to all of them, so row 0 is now the unchanged 甲 and no
        // longer the ticked 乙.
        merge->filterToggle()->setChecked(false);
        QCOMPARE(rows->rowCount(), 4);
        QCOMPARE(rows->index(0).data(AIReviewDiffListModel::PositionRole).toString(), u"L1 / R1"_s);
        QVERIFY(!rows->index(0).data(AIReviewDiffListModel::SelectableRole).toBool());
        // An unchanged row's button does nothing.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          AIReviewDiffDelegate::buttonRect(list->visualRect(rows->index(0))).center());
        QCOMPARE(app->aiReview().aiReview().selectedParagraphIndexes, QList<int>{1});

        merge->findChild<QPushButton *>(u"mergeClear"_s)->click();
        QVERIFY(app->aiReview().aiReview().selectedParagraphIndexes.isEmpty());
        // Clearing when nothing is ticked is allowed, and the status still ends on the message
        // about the cleared selection.
        merge->findChild<QPushButton *>(u"mergeClear"_s)->click();
        QCOMPARE(app->aiReview().aiReviewStatus(), u"已清空局部合并选择"_s);
    }

    // A tick marks the listed rows; the diff is made again only for another
    // candidate text, and the merge takes the ticked paragraphs.
    void tickKeepsTheDiffAndTheMergeTakesIt()
    {
        const QString chapter = u"01_正文卷/第3章_雨夜_正文.md"_s;
        VaultFixture vault;
        QVERIFY(vault.openDocument(chapter, u"甲。\n\n乙。\n\n丙。\n"_s));
        AIGenerationReviewInput input;
        input.sourceAction = u"生成提案到审阅"_s;
        // The base comes from the editor after the document was opened, so that the accept finds
        // the baseline it expects.
        input.baseText = vault.editor().currentEditorPlainText();
        input.output = u"甲改。\n\n乙。\n\n丙。"_s;
        input.baseDocumentHash = Hashing::sha256Hex(input.baseText);
        input.targetFilePath = vault.vault().vaultRelativePath(vault.editor().selectedURL());
        AIReviewTopic &review = vault.model().aiReview();
        review.prepareAIGenerationReview(input);
        ShownPanel shown(vault.model());
        AIReviewMergeSection *merge = shown.panel.mergeSection();
        merge->setExpanded(true);
        // A prepared proposal starts with paragraphs already ticked, as
        // openingTheMergeSaysWhatItHolds() shows. Clearing them makes the tick below the only one
        // the merge can take.
        merge->findChild<QPushButton *>(u"mergeClear"_s)->click();
        AIReviewDiffListModel *rows = merge->listModel();
        QCOMPARE(rows->rowCount(), 1);
        const QStringList first = rowIDs(*rows);

        // Changed through the topic, not typed into the editor: the list follows at once, without
        // the typing pause.
        review.updateSelectedAIReviewVariantText(u"甲改。\n\n乙。\n\n丙改。"_s);
        QCOMPARE(rows->rowCount(), 2);
        const QStringList edited = rowIDs(*rows);
        // The first row still describes the same change of 甲, yet it has a new id, because another
        // candidate text means another diff run.
        QVERIFY(edited.first() != first.first());

        // Lets the list lay out its new second row, since the click position is computed from that
        // row's rectangle.
        QCoreApplication::processEvents();
        clickRowButton(merge->listView(), 1);
        // Row 1 of the filtered list is paragraph 2 of the diff, because the unchanged 乙 between
        // the two changes is not listed.
        QCOMPARE(review.aiReview().selectedParagraphIndexes, QList<int>{2});
        QCOMPARE(rowIDs(*rows), edited);
        QVERIFY(!rows->index(0).data(AIReviewDiffListModel::SelectedRole).toBool());
        QVERIFY(rows->index(1).data(AIReviewDiffListModel::SelectedRole).toBool());

        merge->mergeButton()->click();
        const QByteArray written = vault.read(chapter);
        // The ticked 丙改 is written, while the change that was not ticked leaves 甲 in the file as
        // it was.
        QVERIFY2(written.contains("甲。") && written.contains("丙改。") && !written.contains("甲改。"),
                 written.constData());
    }

    // Out of sight the panel and its strip wait; shown again they are current.
    void hiddenPanelCatchesUpWhenShown_data()
    {
        QTest::addColumn<HiddenChange>("change");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("stripStatus");
        QTest::newRow("a new proposal") << HiddenChange::newProposal << u"待审提案：正文修改"_s
                                        << u"待审提案 等待接受或拒绝"_s;
        QTest::newRow("a request starts") << HiddenChange::requestStarts << u"正在生成"_s
                                          << u"AI 正在运行，尚未写入"_s;
        // The delta concerns the strip alone, so the panel's title stays the idle one in this row.
        QTest::newRow("a Storygraph Delta") << HiddenChange::storygraphDelta << u"提案差异"_s
                                            << u"Storygraph Delta 等待接受或拒绝"_s;
    }

    void hiddenPanelCatchesUpWhenShown()
    {
        QFETCH(HiddenChange, change);
        QFETCH(QString, title);
        QFETCH(QString, stripStatus);
        TestApp app;
        QWidget host;
        // The host owns the panel and deletes it. Hiding the host takes the panel out of sight
        // without a call to the panel itself, much as when the surrounding window part is hidden.
        auto *panel = new AIReviewPanel(app.model(), &host);
        host.resize(420, 1600);
        host.show();
        QCoreApplication::processEvents();
        // Copies taken while visible, to be compared after the change: a hidden panel that updated
        // anyway would differ from them.
        const AIReviewPanelPresentation before = panel->presentation();
        const AIWriteStatePresentation stripBefore = panel->writeStateStrip()->presentation();

        host.hide();
        switch (change) {
        case HiddenChange::newProposal:
            app->aiReview().aiReview = proposal(u"甲。"_s, u"乙。"_s);
            break;
        case HiddenChange::requestStarts:
            app->aiRuns().isGenerating = true;
            break;
        case HiddenChange::storygraphDelta: {
            StorygraphDeltaProposalStore delta;
            delta.status = StorygraphDeltaProposalStatus::pendingReview;
            delta.operations = {StorygraphDeltaOperation{}};
            app->storygraph().storygraphDeltaProposal = delta;
            break;
        }
        }
        QCOMPARE(panel->presentation(), before);
        QCOMPARE(panel->writeStateStrip()->presentation(), stripBefore);

        host.show();
        // No events are processed after show(), so the panel has to catch up while it is being
        // shown, not some time later.
        QCOMPARE(panel->presentation().title, title);
        QCOMPARE(panel->writeStateStrip()->presentation().statusLine, stripStatus);
        // Reads the label as well, because an up-to-date presentation does not prove that the
        // widgets were filled from it.
        QCOMPARE(panel->findChild<QLabel *>(u"sectionTitle"_s)->text(), title);
    }

    // Accepting a whole-file proposal names what it wrote: a chapter's outline
    // or handoff by its role, a draft as 正文 — in the card's line and the
    // status line alike.
    void acceptingNamesWhatWasWritten_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("part");
        // The role is taken from the end of the file name; the draft has no such ending and falls
        // under 正文.
        QTest::newRow("outline") << u"01_正文卷/第03章_雨夜_细纲.md"_s << u"细纲"_s;
        QTest::newRow("handoff") << u"01_正文卷/第03章_雨夜_交接记录.md"_s << u"交接记录"_s;
        QTest::newRow("draft") << u"01_正文卷/第03章_雨夜.md"_s << u"正文"_s;
    }
    void acceptingNamesWhatWasWritten()
    {
        QFETCH(QString, file);
        QFETCH(QString, part);
        VaultFixture vault;
        AppModel &app = vault.model();
        QVERIFY(vault.openDocument(file, u"# 第3章《雨夜》\n\n雨一直下。\n"_s));
        QWidget host;
        auto *panel = new AIReviewPanel(app, &host);
        host.resize(420, 1600);
        host.show();
        proposeForOpenFile(vault, u"# 第3章《雨夜》\n\n雨停了，码头的灯一盏盏亮起来。\n"_s, u"生成提案到审阅"_s);
        auto *accept = panel->findChild<QPushButton *>(u"reviewAccept"_s);
        QVERIFY(accept && accept->isEnabled());
        // For the outline row the line becomes "已接受写入：原始生成，细纲已替换，提案记录已处理".
        accept->click();
        QVERIFY(!app.aiReview().aiReview().isPending());
        const QString line = panel->findChild<ElidedLabel *>(u"reviewStatus"_s)->fullText();
        QCOMPARE(line, u"已接受写入：原始生成，"_s + part + u"已替换，提案记录已处理"_s);
        QVERIFY2(app.shell().statusText().contains(part + u"提案"_s), qPrintable(app.shell().statusText()));
        // The folder 01_正文卷 contains 正文 too, so for outline and handoff a text that included the
        // file's path would fail here as well.
        if (part != u"正文"_s) {
            QVERIFY(!line.contains(u"正文"_s));
            QVERIFY(!app.shell().statusText().contains(u"正文"_s));
        }
    }

    // The card, the chapter bar's chip and the line under the card show one
    // state: that of the open file's own latest resolution. A new chapter
    // shows none, whatever the last message said; a reject of the open file
    // ends its accepted state; a restart finds the accept again.
    void cardChipAndLineAgree()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        const QString first = u"01_正文卷/第01章_初见.md"_s;
        const QString second = u"01_正文卷/第02章_再见.md"_s;
        QVERIFY(vault.openDocument(first, u"# 第1章《初见》\n\n第一段。\n"_s));
        vault.vault().refreshFileTree();
        QWidget host;
        auto *panel = new AIReviewPanel(app, &host);
        auto *bar = new ChapterActionBar(app, &host);
        host.resize(420, 1600);
        host.show();
        // The three lambdas read the widgets at each call, so every comparison below sees the
        // current state and not one captured at the start. The write state is the fourth chip of
        // the bar.
        const auto card = [panel] { return panel->writeStateStrip()->presentation().label; };
        const auto chip = [bar] { return bar->chips().at(3)->text(); };
        const auto line = [panel] { return panel->findChild<ElidedLabel *>(u"reviewStatus"_s)->fullText(); };

        proposeForOpenFile(vault, u"# 第1章《初见》\n\n第一段改写。\n"_s, u"生成提案到审阅"_s);
        QVERIFY(app.aiReview().acceptAIReview());
        QCOMPARE(card(), u"已接受写入"_s);
        QCOMPARE(chip(), u"已接受写入"_s);
        QVERIFY(line().startsWith(u"已接受写入："_s));

        // Another chapter: nothing of its own, and the line says nothing of chapter 1.
        QVERIFY(vault.openDocument(second, u"# 第2章《再见》\n\n新的一章。\n"_s));
        vault.vault().refreshFileTree();
        QCOMPARE(card(), u"只读回答"_s);
        QCOMPARE(chip(), u"只读回答"_s);
        QVERIFY2(!line().contains(u"已接受写入"_s), qPrintable(line()));

        // A reject there leaves chapter 1's accept as it was.
        proposeForOpenFile(vault, u"# 第2章《再见》\n\n改过的一章。\n"_s, u"生成提案到审阅"_s);
        QCOMPARE(chip(), u"待审提案"_s);
        app.aiReview().rejectAIReview();
        QCOMPARE(card(), u"只读回答"_s);
        QCOMPARE(chip(), u"只读回答"_s);
        QCOMPARE(line(), u"已拒绝本轮 AI 候选，原文未改动"_s);
        // Opening chapter 1 again is all that happens here, so its accepted state must have been
        // kept per file while chapter 2 was rejected.
        QVERIFY(vault.editor().openFile(vault.path(first)));
        QCOMPARE(card(), u"已接受写入"_s);
        QCOMPARE(chip(), u"已接受写入"_s);
        QVERIFY2(line().startsWith(u"已接受写入："_s), qPrintable(line()));

        // A reject of chapter 1's next proposal ends its accepted state.
        proposeForOpenFile(vault, u"# 第1章《初见》\n\n第一段再改。\n"_s, u"生成提案到审阅"_s);
        app.aiReview().rejectAIReview();
        QCOMPARE(card(), u"只读回答"_s);
        QCOMPARE(chip(), u"只读回答"_s);
        QCOMPARE(line(), u"已拒绝本轮 AI 候选，原文未改动"_s);

        // Accepted again, then a restart: the accept is found in the runs' records.
        proposeForOpenFile(vault, u"# 第1章《初见》\n\n第一段三改。\n"_s, u"生成提案到审阅"_s);
        QVERIFY(app.aiReview().acceptAIReview());
        // Records are written in the background. They have to be on disk before the second app
        // reads them, otherwise it would not find the accept.
        BackgroundWriter::flushAll();
        // A second model on the same vault stands for the restart: it shares nothing with the
        // first but the files. Root, file tree and runs are set up before the file is opened, as
        // its state is looked up in those runs.
        TestApp later;
        later->vault().projectRoot = vault.root();
        later->vault().hasProjectRootConfigured = true;
        later->vault().refreshFileTree();
        later->aiRuns().loadAIWorkflowRuns();
        QVERIFY(later->editor().openFile(vault.path(first)));
        QWidget again;
        auto *laterPanel = new AIReviewPanel(later.model(), &again);
        auto *laterBar = new ChapterActionBar(later.model(), &again);
        again.show();
        QCOMPARE(laterPanel->writeStateStrip()->presentation().label, u"已接受写入"_s);
        QCOMPARE(laterBar->chips().at(3)->text(), u"已接受写入"_s);
        // The line is shorter than right after the accept, since it is now made from the run's
        // record and not from the proposal.
        QCOMPARE(laterPanel->findChild<ElidedLabel *>(u"reviewStatus"_s)->fullText(), u"已接受写入：文件修改提案"_s);
    }

    // A paragraph selected with its line breaks (a triple click) stays a
    // paragraph; the candidate's own edge blanks (the model's, or left in
    // the editor) are not written. The selection and the status line then
    // cover the new text, not the line breaks kept around it (a kept one at
    // the end would draw the highlight onto the next line).
    void acceptingASelectionKeepsItsLineBreaks_data()
    {
        // The selection as the writer made it, line breaks included. It is searched for in the
        // document, so it must occur there.
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("edited"); // the candidate as the writer left it; empty: as generated
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("newSelection");
        const QString head = u"# 第1章 初见\n\n"_s;
        const QString core = u"雨停了，她终于推开门。"_s;
        const QString rest = u"巷口的灯还亮着。\n"_s;
        QTest::newRow("paragraph with its line breaks")
            << u"她推开门。\n\n"_s << QString() << head + core + u"\n\n"_s + rest << core;
        // Selecting "\n\n她推开门。\n\n" starts at position 8, right after the heading. The breaks are
        // kept, so the new selection starts at 10 and covers the 11 characters of the new
        // sentence.
        QTest::newRow("line breaks on both sides")
            << u"\n\n她推开门。\n\n"_s << QString() << head + core + u"\n\n"_s + rest << core;
        QTest::newRow("no line break selected")
            << u"她推开门。"_s << QString() << head + core + u"\n\n"_s + rest << core;
        QTest::newRow("the candidate's own line break is trimmed")
            << u"她推开门。\n\n"_s << core + u"\n"_s << head + core + u"\n\n"_s + rest << core;
        QTest::newRow("the model's edge blanks are trimmed")
            << u"她推开门。"_s << u"  "_s + core + u" \n"_s << head + core + u"\n\n"_s + rest << core;
        // U+3000 is the wide space used for Chinese paragraph indents; trimming must treat it as a
        // blank like the ASCII space.
        QTest::newRow("a full-width indent of the candidate is trimmed")
            << u"她推开门。"_s << u"\u3000\u3000"_s + core << head + core + u"\n\n"_s + rest << core;
    }

    void acceptingASelectionKeepsItsLineBreaks()
    {
        QFETCH(QString, selected);
        QFETCH(QString, edited);
        QFETCH(QString, written);
        QFETCH(QString, newSelection);
        const QString chapter = u"01_正文卷/第1章_初见.md"_s;
        VaultFixture vault;
        QVERIFY(vault.openDocument(chapter, u"# 第1章 初见\n\n她推开门。\n\n巷口的灯还亮着。\n"_s));
        const qsizetype at = vault.editor().currentEditorPlainText().indexOf(selected);
        QVERIFY(at >= 0);
        // The selection is stored in the session before the proposal is made, because
        // proposeForSelection() builds on it.
        vault.editor().saveEditorSession(int(at), int(selected.size()), 0.0, true);
        QVERIFY(vault.proposeForSelection(u"雨停了，她终于推开门。"_s));
        ShownPanel shown(vault.model());
        if (!edited.isEmpty())
            shown.panel.candidateEditor()->setPlainText(edited);

        shown.panel.actionBar()->acceptButton()->click();
        QCOMPARE(QString::fromUtf8(vault.read(chapter)), written);
        QVERIFY(!vault.model().aiReview().aiReview().isPending());
        const EditorSessionState &session = vault.editor().editorSessionState();
        // The start is the place of the new sentence in the written text, not the start of the old
        // selection; the two differ where leading breaks were selected.
        QCOMPARE(session.selectionLocation, int(written.indexOf(newSelection)));
        QCOMPARE(written.mid(session.selectionLocation, session.selectionLength), newSelection);
        // The count is that of the trimmed sentence, punctuation included: 11 in each row,
        // whatever blanks the candidate had around it.
        QCOMPARE(vault.model().chat().aiChatStatus(), u"已替换原选区：11 字"_s);
    }

    // A chapter draft comes without its heading: accepted whole, the file
    // keeps its heading line, and the diff shows it kept. A candidate with
    // a heading of its own, a restore and a plain text file are written as they are.
    void acceptingAWholeFileCandidateKeepsTheHeading_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("sourceAction");
        QTest::addColumn<QString>("written");
        // True where the diff lists the file's heading as kept, that is, where accepting puts it
        // back in front of the candidate.
        QTest::addColumn<bool>("keptRow");
        const QString chapter = u"01_正文卷/第1章_初见.md"_s;
        // The result is the old heading, a blank line, the candidate, and a closing line break
        // that the candidate lacks.
        QTest::newRow("draft without a heading")
            << chapter << u"雨停了。\n\n她推开门。"_s << u"生成提案到审阅"_s
            << u"# 第1章 初见\n\n雨停了。\n\n她推开门。\n"_s << true;
        QTest::newRow("a heading of its own")
            << chapter << u"# 第1章 重逢\n\n雨停了。"_s << u"生成提案到审阅"_s << u"# 第1章 重逢\n\n雨停了。\n"_s
            << false;
        // Only a first-level heading replaces the file's own. "## 雨夜" is treated as part of the
        // text and goes below the kept heading.
        QTest::newRow("a second-level heading is none of its own")
            << chapter << u"## 雨夜\n\n雨停了。"_s << u"生成提案到审阅"_s
            << u"# 第1章 初见\n\n## 雨夜\n\n雨停了。\n"_s << true;
        QTest::newRow("a chat answer turned into a proposal")
            << chapter << u"雨停了。"_s << u"AI 对话回答"_s << u"# 第1章 初见\n\n雨停了。\n"_s << true;
        // The candidate has no heading, like the first row's; the sourceAction makes the
        // difference. A restore has to bring back the old text exactly, so nothing is added in
        // front.
        QTest::newRow("a restore is written as it is")
            << chapter << u"很久以前的正文。"_s << u"快照恢复：第1章"_s << u"很久以前的正文。\n"_s << false;
        // The file starts with the same "# " line as the others, but in a .txt file it is no
        // heading and is replaced with the rest.
        QTest::newRow("a plain text file")
            << u"笔记/旧稿.txt"_s << u"雨停了。"_s << u"生成提案到审阅"_s << u"雨停了。\n"_s << false;
    }

    void acceptingAWholeFileCandidateKeepsTheHeading()
    {
        QFETCH(QString, file);
        QFETCH(QString, candidate);
        QFETCH(QString, sourceAction);
        QFETCH(QString, written);
        QFETCH(bool, keptRow);
        VaultFixture vault;
        QVERIFY(vault.openDocument(file, u"# 第1章 初见\n\n旧的正文。\n"_s));
        proposeForOpenFile(vault, candidate, sourceAction);
        ShownPanel shown(vault.model());
        AIReviewMergeSection *merge = shown.panel.mergeSection();
        merge->setExpanded(true);
        // The kept heading is an unchanged row, so it is listed only with the filter off.
        merge->filterToggle()->setChecked(false);
        AIReviewDiffListModel *rows = merge->listModel();
        QVERIFY(rows->rowCount() > 0);
        const QModelIndex first = rows->index(0);
        // "R-" means that the candidate has no line of its own for this row. It still counts as
        // unchanged and carries the heading as right text, because that is what will be written.
        const bool kept = first.data(AIReviewDiffListModel::PositionRole).toString() == u"L1 / R-"_s &&
                          rows->rows().first().kind == AIParagraphDiffKind::unchanged &&
                          rows->rows().first().rightText == u"# 第1章 初见"_s;
        QCOMPARE(kept, keptRow);
        // The heading stays in either case, so there is nothing to tick.
        if (keptRow)
            QVERIFY(!first.data(AIReviewDiffListModel::SelectableRole).toBool());

        shown.panel.actionBar()->acceptButton()->click();
        QCOMPARE(QString::fromUtf8(vault.read(file)), written);
        QVERIFY(!vault.model().aiReview().aiReview().isPending());
    }

    // "审阅段落级合并" says in the status line what the section it opens holds.
    void openingTheMergeSaysWhatItHolds_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("status");
        // 甲 is changed and 丙 added, which makes 2 differences, while all 3 paragraphs are ticked:
        // a prepared proposal also ticks the unchanged 乙.
        QTest::newRow("changes") << u"甲改。\n\n乙。\n\n丙。"_s
                                 << u"段落级合并已展开：2 处段落差异，已选 3 段；勾选要采用的段落后点「合并替换」"_s;
        // The file ends in a line break and the candidate does not; this alone is no paragraph
        // difference.
        QTest::newRow("no change") << u"甲。\n\n乙。"_s << u"段落级合并已展开：候选和当前正文没有段落差异"_s;
    }

    void openingTheMergeSaysWhatItHolds()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, status);
        const QString chapter = u"01_正文卷/第3章_雨夜_正文.md"_s;
        VaultFixture vault;
        QVERIFY(vault.openDocument(chapter, u"甲。\n\n乙。\n"_s));
        proposeForOpenFile(vault, candidate, u"生成提案到审阅"_s);
        ShownPanel shown(vault.model());
        QVERIFY(!shown.panel.mergeSection()->isExpanded());
        menuEntry(shown.panel.moreMenu(), u"审阅段落级合并"_s)->trigger();
        QVERIFY(shown.panel.mergeSection()->isExpanded());
        QCOMPARE(vault.model().aiReview().aiReviewStatus(), status);
        // The message has to arrive in the card as well as in the topic, so both are compared with
        // the same text.
        QCOMPARE(shown.panel.findChild<ElidedLabel *>(u"reviewStatus"_s)->fullText(), status);
    }

    void selectAllChangedExpandsTheSection()
    {
        TestApp app;
        app->aiReview().aiReview = proposal(u"甲。\n\n乙。"_s, u"甲改。\n\n乙。\n\n丙。"_s);
        AIReviewPanel panel(app.model());
        QVERIFY(!panel.mergeSection()->isExpanded());
        menuEntry(panel.moreMenu(), u"选择全部变更段"_s)->trigger();
        QVERIFY(panel.mergeSection()->isExpanded());
        // Paragraph 0 is changed and 2 is added; the unchanged 1 is left out. The entry also opens
        // the section, so the ticks it made can be seen.
        QCOMPARE(app->aiReview().aiReview().selectedParagraphIndexes, (QList<int>{0, 2}));
    }

    void stripTooltipAndAccessibility_data()
    {
        QTest::addColumn<bool>("attention");
        QTest::addColumn<ToneColor>("tint");
        QTest::newRow("needs attention") << true << ToneColor::orange;
        QTest::newRow("calm") << false << ToneColor::accent;
    }

    void stripTooltipAndAccessibility()
    {
        QFETCH(bool, attention);
        QFETCH(ToneColor, tint);
        AIWriteStateStrip strip;
        // Filled in field order: label, status line, detail line, symbol, attention. The tooltip
        // joins status and detail with "。", and the accessible name joins label and status with
        // "：".
        strip.setPresentation({u"待审提案"_s, u"正文修改 等待接受或拒绝"_s, u"接受前不写正文。"_s,
                               u"square.split.2x1"_s, attention});
        QCOMPARE(strip.toolTip(), u"正文修改 等待接受或拒绝。接受前不写正文。"_s);
        QCOMPARE(strip.accessibleName(), u"待审提案：正文修改 等待接受或拒绝"_s);
        QCOMPARE(strip.accessibleDescription(), u"接受前不写正文。"_s);
        QCOMPARE(strip.tint(), tint);
        // Background and border are the same tint at 4.5 and 15 percent opacity, so the attention
        // flag recolours the whole strip.
        QCOMPARE(strip.background(), withOpacity(toneColor(tint), 0.045));
        QCOMPARE(strip.border(), withOpacity(toneColor(tint), 0.15));
        // At the review card's width the lines wrap, whole, instead of being cut.
        strip.setPresentation({u"待审提案"_s, u"Memory Delta 等待接受或拒绝"_s,
                               u"文件：01_正文卷/第03章_雨夜_交接记录.md · 基线 c526b4588f；接受前不写正文、Story "
                               u"Bible、Memory 或章节顺序。"_s,
                               u"square.split.2x1"_s, attention});
        // heightForWidth() returns -1 for a widget that has no height depending on its width; 200
        // is used in that case, so the strip never gets a negative height.
        strip.resize(240, strip.heightForWidth(240) > 0 ? strip.heightForWidth(240) : 200);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        for (const QString &name : {u"writeStateStatus"_s, u"writeStateDetail"_s}) {
            auto *label = strip.findChild<ElidedLabel *>(name);
            // The label breaks its lines once its final width is known, so the check is repeated
            // until no ellipsis is left.
            QTRY_VERIFY2(!label->text().contains(u'…'), qPrintable(name + u": "_s + label->text()));
            QCOMPARE(label->text().remove(QChar::LineSeparator), label->fullText());
        }
    }

    void deepReviewFollowsTheRuntime()
    {
        QDateTime now = QDateTime::currentDateTime();
        // The lambda refers to now, so assigning to that variable moves the clock for the code
        // under test. The variable has to outlive the override and is declared first.
        Clock::Override clock([&now] { return now; });
        TestApp app;
        ReviewResultsPanelView page(app.model());
        QVERIFY(page.deepReviewButton()->isEnabled());
        app->aiRuns().isGenerating = true;
        QVERIFY(!page.deepReviewButton()->isEnabled());
        // The local check needs no model, so a running request does not block it.
        QVERIFY(page.localAlarmButton()->isEnabled());
        app->aiRuns().isGenerating = false;
        QVERIFY(page.deepReviewButton()->isEnabled());

        app->aiRuns().aiModelRuntimeState.modify([&](AIModelRuntimeState &state) {
            // The stamp is in seconds, hence the division by 1000: the cooldown ends 30 seconds
            // after the overridden present.
            state.cooldownUntilEpoch = double(now.toMSecsSinceEpoch()) / 1000.0 + 30;
        });
        QVERIFY(!page.deepReviewButton()->isEnabled());
        // Nothing announces the end of the cooldown; the page looks again by itself.
        now = now.addSecs(31);
        // The clock jumps 31 seconds, one past the end, without a signal. The 2500 ms are real
        // time, within which the page's own repeated look has to notice it.
        QTRY_VERIFY_WITH_TIMEOUT(page.deepReviewButton()->isEnabled(), 2500);
    }

    void localAlarmTexts()
    {
        TestApp app;
        ReviewResultsPanelView page(app.model());
        page.resize(420, 1400);
        page.show();
        QCOMPARE(page.findChild<QLabel *>(u"issueCount"_s)->text(), u"0 项"_s);
        QCOMPARE(page.findChild<QLabel *>(u"noIssues"_s)->text(),
                 u"尚未运行本地报警。深层逻辑仍要看 AI 深审固定 7 项。"_s);
        // The issue list is empty before and after, so the flag alone separates "not run yet" from
        // "run and found nothing".
        app->localCheck().localCheckHasRun = true;
        QCOMPARE(page.findChild<QLabel *>(u"noIssues"_s)->text(),
                 u"本地报警已运行：0 项。深层逻辑仍要看 AI 深审固定 7 项。"_s);
        QVERIFY(!page.findChild<QWidget *>(u"issueArea"_s)->isVisibleTo(&page));
        CheckIssue hit;
        hit.level = u"高"_s;
        hit.title = u"<b>强断言</b>"_s;
        hit.line = 7;
        // Three equal issues give three rows: duplicates are neither merged nor dropped.
        app->localCheck().issues = QList<CheckIssue>{hit, hit, hit};
        QCOMPARE(page.findChild<QLabel *>(u"issueCount"_s)->text(), u"3 项"_s);
        QCOMPARE(page.findChildren<QWidget *>(u"issueRow"_s).size(), 3);
        QCOMPARE(page.findChild<QLabel *>(u"issueLine"_s)->text(), u"行 7"_s);

        // The result field: the placeholder for a blank prompt box, the box itself otherwise.
        app->shell().promptText = u" \n "_s;
        QVERIFY(page.findChild<QLabel *>(u"resultPlaceholder"_s)->isVisibleTo(&page));
        app->shell().promptText = u"深审指令"_s;
        QVERIFY(page.resultEditor()->isVisibleTo(&page));
        QCOMPARE(page.resultEditor()->toPlainText(), u"深审指令"_s);
        // appendPlainText() starts a new paragraph, hence the line break in the expected text. The
        // editor writes back to promptText, so box and prompt follow each other both ways.
        page.resultEditor()->appendPlainText(u"补充"_s);
        QCOMPARE(app->shell().promptText(), u"深审指令\n补充"_s);
    }

    void aResultClearedWhileEditedLosesItsBoxWhenLeft()
    {
        TestApp app;
        // Set before the page is built, so the page starts with the box visible and the
        // placeholder hidden.
        app->shell().promptText = u"深审指令"_s;
        ReviewResultsPanelView page(app.model());
        page.resize(420, 800);
        page.show();
        // Keyboard focus is given only inside an active window, so the page has to be active
        // before the focus checks mean anything.
        QApplication::setActiveWindow(&page);
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QWidget *box = page.resultEditor()->parentWidget();
        auto *placeholder = page.findChild<QLabel *>(u"resultPlaceholder"_s);
        page.resultEditor()->setFocus();
        QTRY_VERIFY(page.resultEditor()->hasFocus());
        // Empties the prompt too. Hiding the box at this moment would take the focus away from
        // someone who is about to type something new.
        page.resultEditor()->clear();
        QVERIFY(box->isVisible()); // the writer is still in it
        QVERIFY(!placeholder->isVisible());
        // Moving the focus to another widget is what ends the editing; only then does the empty
        // prompt bring back the placeholder.
        page.localAlarmButton()->setFocus();
        QTRY_VERIFY(!box->isVisible());
        QVERIFY(placeholder->isVisible());
    }

    void deepReviewPutsTheChecklistInThePromptBox()
    {
        TestApp app;
        // Starts in another mode than the expected one, so the last comparison proves that the
        // click switched the right panel.
        app->shell().rightPanelMode = RightPanelMode::aiReview;
        ReviewResultsPanelView page(app.model());
        page.deepReviewButton()->click();
        const QString prompt = app->shell().promptText();
        QVERIFY2(prompt.contains(u"AI 深审固定 7 项"_s) && prompt.contains(u"AI式元评论/防御性写法"_s),
                 qPrintable(prompt));
        // The deep review button also runs the local check, though the local alarm button was not
        // clicked.
        QVERIFY(app->localCheck().localCheckHasRun());
        QCOMPARE(app->shell().rightPanelMode(), RightPanelMode::review);
    }
};

// Widgets need a QApplication, which this macro creates when the widgets module is in use.
QTEST_MAIN(TestReviewPanel)
#include "tst_review_panel.moc"
