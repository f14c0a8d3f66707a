/*
 * Checks the helpers that fold a task's flat log into stage groups, pick a group's phase and
 * level, locate the failing entry and render the log as text. Each test builds its records in
 * memory through entry() and passes them straight to one helper. The two table-driven tests get
 * their rows from the _data slot of the same name, which Qt Test runs first.
 */
#include <QTest>

#include "tasks/TaskStageGroups.h"

using namespace Qt::StringLiterals;

namespace {

using Phase = NORVELLETaskEventPhase;
using Level = NORVELLETaskLogLevel;

// Takes phase before level, while the record is filled by position with level before phase. The
// message is built from the id and the time is fixed, so id 1 gives "消息 1" and whole output lines
// can be written out as expected text.
NORVELLETaskLogEntry entry(const QString &id, const QString &stage, Phase phase, Level level,
                           const QString &artifact = QString())
{
    return NORVELLETaskLogEntry{id, u"2026-12-17 09:30"_s, u"消息 "_s + id, stage, level, phase, artifact};
}

QStringList idsOf(const QList<NORVELLETaskLogEntry> &entries)
{
    QStringList ids;
    for (const NORVELLETaskLogEntry &e : entries)
        ids.append(e.id);
    return ids;
}

} // namespace

// These specialise a template at global scope, so they must stay outside the unnamed namespace and
// ahead of the addColumn() calls that use the types.
Q_DECLARE_METATYPE(QList<NORVELLETaskEventPhase>)
Q_DECLARE_METATYPE(QList<NORVELLETaskLogLevel>)
Q_DECLARE_METATYPE(NORVELLETaskEventPhase)
Q_DECLARE_METATYPE(NORVELLETaskLogLevel)

// A task's journal folded into stages, where it failed, and its copied text.
class TestTaskStageGroups : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void groupsFollowTheFirstOccurrenceOfEachStage()
    {
        NORVELLETaskRecord task;
        task.logs = {
            entry(u"1"_s, u"A"_s, Phase::plan, Level::info), entry(u"2"_s, u"B"_s, Phase::execute, Level::info),
            entry(u"3"_s, u"A"_s, Phase::artifact, Level::success), entry(u"4"_s, u"C"_s, Phase::execute, Level::info),
            entry(u"5"_s, QString(), Phase::execute, Level::info)};
        // Entry 3 rejoins A although B came in between, so five entries give four groups.
        const QList<TaskStageGroup> groups = taskStageGroups(task);
        QCOMPARE(groups.size(), 4);
        QCOMPARE(groups[0].stage, u"A"_s);
        QCOMPARE(idsOf(groups[0].entries), (QStringList{u"1"_s, u"3"_s}));
        // Not the phase of its first entry: the dominant one.
        QCOMPARE(groups[0].phase, Phase::artifact);
        QCOMPARE(groups[0].highestLevel, Level::success);
        QCOMPARE(groups[1].stage, u"B"_s);
        QCOMPARE(groups[2].stage, u"C"_s);
        // An entry without a stage is neither dropped nor added to the group before it; it forms a
        // group with an empty name.
        QCOMPARE(groups[3].stage, QString());
        QVERIFY(taskStageGroups(NORVELLETaskRecord{}).isEmpty());
    }

    void dominantPhase_data()
    {
        QTest::addColumn<QList<Phase>>("phases");
        QTest::addColumn<Phase>("dominant");
        QTest::newRow("none") << QList<Phase>{} << Phase::execute;
        QTest::newRow("plan execute artifact")
            << QList<Phase>{Phase::plan, Phase::execute, Phase::artifact} << Phase::artifact;
        // The winner sits in the middle, so taking the first or the last phase would not pass.
        QTest::newRow("error wins") << QList<Phase>{Phase::artifact, Phase::error, Phase::plan} << Phase::error;
        QTest::newRow("checkpoint over plan") << QList<Phase>{Phase::plan, Phase::checkpoint} << Phase::checkpoint;
        QTest::newRow("plan over execute") << QList<Phase>{Phase::execute, Phase::plan} << Phase::plan;
    }
    void dominantPhase()
    {
        QFETCH(QList<Phase>, phases);
        QFETCH(Phase, dominant);
        QList<NORVELLETaskLogEntry> entries;
        for (Phase p : phases)
            entries.append(entry(u"x"_s, u"s"_s, p, Level::info));
        QCOMPARE(dominantStagePhase(entries), dominant);
    }

    void highestLevel_data()
    {
        QTest::addColumn<QList<Level>>("levels");
        QTest::addColumn<Level>("highest");
        QTest::newRow("none") << QList<Level>{} << Level::info;
        QTest::newRow("info success") << QList<Level>{Level::info, Level::success} << Level::success;
        QTest::newRow("a warning") << QList<Level>{Level::info, Level::success, Level::warning} << Level::warning;
        // The error comes first here, so the result cannot simply be the last level.
        QTest::newRow("an error") << QList<Level>{Level::error, Level::warning} << Level::error;
    }
    void highestLevel()
    {
        QFETCH(QList<Level>, levels);
        QFETCH(Level, highest);
        QList<NORVELLETaskLogEntry> entries;
        // The phase stays the same, leaving the level as the only thing that varies.
        for (Level l : levels)
            entries.append(entry(u"x"_s, u"s"_s, Phase::execute, l));
        QCOMPARE(highestLogLevel(entries), highest);
    }

    void failureLocationIsTheLastErrorByLevelOrPhase()
    {
        NORVELLETaskRecord task;
        QVERIFY(!taskFailureLocation(task));
        task.logs = {entry(u"1"_s, u"a"_s, Phase::execute, Level::error),
                     entry(u"2"_s, u"b"_s, Phase::error, Level::info),
                     entry(u"3"_s, u"c"_s, Phase::artifact, Level::success)};
        // Entry 2 counts through its phase alone, its level being info, and it beats entry 1
        // because it is later. Entry 3 is later still but is no error.
        QCOMPARE(taskFailureLocation(task)->id, u"2"_s);
        task.logs.removeAt(1);
        // Entry 1 now matches through its level alone.
        QCOMPARE(taskFailureLocation(task)->id, u"1"_s);
    }

    void copiedLogIsOneLinePerEntryWithoutATrailingBreak()
    {
        NORVELLETaskRecord task;
        QCOMPARE(taskLogText(task), QString());
        task.logs = {entry(u"1"_s, u"准备"_s, Phase::plan, Level::info),
                     entry(u"2"_s, u"产物"_s, Phase::artifact, Level::success, u".norvelle/smoke_test_report.json"_s)};
        // The artifact suffix appears only where an entry has a path.
        QCOMPARE(taskLogText(task),
                 u"[2026-12-17 09:30] [计划] [信息] [准备] 消息 1\n"
                 "[2026-12-17 09:30] [产物] [成功] [产物] 消息 2 · 产物: .norvelle/smoke_test_report.json"_s);
    }
};

QTEST_GUILESS_MAIN(TestTaskStageGroups)
#include "tst_task_stage_groups.moc"
