/*
 * Checks that project rules reach a rule pack without losing what the pack held before. The first
 * tests call the ProjectRuleFileSync functions directly: a marked block is put into a text, then a
 * source file is copied to a vault-relative target and the written path is added to the caller's
 * list. The later ones run the whole command through the model and read the outcome from the
 * status text, the bytes on disk and the snapshots under .norvelle/file_snapshots. Each of these
 * builds its own VaultFixture, after init() has prepared the application folder.
 */
#include <QDirIterator>
#include <QTest>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "skills/ProjectRuleFileSync.h"
#include "skills/SkillsTopic.h"
#include "support/AppDataHome.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Spelled out rather than built from kProjectRulesMarker, so a change of that constant shows up as
// a failing comparison here.
const QString kStart = u"<!-- norvelle-project-rules:start -->"_s;
const QString kEnd = u"<!-- norvelle-project-rules:end -->"_s;

// Ends without a line break after the end marker; the expected texts add it themselves, because
// what follows the block differs from row to row.
QString block(const QString &content)
{
    return kStart + u'\n' + content + u'\n' + kEnd;
}

// Files below `folder` whose bytes are exactly `bytes` (a snapshot of a replaced file).
int filesHolding(const QString &folder, const QByteArray &bytes)
{
    int count = 0;
    // Hidden also lets the iterator enter folders whose names start with a dot. A folder that does
    // not exist yields no entries, so the count is 0.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        count += readTestFile(it.next()) == bytes ? 1 : 0;
    return count;
}

// Puts a single pack into the model by hand, without a load from disk. id and selectedSkillID get
// the same string, which ties the selection to the pack.
void selectPack(AppModel &model, const QString &file)
{
    SkillProfile profile;
    profile.id = file;
    profile.url = file;
    // This name yields no folder name, which the refusal of a pack outside the vault relies on.
    profile.name = u"甲"_s;
    // Differs from the sheet on disk, so a sync that wrote this loaded text back instead of the
    // file's own would fail the comparisons.
    profile.body = u"# 甲（载入时）"_s;
    model.skills().skills = {profile};
    model.skills().selectedSkillID = file;
}

} // namespace

class TestProjectRuleSync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() before each test function and again before each data row; a failed
    // check here skips that row.
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    void managedBlock_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: refused
        const QString fresh = block(u"新索引"_s);
        // One blank line has to separate the text from the block: "# 包" gains two breaks, "# 包\n"
        // in the next row gains one.
        QTest::newRow("no markers, no final break") << u"# 包"_s << u"# 包\n\n"_s + fresh + u'\n';
        QTest::newRow("no markers, final break") << u"# 包\n"_s << u"# 包\n\n"_s + fresh + u'\n';
        QTest::newRow("replaced in place") << u"# 包\n\n"_s + block(u"旧索引"_s) + u"\n\n尾声\n"_s
                                           << u"# 包\n\n"_s + fresh + u"\n\n尾声\n"_s;
        // A start marker without an end stays as text and a new block is appended, so the lines
        // after it are not swallowed.
        QTest::newRow("start without end") << u"# 包\n"_s + kStart + u"\n旧\n"_s
                                           << u"# 包\n"_s + kStart + u"\n旧\n\n"_s + fresh + u'\n';
        // A rule that quotes the marker inside its line is text, not a block.
        const QString quoted = u"# 包\n\n## 已发布成长\n- 不要改动 "_s + kStart + u" 之后的行。 "_s + kEnd + u'\n';
        QTest::newRow("marker quoted in a growth block") << quoted << quoted + u'\n' + fresh + u'\n';
        // Two start lines leave it open which block to replace, so the call refuses instead of
        // choosing one.
        QTest::newRow("two start markers") << u"# 包\n"_s + block(u"一"_s) + u'\n' + kStart + u"\n二\n"_s + kEnd + u'\n'
                                           << QString();
    }
    void managedBlock()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const Result<QString> got =
            ProjectRuleFileSync::upsertManagedBlock(text, ProjectRuleFileSync::kProjectRulesMarker, u"\n 新索引 \n"_s);
        // An empty expected text can stand for a refusal, because a successful result holds at
        // least the block.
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
        // The source's outer line breaks did not arrive, which shows that the target was left
        // alone and not rewritten.
        QCOMPARE(vault.read(u"skills/pack/AGENTS.md"_s), QByteArray("规则一"));
        QCOMPARE(filesHolding(vault.path(u".norvelle/file_snapshots"_s), "规则一"), 0);
    }

    // Of two spellings only the second exists: it is copied, the old target kept in a backup.
    void theExistingSecondCandidateIsCopiedWithABackup()
    {
        VaultFixture vault;
        vault.writeText(u"00_大纲与设定/项目规则.md"_s, u"新规则"_s);
        vault.writeText(u"skills/pack/项目规则.md"_s, u"旧规则"_s);
        // Starts with an entry, so the comparison shows that the call appends to the caller's list
        // and does not replace it.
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
        // The source is a full path, the target is relative to the vault root, and "../" climbs
        // out of it.
        QVERIFY(!ProjectRuleFileSync::syncProjectRuleFile(vault.model(), vault.path(u"AGENTS.md"_s),
                                                          u"../逃出.md"_s, changed));
        QVERIFY(changed.isEmpty());
        QVERIFY(!QFileInfo::exists(vault.path(u"../逃出.md"_s)));
    }

    // "同步本书规则": the older instruction file adopted, the index block
    // written once with vault paths made relative, the old sheet kept.
    void theRulesSyncWritesTheIndexIntoTheVaultPack()
    {
        VaultFixture vault;
        AppModel &model = vault.model();
        const QString root = vault.root();
        const QString name = QFileInfo(root).fileName();
        vault.writeText(name + u"_AI约束清单.md"_s, u"旧约束"_s);
        const QString sheet = u"skills/a/SKILL.md"_s;
        // The second path merely begins with the same letters as the root. With a root of /tmp/v,
        // /tmp/v/大纲.md becomes 大纲.md, while /tmp/v2/大纲.md belongs to another folder and must stay
        // whole.
        const QString before = u"# 甲\n读 "_s + root + u"/大纲.md 与 "_s + root + u"2/大纲.md\n\n"_s +
                               block(u"旧索引"_s) + u"\n"_s;
        vault.writeText(sheet, before);
        selectPack(model, vault.path(sheet));

        model.skills().syncProjectRulesIntoSelectedSkill();
        QCOMPARE(model.skills().skillStatus(), u"已同步项目规则：AI_指令集/AI约束清单.md"_s);
        QCOMPARE(vault.read(u"AI_指令集/AI约束清单.md"_s), u"旧约束"_s.toUtf8());
        const QString text = QString::fromUtf8(vault.read(sheet));
        QVERIFY2(text.startsWith(u"# 甲\n读 大纲.md 与 "_s + root + u"2/大纲.md\n\n"_s + kStart +
                                 u"\n## Norvelle Vault Project Rules\n\n"_s),
                 qPrintable(text));
        QVERIFY(text.contains(u"8. `AI_指令集/AI约束清单.md`\n9. 当次用户输入\n\n分层规则："_s));
        QVERIFY(text.endsWith(u"不把 API Key、账号或其他小说设定写进本书规则包。\n"_s + kEnd + u"\n"_s));
        QCOMPARE(text.count(kStart), 1);
        // The snapshot holds the sheet from before both changes, the shortened path and the new
        // block, so one copy brings back everything.
        QCOMPARE(filesHolding(vault.path(u".norvelle/file_snapshots"_s), before.toUtf8()), 1);
        QCOMPARE(model.skills().selectedSkillID(), vault.path(sheet));

        // Again: nothing new to adopt, the block replaced in place.
        model.skills().syncProjectRulesIntoSelectedSkill();
        QCOMPARE(model.skills().skillStatus(), u"项目规则索引已同步到当前规则包"_s);
        // Equal text shows that a repeated sync is stable: no second block and no blank lines
        // piling up around the first.
        QCOMPARE(QString::fromUtf8(vault.read(sheet)), text);
    }

    void theRulesSyncRefuses_data()
    {
        QTest::addColumn<bool>("select");
        QTest::addColumn<bool>("outside");
        QTest::addColumn<QString>("status");
        QTest::newRow("no pack") << false << false << u"请先选择规则包"_s;
        // Outside the vault the pack is installed first; a name that gives
        // no folder stops there, the application pack untouched.
        QTest::newRow("a pack outside the vault, no folder name")
            << true << true << u"Skill 名称无法生成项目目录"_s;
    }
    void theRulesSyncRefuses()
    {
        QFETCH(bool, select);
        QFETCH(bool, outside);
        QFETCH(QString, status);
        VaultFixture vault;
        QTemporaryDir elsewhere;
        // The sheet is written in both rows, so the "no pack" refusal comes from the absent
        // selection and not from an absent file.
        const QString sheet = outside ? elsewhere.path() + u"/SKILL.md"_s : vault.path(u"skills/a/SKILL.md"_s);
        QDir().mkpath(QFileInfo(sheet).path());
        QFile file(sheet);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# 应用规则包");
        // Closing flushes the buffer; before that the sync could read an empty sheet.
        file.close();
        if (select)
            selectPack(vault.model(), sheet);
        vault.model().skills().syncProjectRulesIntoSelectedSkill();
        QCOMPARE(vault.model().skills().skillStatus(), status);
        QCOMPARE(readTestFile(sheet), QByteArray("# 应用规则包"));
        // Both refusals come before the instruction folder is created, so they leave no AI_指令集
        // behind.
        QVERIFY(!QFileInfo::exists(vault.path(u"AI_指令集"_s)));
    }

private:
    // A member and not a local of init(), because a QTemporaryDir deletes its folder when it goes
    // out of scope, before the test body would run.
    QTemporaryDir m_data;
};

// Runs on a QCoreApplication, so no display is needed. The include below supplies the moc code for
// a Q_OBJECT class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestProjectRuleSync)
#include "tst_project_rule_sync.moc"
