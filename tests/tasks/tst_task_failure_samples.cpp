#include <QTest>

#include "ai/provider/AIProviderTopic.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "skills/SkillGrowthTopic.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(NORVELLETaskKind)

namespace {

const QString kQueue = u".norvelle/skill_growth_queue.json"_s;

QList<SkillGrowthItem> storedQueue(VaultFixture &vault)
{
    auto stored = readJsonStore<SkillGrowthQueue>(vault.path(kQueue));
    return stored.loaded() ? stored.value.items : QList<SkillGrowthItem>();
}

} // namespace

// A failed AI task files one masked review into the skill growth queue.
class TestTaskFailureSamples : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void whichFailuresAreFiled_data()
    {
        QTest::addColumn<NORVELLETaskKind>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("retryAction");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("filed");
        QTest::newRow("research understanding") << NORVELLETaskKind::researchAI << u"资料理解"_s << QString()
                                                << u"analyzeResearch"_s << u"HTTP 500"_s << true;
        QTest::newRow("export") << NORVELLETaskKind::manuscriptBuild << u"导出 PDF"_s << u"本机导出"_s
                                << u"exportManuscript"_s << u"写入失败"_s << false;
        QTest::newRow("index") << NORVELLETaskKind::projectIndex << u"索引"_s << u"本机索引"_s << QString()
                               << u"写入失败"_s << false;
        QTest::newRow("AI OCR by title") << NORVELLETaskKind::ocr << u"AI OCR"_s << u"本机"_s << QString()
                                         << u"解析失败"_s << true;
        QTest::newRow("AI OCR by retry action")
            << NORVELLETaskKind::ocr << u"识别"_s << u"本机"_s << u"preferredOCR"_s << u"解析失败"_s << true;
        QTest::newRow("on-device OCR") << NORVELLETaskKind::ocr << u"本机识别"_s << u"Tesseract"_s << u"localOCR"_s
                                       << u"解析失败"_s << false;
        QTest::newRow("lower-case ai") << NORVELLETaskKind::ocr << u"ai 识别"_s << u"本机"_s << QString()
                                       << u"解析失败"_s << false;
        QTest::newRow("blank error") << NORVELLETaskKind::aiGeneration << u"生成"_s << QString() << QString()
                                     << u" \n"_s << false;
        QTest::newRow("cancelled wording")
            << NORVELLETaskKind::aiGeneration << u"生成"_s << QString() << QString() << u"request cancelled"_s << false;
    }

    void whichFailuresAreFiled()
    {
        QFETCH(NORVELLETaskKind, kind);
        QFETCH(QString, title);
        QFETCH(QString, model);
        QFETCH(QString, retryAction);
        QFETCH(QString, error);
        QFETCH(bool, filed);
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        const QString id = center.beginTask(kind, title, QString(), model, retryAction, {});
        center.failTask(id, error, u"失败"_s);
        QCOMPARE(storedQueue(vault).size(), filed ? 1 : 0);
        QCOMPARE(center.taskCenter().tasks[0].logs.constLast().message ==
                     u"已加入 Skills 成长队列，等待 AI 提炼为项目规则候选"_s,
                 filed);
        // The task's outcome is still its failure.
        QCOMPARE(center.taskCenter().tasks[0].summary, u"失败"_s);
    }

    void aTaskIsFiledOnce_data()
    {
        QTest::addColumn<bool>("sameTask");
        QTest::addColumn<int>("items");
        QTest::newRow("the same task fails twice") << true << 1;
        QTest::newRow("a retry is a new task") << false << 2;
    }

    void aTaskIsFiledOnce()
    {
        QFETCH(bool, sameTask);
        QFETCH(int, items);
        VaultFixture vault;
        TaskCenterTopic &center = vault.model().taskCenter();
        const QString first = center.beginTask(NORVELLETaskKind::aiGeneration, u"生成"_s, {}, {}, {}, {});
        center.failTask(first, u"HTTP 500"_s, std::nullopt);
        QString second = first;
        if (!sameTask)
            second = center.beginTask(NORVELLETaskKind::aiGeneration, u"生成"_s, {}, {}, {}, {});
        // The same task may be reported failed again, for example after a reset.
        center.updateTask(second, {},
                          [](NORVELLETaskRecord &task, const QString &) { task.status = NORVELLETaskStatus::running; });
        center.failTask(second, u"HTTP 502"_s, std::nullopt);
        QCOMPARE(storedQueue(vault).size(), items);
    }

    void theSampleIsMaskedAndComplete()
    {
        VaultFixture vault;
        vault.model().aiProvider().apiKey = u"sk-live-0123456789abcdef"_s;
        TaskCenterTopic &center = vault.model().taskCenter();
        const QString id = center.beginTask(NORVELLETaskKind::aiDirector, u"AI 总管流水线"_s, u"01_正文卷/第1章.md"_s,
                                            QString(), u"aiDirector"_s, {});
        // A task without a model shows the model configured now.
        center.updateTask(id, {}, [](NORVELLETaskRecord &task, const QString &) { task.model.clear(); });
        vault.model().aiProvider().modelName = u"qwen-max"_s;
        for (int i = 1; i <= 5; ++i)
            center.appendTaskLog(id, u"步骤 %1"_s.arg(i), u"执行"_s, NORVELLETaskLogLevel::info,
                                 NORVELLETaskEventPhase::execute, {});
        center.failTask(id,
                        u"401 Unauthorized: Authorization: Bearer abcdefghijklmnopqrstu key=sk-live-0123456789abcdef"_s,
                        u"流水线失败"_s);

        const QList<SkillGrowthItem> queue = storedQueue(vault);
        QCOMPARE(queue.size(), 1);
        const SkillGrowthItem &item = queue[0];
        QCOMPARE(item.destination, SkillGrowthDestination::projectSkill);
        QCOMPARE(item.status, SkillGrowthStatus::pendingAI);
        QCOMPARE(item.title, u"AI 失败复盘 · AI 总管流水线"_s);
        QCOMPARE(item.source, u"任务中心："_s + id);
        QCOMPARE(item.evidenceKind, SkillGrowthEvidenceKind::systemObservation);
        QCOMPARE(item.evidenceWeight, std::optional<double>(0.78));
        QCOMPARE(item.evidenceRefs,
                 std::optional<QStringList>(
                     {u".norvelle/task_center.json"_s, u".norvelle/ai_runtime.json"_s, u"01_正文卷/第1章.md"_s}));
        QCOMPARE(item.sourceChecksum, std::optional<QString>(Hashing::sha256Hex(item.content).left(16)));
        QVERIFY(item.trustManifest);
        for (const QString &text : {item.content, *item.sourceExcerpt}) {
            QVERIFY2(!text.contains(u"0123456789abcdef"_s), qPrintable(text));
            QVERIFY2(!text.contains(u"abcdefghijklmnopqrstu"_s), qPrintable(text));
        }
        const QString &review = item.content;
        QVERIFY(review.startsWith(u"# AI / Agent 失败复盘\n\n- 任务 ID："_s + id +
                                  u"\n- 任务：AI 总管流水线\n- 类型：AI 总管\n"
                                  u"- 模型：qwen-max\n- 关联路径：01_正文卷/第1章.md\n- 重试入口：aiDirector\n"
                                  u"- 失败分类：鉴权/额度\n- 失败摘要：流水线失败\n\n## 错误信息\n"_s));
        // Nine journal lines when the sample was built: the last eight are shown.
        const QString logs = review.section(u"## 最近日志\n"_s, 1).section(u"\n\n## 提炼目标"_s, 0, 0);
        const QStringList lines = logs.split(u'\n');
        QCOMPARE(lines.size(), 8);
        QCOMPARE(lines.first(), u"- 执行：步骤 1"_s);
        QVERIFY(lines.last().startsWith(u"- 失败定位：失败分类：鉴权/额度。"_s));
        QVERIFY(review.contains(
            u"## 最近检查点\n- 开始：任务已创建（已完成） · 任务中心已记录运行入口，可从这里追踪后续检查点。\n"
            u"- 失败：任务失败（失败） · "_s));
    }

    void withoutCheckpointsTheReviewSaysSo()
    {
        VaultFixture vault;
        NORVELLETaskRecord task;
        task.id = u"T"_s;
        const QString review = vault.model().taskCenter().failureReviewDocument(task);
        QVERIFY(review.contains(u"## 最近检查点\n无\n\n## 最近日志\n无\n\n"_s));
        QVERIFY(review.contains(u"- 关联路径：无\n- 重试入口：无\n- 失败分类：未知\n"_s));
    }

    void noVaultOnDiskFilesNothing()
    {
        VaultFixture vault;
        NORVELLETaskRecord task;
        task.kind = NORVELLETaskKind::aiGeneration;
        task.status = NORVELLETaskStatus::failed;
        task.error = u"HTTP 500"_s;
        TaskCenterTopic &center = vault.model().taskCenter();
        QVERIFY(center.shouldFileFailureSample(task));
        vault.model().vault().projectRoot = vault.path(u"不存在"_s);
        QVERIFY(!center.shouldFileFailureSample(task));
    }
};

QTEST_GUILESS_MAIN(TestTaskFailureSamples)
#include "tst_task_failure_samples.moc"
