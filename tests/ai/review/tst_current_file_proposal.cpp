/*
 * Checks which prompt a generation run picks for the open file, judged by the file's name, its
 * text and an optional instruction, and what the run does to the prompt box. Each test builds its
 * own vault fixture, opens a document in it where one is needed, and then asks the selection
 * functions or starts the run, so no state passes between tests. The table test covers the choice
 * itself, and the later tests read the texts that come out of it.
 */
#include <QTest>

#include "ai/provider/AIProviderTopic.h"
#include "ai/review/CurrentFileProposal.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// The chapter skeleton with its placeholder sentence, `count` characters long.
QString skeleton(int count)
{
    // This base is 18 characters long, so skeleton(259) adds 241 full stops and skeleton(260) adds
    // 242. A count below 18 pads nothing. The line breaks put around the result are not part of
    // the count.
    QString text = u"# 第1章 雨夜\n\n正文从这里开始。"_s;
    text += QString(count - text.size(), u'。');
    return u"\n"_s + text + u"\n\n"_s;
}

} // namespace

class TestCurrentFileProposal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void thePromptFollowsRoleTextAndInstruction_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<int>("kind");
        using K = CurrentFileProposalKind;
        const QString body = u"01_正文卷/第1章_雨夜.md"_s;
        const QString outline = u"01_正文卷/第1章_雨夜_细纲.md"_s;
        const QString longText = QString(500, u'字');
        QTest::newRow("outline, long") << outline << longText << QString() << int(K::chapterOutline);
        QTest::newRow("outline, empty") << outline << QString() << QString() << int(K::chapterOutline);
        QTest::newRow("handoff") << u"01_正文卷/第1章_雨夜_交接记录.md"_s << u"交接"_s << QString()
                                 << int(K::memoryDelta);
        QTest::newRow("body, empty") << body << u" \n "_s << QString() << int(K::chapterDraft);
        QTest::newRow("body, skeleton 259") << body << skeleton(259) << QString() << int(K::chapterDraft);
        QTest::newRow("body, skeleton 260") << body << skeleton(260) << QString() << int(K::revision);
        QTest::newRow("body, a few own words") << body << u"雨夜。"_s << QString() << int(K::revision);
        // The name decides before the text does: this file lies in the chapter folder and is
        // empty, yet it gets the generic prompt and not the draft prompt.
        QTest::newRow("candidate file") << u"01_正文卷/第1章_雨夜_候选版.md"_s << QString() << QString()
                                        << int(K::generic);
        QTest::newRow("notes") << u"资料/杂记.txt"_s << u"记"_s << QString() << int(K::generic);
        QTest::newRow("blank instruction") << outline << QString() << u" \n\t"_s << int(K::chapterOutline);
        QTest::newRow("instruction wins") << outline << QString() << u" 补一段对白 "_s << int(K::instruction);
    }
    void thePromptFollowsRoleTextAndInstruction()
    {
        QFETCH(QString, file);
        QFETCH(QString, text);
        QFETCH(QString, instruction);
        QFETCH(int, kind);
        VaultFixture vault;
        QVERIFY(vault.openDocument(file, text));
        // A null QString stands for "no instruction given". The blank row is not null, so it
        // reaches the function as a real instruction and must be ignored there.
        const std::optional<QString> given = instruction.isNull() ? std::nullopt : std::optional(instruction);
        QCOMPARE(int(currentFileProposalKind(vault.model(), given)), kind);
        if (kind == int(CurrentFileProposalKind::instruction))
            QCOMPARE(currentFileProposalPrompt(vault.model(), given), u"补一段对白"_s);
    }

    void theGenericPromptNamesNoRulePack()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"资料/杂记.txt"_s, u"记"_s));
        QVERIFY(currentFileProposalPrompt(vault.model(), std::nullopt)
                    .startsWith(u"使用当前本书规则包：未选择。\n\n任务：根据当前文件和项目上下文"_s));
    }

    void withoutAnOpenFileNothingIsTouched()
    {
        VaultFixture vault;
        vault.model().shell().promptText = u"作者的指令"_s;
        generateCurrentFileProposal(vault.model());
        QCOMPARE(vault.model().aiProvider().aiStatus(), u"没有明确 AI 写入目标"_s);
        QCOMPARE(vault.model().shell().statusText(), u"请先打开正文，或用编辑区章控 / 右侧 AI 输入生成正文候选"_s);
        QCOMPARE(vault.model().shell().promptText(), u"作者的指令"_s);
    }

    void theChosenPromptReplacesThePromptBox()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"资料/杂记.txt"_s, u"记"_s));
        vault.model().shell().promptText = u"旧的指令"_s;
        // Nothing waits between this call and the check, so the box has to be replaced before the
        // call returns.
        generateCurrentFileProposal(vault.model(), u"把这段写得更紧"_s);
        QCOMPARE(vault.model().shell().promptText(), u"把这段写得更紧"_s);
    }
};

QTEST_GUILESS_MAIN(TestCurrentFileProposal)
#include "tst_current_file_proposal.moc"
