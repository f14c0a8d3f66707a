/*
 * Kills a child process in the middle of a Memory Delta confirmation and checks that opening the
 * vault again completes it exactly once. One app instance first prepares a vault with a finalized
 * chapter and is closed. The child then confirms a delta in that vault until the write named by
 * the row is done, and is killed there. A second app instance opens the same folder and finishes
 * the work from the journal, after which the test reads the files back from disk.
 */
#include <csignal>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "BuildPaths.h"
#include "app/BackgroundWriter.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "memory/ChapterFinalization.h"
#include "memory/MemoryGrowthStore.h"
#include "settings/NovelSettingsTopic.h"
#include "support/TestApp.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kChapter = u"01_正文卷/第一卷/第3章_雨夜_正文.md"_s;
const QString kHandoff = u"01_正文卷/第一卷/第3章_雨夜_交接记录.md"_s;
const QString kBook = u"00_大纲与设定/交接记录.md"_s;
const QString kEngrams = u".norvelle/memory/engrams.yaml"_s;
const QString kJournal = u".norvelle/memory/memory_delta_confirmation.json"_s;
const QString kTitle = u"第3章《雨夜》"_s;
// The bullets feed different stores: the canon line is looked for in the book-wide entry, the
// character state in 林舟's Story Bible item, and the hook in a foreshadow item.
const QString kDelta = u"# Memory Delta\n\n- 已确认 canon：林舟在码头等到灯灭。\n- 人物状态：林舟决定留在港城。\n"
                       u"- 下一章钩子：谁熄的灯？"_s;

NovelSettingItem character(const QString &title)
{
    NovelSettingItem item = blankNovelSettingItem(NovelSettingKind::characters);
    item.title = title;
    item.status = u"进行中"_s;
    return item;
}

// Reads the store from disk and not from a model, so that a change never saved cannot pass. All
// matches are returned because callers check for exactly one, which also catches duplicates.
QList<NovelSettingItem> storyBibleItems(const QString &root, NovelSettingKind kind, const QString &title)
{
    QList<NovelSettingItem> found;
    const StoreRead<NovelSettingsStore> read =
        readJsonStore<NovelSettingsStore>(root + u"/.norvelle/settings/novel_settings.json"_s);
    for (const NovelSettingItem &item : read.value.items) {
        if (item.kind == kind && item.title == title)
            found.append(item);
    }
    return found;
}

} // namespace

// A Memory Delta confirmation is several writes; a process killed after any
// of them leaves its journal, and the next vault open finishes it: one
// whole confirmation, nothing written twice.
class TestMemoryDeltaRecovery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aKilledConfirmationIsFinishedAtTheNextOpen_data()
    {
        QTest::addColumn<QString>("killedAfter"); // the name of the file whose write the child survives last
        QTest::newRow("the journal") << u"memory_delta_confirmation.json"_s;
        QTest::newRow("the handoff block") << u"第3章_雨夜_交接记录.md"_s;
        QTest::newRow("the book-wide entry") << u"交接记录.md"_s;
        QTest::newRow("the engram") << u"engrams.yaml"_s;
        QTest::newRow("the growth audit") << u"growth.json"_s;
        QTest::newRow("the Story Bible") << u"novel_settings.json"_s;
    }
    void aKilledConfirmationIsFinishedAtTheNextOpen()
    {
        QFETCH(QString, killedAfter);
        QTemporaryDir folder;
        const QString root = folder.filePath(u"书稿"_s);
        {
            // A finalized chapter in a vault with two known characters.
            TestApp first;
            AppModel &app = first.model();
            QVERIFY(QDir().mkpath(root));
            app.vault().projectRoot = root;
            app.vault().hasProjectRootConfigured = true;
            app.novelSettings().loadNovelSettings(false);
            app.novelSettings().novelSettings.modify([](NovelSettingsStore &store) {
                store.items = {character(u"林舟"_s), character(u"沈砚"_s)};
            });
            QVERIFY(app.novelSettings().saveNovelSettings());
            writeTestFile(root + u'/' + kChapter, u"雨下了一夜。林舟站在码头，看着最后一盏灯熄灭。"_s.toUtf8());
            QVERIFY(app.editor().openFile(root + u'/' + kChapter));
            QVERIFY(confirmChapterFinalization(app));
            // Queued writes must reach the disk before this app is destroyed, because the child
            // and the reads below work from the files.
            BackgroundWriter::flushAll();
        }
        // Kept to show later that the recovered entry was added behind what finalizing wrote.
        const QByteArray finalizedBook = readTestFile(root + u'/' + kBook);
        writeTestFile(folder.filePath(u"delta.md"_s), kDelta.toUtf8());

        QProcess child;
        // The child's error output goes straight to the test's own, which leaves standard output
        // for the "written" marker.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(
            QStringLiteral(NORVELLE_BINARY_DIR "/tests/helpers/memory_delta_confirm_child"),
            {folder.filePath(u"child.ini"_s), root, folder.filePath(u"delta.md"_s), kChapter, kHandoff, killedAfter});
        QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
        QByteArray output;
        // The macro evaluates its expression repeatedly and each read takes away what has arrived,
        // so the pieces are collected in output in case the marker comes split.
        QTRY_VERIFY_WITH_TIMEOUT((output += child.readAllStandardOutput()).contains("written\n"), 60000);
        // SIGKILL cannot be caught, so no destructor or pending flush in the child can tidy up
        // after the interruption.
        QVERIFY(::kill(pid_t(child.processId()), SIGKILL) == 0);
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // The journal has to outlast each of the listed writes, the Story Bible included; without
        // it the next open would have nothing to finish.
        QVERIFY(QFileInfo::exists(root + u'/' + kJournal));

        // The next open.
        TestApp reopened([&](PreferenceStore &p) { p.setValue(u"tovi.projectRoot"_s, root); });
        // The files are read directly below, so writes still queued by the recovery must land
        // first.
        BackgroundWriter::flushAll();
        QCOMPARE(reopened->shell().statusText(), u"已补完上次中断的 Memory Delta 确认："_s + kHandoff);
        QVERIFY(!QFileInfo::exists(root + u'/' + kJournal));

        const QString handoff = QString::fromUtf8(readTestFile(root + u'/' + kHandoff));
        QCOMPARE(handoff.count(u" · AI 记忆增量\n\n"_s), 1);
        QVERIFY2(handoff.endsWith(u" · AI 记忆增量\n\n"_s + kDelta + u'\n'), qPrintable(handoff));
        const QString book = QString::fromUtf8(readTestFile(root + u'/' + kBook));
        QVERIFY(book.startsWith(QString::fromUtf8(finalizedBook)));
        // The count covers the whole file, so an entry written once by the child and again by the
        // recovery would raise it to three.
        QCOMPARE(book.count(u"## "_s), 2);
        QVERIFY(book.contains(u"- 已确认 canon：林舟在码头等到灯灭。"_s));
        // The handoff block and the book-wide entry carry the confirmation's own stamp.
        const QString stamp = handoff.section(u"\n## "_s, -1).section(u" · "_s, 0, 0);
        QVERIFY(book.contains(u"## "_s + stamp + u" · "_s + kTitle));

        const QString engrams = QString::fromUtf8(readTestFile(root + u'/' + kEngrams));
        QCOMPARE(engrams.count(u"norvelle_kind: \"memory_engram\""_s), 1);
        QVERIFY(engrams.contains(u"operation: INSERT\n"_s));
        const QList<MemoryGrowthCandidate> candidates = loadMemoryGrowthStore(root).store.candidates;
        QCOMPARE(candidates.size(), 1);
        // When the child dies after the engram, the growth audit is written by the recovery.
        // Working out the operation afresh would then find that engram under the key and give
        // UPDATE, so INSERT has to carry over.
        QCOMPARE(candidates.constFirst().operation, MemoryGrowthOperation::insert);

        const QList<NovelSettingItem> timeline = storyBibleItems(root, NovelSettingKind::timeline, kTitle);
        QCOMPARE(timeline.size(), 1);
        QCOMPARE(timeline.constFirst().subtitle, u"Memory Delta"_s);
        const QList<NovelSettingItem> lin = storyBibleItems(root, NovelSettingKind::characters, u"林舟"_s);
        QCOMPARE(lin.size(), 1);
        QCOMPARE(lin.constFirst().currentState, u"林舟决定留在港城。"_s);
        // A repeated Story Bible write could leave currentState unchanged and still add a second
        // history entry.
        QCOMPARE(lin.constFirst().stateHistory.size(), 1);
        // The foreshadow's title is the hook without its closing question mark.
        QCOMPARE(storyBibleItems(root, NovelSettingKind::foreshadows, u"谁熄的灯"_s).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestMemoryDeltaRecovery)
#include "tst_memory_delta_recovery.moc"
