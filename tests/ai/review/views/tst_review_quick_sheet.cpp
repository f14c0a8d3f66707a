/*
 * Checks the quick review sheet along two routes. Vault tests open a real chapter, prepare a
 * proposal from the editor text and let the shell raise the sheet, so a button click can be
 * followed through to the chapter file. The other tests put a ready-made store straight into the
 * review topic and build the sheet themselves, with an empty or counting dismiss callback. Both
 * routes meet in the topic's showingAIReviewQuickSheet flag, which the shell's dialog follows and
 * the sheet's buttons clear.
 */
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "ai/review/AIReviewTopic.h"
#include "ai/review/views/AIReviewPanel.h"
#include "ai/review/views/AIReviewQuickSheet.h"
#include "ai/review/views/ReviewViewParts.h"
#include "app/Hashing.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "editor/views/ElidedLabel.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"
#include "ui/ViewSymbolsTestSupport.h"
#include "ui/shell/ShellSheets.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Relative to the vault root; the same path opens the document and later reads its bytes back from
// disk.
const QString kChapter = u"01_正文卷/第3章_雨夜_正文.md"_s;

// Base text, hash and target path are all taken from the editor as it stands, so a document must
// already be open. Hashing the same string that goes into baseText keeps the two in agreement; an
// edit made after this call would leave the input describing older text.
AIGenerationReviewInput inputFor(VaultFixture &vault, const QString &output, const QString &action)
{
    const QString base = vault.editor().currentEditorPlainText();
    AIGenerationReviewInput input;
    input.sourceAction = action;
    input.baseText = base;
    input.output = output;
    input.baseDocumentHash = Hashing::sha256Hex(base);
    input.targetFilePath = vault.vault().vaultRelativePath(vault.editor().selectedURL());
    input.showQuickSheet = true;
    return input;
}

// Builds a pending review without running preparation. The one candidate's id and
// selectedVariantID are both "v1", which is what makes it the chosen candidate; a test that needs
// no choice overwrites the selected id afterwards.
AIGenerationReviewStore storeWith(const QString &sourceAction, const QString &target, const QString &text)
{
    AIGenerationReviewStore review;
    review.sourceAction = sourceAction;
    review.baseText = u"原文。"_s;
    AIGeneratedVariant candidate;
    candidate.id = u"v1"_s;
    candidate.title = u"原始生成"_s;
    candidate.text = text;
    review.variants = {candidate};
    review.selectedVariantID = u"v1"_s;
    review.targetFilePath = target;
    review.status = AIEditingSessionStatus::pending;
    return review;
}

// A window with the content shell's sheets over it.
struct Window {
    explicit Window(AppModel &model)
        : sheets(model, &window)
    {
        window.resize(1200, 900);
        window.show();
        QCoreApplication::processEvents();
    }
    // May be null before the shell has raised the sheet, so tests wait on "dialog() &&
    // dialog()->isVisible()", where the null check has to come first.
    ShellSheet *dialog() const { return sheets.sheet(ShellSheets::Kind::aiReviewQuick); }
    AIReviewQuickSheet *sheet() const { return dialog() ? dialog()->findChild<AIReviewQuickSheet *>() : nullptr; }
    // Declared before sheets on purpose: members are built in this order and destroyed in reverse,
    // so the window outlives the sheets that hold its pointer.
    QWidget window;
    ShellSheets sheets;
};

// Matches the whole label exactly and gives null when no entry has it.
QAction *menuEntry(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

// The quick sheet a new proposal opens, from preparation through the
// content shell to the file on disk.
class TestReviewQuickSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void acceptWritesTheFileAndClosesTheSheet()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(kChapter, u"第一段。\n\n第二段。\n"_s));
        Window window(vault.model());
        // Built before the proposal exists, so the idle state checked at the end has to come from
        // the panel following the topic, not from what it read at construction.
        AIReviewPanel panel(vault.model());
        AIReviewTopic &review = vault.model().aiReview();
        review.prepareAIGenerationReview(inputFor(vault, u"第一段。\n\n第二段改写。\n"_s, u"生成提案到审阅"_s));
        QVERIFY(review.showingAIReviewQuickSheet());
        QTRY_VERIFY(window.dialog() && window.dialog()->isVisible());
        QCOMPARE(window.dialog()->windowModality(), Qt::WindowModal);
        QVERIFY(window.dialog()->minimumSize() == QSize(520, 440));
        AIReviewQuickSheet *sheet = window.sheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->findChild<SymbolTextLine *>(u"sheetTitle"_s)->text(), u"待审提案：正文修改"_s);
        QCOMPARE(sheet->acceptButton()->text(), u"接受提案并写入"_s);
        QCOMPARE(sheet->findChild<QLabel *>(u"sheetCandidate"_s)->text().left(5), u"当前提案："_s);
        QVERIFY(symbolsMissingTheirIcon(*sheet).isEmpty());

        sheet->acceptButton()->click();
        // Read straight after the click with no waiting, so accepting must write the file before
        // click() returns. Only the dialog's disappearance is given time in the event loop.
        QVERIFY(vault.read(kChapter).contains("第二段改写。"));
        QVERIFY(!review.showingAIReviewQuickSheet());
        QTRY_VERIFY(!window.dialog()->isVisible());
        QCOMPARE(panel.presentation().state, AIReviewPanelState::idle);
        // The panel itself is never shown, so isVisible() would be false in every state.
        // isVisibleTo asks whether the block would appear if the panel did.
        QVERIFY(panel.idleBlock()->isVisibleTo(&panel));
        QVERIFY(menuEntry(panel.restoreMenu(), u"回滚上次应用到审阅"_s)->isEnabled());
    }

    void laterKeepsTheProposal()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(kChapter, u"第一段。\n"_s));
        Window window(vault.model());
        AIReviewTopic &review = vault.model().aiReview();
        review.prepareAIGenerationReview(inputFor(vault, u"第一段改。\n"_s, u"生成提案到审阅"_s));
        QTRY_VERIFY(window.dialog() && window.dialog()->isVisible());
        // A copy taken before the click. Comparing the whole store afterwards shows that deferring
        // changes no compared field, not only that the status stays pending.
        const AIGenerationReviewStore before = review.aiReview();
        window.sheet()->laterButton()->click();
        QTRY_VERIFY(!window.dialog()->isVisible());
        QVERIFY(!review.showingAIReviewQuickSheet());
        QCOMPARE(review.aiReview(), before);
        QCOMPARE(review.aiReviewStatus(), u"提案已保留，可在右侧「提案差异」继续处理"_s);
        QCOMPARE(vault.model().shell().statusText(), u"待审提案已保留：正文修改，接受前不改正文"_s);
        QCOMPARE(vault.read(kChapter), QByteArray("第一段。\n"));
    }

    void laterAfterResolutionWritesNothing()
    {
        TestApp app;
        int dismissed = 0;
        AIReviewQuickSheet sheet(app.model(), [&dismissed] { ++dismissed; });
        AIGenerationReviewStore applied = storeWith(u"生成提案到审阅"_s, u"a.md"_s, u"乙"_s);
        applied.status = AIEditingSessionStatus::applied;
        app->aiReview().aiReview = applied;
        app->aiReview().aiReviewStatus = u"已应用"_s;
        // A marker text: if deferring a finished review still announced a kept proposal, this
        // value would be overwritten.
        app->shell().statusText = u"之前"_s;
        app->aiReview().showingAIReviewQuickSheet = true;
        // Called directly on a review that is already applied. The sheet must still dismiss once
        // and drop the flag, but leave both status texts alone.
        sheet.deferReview();
        QCOMPARE(dismissed, 1);
        QVERIFY(!app->aiReview().showingAIReviewQuickSheet());
        QCOMPARE(app->aiReview().aiReviewStatus(), u"已应用"_s);
        QCOMPARE(app->shell().statusText(), u"之前"_s);
    }

    void viewDiffOpensThePanel()
    {
        TestApp app;
        int dismissed = 0;
        app->aiReview().aiReview = storeWith(u"生成提案到审阅"_s, u"a.md"_s, u"乙"_s);
        app->aiReview().showingAIReviewQuickSheet = true;
        AIReviewQuickSheet sheet(app.model(), [&dismissed] { ++dismissed; });
        sheet.diffButton()->click();
        QCOMPARE(app->shell().rightPanelMode(), RightPanelMode::aiReview);
        QVERIFY(!app->aiReview().showingAIReviewQuickSheet());
        QCOMPARE(dismissed, 1);
        // Opening the diff only moves the decision to the right panel; the proposal must still be
        // waiting there.
        QVERIFY(app->aiReview().aiReview().isPending());
    }

    void gateBlockedAcceptIsRefusedAndTheSheetStays()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(kChapter, u"第一段。\n"_s));
        Window window(vault.model());
        AIReviewTopic &review = vault.model().aiReview();
        AIGenerationReviewInput input = inputFor(vault, u"第一段改。\n"_s, u"生成章节正文候选"_s);
        ChapterCandidateGateReport report;
        ChapterCandidateGateIssue blocking;
        blocking.level = u"fail"_s;
        blocking.category = u"格式"_s;
        blocking.detail = u"含标题"_s;
        report.issues = {blocking};
        input.chapterGateReport = report;
        review.prepareAIGenerationReview(input);
        // Raised by hand, so the test does not rest on preparation opening the sheet for a
        // candidate with a failed gate.
        review.showingAIReviewQuickSheet = true;
        QTRY_VERIFY(window.dialog() && window.dialog()->isVisible());
        AIReviewQuickSheet *sheet = window.sheet();
        // The button stays enabled despite the "fail" issue; the refusal happens on the click,
        // which leaves a status text saying why.
        QVERIFY(sheet->acceptButton()->isEnabled());
        // The sheet names the candidate as its write-state badge does.
        QCOMPARE(sheet->findChild<SymbolTextLine *>(u"sheetTitle"_s)->text(), u"待审提案：章节正文候选"_s);
        QCOMPARE(sheet->findChild<ElidedLabel *>(u"writeStateStatus"_s)->fullText(), u"章节正文候选 等待接受或拒绝"_s);
        QCOMPARE(sheet->acceptButton()->text(), u"接受正文候选并写入当前章"_s);
        QCOMPARE(sheet->findChild<SymbolTextLine *>(u"sheetGate"_s)->text(), u"章节候选验收未通过，需人工复核"_s);
        sheet->acceptButton()->click();
        QVERIFY(review.showingAIReviewQuickSheet());
        QVERIFY(window.dialog()->isVisible());
        QVERIFY(review.aiReviewStatus().contains(u"已拦截"_s));
        // fullText is compared because an elided label may paint a shortened form of a long
        // message.
        QCOMPARE(sheet->findChild<ElidedLabel *>(u"sheetStatus"_s)->fullText(), review.aiReviewStatus());
        QCOMPARE(sheet->findChild<ElidedLabel *>(u"sheetStatus"_s)->lineLimit(), 2);
        QCOMPARE(vault.read(kChapter), QByteArray("第一段。\n"));
        // Closing the flag closes the sheet.
        review.showingAIReviewQuickSheet = false;
        QTRY_VERIFY(!window.dialog()->isVisible());
    }

    void kindTexts_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("accept");
        QTest::addColumn<QString>("acceptHelp");
        QTest::addColumn<QString>("reject");
        QTest::addColumn<QString>("rejectHelp");
        // Same target file as the next row, but a different action. The memory texts must win
        // here, which shows that an outline file name alone does not decide the kind.
        QTest::newRow("Memory Delta on an outline file")
            << u"记忆增量"_s << u"第3章_细纲.md"_s << u"待审提案：本书记忆"_s << u"接受并写入记忆"_s
            << u"把待审 Memory Delta 变成已接受写入，写入章节交接记录、全局交接记录和本书记忆"_s << u"拒绝记忆增量"_s
            << u"拒绝本轮 Memory Delta，交接记录和本书记忆不变"_s;
        QTest::newRow("outline") << u"细纲补全"_s << u"第3章_细纲.md"_s << u"待审提案：章节细纲"_s
                                 << u"接受细纲并写入"_s
                                 << u"把待审细纲补全写入当前章细纲；正文仍需下一步生成候选并审阅"_s << u"拒绝提案"_s
                                 << u"拒绝本轮 AI 提案，正文不变"_s;
        QTest::newRow("text change") << u"生成提案到审阅"_s << u"a.md"_s << u"待审提案：正文修改"_s
                                     << u"接受提案并写入"_s
                                     << u"把待审正文提案变成已接受写入；应用前会校验目标，并按设置保留备份"_s
                                     << u"拒绝提案"_s << u"拒绝本轮 AI 提案，正文不变"_s;
    }

    // Only the two inputs are fetched; QTEST looks up each expected text by its column name in the
    // current row.
    void kindTexts()
    {
        QFETCH(QString, action);
        QFETCH(QString, target);
        TestApp app;
        app->aiReview().aiReview = storeWith(action, target, u"候选"_s);
        AIReviewQuickSheet sheet(app.model(), [] {});
        QTEST(sheet.findChild<SymbolTextLine *>(u"sheetTitle"_s)->text(), "title");
        QTEST(sheet.acceptButton()->text(), "accept");
        QTEST(sheet.acceptButton()->toolTip(), "acceptHelp");
        QTEST(sheet.rejectButton()->text(), "reject");
        QTEST(sheet.rejectButton()->toolTip(), "rejectHelp");
    }

    void noChosenCandidate()
    {
        TestApp app;
        AIGenerationReviewStore review = storeWith(u"生成提案到审阅"_s, u"a.md"_s, u"候选"_s);
        // Matches no variant, as the store holds only "v1". Accepting needs a chosen candidate,
        // while rejecting the round does not.
        review.selectedVariantID = u"missing"_s;
        app->aiReview().aiReview = review;
        AIReviewQuickSheet sheet(app.model(), [] {});
        QVERIFY(!sheet.acceptButton()->isEnabled());
        QVERIFY(sheet.rejectButton()->isEnabled());
        QVERIFY(sheet.findChild<QLabel *>(u"sheetCandidate"_s)->isHidden());
        QCOMPARE(sheet.findChild<QLabel *>(u"sheetPreview"_s)->text(), u"本轮暂无可预览的 AI 候选。"_s);
    }

    void previewIsPlainAndBounded()
    {
        TestApp app;
        // The markup is 19 characters long, so with 3000 more the candidate has 3019. The
        // candidate line must report that full count even though the preview is cut and ends in an
        // ellipsis.
        app->aiReview().aiReview =
            storeWith(u"生成提案到审阅"_s, u"a.md"_s, u"<b>粗</b><img src=x>"_s + QString(3000, u'长'));
        AIReviewQuickSheet sheet(app.model(), [] {});
        sheet.resize(760, 700);
        sheet.show();
        // The preview height is only meaningful once the shown sheet has been laid out, hence the
        // event pass before measuring.
        QCoreApplication::processEvents();
        QLabel *preview = sheet.findChild<QLabel *>(u"sheetPreview"_s);
        QCOMPARE(preview->textFormat(), Qt::PlainText);
        QVERIFY(preview->text().startsWith(u"<b>粗</b><img src=x>"_s));
        QVERIFY(preview->text().endsWith(u"\n\n……"_s));
        const int height = sheet.previewArea()->height();
        QVERIFY2(height >= 220 && height <= 420, qPrintable(QString::number(height)));
        QCOMPARE(sheet.findChild<QLabel *>(u"sheetCandidate"_s)->text(), u"当前提案：原始生成 · 3019 字符"_s);
    }

    void qualityAndGateRows_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<int>("tone");
        // Zero and -1 sit on either side of the boundary: an unchanged score keeps the neutral
        // seal, and the first negative value turns to the orange warning.
        QTest::newRow("delta 0") << 0 << u"checkmark.seal.fill"_s << int(ToneColor::secondary);
        QTest::newRow("delta -1") << -1 << u"exclamationmark.triangle.fill"_s << int(ToneColor::orange);
    }

    void qualityAndGateRows()
    {
        QFETCH(int, delta);
        TestApp app;
        AIGenerationReviewStore review = storeWith(u"生成提案到审阅"_s, u"a.md"_s, u"候选"_s);
        DeAIQualityReport quality;
        quality.delta = delta;
        // The same text serves both rows, even with a delta of -1, so the line must show the
        // summary as given and take its symbol and tone from delta alone.
        quality.summary = u"去 AI 质量 62 -> 71"_s;
        review.deAIQualityReport = quality;
        ChapterCandidateGateReport gate;
        // This report carries no issues, yet the line stays orange and asks for a human review;
        // its text is also not the summary set here.
        gate.summary = u"AI 二次验收已跳过"_s;
        review.chapterGateReport = gate;
        app->aiReview().aiReview = review;
        AIReviewQuickSheet sheet(app.model(), [] {});
        auto *line = sheet.findChild<SymbolTextLine *>(u"sheetDeAI"_s);
        QCOMPARE(line->text(), u"去 AI 质量 62 -> 71"_s);
        QTEST(line->symbol(), "symbol");
        QTEST(int(line->tone()), "tone");
        auto *gateLine = sheet.findChild<SymbolTextLine *>(u"sheetGate"_s);
        QCOMPARE(gateLine->text(), u"本地硬检查未发现阻断，待人工审阅"_s);
        QCOMPARE(gateLine->tone(), ToneColor::orange);
    }
};

// Supplies a main with an application object, which widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(TestReviewQuickSheet)
#include "tst_review_quick_sheet.moc"
