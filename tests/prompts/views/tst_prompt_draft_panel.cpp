/*
 * Drives PromptDraftPanel as a user would, by clicks and typing on child widgets found by object
 * name, and reads the results from the topics behind it. Data is followed in both directions: an
 * edit in the box reaches the shell's prompt text, and a change in the provider or runtime comes
 * back as a button's label or enabled state. Each test declares its fixture before the panel, so
 * the panel is destroyed first and does not outlive the model it refers to.
 */
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/ShellTopic.h"
#include "prompts/BuiltInPrompts.h"
#include "prompts/views/PromptDraftPanel.h"
#include "skills/SkillsTopic.h"
#include "support/RuntimeFixture.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"
#include "ui/DesignComponents.h"

using namespace Qt::StringLiterals;

namespace {

// Null if the panel has no button of that object name. Callers use the pointer unchecked, so the
// names here and in the panel must change together.
QPushButton *button(const QWidget &panel, const QString &name)
{
    return panel.findChild<QPushButton *>(name);
}

// Returns a list rather than one title, so that two chips marked at once fail a compare just as
// none does. The mark is a dynamic property on the button.
QStringList highlighted(const PromptDraftPanel &panel)
{
    QStringList titles;
    // The chips are numbered from 1, and all eight must exist, as the property is read without a
    // null check.
    for (int i = 1; i <= 8; ++i) {
        const QPushButton *b = button(panel, u"templateButton%1"_s.arg(i));
        if (b->property("selected").toBool())
            titles.append(b->text());
    }
    return titles;
}

} // namespace

class TestPromptDraftPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void templateChipsFillTheBox_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("title");
        QTest::newRow("first") << 1 << u"本书纲要"_s;
        QTest::newRow("seventh") << 7 << u"交接记录"_s;
        QTest::newRow("eighth") << 8 << u"上下文包"_s;
    }

    void templateChipsFillTheBox()
    {
        QFETCH(int, position);
        QFETCH(QString, title);
        VaultFixture vault;
        PromptDraftPanel panel(vault.model());
        panel.resize(420, 900);
        panel.show();
        // The panel opens with this chip marked. None of the rows uses it, so the click has to
        // move the mark.
        QCOMPARE(highlighted(panel), QStringList{u"当前章细纲"_s});
        auto *editor = panel.findChild<QPlainTextEdit *>(u"promptEditor"_s);
        // Typed text gives the click something to replace, and shows that an edit goes straight to
        // the shell.
        editor->setPlainText(u"手改的指令"_s);
        QCOMPARE(vault.model().shell().promptText(), u"手改的指令"_s);

        QPushButton *chip = button(panel, u"templateButton%1"_s.arg(position));
        QCOMPARE(chip->text(), title);
        QTest::mouseClick(chip, Qt::LeftButton);
        QCOMPARE(highlighted(panel), QStringList{title});
        QCOMPARE(vault.model().shell().statusText(), u"已生成指令"_s);
        QVERIFY(editor->toPlainText() != u"手改的指令"_s);
        QCOMPARE(editor->toPlainText(), vault.model().shell().promptText());
        // Only this template has its whole text compared; for the other rows it is enough that the
        // typed text is gone and that box and shell agree.
        if (position == 7)
            QCOMPARE(editor->toPlainText(), firstChapterHandoffSkeleton());

        // The context pack replaces the text but leaves the highlight.
        QTest::mouseClick(button(panel, u"contextButton"_s), Qt::LeftButton);
        QCOMPARE(highlighted(panel), QStringList{title});
    }

    // Two controls lead to the same pack, so both rows go through the same checks.
    void contextPackFillsTheBox_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("load context") << u"contextButton"_s;
        QTest::newRow("context pack chip") << u"templateButton8"_s;
    }

    // The whole pack of a vault with a rule pack and planning files lands in the box.
    void contextPackFillsTheBox()
    {
        QFETCH(QString, control);
        VaultFixture vault;
        vault.writeMainOutline(u"00_大纲与设定/主纲.md"_s, u"# 主纲\n雨城三卷。"_s);
        vault.writeText(u"00_大纲与设定/人物小传.md"_s, u"林岚：钟楼守夜人。"_s);
        SkillProfile pack;
        pack.id = pack.url = vault.path(u"skills/rules/SKILL.md"_s);
        pack.name = pack.displayTitle = u"雨城规则"_s;
        // The rule pack names the character file, whose excerpt is expected below after that of
        // the main outline.
        pack.body = u"先读 `00_大纲与设定/人物小传.md`。"_s;
        // Set directly rather than loaded: the SKILL.md path serves only as id and url, and no
        // such file is written.
        vault.model().skills().skills = QList<SkillProfile>{pack};
        PromptDraftPanel panel(vault.model());
        panel.resize(420, 900);
        panel.show();
        QTest::mouseClick(button(panel, control), Qt::LeftButton);
        const QString text = panel.findChild<QPlainTextEdit *>(u"promptEditor"_s)->toPlainText();
        // Start, excerpts, bridge heading and end are pinned, while the parts between them, such
        // as the value of the project path, stay open.
        QVERIFY(text.startsWith(u"使用当前本书规则包：雨城规则。\n\n项目路径："_s));
        QVERIFY(text.contains(u"### 核心项目文件摘录\n### 00_大纲与设定/主纲.md\n# 主纲\n雨城三卷。\n\n"
                              "### 00_大纲与设定/人物小传.md\n林岚：钟楼守夜人。\n\n"_s));
        QVERIFY(text.contains(u"\n### 当前章记忆桥\n"_s));
        QVERIFY(text.endsWith(u"4. 若是定稿后，请补一份 Memory Delta。"_s));
        QCOMPARE(vault.model().shell().statusText(), u"已生成指令"_s);
    }

    // Template columns stay 130 to 220 wide; the action row stacks when it does not fit.
    void narrowAndWideActionRows()
    {
        VaultFixture vault;
        PromptDraftPanel panel(vault.model());
        // Reads the widths afresh on each call, since the layout changes with the panel. A single
        // chip out of range fails the check.
        const auto columnsFit = [&panel] {
            for (int i = 1; i <= 8; ++i) {
                const int width = button(panel, u"templateButton%1"_s.arg(i))->width();
                if (width < 130 || width > 220)
                    return false;
            }
            return true;
        };
        panel.resize(260, 900);
        panel.show();
        // Widths are checked only once the window is on screen and laid out for its size.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        auto *actions = panel.findChild<NORVELLEAdaptiveButtonGroup *>(u"promptActions"_s);
        // The switch may need a turn of the event loop, so the check is repeated until it holds or
        // times out.
        QTRY_VERIFY(!actions->isRow());
        QVERIFY(columnsFit());
        const int narrow = panel.templateColumns();
        // Two columns of at least 130 already take up the 260, so a third cannot fit.
        QVERIFY(narrow <= 2);
        panel.resize(1000, 900);
        QTRY_VERIFY(actions->isRow());
        // Compared with the narrow count instead of a fixed number, because spacing and margins
        // also decide how many columns fit into 1000.
        QTRY_VERIFY(panel.templateColumns() > narrow);
        QVERIFY(columnsFit());
    }

    // Buttons follow the runtime's block reasons and what can be cancelled.
    void buttonsFollowTheRuntime()
    {
        RuntimeFixture runtime;
        AppModel &app = runtime.vault.model();
        PromptDraftPanel panel(app);
        panel.show();
        QPushButton *main = button(panel, u"generateProposalButton"_s);
        QPushButton *toBox = button(panel, u"generateToPromptBoxButton"_s);
        QPushButton *stop = button(panel, u"stopButton"_s);
        QVERIFY(main->isEnabled());
        QVERIFY(toBox->isEnabled());
        QVERIFY(!stop->isEnabled());

        const QString id = runtime.prepare(AIModelRuntimePurpose::quickProposal, u"生成提案到审阅"_s);
        QVERIFY(!id.isEmpty());
        CancellationToken token;
        // Gives the stop button something to cancel: its click has to reach this very token.
        runtime.runs().registerActiveAITask(token, u"生成提案到审阅"_s, runtime.beginTask(u"生成提案到审阅"_s), id);
        runtime.runs().isGenerating = true;
        // This compare ties the button to the runtime's own reason. The next check is needed too,
        // because the two would also agree if nothing were blocked.
        QCOMPARE(main->isEnabled(),
                 runtime.runs().aiRequestBlockReason(AIModelRuntimePurpose::quickProposal, runtime.now).isEmpty());
        QVERIFY(!main->isEnabled());
        QVERIFY(!toBox->isEnabled());
        QVERIFY(stop->isEnabled());
        QTest::mouseClick(stop, Qt::LeftButton);
        QVERIFY(token.isCancelled());
        // The button goes off once its task is cancelled, even though isGenerating has not been
        // reset.
        QVERIFY(!stop->isEnabled());
    }

    // A cooldown ends without any change being announced: the buttons it
    // blocked are usable again once it is over.
    void buttonsComeBackWhenACooldownEnds()
    {
        RuntimeFixture runtime;
        AppModel &app = runtime.vault.model();
        PromptDraftPanel panel(app);
        panel.show();
        QPushButton *main = button(panel, u"generateProposalButton"_s);
        QPushButton *toBox = button(panel, u"generateToPromptBoxButton"_s);
        // The cooldown ends 5 seconds after the fixture's start. Both buttons must be off directly
        // after the change, as the checks do not wait for the event loop.
        runtime.runs().aiModelRuntimeState.modify(
            [](AIModelRuntimeState &state) { state.cooldownUntilEpoch = RuntimeFixture::startEpoch() + 5; });
        QVERIFY(!main->isEnabled());
        QVERIFY(!toBox->isEnabled());
        // Time 6 is past the end at 5. The panel has to notice by itself, for which the next line
        // gives it up to 3 seconds.
        runtime.advance(6);
        QTRY_VERIFY_WITH_TIMEOUT(main->isEnabled() && toBox->isEnabled(), 3000);
    }

    // With a key and online AI switched on, the label offers a test first; switched off, it names
    // only the proposal. Both changes come after the panel is built and it is not shown, so the
    // label must follow the model rather than a show event.
    void mainButtonLabel()
    {
        VaultFixture vault;
        AIProviderTopic &ai = vault.model().aiProvider();
        PromptDraftPanel panel(vault.model());
        ai.apiKey = u"sk-panel-0123456789abcdefghij"_s;
        ai.onlineAIEnabled = true;
        QPushButton *main = button(panel, u"generateProposalButton"_s);
        QCOMPARE(main->text(), u"测试并生成提案"_s);
        ai.onlineAIEnabled = false;
        QCOMPARE(main->text(), u"生成提案到审阅"_s);
    }

    void fewShotCards()
    {
        VaultFixture vault;
        SkillsTopic &skills = vault.model().skills();
        // Loaded before the panel is built. The vault has no example file, so the single default
        // example is what the first card shows.
        skills.loadFewShotExamples();
        PromptDraftPanel panel(vault.model());
        panel.show();
        QCOMPARE(panel.findChildren<QWidget *>(u"fewShotCard"_s).size(), 1);
        QCOMPARE(panel.findChild<QLabel *>(u"fewShotStatus"_s)->text(), u"使用默认 few-shot 示例"_s);

        QTest::mouseClick(button(panel, u"addExampleButton"_s), Qt::LeftButton);
        QCOMPARE(panel.findChildren<QWidget *>(u"fewShotCard"_s).size(), 2);
        const QString preview = skills.fewShotPreviewOutput();
        auto *output = panel.findChild<QPlainTextEdit *>(u"previewOutput"_s);
        QCOMPARE(output->toPlainText(), preview);

        // Typing into a card changes the example but not the preview.
        const QList<QPlainTextEdit *> inputs = panel.findChildren<QPlainTextEdit *>(u"exampleInput"_s);
        const QList<QPlainTextEdit *> outputs = panel.findChildren<QPlainTextEdit *>(u"exampleOutput"_s);
        inputs.last()->setPlainText(u"新输入"_s);
        outputs.last()->setPlainText(u"新输出"_s);
        QCOMPARE(skills.fewShotExamples().last().input, u"新输入"_s);
        QCOMPARE(skills.fewShotPreviewOutput(), preview);
        QCOMPARE(panel.findChildren<QWidget *>(u"fewShotCard"_s).size(), 2);

        // A change of the preview input rebuilds it.
        panel.findChild<QPlainTextEdit *>(u"previewInput"_s)->setPlainText(u"我的输入"_s);
        // The text typed into the card appears only now, with the first rebuild since that edit.
        QVERIFY(output->toPlainText().contains(u"新输出"_s));
        QVERIFY(output->toPlainText().endsWith(u"## 本轮输入\n我的输入"_s));

        const QList<QPushButton *> deletes = panel.findChildren<QPushButton *>(u"deleteExampleButton"_s);
        // Removes the default example in the first card, so the typed one moves to the front and
        // the preview is rebuilt without the old text.
        QTest::mouseClick(deletes.first(), Qt::LeftButton);
        QCOMPARE(skills.fewShotExamples().size(), 1);
        QCOMPARE(skills.fewShotExamples().first().input, u"新输入"_s);
        QVERIFY(!output->toPlainText().contains(u"雨夜"_s));
        // Adding, typing and deleting change only the examples in memory; none of them writes the
        // file.
        QVERIFY(!QFileInfo::exists(vault.path(u".norvelle/few_shot_examples.json"_s)));
    }
};

QTEST_MAIN(TestPromptDraftPanel)
#include "tst_prompt_draft_panel.moc"
