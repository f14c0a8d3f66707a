/*
 * Drives the style comparison sheet against a scripted HTTP server and checks both what goes out
 * and what comes back. The first test opens the sheet through the shell, picks a chapter, presses
 * the button named by the data row, compares the instruction cut from the request body and moves
 * the answer into the proposal diff. The second builds the sheet directly and lets a newer task
 * take the foreground while the answer is held back. Answers are queued before the click that asks
 * for them.
 */
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "ai/review/AIReviewTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "skills/SkillGrowthTopic.h"
#include "support/AppDataHome.h"
#include "support/ScriptedProvider.h"
#include "ui/shell/ShellSheets.h"
#include "vault/VaultTopic.h"
#include "ai/review/views/StyleComparisonSheet.h"

using namespace Qt::StringLiterals;

namespace {

const QString kKey = u"sk-style-comparison-sheet-0123456789"_s;

// Returns the content of the first message whose role is user. A body that is not a JSON object,
// or one without such a message, gives an empty string, so the comparison in actions() fails
// cleanly.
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
    // The mark begins with a full stop and the cut keeps it, which is why the expected
    // instructions in actions_data() start with that full stop too. If either mark is absent the
    // result is empty and matches no row.
    const qsizetype start = prompt.indexOf(u"。\n\n任务："_s);
    const qsizetype end = prompt.indexOf(u"\n\n### 当前启用的 Skills / 规则\n"_s);
    return start < 0 || end < 0 ? QString() : prompt.mid(start, end - start);
}

} // namespace

class TestStyleComparisonSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each data row too, so no row starts with application data left by the row before
    // it.
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    // Each button sends its own instruction; the answer lands on the right.
    void actions_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("instruction");
        // Shared by the two rows whose instruction names the chapter; the polish row carries no
        // chapter line.
        const QString line = u"第2章 · 01_正文/第2章.md"_s;
        QTest::newRow("对比") << u"compare"_s
                            << u"。\n\n任务：对比“当前对比章节版本”和“用户人工版本”。\n\n当前对比章节：\n"_s + line +
                                   u"\n\n请输出：\n1. 内容差异：哪些情节/信息不同\n2. 风格差异：句长、节奏、具体性、留白、对话、感官、抽象程度\n3. "
                                   u"AI味问题：当前版本哪里像模型写的\n4. 用户写法特征：从人工版本中提炼可复用规则\n5. "
                                   u"优化方向：下一次 AI 应该如何更贴近用户写法\n\n只分析，不重写全文。"_s;
        QTest::newRow("按你的写法优化")
            << u"optimize"_s
            << u"。\n\n任务：把当前对比章节版本按用户人工版本的写作风格优化。\n\n当前对比章节：\n"_s + line +
                   u"\n\n要求：\n1. 保留当前对比章节版本的必要剧情信息。\n2. "
                   u"学习用户人工版本的句子节奏、具体动作、留白方式、语气密度和场面推进。\n3. "
                   u"删除解释腔、总结腔、概念复述和明显 AI 套话。\n4. 不擅自扩设定，不把参考书内容写进正文。\n5. "
                   u"输出优化后的完整文本，不输出说明。"_s;
        QTest::newRow("润色") << u"polish"_s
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
        h.vault.writeText(u"01_正文/第2章.md"_s, u"第二章。"_s);
        h.vault.vault().refreshFileTree();
        QWidget window;
        window.resize(1200, 900);
        ShellSheets sheets(h.app, &window);
        window.show();
        h.app.aiReview().isComparisonSheetPresented = true;
        QTRY_VERIFY(sheets.sheet(ShellSheets::Kind::comparison) &&
                    sheets.sheet(ShellSheets::Kind::comparison)->isVisible());
        auto *sheet = sheets.sheet(ShellSheets::Kind::comparison)->findChild<StyleComparisonSheet *>();
        QVERIFY(sheet);
        // Without an open chapter the first candidate is chosen silently.
        QCOMPARE(sheet->chapterList()->count(), 2);
        QCOMPARE(sheet->chapterList()->currentIndex(), 0);
        // setCurrentIndex() does not emit activated(), which QComboBox keeps for a choice made by
        // the user, so the signal is emitted by hand.
        sheet->chapterList()->setCurrentIndex(1);
        emit sheet->chapterList()->activated(1);
        QCOMPARE(sheet->statusLine()->text(), u"已切换对比章节"_s);
        // The text 第二章。 counts as 4 characters, so the full stop is included in the figure.
        QVERIFY(sheet->targetLine()->text().startsWith(u"第2章 · 01_正文/第2章.md · 4 字"_s));

        h.server.enqueue(ScriptedHttpResponse::json(200, chatCompletionAnswer(u"窗外的雨停了。"_s)));
        sheet->userVersion()->setPlainText(u"我写的版本"_s);
        QCOMPARE(h.app.aiReview().comparisonUserText(), u"我写的版本"_s);
        QPushButton *pressed = button == u"compare"   ? sheet->compareButton()
                               : button == u"optimize" ? sheet->optimizeButton()
                                                       : sheet->polishButton();
        pressed->click();
        // Checked before the event loop runs again, so the button must be disabled within the
        // click itself; the QTRY checks then wait for the answer and for the button to come back.
        QVERIFY(!sheet->compareButton()->isEnabled());
        QTRY_COMPARE(sheet->result()->toPlainText(), u"窗外的雨停了。"_s);
        QTRY_VERIFY(sheet->compareButton()->isEnabled());
        QCOMPARE(sheet->statusLine()->text(), u"完成"_s);
        QCOMPARE(instructionTail(userMessage(h.server.requests().last().body)), instruction);

        sheet->proposeResultButton()->click();
        QCOMPARE(sheet->statusLine()->text(), u"右侧结果已进入提案差异，确认后才会写入目标章节"_s);
        // The proposal aims at chapter 2, the one picked in the list, not at the first candidate.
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
        StyleComparisonSheet sheet(h.app, [] {});
        ScriptedHttpResponse held = ScriptedHttpResponse::json(200, chatCompletionAnswer(u"迟到"_s));
        // The stalled answer keeps the comparison running until the newer task is registered;
        // waiting for one sent request makes sure that there is something to replace.
        held.stall = true;
        h.server.enqueue(held);
        sheet.userVersion()->setPlainText(u"我写的版本"_s);
        sheet.compareButton()->click();
        QTRY_COMPARE(h.sent(), 1);
        AIRunsTopic &runs = h.app.aiRuns();
        const CancellationToken newer;
        runs.registerActiveAITask(newer, u"更新的任务"_s, std::nullopt);
        QTRY_COMPARE(sheet.statusLine()->text(), u"已停止当前对比任务"_s);
        QTRY_VERIFY(sheet.compareButton()->isEnabled());
        // Ending the replaced comparison must not release the slot or clear the operation name, as
        // both now belong to the newer token.
        QVERIFY(runs.holdsForeground(newer));
        QCOMPARE(runs.activeAIOperationName, u"更新的任务"_s);
        h.server.releaseStalled();
        runs.releaseForeground(newer);
    }

private:
    QTemporaryDir m_data;
};

QTEST_MAIN(TestStyleComparisonSheet)
#include "tst_style_comparison_sheet.moc"
