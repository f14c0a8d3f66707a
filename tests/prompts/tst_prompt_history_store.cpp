/*
 * Exercises the prompt history from both of its ends: the tests append, load, clear and restore
 * through HistoryTopic, then compare its in-memory list and status text with the JSON lines in the
 * vault's file. An append needs a PromptRunStart taken beforehand, which fixes the file, model and
 * vault that go on record. The helpers read and decode the file on their own, so what reached the
 * disk is checked apart from what the topic holds in memory. Every test builds its own
 * VaultFixture, so no records carry over between tests or data rows.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>

#include "BuildPaths.h"
#include "ai/provider/AIProviderTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "prompts/PromptHistoryFile.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "vault/HistoryTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Started as a process of its own by childKilledInMidAppend, since only a separate process can be
// killed in mid-write without taking the test along.
const QString kAppendChild = QStringLiteral(NORVELLE_BINARY_DIR "/tests/helpers/prompt_history_append_child");
// Relative to the vault root; vault.path() turns it into a path on disk.
const QString kHistory = u".norvelle/prompt_history.jsonl"_s;

// n Latin words: estimates to exactly n tokens.
QString words(int n)
{
    return QStringList(n, u"a"_s).join(u' ');
}

// Splitting text that ends in a line feed leaves an empty last piece, which is dropped: "A\nB\n"
// gives two lines, not three. Empty content splits into one empty piece and so gives an empty
// list. A last record without its line feed still counts as a line.
QList<QByteArray> storedLines(VaultFixture &vault)
{
    QList<QByteArray> lines = vault.read(kHistory).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Appends go to the end of the file, so the last line is the newest record. At least one line must
// be stored, because last() may not be called on an empty list. A line that does not decode comes
// back as a default entry, so the caller's compare fails instead of the test crashing.
PromptHistoryEntry lastStored(VaultFixture &vault)
{
    const auto entry = decodePromptHistoryLine(storedLines(vault).last());
    return entry.value_or(PromptHistoryEntry{});
}

// Callers add the line feed themselves, or shorten the result with left() to imitate a record that
// was broken off. The number ends up in the id, so the order of records can be read from it:
// lineFor(21) has the id ID-21.
QByteArray lineFor(int number)
{
    PromptHistoryEntry entry;
    entry.id = u"ID-%1"_s.arg(number);
    entry.date = u"2026-12-16 10:00"_s;
    entry.action = u"运行 %1"_s.arg(number);
    entry.filePath = u"未打开文件"_s;
    entry.model = u"m"_s;
    entry.status = u"成功"_s;
    return encodePromptHistoryLine(entry);
}

} // namespace

// Qt Test runs the private slots one after the other. A slot with the suffix _data supplies rows
// to the test of the same name, whose body then runs once per row.
class TestPromptHistoryStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void privacyRule_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("storedPrompt");
        QTest::addColumn<QString>("storedOutput");
        QTest::newRow("privacy, an answer")
            << false << u"答案"_s << u"隐私模式：未保存 prompt。"_s << u"隐私模式：未保存 output。"_s;
        // The notice replaces only an output that existed: a run without an answer stores an empty
        // one.
        QTest::newRow("privacy, no answer") << false << QString() << u"隐私模式：未保存 prompt。"_s << QString();
        QTest::newRow("full history") << true << u"答案"_s << u"任务"_s << u"答案"_s;
    }

    // Privacy mode is the default; it keeps the error (cut to 1200) and the estimate.
    void privacyRule()
    {
        QFETCH(bool, full);
        QFETCH(QString, output);
        QFETCH(QString, storedPrompt);
        QFETCH(QString, storedOutput);
        VaultFixture vault;
        HistoryTopic &history = vault.model().history();
        // Pins the default before the row sets its own value, as the assignment below would hide a
        // changed default.
        QVERIFY(!vault.model().preferences().preserveFullAIHistory());
        vault.model().preferences().preserveFullAIHistory = full;
        // A row without an answer stands for a failed run. Its error is 1300 characters long, 100
        // over the limit, so the cut and its marker both show.
        const QString error = output.isEmpty() ? QString(1300, u'错') : QString();
        history.appendPromptHistory(u"AI 对话"_s, u"任务"_s, u"输入"_s, output, error, history.promptRunStart());

        const PromptHistoryEntry stored = lastStored(vault);
        QCOMPARE(stored.prompt, storedPrompt);
        // The input is passed in for every row, so both privacy rows expect its notice, unlike the
        // output.
        QCOMPARE(stored.input, full ? u"输入"_s : u"隐私模式：未保存 input。"_s);
        QCOMPARE(stored.output, storedOutput);
        QCOMPARE(stored.status, error.isEmpty() ? u"成功"_s : u"失败"_s);
        if (!error.isEmpty())
            QCOMPARE(stored.error, QString(1200, u'错') + u"\n\n[已截断]"_s);
        QVERIFY(stored.usageSummary);
        // The prompt has two Chinese characters at one token each. Counting the stored notice
        // instead would give a higher number in the privacy rows.
        QCOMPARE(stored.usageSummary->promptTokenEstimate, 2);
        QCOMPARE(history.promptHistory().size(), 1);
        QCOMPARE(history.historyStatus(), u"已加载 1 条 AI 运行记录"_s);
    }

    // One text is exactly at the limit and one is a single character over it: the first stays
    // whole, the second keeps 40000 characters and gets the marker on top of them.
    void fullTextCut()
    {
        VaultFixture vault;
        HistoryTopic &history = vault.model().history();
        vault.model().preferences().preserveFullAIHistory = true;
        history.appendPromptHistory(u"生成"_s, QString(40000, u'x'), QString(40001, u'y'), QString(), QString(),
                                    history.promptRunStart());
        const PromptHistoryEntry stored = lastStored(vault);
        QCOMPARE(stored.prompt.size(), 40000);
        QCOMPARE(stored.input, QString(40000, u'y') + u"\n\n[已截断]"_s);
    }

    // The rows sit on the borders: 1000 + 199 = 1199 is still in the lowest tier, 1200 is in the
    // middle one, and 4000 + 1000 = 5000 is already in the highest.
    void tokenTiers_data()
    {
        QTest::addColumn<int>("input");
        QTest::addColumn<int>("output");
        QTest::addColumn<QString>("tier");
        QTest::newRow("1199") << 1000 << 199 << u"轻"_s;
        QTest::newRow("1200") << 1000 << 200 << u"中"_s;
        QTest::newRow("5000") << 4000 << 1000 << u"高"_s;
    }

    // The estimate comes from the texts as passed in, also in privacy mode.
    void tokenTiers()
    {
        QFETCH(int, input);
        QFETCH(int, output);
        QFETCH(QString, tier);
        VaultFixture vault;
        HistoryTopic &history = vault.model().history();
        history.appendPromptHistory(u"生成"_s, u"abc"_s, words(input), words(output), QString(),
                                    history.promptRunStart());
        const auto summary = lastStored(vault).usageSummary;
        QVERIFY(summary);
        QCOMPARE(summary->promptTokenEstimate, 1);
        // The total leaves the prompt out. Its one token would lift the first row from 1199 to
        // 1200 and so into the next tier.
        QCOMPARE(summary->totalTokenEstimate, input + output);
        QCOMPARE(summary->costTier, tier);
    }

    // Blank text counts as nothing. Within one Latin word the length matters, as 3 letters give 1
    // and 10 give 3, while Chinese characters count one each.
    void estimates()
    {
        QCOMPARE(estimatedTokenCount(u"  \n"_s), 0);
        QCOMPARE(estimatedTokenCount(u"abc"_s), 1);
        QCOMPARE(estimatedTokenCount(u"雨声压住脚步门轴轻响人"_s.left(10)), 10);
        QCOMPARE(estimatedTokenCount(u"abcdefghij"_s), 3);
        VaultFixture vault;
        HistoryTopic &history = vault.model().history();
        history.appendPromptHistory(u"生成"_s, u" "_s, u"\n"_s, QString(), QString(), history.promptRunStart());
        // With every text estimated at 0 there is no summary to store. The raw line is searched
        // because the key itself has to be missing.
        QVERIFY(!storedLines(vault).last().contains("usageSummary"));
    }

    // 100 good lines among bad ones: the newest 80 good ones, newest first.
    void loadKeepsTheNewestGoodRecords()
    {
        VaultFixture vault;
        QByteArray file;
        // The bad lines are broken JSON, bytes that are not UTF-8 and a record cut after 40 bytes.
        // They follow records 50, 60 and 70, inside the newest 80, so the load must skip them and
        // reach further back: counting raw lines it would stop at ID-24 instead of ID-21.
        for (int i = 1; i <= 100; ++i) {
            file += lineFor(i) + '\n';
            if (i == 50)
                file += "{\"id\":\"broken\"\n";
            if (i == 60)
                file += "\xff\xfe not utf-8\n";
            if (i == 70)
                file += lineFor(999).left(40) + '\n';
        }
        vault.write(kHistory, file);
        HistoryTopic &history = vault.model().history();
        history.loadPromptHistory(80);
        QCOMPARE(history.promptHistory().size(), 80);
        QCOMPARE(history.promptHistory().first().id, u"ID-100"_s);
        QCOMPARE(history.promptHistory().last().id, u"ID-21"_s);
        QCOMPARE(history.historyStatus(), u"已加载 80 条 AI 运行记录"_s);

        // An append to a list that is current puts the record in front without a re-read;
        // the list equals what a fresh load of the file gives.
        history.appendPromptHistory(u"新记录"_s, u"p"_s, u"i"_s, u"o"_s, QString(), history.promptRunStart());
        // The list keeps the length of the last load: the new record enters in front and ID-21
        // drops off the end, which leaves ID-22 as the last.
        QCOMPARE(history.promptHistory().size(), 80);
        QCOMPARE(history.promptHistory().first().action, u"新记录"_s);
        QCOMPARE(history.promptHistory().last().id, u"ID-22"_s);
        const QList<PromptHistoryEntry> appended = history.promptHistory();
        // Emptying the signature forces a real read. Otherwise the load could take the list as
        // current and the compare would hold it against itself.
        history.promptHistoryLoadSignature.clear();
        history.loadPromptHistory(80);
        QCOMPARE(history.promptHistory(), appended);

        // The file has 101 good records, the 100 written and the appended one, so a limit of 120
        // returns them all and still leaves out the bad lines.
        history.loadPromptHistory(120);
        QCOMPARE(history.promptHistory().size(), 101);
        QCOMPARE(history.historyStatus(), u"已加载 101 条 AI 运行记录"_s);

        // A file that is gone means an empty history, not a read error.
        QVERIFY(QFile::remove(vault.path(kHistory)));
        history.loadPromptHistory(80);
        QVERIFY(history.promptHistory().isEmpty());
        QCOMPARE(history.historyStatus(), u"暂无 AI 运行记录"_s);
    }

    void unreadableFileEmptiesTheList()
    {
        VaultFixture vault;
        vault.write(kHistory, lineFor(1) + '\n');
        HistoryTopic &history = vault.model().history();
        history.loadPromptHistory(80);
        QCOMPARE(history.promptHistory().size(), 1);
        QVERIFY(QFile::remove(vault.path(kHistory)));
        // A directory in the file's place exists but cannot be read as a file, whatever rights the
        // test runs with.
        QVERIFY(QDir(vault.root()).mkpath(kHistory));
        history.loadPromptHistory(80);
        QVERIFY(history.promptHistory().isEmpty());
        QVERIFY(history.historyStatus().startsWith(u"AI 运行记录读取失败："_s));
        // An empty signature lets the next load try again instead of taking the emptied list for
        // current.
        QVERIFY(history.promptHistoryLoadSignature.isEmpty());
    }

    // A record cut off in mid-line: the next one starts on a line of its own.
    void appendAfterAPartialLine()
    {
        VaultFixture vault;
        // The file now ends in 30 bytes of record 2 without a line feed. If the next record were
        // joined to them, neither would decode.
        vault.write(kHistory, lineFor(1) + '\n' + lineFor(2).left(30));
        HistoryTopic &history = vault.model().history();
        history.appendPromptHistory(u"新记录"_s, u"p"_s, u"i"_s, u"o"_s, QString(), history.promptRunStart());
        QCOMPARE(history.promptHistory().size(), 2);
        QCOMPARE(history.promptHistory().at(0).action, u"新记录"_s);
        QCOMPARE(history.promptHistory().at(1).id, u"ID-1"_s);
        QVERIFY(vault.read(kHistory).endsWith('\n'));
    }

    // Kills a process that is writing to the history file, then appends as after a restart. At
    // most one line may be damaged, and the list must hold exactly the records that still decode,
    // the new one in front.
    void childKilledInMidAppend()
    {
        VaultFixture vault;
        const QString path = vault.path(kHistory);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QProcess child;
        child.start(kAppendChild, {path});
        QVERIFY(child.waitForStarted());
        // The pause starts only after the child's first output, so a slow start does not use up
        // the 120 ms.
        QVERIFY(child.waitForReadyRead(20000));
        // The kill may fall inside a write or between two, which is why the check below allows no
        // bad line as well as one.
        QThread::msleep(120);
        child.kill();
        // The child has to be gone before the append, or two processes could write to the file at
        // once.
        QVERIFY(child.waitForFinished());

        HistoryTopic &history = vault.model().history();
        history.appendPromptHistory(u"重启后的记录"_s, u"p"_s, u"i"_s, u"o"_s, QString(), history.promptRunStart());
        QVERIFY(!history.promptHistory().isEmpty());
        QCOMPARE(history.promptHistory().first().action, u"重启后的记录"_s);
        const QList<QByteArray> lines = storedLines(vault);
        int bad = 0;
        for (const QByteArray &line : lines)
            bad += decodePromptHistoryLine(line) ? 0 : 1;
        QVERIFY(bad <= 1);
        QCOMPARE(history.promptHistory().size(), lines.size() - bad);
    }

    // The record names the file, model and vault of the moment the run started.
    void recordsTheStartContext()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"01_正文卷/第1章.md"_s, u"正文一"_s));
        vault.model().aiProvider().modelName = u"model-a"_s;
        HistoryTopic &history = vault.model().history();
        // Taken before the file and model change, while the append comes after. The record must
        // show chapter 1 and model-a, not what is open by then.
        const PromptRunStart start = history.promptRunStart();
        QVERIFY(vault.openDocument(u"01_正文卷/第2章.md"_s, u"正文二"_s));
        vault.model().aiProvider().modelName = u"model-b"_s;
        history.appendPromptHistory(u"生成提案到审阅"_s, u"p"_s, u"i"_s, u"o"_s, QString(), start);
        QCOMPARE(history.promptHistory().first().filePath, u"01_正文卷/第1章.md"_s);
        QCOMPARE(history.promptHistory().first().model, u"model-a"_s);

        // Ended after a switch to another vault: on record in the vault it began in.
        QTemporaryDir other;
        vault.vault().projectRoot = other.path();
        // Loads the second vault's empty history first, so the list belongs to that vault when the
        // late record arrives and must stay empty.
        history.loadPromptHistory(80);
        QVERIFY(history.promptHistory().isEmpty());
        history.appendPromptHistory(u"AI 对话"_s, u"p"_s, u"i"_s, u"o"_s, QString(), start);
        QVERIFY(history.promptHistory().isEmpty());
        QVERIFY(!QFileInfo::exists(other.filePath(kHistory)));
        // Both records are in the first vault, whose file storedLines still reads although the
        // project root has moved.
        QCOMPARE(storedLines(vault).size(), 2);
    }

    // Provokes the failure in one of two ways: a read-only scratch file system where it could be
    // mounted, otherwise a directory where the history file belongs.
    void failedWriteOnlySetsTheStatus()
    {
        ScratchFileSystem scratch;
        VaultFixture vault;
        HistoryTopic &history = vault.model().history();
        PromptRunStart start = history.promptRunStart();
        if (scratch.isMounted()) {
            QVERIFY(scratch.remountReadOnly());
            // The append writes to the vault named in the start context, so changing the root here
            // is enough to send the record to the read-only mount.
            start.vaultRoot = scratch.path();
        } else {
            QVERIFY(QDir(vault.root()).mkpath(kHistory)); // not a file: the append must fail
        }
        history.appendPromptHistory(u"生成"_s, u"p"_s, u"i"_s, u"o"_s, QString(), start);
        QVERIFY2(history.historyStatus().startsWith(u"记录写入失败："_s), qPrintable(history.historyStatus()));
        QVERIFY(history.promptHistory().isEmpty());
    }

    void clearAsksFirst()
    {
        VaultFixture vault;
        HistoryTopic &history = vault.model().history();
        history.appendPromptHistory(u"生成"_s, u"p"_s, u"i"_s, u"o"_s, QString(), history.promptRunStart());
        // The answer has to be set beforehand, since clearPromptHistory asks while it runs and
        // nobody is there to click.
        vault.prompt().answerAlert(u"取消"_s);
        history.clearPromptHistory();
        QVERIFY(QFileInfo::exists(vault.path(kHistory)));
        QCOMPARE(history.promptHistory().size(), 1);

        vault.prompt().answerAlert(u"清空"_s);
        history.clearPromptHistory();
        QCOMPARE(vault.prompt().asked().last().title, u"清空 AI 运行记录？"_s);
        QVERIFY(!QFileInfo::exists(vault.path(kHistory)));
        QVERIFY(history.promptHistory().isEmpty());
        QCOMPARE(history.historyStatus(), u"AI 运行记录已清空"_s);
        // Without a file, opening only changes the status, here from the message about the
        // clearing.
        history.openPromptHistoryFile();
        QCOMPARE(history.historyStatus(), u"暂无 AI 运行记录"_s);
    }

    void restoreChecks_data()
    {
        QTest::addColumn<QString>("filePath");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("reviewStatus");
        QTest::newRow("privacy notice") << u"01_正文卷/第1章.md"_s << u"隐私模式：未保存 output。"_s
                                        << u"该条记录没有可恢复的输出（可能是隐私模式未保存输出）"_s;
        QTest::newRow("blank output") << u"01_正文卷/第1章.md"_s << u" \n"_s
                                      << u"该条记录没有可恢复的输出（可能是隐私模式未保存输出）"_s;
        // This record has a usable output, so only its path can stop the restore.
        QTest::newRow("another file")
            << u"01_正文卷/第2章.md"_s << u"新正文"_s
            << u"已阻止跨文件恢复：记录属于 01_正文卷/第2章.md，当前文件是 01_正文卷/第1章.md"_s;
    }

    void restoreChecks()
    {
        QFETCH(QString, filePath);
        QFETCH(QString, output);
        QFETCH(QString, reviewStatus);
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"01_正文卷/第1章.md"_s, u"旧正文"_s));
        PromptHistoryEntry entry;
        entry.filePath = filePath;
        entry.output = output;
        // The record is handed over directly and was not stored first: the checks depend on its
        // own fields and the open document.
        vault.model().history().restorePromptHistoryCandidate(entry);
        QCOMPARE(vault.model().aiReview().aiReviewStatus(), reviewStatus);
        QVERIFY(vault.model().aiReview().aiReview().variants.isEmpty());
    }

    // Chapter 1 gets three records: a usable one, a failed one and one written in privacy mode.
    // Searching from the newest, the restore has to pass over the notice and the missing output to
    // reach the oldest.
    void restoreLatestTakesTheNewestUsableRecordOfTheOpenFile()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"01_正文卷/第1章.md"_s, u"旧正文"_s));
        vault.model().preferences().preserveFullAIHistory = true;
        HistoryTopic &history = vault.model().history();
        const PromptRunStart start = history.promptRunStart();
        history.appendPromptHistory(u"较早"_s, u"p"_s, u"i"_s, u"可用正文"_s, QString(), start);
        history.appendPromptHistory(u"失败"_s, u"p"_s, u"i"_s, QString(), u"超时"_s, start);
        // Switched off for the third append alone; the records already written keep their full
        // text.
        vault.model().preferences().preserveFullAIHistory = false;
        history.appendPromptHistory(u"隐私"_s, u"p"_s, u"i"_s, u"不保存"_s, QString(), start);

        history.restoreLatestPromptHistoryCandidate();
        const AIReviewTopic &review = vault.model().aiReview();
        QCOMPARE(review.aiReview().sourceAction, u"历史恢复：较早"_s);
        QCOMPARE(review.aiReview().baseText, u"旧正文"_s);
        QCOMPARE(review.aiReview().variants.value(0).text, u"可用正文"_s);
        QCOMPARE(review.aiReview().targetFilePath, u"01_正文卷/第1章.md"_s);
        QCOMPARE(vault.model().shell().rightPanelMode(), RightPanelMode::aiReview);
        QCOMPARE(vault.model().shell().statusText(), u"已恢复 AI 候选到提案差异，请接受或继续审阅"_s);

        // Chapter 2 has no record of its own, so the restore reports that instead of falling back
        // to one from chapter 1.
        QVERIFY(vault.openDocument(u"01_正文卷/第2章.md"_s, u"另一章"_s));
        history.restoreLatestPromptHistoryCandidate();
        QCOMPARE(review.aiReviewStatus(), u"当前文件没有可恢复的成功记录（可能已开启隐私模式，或记录属于其他文件）"_s);
        QCOMPARE(vault.model().shell().statusText(), u"请先在当前文件重新生成一次提案"_s);
    }
};

// Starts a QCoreApplication, which is enough because no test here creates a widget.
QTEST_GUILESS_MAIN(TestPromptHistoryStore)
#include "tst_prompt_history_store.moc"
