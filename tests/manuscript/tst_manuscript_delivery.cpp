/*
 * Pins the wording and flags that the delivery summary derives from a build preview, a stored
 * manifest, chapter cards and chat state. Each test starts a fresh vault, puts records straight
 * into the model's topics, or a manifest on disk, and compares what free functions such as
 * manuscriptDeliveryStatus and isManuscriptDeliveryIntent return. No export receipt is written in
 * these tests, so they show the states before a first delivery. The expected texts are matched
 * largely word for word, so a change of wording in the summary has to be made here too.
 */
#include <QTest>

#include "ai/chat/AssistantContextRelevance.h"
#include "ai/chat/ChatTopic.h"
#include "app/SessionRecords.h"
#include "chapters/ChaptersTopic.h"
#include "manuscript/ManuscriptAssembly.h"
#include "manuscript/ManuscriptDelivery.h"
#include "manuscript/ManuscriptTopic.h"
#include "memory/AITrustSummary.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

// QTest::addColumn and QFETCH carry values through Qt's meta-type system, which has to know this
// enum. The macro belongs at global scope, ahead of the first use.
Q_DECLARE_METATYPE(AIChatScope)

namespace {

ManuscriptAssemblySection section(const QString &path, const QString &role, bool included)
{
    ManuscriptAssemblySection record;
    record.relativePath = path;
    record.role = role;
    record.included = included;
    return record;
}

// A clean build of two chapters; `candidate` adds a candidate left out.
ManuscriptBuildPreview builtPreview(bool candidate = false)
{
    // The same facts are written twice, into the preview and into its manifest, so that the two
    // never disagree in a test. With `candidate` set there are three sections, two included and
    // one excluded; without it there are two, both included.
    ManuscriptBuildPreview preview;
    ManuscriptAssemblyManifest &manifest = preview.assemblyManifest;
    manifest.readinessLevel = u"可导出成书"_s;
    manifest.readinessSummary = u"两章可以进书。"_s;
    manifest.sections = {section(u"01_正文卷/第1章.md"_s, u"正文"_s, true),
                         section(u"01_正文卷/第2章.md"_s, u"正文"_s, true)};
    if (candidate) {
        manifest.sections.append(section(u"01_正文卷/第2章_候选版.md"_s, u"候选稿"_s, false));
        manifest.excludedCount = preview.excludedCount = 1;
    }
    manifest.includedCount = preview.includedCount = 2;
    // Runs after the optional candidate was appended, so the left-out section gets its item too,
    // with `included` false.
    for (const ManuscriptAssemblySection &s : manifest.sections)
        preview.items.append({s.relativePath, s.relativePath, s.role, 0, 0, s.included, {}});
    return preview;
}

AIChatMessage message(const QString &role, const QString &text)
{
    AIChatMessage m;
    m.role = role;
    m.text = text;
    return m;
}

} // namespace

class TestManuscriptDelivery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A new vault has neither a preview nor a manifest on disk. That state must read as blocked
    // and point to generating the manifest first, rather than as an empty book with zero chapters.
    void withoutManifestNothingIsGuessed()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        const ManuscriptDeliveryStatus status = manuscriptDeliveryStatus(model);
        QCOMPARE(status.statusLabel, u"待检查"_s);
        QVERIFY(status.isBlocked);
        QVERIFY(status.needsAttention);
        QCOMPARE(status.briefLine, u"成书 / 导出：清单待生成"_s);
        QCOMPARE(status.nextStepLine, u"先生成只读成书清单；检查不会改正文，阻塞未处理前不会打开导出保存面板。"_s);
        QVERIFY(!hasUsableManuscriptManifest(model));
        QCOMPARE(manuscriptCandidateIsolationLine(model), u"成书清单待生成"_s);
    }

    void aCleanBuildWithoutReceipt()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        model.manuscript().manuscriptBuildPreview = builtPreview();
        const ManuscriptDeliveryStatus status = manuscriptDeliveryStatus(model);
        QCOMPARE(status.briefLine, u"成书 / 导出：可导出成书 · 进书 2"_s);
        QCOMPARE(status.statusLabel, u"可导出"_s);
        QVERIFY(!status.isBlocked);
        QVERIFY(!status.needsAttention);
        // The summary spells out the zero for isolated candidates, while the brief line above
        // leaves it out and gives only the two included chapters.
        QCOMPARE(status.summaryLine,
                 u"只读清单 · 正文 2 · 进书 2 · 候选隔离 0 · 暂无导出收据；导出不改正文、Memory、Story Bible 或 Storygraph。"_s);
        // The trust summary is one string of exactly six lines, and readers pick lines by
        // position: index 2 holds the risks and index 3 the freshness. Adding or moving a line
        // breaks the checks below.
        const QStringList trust = status.trustSummary.split(u'\n');
        QCOMPARE(trust.size(), 6);
        QCOMPARE(trust.at(2), u"风险提示：阻塞 0 · 提示 0"_s);
        QVERIFY(trust.at(3).startsWith(u"交稿新鲜度：无收据：尚无导出收据"_s));
        QCOMPARE(manuscriptCandidateIsolationLine(model), u"成书进书 2"_s);
    }

    void anExcludedCandidateNeedsAttention()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        model.manuscript().manuscriptBuildPreview = builtPreview(true);
        const ManuscriptDeliveryStatus status = manuscriptDeliveryStatus(model);
        // A candidate left out asks for the author's attention but does not block the export. In
        // the brief line its count takes the place of the included count: "候选隔离 1" instead of "进书
        // 2".
        QVERIFY(status.needsAttention);
        QVERIFY(!status.isBlocked);
        QCOMPARE(status.briefLine, u"成书 / 导出：可导出成书 · 候选隔离 1"_s);
        QVERIFY(status.nextStepLine.contains(u"：候选稿已隔离，不会混入导出；正式交付前建议先接受或拒绝候选。"_s));
        // The excluded total is split by cause: 1 excluded is 1 candidate plus 0 others.
        QVERIFY(status.trustSummary.contains(u" · 排除 1 · 候选隔离 1 · 其他排除 0"_s));
        QCOMPARE(manuscriptCandidateIsolationLine(model), u"成书候选隔离 1"_s);
    }

    void blockingIssuesName()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        // The preview keeps its isolated candidate on purpose. With two blocking issues as well,
        // the brief line must name the risks and the next step must not talk about the candidate,
        // so blocking takes precedence.
        ManuscriptBuildPreview preview = builtPreview(true);
        preview.assemblyManifest.readinessLevel = u"阻塞"_s;
        preview.assemblyManifest.blockingIssueCount = 2;
        model.manuscript().manuscriptBuildPreview = preview;
        const ManuscriptDeliveryStatus status = manuscriptDeliveryStatus(model);
        QCOMPARE(status.briefLine, u"成书 / 导出：阻塞 · 2 项风险"_s);
        QVERIFY(status.isBlocked);
        QVERIFY(!status.nextStepLine.contains(u"候选稿已隔离"_s));
    }

    // A candidate card counts by its file or status; the title word alone does not.
    void candidateCardsByRole_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("isolated");
        // "候选人" begins with the same two characters as "候选版", so a plain search of the path for
        // "候选" would wrongly count this ordinary chapter.
        QTest::newRow("chapter titled 候选人") << u"01_正文卷/第2章_候选人.md"_s << u"正文"_s << qint64(0);
        QTest::newRow("candidate file") << u"01_正文卷/第2章_候选版.md"_s << u"正文"_s << qint64(1);
        QTest::newRow("candidate status") << u"01_正文卷/第3章.md"_s << u"候选"_s << qint64(1);
    }

    void candidateCardsByRole()
    {
        QFETCH(QString, path);
        QFETCH(QString, status);
        QFETCH(qint64, isolated);
        VaultFixture vault;
        AppModel &model = vault.model();
        // This preview has no excluded section, so a count of 1 can only come from the chapter
        // card set below.
        model.manuscript().manuscriptBuildPreview = builtPreview();
        ChapterCardRecord card;
        card.relativePath = path;
        card.status = status;
        model.chapters().chapterCards = QList{card};
        QCOMPARE(isolatedCandidateCount(model, model.manuscript().manuscriptBuildPreview().assemblyManifest), isolated);
        // One isolated card is enough to raise the attention flag; with none, a clean build stays
        // quiet.
        QCOMPARE(manuscriptDeliveryStatus(model).needsAttention, isolated > 0);
    }

    void usableManifest_data()
    {
        QTest::addColumn<int>("sections");
        QTest::addColumn<qint64>("manifestIncluded");
        QTest::addColumn<qint64>("previewIncluded");
        QTest::addColumn<bool>("usable");
        // The section added for this row is itself not included and both counts are 0, so the mere
        // presence of a section makes the manifest usable.
        QTest::newRow("sections") << 1 << qint64(0) << qint64(0) << true;
        QTest::newRow("no sections, manifest includes") << 0 << qint64(1) << qint64(0) << true;
        // Without sections, a count above zero in either the manifest or the preview is enough.
        // Only when all three are empty is the answer false.
        QTest::newRow("no sections, preview includes two") << 0 << qint64(0) << qint64(2) << true;
        QTest::newRow("nothing included") << 0 << qint64(0) << qint64(0) << false;
    }

    void usableManifest()
    {
        QFETCH(int, sections);
        QFETCH(qint64, manifestIncluded);
        QFETCH(qint64, previewIncluded);
        QFETCH(bool, usable);
        VaultFixture vault;
        ManuscriptBuildPreview preview;
        preview.items.append({u"a.md"_s, u"a"_s, u"资料"_s, 0, 0, false, {}}); // the preview's manifest counts
        for (int i = 0; i < sections; ++i)
            preview.assemblyManifest.sections.append(section(u"a.md"_s, u"正文"_s, false));
        preview.assemblyManifest.includedCount = manifestIncluded;
        preview.includedCount = previewIncluded;
        vault.model().manuscript().manuscriptBuildPreview = preview;
        QCOMPARE(hasUsableManuscriptManifest(vault.model()), usable);
    }

    void theStoredManifestStandsInForAPreview()
    {
        VaultFixture vault;
        ManuscriptAssemblyManifest manifest = builtPreview().assemblyManifest;
        // Only the file is written and the model's preview stays unset, so the two checks below
        // can pass only by reading the manifest back from the vault.
        QVERIFY(ProjectIntelligenceService::writeAssemblyManifest(manifest, vault.root()));
        QVERIFY(hasUsableManuscriptManifest(vault.model()));
        QCOMPARE(manuscriptDeliveryStatus(vault.model()).briefLine, u"成书 / 导出：可导出成书 · 进书 2"_s);
    }

    void deliveryIntent_data()
    {
        QTest::addColumn<bool>("manifest");
        QTest::addColumn<AIChatScope>("scope");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("userMessages");
        QTest::addColumn<bool>("intent");
        QTest::newRow("no manifest, nothing said") << false << AIChatScope::projectSettings << QString()
                                                   << QStringList{} << false;
        QTest::newRow("no manifest, the composer asks") << false << AIChatScope::none << u"帮我导出全书"_s
                                                        << QStringList{} << true;
        // With a manifest present, the settings scope alone signals the intent, though nothing was
        // typed or sent. The next row has the same manifest in the chapter scope and gives false.
        QTest::newRow("settings scope with a manifest") << true << AIChatScope::projectSettings << QString()
                                                        << QStringList{} << true;
        QTest::newRow("other scope with a manifest") << true << AIChatScope::currentChapter << QString()
                                                     << QStringList{} << false;
        QTest::newRow("only the latest user message counts")
            << false << AIChatScope::none << QString() << QStringList{u"帮我导出全书"_s, u"写下一章"_s} << false;
        QTest::newRow("the latest user message asks")
            << false << AIChatScope::none << QString() << QStringList{u"写下一章"_s, u"帮我导出全书"_s} << true;
    }

    void deliveryIntent()
    {
        QFETCH(bool, manifest);
        QFETCH(AIChatScope, scope);
        QFETCH(QString, input);
        QFETCH(QStringList, userMessages);
        QFETCH(bool, intent);
        VaultFixture vault;
        AppModel &model = vault.model();
        if (manifest)
            model.manuscript().manuscriptBuildPreview = builtPreview();
        // Both status texts get the same idle wording in each row, so the rows differ only by
        // their columns.
        model.manuscript().manuscriptBuildPreviewStatus = u"未生成预览"_s;
        model.manuscript().manuscriptBuildStatus = u"未开始"_s;
        model.chat().aiChatScope = scope;
        model.chat().aiChatInput = input;
        QList<AIChatMessage> messages;
        // Each user message is followed by a reply, so the list always ends with the assistant.
        // Two user texts give four messages, and the one that counts is the third; code that
        // looked only at the last message would miss it.
        for (const QString &text : userMessages) {
            messages.append(message(u"user"_s, text));
            messages.append(message(u"assistant"_s, u"好的。"_s));
        }
        model.chat().aiChatMessages = messages;
        QCOMPARE(isManuscriptDeliveryIntent(model), intent);
    }
};

// The guiless main creates a QCoreApplication, so the test needs no display. The moc include after
// it is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestManuscriptDelivery)
#include "tst_manuscript_delivery.moc"
