#include <QDirIterator>
#include <QTest>

#include "skills/ProjectRuleFileSync.h"
#include "support/AppDataHome.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kStart = u"<!-- norvelle-project-rules:start -->"_s;
const QString kEnd = u"<!-- norvelle-project-rules:end -->"_s;

QString block(const QString &content)
{
    return kStart + u'\n' + content + u'\n' + kEnd;
}

// Files below `folder` whose bytes are exactly `bytes` (a snapshot of a replaced file).
int filesHolding(const QString &folder, const QByteArray &bytes)
{
    int count = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        count += readTestFile(it.next()) == bytes ? 1 : 0;
    return count;
}

} // namespace

class TestProjectRuleSync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    void managedBlock_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: refused
        const QString fresh = block(u"新索引"_s);
        QTest::newRow("no markers, no final break") << u"# 包"_s << u"# 包\n\n"_s + fresh + u'\n';
        QTest::newRow("no markers, final break") << u"# 包\n"_s << u"# 包\n\n"_s + fresh + u'\n';
        QTest::newRow("replaced in place") << u"# 包\n\n"_s + block(u"旧索引"_s) + u"\n\n尾声\n"_s
                                           << u"# 包\n\n"_s + fresh + u"\n\n尾声\n"_s;
        QTest::newRow("start without end") << u"# 包\n"_s + kStart + u"\n旧\n"_s
                                           << u"# 包\n"_s + kStart + u"\n旧\n\n"_s + fresh + u'\n';
        // A rule that quotes the marker inside its line is text, not a block.
        const QString quoted = u"# 包\n\n## 已发布成长\n- 不要改动 "_s + kStart + u" 之后的行。 "_s + kEnd + u'\n';
        QTest::newRow("marker quoted in a growth block") << quoted << quoted + u'\n' + fresh + u'\n';
        QTest::newRow("two start markers") << u"# 包\n"_s + block(u"一"_s) + u'\n' + kStart + u"\n二\n"_s + kEnd + u'\n'
                                           << QString();
    }
    void managedBlock()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const Result<QString> got =
            ProjectRuleFileSync::upsertManagedBlock(text, ProjectRuleFileSync::kProjectRulesMarker, u"\n 新索引 \n"_s);
        if (expected.isEmpty()) {
            QVERIFY(!got);
            QCOMPARE(got.error().message, u"规则包索引块标记重复，未同步"_s);
            return;
        }
        QVERIFY(got);
        QCOMPARE(*got, expected);
    }

    // Only surrounding white space differs: nothing written, no backup.
    void anEqualTextWritesNothing()
    {
        VaultFixture vault;
        vault.writeText(u"AGENTS.md"_s, u"\n规则一\n\n"_s);
        vault.writeText(u"skills/pack/AGENTS.md"_s, u"规则一"_s);
        QStringList changed;
        QVERIFY(ProjectRuleFileSync::syncProjectRuleFile(vault.model(), vault.path(u"AGENTS.md"_s),
                                                         u"skills/pack/AGENTS.md"_s, changed));
        QVERIFY(changed.isEmpty());
        QCOMPARE(vault.read(u"skills/pack/AGENTS.md"_s), QByteArray("规则一"));
        QCOMPARE(filesHolding(vault.path(u".norvelle/file_snapshots"_s), "规则一"), 0);
    }

    // Of two spellings only the second exists: it is copied, the old target kept in a backup.
    void theExistingSecondCandidateIsCopiedWithABackup()
    {
        VaultFixture vault;
        vault.writeText(u"00_大纲与设定/项目规则.md"_s, u"新规则"_s);
        vault.writeText(u"skills/pack/项目规则.md"_s, u"旧规则"_s);
        QStringList changed{u"SKILL.md"_s};
        QVERIFY(ProjectRuleFileSync::syncFirstExistingProjectRuleSource(
            vault.model(), {u"项目规则.md"_s, u"00_大纲与设定/项目规则.md"_s}, u"skills/pack/项目规则.md"_s, changed));
        QCOMPARE(changed, (QStringList{u"SKILL.md"_s, u"skills/pack/项目规则.md"_s}));
        QCOMPARE(vault.read(u"skills/pack/项目规则.md"_s), u"新规则"_s.toUtf8());
        QCOMPARE(filesHolding(vault.path(u".norvelle/file_snapshots"_s), "旧规则"), 1);
        // Neither exists: nothing happens.
        QVERIFY(ProjectRuleFileSync::syncFirstExistingProjectRuleSource(vault.model(), {u"无.md"_s, u"也无.md"_s},
                                                                        u"skills/pack/无.md"_s, changed));
        QCOMPARE(changed.size(), 2);
        QVERIFY(!QFileInfo::exists(vault.path(u"skills/pack/无.md"_s)));
    }

    // A target that would leave the vault is refused and nothing is written.
    void aTargetOutsideTheVaultIsRefused()
    {
        VaultFixture vault;
        vault.writeText(u"AGENTS.md"_s, u"规则"_s);
        QStringList changed;
        QVERIFY(!ProjectRuleFileSync::syncProjectRuleFile(vault.model(), vault.path(u"AGENTS.md"_s),
                                                          u"../逃出.md"_s, changed));
        QVERIFY(changed.isEmpty());
        QVERIFY(!QFileInfo::exists(vault.path(u"../逃出.md"_s)));
    }

private:
    QTemporaryDir m_data;
};

QTEST_GUILESS_MAIN(TestProjectRuleSync)
#include "tst_project_rule_sync.moc"
