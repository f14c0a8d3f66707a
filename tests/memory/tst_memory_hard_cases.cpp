/*
 * Calls recordMemoryHardCase() on a whole vault model and follows one report into the three places
 * where it leaves traces: the store file, the skill growth queue and the chat's agent log. A
 * report is stored first; if it asks for it, a growth item is filed and the stored case is marked
 * as queued. The tests break this chain at different points, with a lost mark, a damaged or
 * blocked store, or no vault, and check that no second item appears and that problems reach the
 * log.
 */
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "app/Clock.h"
#include "memory/MemoryHardCases.h"
#include "skills/SkillGrowthTopic.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Relative to the vault root. The growth item names the same path among its evidence, so this
// constant is also an expected value.
const QString kStore = u".norvelle/memory/hard_cases.json"_s;

// The texts are fixed, so two calls with the same kind describe the same case and count as a
// repeat. Tests change single fields on the returned copy.
MemoryHardCaseReport report(ProjectMemoryHardCaseKind kind = ProjectMemoryHardCaseKind::writeFailure,
                            bool queue = true)
{
    MemoryHardCaseReport r;
    r.kind = kind;
    r.title = u"项目记忆 engram 写入失败"_s;
    r.sourceLabel = u"01_正文卷/第1章.md"_s;
    r.detail = u"磁盘已满"_s;
    r.excerpt = u"- 已确认 canon：林舟回城"_s;
    r.queueForSkillGrowth = queue;
    return r;
}

// Loads the queue before looking at it and picks items by the title prefix that filing puts in
// front of the report's title.
QList<SkillGrowthItem> hardCaseItems(VaultFixture &vault)
{
    QList<SkillGrowthItem> items;
    vault.model().skillGrowth().loadSkillGrowthQueue(false);
    for (const SkillGrowthItem &item : vault.model().skillGrowth().skillGrowthQueue().items) {
        if (item.title.startsWith(u"记忆系统困难样本 · "_s))
            items.append(item);
    }
    return items;
}

QJsonArray storedCases(const VaultFixture &vault)
{
    return QJsonDocument::fromJson(vault.read(kStore)).object().value(u"items"_s).toArray();
}

} // namespace

// The one entry point of hard cases: the store, the growth item filed once,
// and what happens without a vault or with a damaged store.
class TestMemoryHardCases : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aRepeatedCaseIsFiledOnce()
    {
        Clock::Override clock(QDateTime(QDate(2026, 3, 1), QTime(9, 30)));
        VaultFixture vault;
        // The first call stores the case, files the item and marks the case. The second finds the
        // mark and only raises the count.
        recordMemoryHardCase(vault.model(), report());
        recordMemoryHardCase(vault.model(), report());
        const QJsonArray cases = storedCases(vault);
        QCOMPARE(cases.size(), 1);
        QCOMPARE(cases.at(0).toObject().value(u"occurrenceCount"_s).toInt(), 2);
        QCOMPARE(cases.at(0).toObject().value(u"skillGrowthQueuedAt"_s).toString(), u"2026-03-01 09:30"_s);

        const QList<SkillGrowthItem> items = hardCaseItems(vault);
        QCOMPARE(items.size(), 1);
        const SkillGrowthItem &item = items.constFirst();
        const QString checksum = cases.at(0).toObject().value(u"checksum"_s).toString();
        QCOMPARE(item.title, u"记忆系统困难样本 · 项目记忆 engram 写入失败"_s);
        QCOMPARE(item.destination, SkillGrowthDestination::projectSkill);
        QCOMPARE(item.source, u"01_正文卷/第1章.md"_s);
        // Comparing with a filled optional makes an unset field fail the check, with no need to
        // test for a value first.
        QCOMPARE(item.evidenceKind, std::optional(SkillGrowthEvidenceKind::systemObservation));
        QCOMPARE(item.evidenceWeight, std::optional(0.78));
        // The order counts in a list comparison: the report's source first, then the store file.
        QCOMPARE(item.evidenceRefs, std::optional(QStringList{u"01_正文卷/第1章.md"_s, kStore}));
        QCOMPARE(item.sourceChecksum, std::optional(checksum));
        QCOMPARE(item.sourceExcerpt, std::optional(u"- 已确认 canon：林舟回城"_s));
        QVERIFY(item.driftAudit->startsWith(u"这是当前 vault 的记忆流程失败样本"_s));
        // The text says one occurrence although the store now says 2. The item is written when the
        // case is first filed and is not updated by later repeats.
        QCOMPARE(item.content, u"# 记忆系统困难样本\n\n- 类型：write_failure\n- 来源：01_正文卷/第1章.md\n"
                               u"- 标题：项目记忆 engram 写入失败\n- 证据类型：系统记录\n- 发生次数：1\n- 样本 ID："_s +
                                   checksum +
                                   u"\n\n## 失败细节\n磁盘已满\n\n## 短摘录\n- 已确认 canon：林舟回城\n\n## 提炼目标\n"
                                   u"请只提炼为当前项目的 Memory Skill / Memory Delta 写入规则：如何减少类似解析失败、"
                                   u"弱证据跳过、canon 冲突或写入异常。不要把摘录中的剧情内容写成 canon。"_s);
        // A report that goes through writes nothing to the log.
        QVERIFY(vault.model().chat().agentLog().isEmpty());
    }

    // Covers a stop between filing the item and saving the mark: the queue has the item, but the
    // store does not know it.
    void aLostMarkFilesNoSecondItem()
    {
        VaultFixture vault;
        recordMemoryHardCase(vault.model(), report());
        // The mark was never saved: drop it from the file.
        QJsonObject store = QJsonDocument::fromJson(vault.read(kStore)).object();
        // Qt's JSON containers are values, so these are copies. The changed entry has to be put
        // back into the array and the array into the object before writing.
        QJsonArray items = store.value(u"items"_s).toArray();
        QJsonObject first = items.at(0).toObject();
        first.remove(u"skillGrowthQueuedAt"_s);
        items[0] = first;
        store.insert(u"items"_s, items);
        vault.write(kStore, QJsonDocument(store).toJson());

        recordMemoryHardCase(vault.model(), report());
        // The mark is not the only guard against duplicates: the item already in the queue is
        // recognised, no other is added, and the mark is set again.
        QCOMPARE(hardCaseItems(vault).size(), 1);
        QVERIFY(storedCases(vault).at(0).toObject().contains(u"skillGrowthQueuedAt"_s));
    }

    void theQueueFlagOffThenOn()
    {
        VaultFixture vault;
        // With the flag off the case is stored but neither filed nor marked.
        recordMemoryHardCase(vault.model(), report(ProjectMemoryHardCaseKind::writeFailure, false));
        QVERIFY(hardCaseItems(vault).isEmpty());
        QVERIFY(!storedCases(vault).at(0).toObject().contains(u"skillGrowthQueuedAt"_s));
        // This is a repeat, yet it is filed. What counts is that the case is not marked yet, not
        // that it is new.
        recordMemoryHardCase(vault.model(), report(ProjectMemoryHardCaseKind::writeFailure, true));
        QCOMPARE(hardCaseItems(vault).size(), 1);
    }

    void sourceTexts_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("source");
        // The label is trimmed and goes before the URL, even when both are given.
        QTest::newRow("a label wins") << u" 标签 "_s << u"01_正文卷/第1章.md"_s << u"标签"_s;
        // A label of blanks counts as none, and without a URL the fixed text is used.
        QTest::newRow("blank label without URL") << u"   "_s << QString() << u"Memory Delta"_s;
        QTest::newRow("the URL's vault path") << QString() << u"01_正文卷/第1章.md"_s << u"01_正文卷/第1章.md"_s;
    }
    void sourceTexts()
    {
        QFETCH(QString, label);
        QFETCH(QString, url);
        QFETCH(QString, source);
        VaultFixture vault;
        MemoryHardCaseReport r = report();
        // A null string stands for no label, while the row with blanks is not null and is passed
        // on as it is, so the two cases stay apart.
        r.sourceLabel = label.isNull() ? std::nullopt : std::optional(label);
        // The row holds a path relative to the vault. It is passed on as a place inside the vault
        // and has to come back as the relative path.
        r.sourceURL = url.isEmpty() ? std::nullopt : std::optional(vault.path(url));
        recordMemoryHardCase(vault.model(), r);
        QCOMPARE(storedCases(vault).at(0).toObject().value(u"source"_s).toString(), source);
    }

    // Only the opening of each goal is compared. Write failure and legacy fallback share one goal;
    // the two workflow kinds have their own.
    void goals_data()
    {
        QTest::addColumn<ProjectMemoryHardCaseKind>("kind");
        QTest::addColumn<QString>("goal");
        QTest::newRow("write failure") << ProjectMemoryHardCaseKind::writeFailure
                                       << u"请只提炼为当前项目的 Memory Skill / Memory Delta 写入规则："_s;
        QTest::newRow("legacy fallback") << ProjectMemoryHardCaseKind::legacyFallback
                                         << u"请只提炼为当前项目的 Memory Skill / Memory Delta 写入规则："_s;
        QTest::newRow("workflow failure") << ProjectMemoryHardCaseKind::aiWorkflowFailure
                                          << u"请只提炼为当前项目的 AI Workflow / handler 重试规则："_s;
        QTest::newRow("sidecar corruption") << ProjectMemoryHardCaseKind::aiWorkflowSidecarCorruption
                                            << u"请只提炼为当前项目的 AI Workflow 维护规则："_s;
    }
    void goals()
    {
        QFETCH(ProjectMemoryHardCaseKind, kind);
        QFETCH(QString, goal);
        // Only the kind is set, because it alone chooses the goal. No vault is needed to build the
        // content.
        ProjectMemoryHardCase hardCase;
        hardCase.kind = kind;
        const QString content = memoryHardCaseGrowthContent(hardCase);
        const QString heading = u"## 提炼目标\n"_s;
        // Skips past the heading and compares what follows at once. Were the heading missing,
        // indexOf() would give -1 and the check would start at offset 7, inside the title line,
        // and fail.
        QVERIFY(content.mid(content.indexOf(heading) + heading.size()).startsWith(goal));
    }

    void withoutAVaultNothingIsStored()
    {
        VaultFixture vault;
        const QString root = vault.root();
        // The folder goes away after the model has opened it. Recording must not bring it back,
        // and it stays silent in the log.
        QVERIFY(QDir(root).removeRecursively());
        recordMemoryHardCase(vault.model(), report());
        QVERIFY(!QDir(root).exists());
        QVERIFY(vault.model().chat().agentLog().isEmpty());

        // No vault open: never the working directory.
        TestApp app;
        // An empty root would turn the store's path into one relative to the working directory,
        // which is where the check below looks. It also needs that directory to hold no such file
        // beforehand.
        app->vault().projectRoot = QString();
        app->vault().hasProjectRootConfigured = false;
        recordMemoryHardCase(app.model(), report());
        QVERIFY(!QFileInfo::exists(ProjectVaultPaths(QDir::currentPath()).memoryHardCasesFile()));
    }

    void aDamagedStoreIsNamedInTheLog()
    {
        Clock::Override clock(QDateTime(QDate(2026, 3, 1), QTime(9, 30)));
        VaultFixture vault;
        vault.write(kStore, "{ kaputt");
        recordMemoryHardCase(vault.model(), report());
        QCOMPARE(vault.read(kStore + u".unreadable-20260301-0930"_s), QByteArray("{ kaputt"));
        // The log line is a fixed sentence with the store's note about the kept copy appended, its
        // file name taken from the clock above.
        QCOMPARE(vault.model().chat().agentLog(),
                 QStringList{u"记忆困难样本库无法读取，已重新建立；已保留无法读取的原文件："
                             u"hard_cases.json.unreadable-20260301-0930"_s});
        QCOMPARE(storedCases(vault).size(), 1);
    }

    void aStoreThatCannotBeWrittenIsLogged()
    {
        VaultFixture vault;
        // A file takes the place of the memory folder, so the store cannot be created.
        vault.write(u".norvelle/memory"_s, "in the way");
        recordMemoryHardCase(vault.model(), report());
        const QStringList log = vault.model().chat().agentLog();
        // One line only: the steps after the failed write are not tried and add no messages of
        // their own.
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.constFirst().startsWith(u"记忆困难样本记录失败："_s), qPrintable(log.constFirst()));
        // No item is filed for a case that could not be stored.
        QVERIFY(hardCaseItems(vault).isEmpty());
    }
};

QTEST_MAIN(TestMemoryHardCases)
#include "tst_memory_hard_cases.moc"
