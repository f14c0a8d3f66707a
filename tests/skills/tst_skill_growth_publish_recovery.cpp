/*
 * Publishes a growth candidate in a child process, kills that process once it reports a chosen
 * file as written, then opens the same folder here and checks that rule file, engrams and queue
 * agree. Each data row names the file after which the child dies and the status line the reopening
 * has to show. The order matters: the child must be dead before TestApp opens the folder, and the
 * background writer is flushed before files are read from disk. An item that is still a candidate
 * is then published again, which has to leave exactly one block.
 */
#include <csignal>

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "BuildPaths.h"
#include "app/BackgroundWriter.h"
#include "app/ShellTopic.h"
#include "skills/SkillGrowthTopic.h"
#include "support/TestApp.h"

using namespace Qt::StringLiterals;

namespace {

const QString kHandoff = u"00_大纲与设定/交接记录.md"_s;
const QByteArray kOldHandoff = "# 交接记录\n\n旧的内容。\n";

// Damaged files are renamed with an ".unreadable-" part. The Hidden filter is needed to see into
// ".norvelle", which counts as a hidden folder because of its dot.
QStringList setAside(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(u".unreadable-"_s))
            found.append(path.mid(root.size() + 1));
    }
    return found;
}

} // namespace

// A growth candidate's publication is a backup, the rule block, the
// engram and the queue: killed after any of them, the next open finds the
// rule file whole and the queue agreeing with it (published exactly when
// its block is in the file), so publishing again never adds a second block.
class TestSkillGrowthPublishRecovery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aKilledPublicationLeavesNoHalfState_data()
    {
        QTest::addColumn<QString>("killedAfter");
        QTest::addColumn<QString>("line"); // the open's status line
        // Shared by two rows: once the rule block is in the file, the reopening completes the
        // remaining steps instead of undoing the block.
        const QString finished = u"已补完上次中断的 Skills 成长发布：第三章人工修订"_s;
        QTest::newRow("the journal") << u"skill_growth_publication.json"_s
                                     << u"上次中断的 Skills 成长发布未写入规则，候选保留：第三章人工修订"_s;
        QTest::newRow("the rule block") << u"交接记录.md"_s << finished;
        QTest::newRow("the engram") << u"engrams.yaml"_s << finished;
        // An empty line means the status text is not compared for this row.
        QTest::newRow("the queue") << u"skill_growth_queue.json"_s << QString();
    }
    void aKilledPublicationLeavesNoHalfState()
    {
        QFETCH(QString, killedAfter);
        QFETCH(QString, line);
        QTemporaryDir folder;
        const QString root = folder.filePath(u"书稿"_s);
        writeTestFile(root + u'/' + kHandoff, kOldHandoff);

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(NORVELLE_BINARY_DIR "/tests/helpers/skill_growth_publish_child"),
                    {folder.filePath(u"child.ini"_s), root, killedAfter});
        QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
        QByteArray output;
        // Output is added up over the polls, because each read empties the buffer and the word may
        // arrive in pieces.
        QTRY_VERIFY_WITH_TIMEOUT((output += child.readAllStandardOutput()).contains("written\n"), 60000);
        // SIGKILL cannot be caught, so no destructor or pending write of the child runs. CrashExit
        // below confirms that it died by the signal and did not end by itself.
        QVERIFY(::kill(pid_t(child.processId()), SIGKILL) == 0);
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        TestApp reopened([&](PreferenceStore &p) { p.setValue(u"tovi.projectRoot"_s, root); });
        BackgroundWriter::flushAll();
        QCOMPARE(setAside(root), QStringList());
        QVERIFY(!QFileInfo::exists(root + u"/.norvelle/skill_growth_publication.json"_s));
        if (!line.isEmpty())
            QCOMPARE(reopened->shell().statusText(), line);
        SkillGrowthTopic &growth = reopened->skillGrowth();
        // Looks the item up afresh at each call, since publishing further down changes its status
        // and a kept copy would go stale.
        const auto item = [&]() -> std::optional<SkillGrowthItem> {
            for (const SkillGrowthItem &entry : growth.skillGrowthQueue().items) {
                if (entry.id == u"G-1"_s)
                    return entry;
            }
            return std::nullopt;
        };
        QVERIFY(item());
        const QString handoff = QString::fromUtf8(readTestFile(root + u'/' + kHandoff));
        QVERIFY(handoff.startsWith(QString::fromUtf8(kOldHandoff).trimmed()));
        const qsizetype blocks = handoff.count(u"### 来源证据与回滚"_s);
        QVERIFY2(blocks <= 1, qPrintable(handoff));
        if (blocks == 1)
            QVERIFY2(handoff.endsWith(u"\n- 来源摘录：短句推进；动作先于解释。\n"_s), qPrintable(handoff));
        // Holds in both directions: no block with a published item fails, and so does one block
        // with an item still waiting.
        QCOMPARE(item()->status == SkillGrowthStatus::published, blocks == 1);
        if (blocks == 1) {
            // The book memory the block stands for, once.
            const QString engrams = QString::fromUtf8(readTestFile(root + u"/.norvelle/memory/engrams.yaml"_s));
            QCOMPARE(engrams.count(u"evidence_id: \"0123456789abcdef\""_s), 1);
            QVERIFY(item()->publishedVersionID && item()->publishedVersionID->contains(u" · 可回滚到"_s));
        }

        // Publishing what is still a candidate adds the one block.
        if (item()->status != SkillGrowthStatus::published) {
            // Publishing takes no argument and works on the selected item.
            growth.selectedSkillGrowthItemID = u"G-1"_s;
            growth.publishSkillGrowthCandidate();
            BackgroundWriter::flushAll();
            QCOMPARE(QString::fromUtf8(readTestFile(root + u'/' + kHandoff)).count(u"### 来源证据与回滚"_s), 1);
            QCOMPARE(item()->status, SkillGrowthStatus::published);
        }
        // The open's background refreshes end before the vault folder goes.
        QVERIFY(backgroundWorkSettled());
    }
};

QTEST_GUILESS_MAIN(TestSkillGrowthPublishRecovery)
#include "tst_skill_growth_publish_recovery.moc"
