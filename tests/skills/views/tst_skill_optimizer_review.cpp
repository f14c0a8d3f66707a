/*
 * Drives a review panel with a real button click and checks what the optimizer store, the growth
 * queue and the JSON file in the vault hold afterwards. Each data row builds its own vault and
 * model, opens a chapter, prepares a generated rewrite of it for review, then clicks accept or
 * reject. Nothing waits after the click, so the recording has to finish inside the click handler.
 */
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

#include "ai/review/AIReviewTopic.h"
#include "ai/review/views/AIReviewPanel.h"
#include "ai/runs/AIRunsTopic.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "editor/EditorTopic.h"
#include "skills/SkillGrowthTopic.h"
#include "support/AppDataHome.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// The writer's accept or reject in the review panel teaches the optimizer.
class TestSkillOptimizerReview : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;

private Q_SLOTS:
    // Qt Test calls this before each data row, so the reject row does not start from what the
    // accept row left.
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    void decisionInThePanelRecordsATrajectory_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accept") << true;
        QTest::newRow("reject") << false;
    }
    void decisionInThePanelRecordsATrajectory()
    {
        QFETCH(bool, accept);
        VaultFixture vault;
        AppModel &app = vault.model();
        SkillGrowthTopic &growth = app.skillGrowth();
        growth.loadSkillOptimizer();
        growth.loadSkillGrowthQueue(true);
        const QString file = u"01_正文卷/第03章_雨夜.md"_s;
        QVERIFY(vault.openDocument(file, u"# 第3章《雨夜》\n\n雨一直下。\n"_s));
        QWidget host;
        // The host owns the panel and is declared after the vault, so both widgets are destroyed
        // before the model the panel refers to.
        auto *panel = new AIReviewPanel(app, &host);
        host.resize(420, 1600);
        host.show();

        AIGenerationReviewInput input;
        input.sourceAction = u"生成提案到审阅"_s;
        input.baseText = app.editor().currentEditorPlainText();
        input.output = u"# 第3章《雨夜》\n\n雨停了，码头的灯一盏盏亮起来，远处的汽笛声穿过整条长街。\n"_s;
        // Hashes the text as the editor returns it, not the literal written above, so hash and
        // base text agree even if the editor normalises the content.
        input.baseDocumentHash = Hashing::sha256Hex(input.baseText);
        input.targetFilePath = file;
        app.aiReview().prepareAIGenerationReview(input);

        auto *button = panel->findChild<QPushButton *>(accept ? u"reviewAccept"_s : u"reviewReject"_s);
        QVERIFY(button && button->isEnabled());
        button->click();

        const SkillOptimizationStore &store = growth.skillOptimizationStore();
        // QCOMPARE returns on a mismatch, so first() is never reached on an empty list.
        QCOMPARE(store.patches.size(), 1);
        const SkillPatch &patch = store.patches.first();
        QCOMPARE(patch.destination, SkillGrowthDestination::projectSkill);
        QCOMPARE(patch.targetFilePath, file);
        QCOMPARE(patch.sourceType, accept ? SkillPatchSourceType::acceptedReview : SkillPatchSourceType::rejectedReview);
        QCOMPARE(patch.gateDecision, accept ? SkillPatchGateDecision::accepted : SkillPatchGateDecision::rejected);
        // Accept gives 0 buffered rejections and 1 queue item; reject gives 1 and 0. Both leave
        // one slow guidance entry.
        QCOMPARE(store.rejectedPatchBuffer.size(), accept ? 0 : 1);
        QCOMPARE(store.slowGuidance.size(), 1);
        QCOMPARE(growth.skillGrowthQueue().items.size(), accept ? 1 : 0);
        QCOMPARE(json::fromJsonBytes<SkillOptimizationStore>(vault.read(u".norvelle/skill_optimizer.json"_s)).value(),
                 store);
        QVERIFY(growth.skillOptimizerStatus().startsWith(u"Skill Optimizer："_s));
        // Where the proposal was registered on a run, the trajectory is there too.
        if (!patch.workflowRunID.isEmpty()) {
            const std::optional<AIWorkflowRun> run = app.aiRuns().findAIWorkflowRun(patch.workflowRunID);
            QVERIFY(run);
            // The run's artifact shares the patch's id, which ties the two records together.
            QVERIFY(std::any_of(run->artifacts.cbegin(), run->artifacts.cend(),
                                [&patch](const AIWorkflowArtifact &a) { return a.id == patch.id; }));
        }
    }
};

QTEST_MAIN(TestSkillOptimizerReview)
#include "tst_skill_optimizer_review.moc"
