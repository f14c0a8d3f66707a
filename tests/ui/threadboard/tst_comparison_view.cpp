/*
 * Drives the comparison sheet through its widgets and checks the outcome against the review topic
 * and the requests a scripted server receives. Text typed into the sheet goes to the topic, a
 * button turns it into a request, and the queued answer lands in the result pane, from where it
 * can become a proposal for the target chapter. Chapters are written and the file tree refreshed
 * before a sheet is built, because the sheet picks its first target from that list. Tests that
 * expect an answer must queue it before the click.
 */
#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "ai/runtime/AIModelRuntimeRecords.h"
#include "app/Clock.h"
#include "editor/EditorTopic.h"
#include "editor/views/ElidedLabel.h"
#include "skills/SkillGrowthTopic.h"
#include "support/AppDataHome.h"
#include "support/ScriptedProvider.h"
#include "ui/shell/ShellSheets.h"
#include "ui/threadboard/ComparisonAndSnapshotViews.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kKey = u"sk-style-comparison-sheet-0123456789"_s;

// Takes the first message with the role "user" out of a chat request body. A body that is not JSON
// parses to an empty object, so the loop has nothing to visit and the empty string comes back; a
// broken request then shows as a failed comparison, not a crash.
QString userMessage(const QByteArray &body)
{
    const QJsonArray messages = QJsonDocument::fromJson(body).object().value(u"messages"_s).toArray();
    for (const QJsonValue &message : messages) {
        if (message.toObject().value(u"role"_s).toString() == u"user")
            return message.toObject().value(u"content"_s).toString();
    }
    return {};
}

// The instruction of an action, from the pack name's end to the prompt's next section.
QString instructionTail(const QString &prompt)
{
    // The cut begins at the marker itself, so the result still carries "。\n\n任务：", which is why
    // the expected instructions in the data rows begin with a full stop. The closing marker is
    // left out.
    const qsizetype start = prompt.indexOf(u"。\n\n任务："_s);
    // If either marker is missing the result is a null string, which cannot equal a row's
    // instruction, so a renamed prompt section fails the test.
    const qsizetype end = prompt.indexOf(u"\n\n### 当前启用的 Skills / 规则\n"_s);
    return start < 0 || end < 0 ? QString() : prompt.mid(start, end - start);
}

} // namespace

class TestComparisonView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init() before each test function and again before each data row, so settings or
    // queues stored by one row cannot leak into the next.
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    // Each button sends its own instruction; the answer lands on the right.
    void actions_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("instruction");
        // The label of the second chapter, because the test moves the target there before it
        // presses a button. Two of the rows embed it in their instruction.
        const QString line = u"第2章 · 01_正文/第2章.md"_s;
        QTest::newRow("对比风格")
            << u"compare"_s
            << u"。\n\n任务：对比“当前对比章节版本”和“用户人工版本”。\n\n当前对比章节：\n"_s + line +
                   u"\n\n请输出：\n1. 内容差异：哪些情节/信息不同\n2. "
                   u"风格差异：句长、节奏、具体性、留白、对话、感官、抽象程度\n3. "
                   u"AI味问题：当前版本哪里像模型写的\n4. 用户写法特征：从人工版本中提炼可复用规则\n5. "
                   u"优化方向：下一次 AI 应该如何更贴近用户写法\n\n只分析，不重写全文。"_s;
        QTest::newRow("优化 AI 版")
            << u"optimize"_s
            << u"。\n\n任务：把当前对比章节版本按用户人工版本的写作风格优化。\n\n当前对比章节：\n"_s + line +
                   u"\n\n要求：\n1. 保留当前对比章节版本的必要剧情信息。\n2. "
                   u"学习用户人工版本的句子节奏、具体动作、留白方式、语气密度和场面推进。\n3. "
                   u"删除解释腔、总结腔、概念复述和明显 AI 套话。\n4. 不擅自扩设定，不把参考书内容写进正文。\n5. "
                   u"输出优化后的完整文本，不输出说明。"_s;
        // Unlike the other two, this instruction carries no chapter line: polishing works on the
        // user's version.
        QTest::newRow("AI 润色")
            << u"polish"_s
            << u"。\n\n任务：轻度润色用户人工版本。\n\n重要：\n1. 以用户版本为主，不要改成 AI 味。\n2. "
               u"只修顺节奏、清理病句、增强具体性和场景压力。\n3. "
               u"保留用户原本的语气、停顿、留白和判断。\n4. 不扩写设定，不替作者解释主题。\n5. "
               u"输出润色后的完整文本，不输出说明。"_s;
    }
    void actions()
    {
        QFETCH(QString, button);
        QFETCH(QString, instruction);
        ScriptedProvider h(kKey);
        h.vault.vault().loadProjectMetadata();
        QVERIFY(h.listen());
        h.vault.writeText(u"01_正文/第1章.md"_s, u"第一章。"_s);
        // A second chapter lets the test tell the chosen target from the default one, which is the
        // first.
        h.vault.writeText(u"01_正文/第2章.md"_s, u"第二章。"_s);
        h.vault.vault().refreshFileTree();
        QWidget window;
        window.resize(1200, 900);
        ShellSheets sheets(h.app, &window);
        window.show();
        // The sheet is opened by setting the topic's flag, not by a call on the shell, so its
        // appearance has to be polled for. The pointer is tested before isVisible() because there
        // may be no sheet yet.
        h.app.aiReview().isComparisonSheetPresented = true;
        QTRY_VERIFY(sheets.sheet(ShellSheets::Kind::comparison) &&
                    sheets.sheet(ShellSheets::Kind::comparison)->isVisible());
        auto *sheet = sheets.sheet(ShellSheets::Kind::comparison)->findChild<ComparisonView *>();
        QVERIFY(sheet);
        // Without an open chapter the first candidate is chosen silently.
        QList<QAction *> rows = sheet->chapterMenu()->actions();
        QCOMPARE(rows.size(), 2);
        QVERIFY(rows[0]->isChecked());
        QVERIFY(!rows[1]->isChecked());
        QVERIFY(sheet->statusLine()->text().isEmpty());
        rows[1]->trigger();
        QCOMPARE(sheet->statusLine()->text(), u"已切换对比章节"_s);
        QCOMPARE(sheet->targetLabel()->fullText(), u"第2章 · 01_正文/第2章.md"_s);
        // "第二章。" counts as 4: three characters and the full stop, since punctuation is part of the
        // 字 figure.
        QCOMPARE(sheet->targetStatusLine()->fullText(), u"第2章 · 01_正文/第2章.md · 4 字"_s);

        h.server.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(u"窗外的雨停了。"_s)));
        sheet->userVersion()->setPlainText(u"我写的版本"_s);
        // Checked without waiting: typed text must reach the topic at once, as the click that
        // follows depends on it.
        QCOMPARE(h.app.aiReview().comparisonUserText(), u"我写的版本"_s);
        QPushButton *pressed = button == u"compare"    ? sheet->compareButton()
                               : button == u"optimize" ? sheet->optimizeButton()
                                                       : sheet->polishButton();
        pressed->click();
        // No event loop turn lies between the click and this check, so the button must be disabled
        // synchronously; otherwise a fast second click could start another run.
        QVERIFY(!sheet->compareButton()->isEnabled());
        QTRY_COMPARE(sheet->result()->toPlainText(), u"窗外的雨停了。"_s);
        QTRY_VERIFY(sheet->compareButton()->isEnabled());
        QCOMPARE(sheet->statusLine()->text(), u"完成"_s);
        // The last request is the one this click caused. The whole instruction is compared, so any
        // change of wording in the prompt must be repeated in the data rows.
        QCOMPARE(instructionTail(userMessage(h.server.requests().last().body)), instruction);

        sheet->proposeResultAction()->trigger();
        QCOMPARE(sheet->statusLine()->text(), u"右侧结果已进入提案差异，确认后才会写入目标章节"_s);
        // The target is stored relative to the vault, and it is chapter 2, the one picked in the
        // menu, not the silent default.
        QCOMPARE(h.app.aiReview().aiReview().targetFilePath, u"01_正文/第2章.md"_s);
    }

    // A newer foreground task replaces the comparison and keeps its slots;
    // the sheet's buttons come back.
    void aNewerTaskReplacesTheComparison()
    {
        ScriptedProvider h(kKey);
        h.vault.vault().loadProjectMetadata();
        QVERIFY(h.listen());
        h.vault.writeText(u"01_正文/第1章.md"_s, u"第一章。"_s);
        h.vault.vault().refreshFileTree();
        ComparisonView sheet(h.app, [] {});
        ScriptedHttpResponse held = ScriptedHttpResponse::json(200, chatCompletionAnswer(u"迟到"_s));
        // Stalling keeps the comparison in flight, so the newer task arrives while the older one
        // still waits for its answer.
        held.stall = true;
        h.server.enqueue(held);
        sheet.userVersion()->setPlainText(u"我写的版本"_s);
        sheet.compareButton()->click();
        // The request must have reached the server before the newer task registers; otherwise the
        // run could be stopped before it sent anything and the test would cover another case.
        QTRY_COMPARE(h.sent(), 1);
        AIRunsTopic &runs = h.app.aiRuns();
        const CancellationToken newer;
        runs.registerActiveAITask(newer, u"更新的任务"_s, std::nullopt);
        QTRY_COMPARE(sheet.statusLine()->text(), u"已停止当前对比任务"_s);
        // The stopped comparison has finished its own cleanup by now, as its status line shows.
        // That cleanup must not release a foreground or wipe an operation name that belongs to the
        // newer token.
        QVERIFY(runs.holdsForeground(newer));
        QCOMPARE(runs.activeAIOperationName, u"更新的任务"_s);
        // The late answer is let out after the takeover and before the newer task ends.
        h.server.releaseStalled();
        runs.releaseForeground(newer);
        // The gate opens once the newer task has let the foreground go.
        QTRY_VERIFY(sheet.compareButton()->isEnabled());
    }

    // The work area stacks its panes below 620 wide, each at least 320 high;
    // from 620 on they stand side by side, each at least 280 wide.
    void theSplitFollowsTheWorkAreaWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("stacked");
        // 619 and 620 are the two sides of the limit, so an off-by-one in the comparison fails one
        // of the rows.
        QTest::newRow("619") << 619 << true;
        QTest::newRow("620") << 620 << false;
    }
    void theSplitFollowsTheWorkAreaWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, stacked);
        VaultFixture vault;
        ComparisonView view(vault.model(), [] {});
        view.resize(1100, 900);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The work area takes the sheet's width less what stands around it.
        const int around = view.width() - view.workArea()->width();
        // Widens the sheet by what surrounds the work area. With 40 around it, for instance, a
        // work area of 619 needs a sheet 659 wide.
        view.resize(width + around, 900);
        // The exact width is awaited first, since one pixel decides the orientation checked next.
        QTRY_COMPARE(view.workArea()->width(), width);
        QCOMPARE(view.isStacked(), stacked);
        QCOMPARE(view.panes()->orientation(), stacked ? Qt::Vertical : Qt::Horizontal);
        for (int pane = 0; pane < 2; ++pane) {
            QWidget *widget = view.panes()->widget(pane);
            if (stacked)
                QVERIFY(widget->height() >= 320);
            else
                QVERIFY(widget->width() >= 280);
        }
    }

    // Blank texts disable their proposal item, never the AI buttons; a blank
    // version sent to "对比风格" is refused by the operation's own line.
    void blankTextsAndTheirLines()
    {
        ScriptedProvider h(kKey);
        h.vault.vault().loadProjectMetadata();
        QVERIFY(h.listen());
        h.vault.writeText(u"01_正文/第1章.md"_s, u"第一章。"_s);
        h.vault.vault().refreshFileTree();
        ComparisonView view(h.app, [] {});
        // A space, a line break and an ideographic space (U+3000): the blank test has to know
        // Unicode spaces, not just ASCII ones.
        view.userVersion()->setPlainText(u" \n\u3000 "_s);
        QVERIFY(!view.proposeVersionAction()->isEnabled());
        QVERIFY(!view.proposeResultAction()->isEnabled());
        QVERIFY(view.compareButton()->isEnabled());
        view.compareButton()->click();
        QCOMPARE(view.statusLine()->text(), u"请先粘贴你的人工版本"_s);
        // Gives a wrongly started request the time to show up; without it the count of 0 below
        // could pass too early.
        QVERIFY(settledBeforeNextRequest(h.server));
        QCOMPARE(h.sent(), 0);

        // 1 to 20 characters may be proposed, but not queued for growth.
        view.userVersion()->setPlainText(u"短句"_s);
        QVERIFY(view.proposeVersionAction()->isEnabled());
        view.sampleButton()->click();
        QCOMPARE(view.statusLine()->text(), u"请先粘贴你的人工版本"_s);
        QVERIFY(h.app.skillGrowth().skillGrowthQueue().items.isEmpty());
        // 29 characters with punctuation, so past the 20 that are still refused for growth.
        view.userVersion()->setPlainText(u"雨落在旧城的石阶上，她没有回头，只把伞往他那边又偏了一点。"_s);
        view.sampleButton()->click();
        QCOMPARE(view.statusLine()->text(), u"已加入本书风格成长队列"_s);

        view.proposeVersionAction()->trigger();
        QCOMPARE(view.statusLine()->text(), u"人工版本已进入提案差异，确认后才会替换目标章节"_s);
        QCOMPARE(h.app.aiReview().aiReview().targetFilePath, u"01_正文/第1章.md"_s);

        // The writer may edit the result: it goes back to the topic.
        view.result()->setPlainText(u"改过的结果"_s);
        QCOMPARE(h.app.aiReview().comparisonResult(), u"改过的结果"_s);
        QVERIFY(view.proposeResultAction()->isEnabled());
    }

    // A vault without chapters: the menu's one line, the target untold, and a
    // proposal with no target and no open file refused.
    void aVaultWithoutChapters()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        vault.vault().refreshFileTree();
        ComparisonView view(vault.model(), [] {});
        const QList<QAction *> rows = view.chapterMenu()->actions();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0]->text(), u"没有找到章节文件"_s);
        QVERIFY(!rows[0]->isEnabled());
        QCOMPARE(view.targetLabel()->fullText(), u"未选择章节"_s);
        QCOMPARE(view.targetStatusLine()->fullText(), u"未选择章节"_s);
        QVERIFY(!view.currentChapterButton()->isEnabled());
        view.userVersion()->setPlainText(u"我写的版本"_s);
        // The text is not blank, so the item can be triggered; the refusal comes from the missing
        // target, and no proposal may be left pending.
        view.proposeVersionAction()->trigger();
        QCOMPARE(view.statusLine()->text(), u"请先选择对比章节"_s);
        QVERIFY(!vault.model().aiReview().aiReview().isPending());
    }

    // The checkmark compares the stored path with each listed path as plain text.
    void theCheckmarkIsPlainEquality()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        vault.writeText(u"01_正文/第1章.md"_s, u"一"_s);
        vault.writeText(u"01_正文/第2章.md"_s, u"二"_s);
        vault.vault().refreshFileTree();
        ComparisonView view(vault.model(), [] {});
        AIReviewTopic &review = vault.model().aiReview();
        const QStringList files = review.comparisonCandidateURLs();
        QCOMPARE(files.size(), 2);
        // Written straight into the property so the stored path is exactly the string given here.
        review.comparisonTargetPath = files[1];
        // The rows are fetched again after each change of target; the list fetched earlier may no
        // longer match the menu.
        QList<QAction *> rows = view.chapterMenu()->actions();
        QVERIFY(!rows[0]->isChecked());
        QVERIFY(rows[1]->isChecked());
        QVERIFY(!rows[1]->icon().isNull());
        // The same file written with a "./" in it: no mark anywhere.
        const qsizetype slash = files[1].lastIndexOf(u'/');
        // left(slash) drops the slash and mid(slash + 1) starts after it, so ".../01_正文/第2章.md"
        // becomes ".../01_正文/./第2章.md".
        review.comparisonTargetPath = files[1].left(slash) + u"/./"_s + files[1].mid(slash + 1);
        rows = view.chapterMenu()->actions();
        for (QAction *row : rows)
            QVERIFY(!row->isChecked());
    }

    // Reopening the sheet with another chapter open moves the target there,
    // says so and clears the result made for the old one.
    void reopeningWithAnotherChapterOpen()
    {
        ScriptedProvider h(kKey);
        h.vault.vault().loadProjectMetadata();
        QVERIFY(h.listen());
        h.vault.writeText(u"01_正文/第5章.md"_s, u"第五章。"_s);
        h.vault.vault().refreshFileTree();
        QWidget window;
        window.resize(1200, 900);
        ShellSheets sheets(h.app, &window);
        window.show();
        AIReviewTopic &review = h.app.aiReview();
        review.isComparisonSheetPresented = true;
        QTRY_VERIFY(sheets.sheet(ShellSheets::Kind::comparison) &&
                    sheets.sheet(ShellSheets::Kind::comparison)->isVisible());
        auto *sheet = sheets.sheet(ShellSheets::Kind::comparison)->findChild<ComparisonView *>();
        QCOMPARE(sheet->targetLabel()->fullText(), u"第5章 · 01_正文/第5章.md"_s);
        // Result and status are set on the topic directly, which stands for a finished run without
        // any request.
        review.comparisonResult = u"第五章的优化稿"_s;
        review.comparisonStatus = u"完成"_s;
        review.isComparisonSheetPresented = false;
        // Closing hides the sheet but must keep the object: the pointer taken above is used again
        // after both reopenings.
        QTRY_VERIFY(!sheets.sheet(ShellSheets::Kind::comparison)->isVisible());

        // The same chapter open: the result stays.
        QVERIFY(h.vault.editor().openFile(h.vault.path(u"01_正文/第5章.md"_s)));
        review.isComparisonSheetPresented = true;
        QTRY_VERIFY(sheets.sheet(ShellSheets::Kind::comparison)->isVisible());
        QCOMPARE(sheet->result()->toPlainText(), u"第五章的优化稿"_s);
        QCOMPARE(sheet->statusLine()->text(), u"完成"_s);
        review.isComparisonSheetPresented = false;
        QTRY_VERIFY(!sheets.sheet(ShellSheets::Kind::comparison)->isVisible());

        QVERIFY(h.vault.openDocument(u"01_正文/第12章.md"_s, u"第十二章。"_s));
        review.isComparisonSheetPresented = true;
        QTRY_VERIFY(sheets.sheet(ShellSheets::Kind::comparison)->isVisible());
        QCOMPARE(sheet->targetLabel()->fullText(), u"第12章 · 01_正文/第12章.md"_s);
        // The switch message has to replace the "完成" left from the old chapter, or the emptied
        // result would still be reported as finished.
        QCOMPARE(sheet->statusLine()->text(), u"已切换对比章节"_s);
        QVERIFY(sheet->result()->toPlainText().isEmpty());
        QCOMPARE(review.comparisonResult(), QString());
        // Nothing left to send as chapter 12's text.
        QVERIFY(!sheet->proposeResultAction()->isEnabled());
    }

    // A request that blocks the generation lane disables the three AI buttons
    // only, and the right header's spinner tells the runtime's line.
    void theAIGateDisablesOnlyTheAIButtons()
    {
        ScriptedProvider h(kKey);
        h.vault.vault().loadProjectMetadata();
        QVERIFY(h.listen());
        h.vault.writeText(u"01_正文/第1章.md"_s, u"第一章。"_s);
        h.vault.vault().refreshFileTree();
        ComparisonView view(h.app, [] {});
        view.resize(1100, 780);
        view.show();
        view.userVersion()->setPlainText(u"我写的版本"_s);
        // Both texts are filled so that the two proposal items are enabled for their own reasons;
        // if they go grey later, the gate is to blame.
        view.result()->setPlainText(u"结果"_s);
        // isHidden() reads the widget's own hidden state, so it does not pass merely because a
        // parent is not shown.
        QVERIFY(view.busySpinner()->isHidden());
        AIRunsTopic &runs = h.app.aiRuns();
        ScriptedHttpResponse held = ScriptedHttpResponse::json(200, chatCompletionAnswer(u"对比完成"_s));
        held.stall = true;
        h.server.enqueue(held);
        view.compareButton()->click();
        QTRY_COMPARE(h.sent(), 1);
        QVERIFY(!runs.aiRequestBlockReason(AIModelRuntimePurpose::defaultGeneration, Clock::now()).isEmpty());
        for (QPushButton *button : {view.compareButton(), view.optimizeButton(), view.polishButton()})
            QVERIFY2(!button->isEnabled(), qPrintable(button->text()));
        QVERIFY(view.sampleButton()->isEnabled());
        QVERIFY(view.proposeMenuButton()->isEnabled());
        QVERIFY(view.proposeVersionAction()->isEnabled());
        QVERIFY(view.proposeResultAction()->isEnabled());
        QVERIFY(view.busySpinner()->isVisible());
        // The tooltip is compared with the topic's current line, not a fixed text, so its wording
        // may change freely.
        QCOMPARE(view.busySpinner()->toolTip(), runs.aiRuntimeStatusLine());
        h.server.releaseStalled();
        // Only the first button is waited for; the other two are checked right after, so the three
        // must come back together.
        QTRY_VERIFY(view.compareButton()->isEnabled());
        QVERIFY(view.optimizeButton()->isEnabled());
        QVERIFY(view.polishButton()->isEnabled());
        QVERIFY(view.busySpinner()->isHidden());
    }

private:
    // A member, because the folder has to outlast init(), which returns before the test body runs.
    // Its destructor removes the folder.
    QTemporaryDir m_data;
};

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestComparisonView)
#include "tst_comparison_view.moc"
