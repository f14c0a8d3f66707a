/*
 * Covers two separate parts of EditorTopic: focus mode, whose toggle must reach the session file,
 * and the performance baseline, which times five editing paths and judges them by their 95th
 * percentile. The statistics are checked with made-up times, while a real run is checked only for
 * its structure and consistency, since its timings depend on the machine.
 */
#include <QSignalSpy>
#include <QTest>

#include "ai/runs/AIRunsTopic.h"
#include "app/JsonStore.h"
#include "editor/EditorTopic.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

class TestFocusAndBaseline : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void focusModeToggleSavesTheSession()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        const QString session = ProjectVaultPaths(vault.root()).editorSessionFile();
        editor.toggleFocusMode();
        QVERIFY(editor.isFocusModeEnabled());
        QCOMPARE(editor.focusModeStatus(), u"专注模式已开启"_s);
        QVERIFY(readJsonStore<EditorSessionState>(session).value.focusModeEnabled);
        editor.toggleFocusMode();
        QVERIFY(!editor.isFocusModeEnabled());
        QCOMPARE(editor.focusModeStatus(), u"已退出专注模式"_s);
        QVERIFY(!readJsonStore<EditorSessionState>(session).value.focusModeEnabled);
    }

    void percentileIndex_data()
    {
        QTest::addColumn<int>("runs");
        QTest::addColumn<double>("p95");
        // Run times 1, 2, …, n ms in shuffled order: the p95 is the time at index ⌊(n − 1) × 0.95⌋.
        QTest::newRow("40 runs: the 38th smallest") << 40 << 38.0;
        QTest::newRow("120 runs: index 113") << 120 << 114.0;
        QTest::newRow("80 runs: index 75") << 80 << 76.0;
        // 29 × 0.95 = 27.55 tells cutting from rounding: rounding to the nearest index would give
        // 28 and the value 29.
        QTest::newRow("30 runs: index 27") << 30 << 28.0;
        QTest::newRow("one run") << 1 << 1.0;
    }

    void percentileIndex()
    {
        QFETCH(int, runs);
        QFETCH(double, p95);
        QList<double> times;
        // Multiplying by 7 modulo the count visits each value from 1 to n once only if the count
        // is not a multiple of 7. A row with 35 runs, for instance, would repeat values and break
        // the expected results.
        for (int i = runs; i >= 1; --i)
            times.append(double((i * 7) % runs + 1));
        const EditorPerformanceSample sample = EditorTopic::performanceSample(u"样本"_s, times);
        QCOMPARE(sample.p95MS, p95);
        QCOMPARE(sample.maxMS, double(runs));
        QCOMPARE(sample.averageMS, (runs + 1) / 2.0);
    }

    void sixteenMillisecondsFails()
    {
        EditorPerformanceSample fast;
        fast.p95MS = 15.999;
        EditorPerformanceSample atTarget;
        atTarget.p95MS = 16.0;
        // The limit is strict: 15.999 passes and 16.0 does not, and one slow sample fails the
        // whole set.
        QVERIFY(EditorTopic::passes16msTarget({fast}));
        QVERIFY(!EditorTopic::passes16msTarget({fast, atTarget}));
    }

    void twoRequestsGiveOneRunThatRestoresTheRuntime()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        AIRunsTopic &runs = vault.model().aiRuns();
        // Gives the runtime a recognisable title first, so the comparison at the end would notice
        // if the baseline left its own state behind.
        runs.aiModelRuntimeState.modify([](AIModelRuntimeState &state) { state.activeTitle = u"真实请求"_s; });
        const AIModelRuntimeState before = runs.aiModelRuntimeState();
        QSignalSpy changes(&editor, &Topic::changed);

        editor.startEditorPerformanceBaseline();
        QCOMPARE(editor.editorPerformanceStatus(), u"正在运行编辑性能剖析..."_s);
        // Requested again while the first run is still going; the count of published reports below
        // shows that no second run follows.
        editor.startEditorPerformanceBaseline();
        QTRY_VERIFY(editor.editorPerformanceStatus() != u"正在运行编辑性能剖析..."_s);

        int reports = 0;
        // The signal carries the address of the field that changed, so writes of the report can be
        // picked out from the topic's other changes.
        for (const QList<QVariant> &change : changes)
            reports += change.first().value<const PublishedBase *>() == &editor.editorPerformanceReport ? 1 : 0;
        QCOMPARE(reports, 1);
        const EditorPerformanceReport &report = editor.editorPerformanceReport();
        const QStringList names{u"大文档中段插入"_s, u"大文档中段删除"_s, u"分段拼接"_s, u"AI 边界摘要刷新"_s,
                                u"AI Runtime 调度审计"_s};
        QCOMPARE(report.samples.size(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(report.samples[i].name, names[i]);
            QVERIFY(report.samples[i].p95MS >= 0);
            QVERIFY(report.samples[i].maxMS >= report.samples[i].p95MS);
        }
        // The verdict is compared with the rule applied to the same samples, so the test holds on
        // slow and fast machines alike.
        QCOMPARE(report.passed16msTarget, EditorTopic::passes16msTarget(report.samples));
        QCOMPARE(editor.editorPerformanceStatus(), report.passed16msTarget
                                                       ? u"体验基线通过：P95 均低于 16ms（非 Instruments）"_s
                                                       : u"体验基线告警：存在 P95 超过 16ms 的高频路径（非 Instruments）"_s);
        QVERIFY(report.note.startsWith(u"这是本机体验基线"_s));
        QCOMPARE(runs.aiModelRuntimeState(), before);
    }
};

QTEST_GUILESS_MAIN(TestFocusAndBaseline)
#include "tst_focus_and_baseline.moc"
