#include <csignal>

#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "BuildPaths.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

// The auto-draft is what survives when the program dies: a child process
// types into a chapter, its draft is written after the quiet period, it goes
// on typing and is killed; the next start offers the draft back. Asked to end
// by a signal instead, it writes the draft of everything typed first.
class TestAutosaveCrash : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void draftSurvivesAKilledProcess()
    {
        VaultFixture vault;
        const QString chapter = vault.path(u"01_正文卷/第1章_雨夜.md"_s);
        vault.writeText(u"01_正文卷/第1章_雨夜.md"_s, u"# 第1章 雨夜\n\n"_s);
        const QString firstBurst = u"雨下了一整夜。她没有睡。"_s;
        const QString expectedDraft = u"# 第1章 雨夜\n\n"_s + firstBurst;
        const QString draft = vault.editor().autosaveDraftURL(chapter);

        QTemporaryDir childPreferences;
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral(NORVELLE_BINARY_DIR "/tests/helpers/autosave_crash_child"),
                    {childPreferences.filePath(u"preferences.ini"_s), vault.root(), chapter, firstBurst, u"窗外"_s});
        QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));

        // The draft appears 1.5 s after the first burst; the child then keeps typing.
        QTRY_COMPARE_WITH_TIMEOUT(readTestFile(draft), expectedDraft.toUtf8(), 15000);
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += child.readAll()).contains("second-burst"), 15000);
        QCOMPARE(child.state(), QProcess::Running);
        QVERIFY(::kill(pid_t(child.processId()), SIGKILL) == 0);
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // Nothing was saved; the draft holds the text of the last pause.
        QCOMPARE(vault.read(u"01_正文卷/第1章_雨夜.md"_s), u"# 第1章 雨夜\n\n"_s.toUtf8());
        QCOMPARE(readTestFile(draft), expectedDraft.toUtf8());

        vault.prompt().answerAlert(0); // 恢复草稿
        EditorTopic &editor = vault.editor();
        QVERIFY(editor.openFile(chapter));
        QCOMPARE(vault.prompt().asked().first().title, u"发现自动保存草稿"_s);
        QCOMPARE(editor.editorText(), expectedDraft);
        QVERIFY(editor.isDirty());
        QCOMPARE(vault.model().shell().statusText(), u"已恢复自动草稿，保存后写回原文件"_s);

        editor.saveCurrentFile();
        QCOMPARE(vault.read(u"01_正文卷/第1章_雨夜.md"_s), expectedDraft.toUtf8());
        QVERIFY(!QFileInfo::exists(draft));
    }

    void draftWrittenWhenAskedToEnd_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP (session ends)") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    // Asked to end while typing, long after the last quiet period: the
    // program writes the draft of everything typed, then ends normally.
    void draftWrittenWhenAskedToEnd()
    {
        QFETCH(int, signal);
        VaultFixture vault;
        const QString chapter = vault.path(u"01_正文卷/第1章_雨夜.md"_s);
        vault.writeText(u"01_正文卷/第1章_雨夜.md"_s, u"# 第1章 雨夜\n\n"_s);
        const QString firstBurst = u"雨下了一整夜。"_s;
        const QString second = u"她没有睡"_s;
        const QString draft = vault.editor().autosaveDraftURL(chapter);

        QTemporaryDir childPreferences;
        QProcess child;
        child.start(QStringLiteral(NORVELLE_BINARY_DIR "/tests/helpers/autosave_crash_child"),
                    {childPreferences.filePath(u"preferences.ini"_s), vault.root(), chapter, firstBurst, second});
        QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
        // Some keys of the second burst, typed after the draft of the pause.
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += child.readAllStandardOutput()).count("key\n") >= 3, 15000);
        QVERIFY(::kill(pid_t(child.processId()), signal) == 0);
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        output += child.readAllStandardOutput();

        const qsizetype at = output.indexOf("typed ");
        QVERIFY2(at >= 0, output.constData());
        const qsizetype count = output.mid(at + 6).trimmed().toLongLong();
        QVERIFY(count >= 3);
        QString expected = u"# 第1章 雨夜\n\n"_s + firstBurst;
        for (qsizetype k = 0; k < count; ++k)
            expected += second.at(k % second.size());
        QCOMPARE(QString::fromUtf8(readTestFile(draft)), expected);
        QCOMPARE(vault.read(u"01_正文卷/第1章_雨夜.md"_s), u"# 第1章 雨夜\n\n"_s.toUtf8());
    }
};

QTEST_GUILESS_MAIN(TestAutosaveCrash)
#include "tst_autosave_crash.moc"
