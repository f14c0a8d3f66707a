#include <QTest>

#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

class TestContainerWorkspace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void folderOpensInItsView_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<ContainerWorkspaceMode>("mode");
        QTest::newRow("volume folder inside the manuscript") << u"01_正文卷/第一卷"_s << ContainerWorkspaceMode::cards;
        QTest::newRow("outline subfolder") << u"00_大纲与设定/人物"_s << ContainerWorkspaceMode::outline;
        QTest::newRow("instructions") << u"AI_指令集"_s << ContainerWorkspaceMode::outline;
        QTest::newRow("skills") << u"skills"_s << ContainerWorkspaceMode::outline;
        QTest::newRow("other folder") << u"笔记"_s << ContainerWorkspaceMode::cards;
        QTest::newRow("the vault itself") << QString() << ContainerWorkspaceMode::cards;
    }
    void folderOpensInItsView()
    {
        QFETCH(QString, folder);
        QFETCH(ContainerWorkspaceMode, mode);
        VaultFixture vault;
        vault.write(u"01_正文卷/第一卷/第1章_开端.md"_s);
        vault.makeFolder(u"00_大纲与设定/人物"_s);
        vault.makeFolder(u"AI_指令集"_s);
        vault.makeFolder(u"skills"_s);
        vault.makeFolder(u"笔记"_s);
        ChaptersTopic &chapters = vault.chapters();
        chapters.containerWorkspaceMode = ContainerWorkspaceMode::scrivenings;
        chapters.containerChapterFilter = ContainerChapterFilter::missingDraft;
        const QString path = folder.isEmpty() ? vault.root() : vault.path(folder);

        chapters.openContainer(path);

        QCOMPARE(chapters.selectedContainerURL(), path);
        QCOMPARE(chapters.containerWorkspaceMode(), mode);
        QCOMPARE(chapters.containerChapterFilter(), ContainerChapterFilter::all);
        QCOMPARE(vault.model().editor().richTextStatus(), u"容器视图"_s);
        QCOMPARE(vault.model().shell().statusText(), u"已打开容器"_s);
    }

    void unsavedEditsAreAskedAbout_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("opens");
        QTest::newRow("cancel keeps the document") << u"取消"_s << false;
        QTest::newRow("discard opens the container") << u"不保存"_s << true;
    }
    void unsavedEditsAreAskedAbout()
    {
        QFETCH(QString, answer);
        QFETCH(bool, opens);
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章_开端.md"_s, "原文");
        EditorTopic &editor = vault.model().editor();
        QVERIFY(editor.openFile(vault.path(u"01_正文卷/第1章_开端.md"_s)));
        editor.editorText = u"改过的"_s;
        editor.isDirty = true;
        auto &prompt = static_cast<ScriptedUserPrompt &>(vault.model().userPrompt());
        prompt.answerAlert(answer);

        vault.chapters().openContainer(vault.path(u"01_正文卷"_s));

        QCOMPARE(prompt.asked().last().title, u"当前文件未保存"_s);
        QCOMPARE(vault.chapters().selectedContainerURL().isEmpty(), !opens);
        QCOMPARE(editor.selectedURL().isEmpty(), opens);
        QCOMPARE(editor.editorText(), opens ? QString() : u"改过的"_s);
        QCOMPARE(editor.isDirty(), !opens);
        QCOMPARE(readTestFile(vault.path(u"01_正文卷/第1章_开端.md"_s)), QByteArray("原文"));
    }
};

QTEST_GUILESS_MAIN(TestContainerWorkspace)
#include "tst_container_workspace.moc"
