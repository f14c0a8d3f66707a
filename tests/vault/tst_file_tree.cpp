#include <algorithm>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/AppModel.h"
#include "app/BackgroundWriter.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "backup/BackupTopic.h"
#include "chapters/BoardRecords.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "support/VaultFixture.h"
#include "vault/PreparedStoreRead.h"
#include "vault/PreparedVaultOpen.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// "folder/[children]" and "file" lines, indented by depth: the whole tree at a glance.
void describe(const QList<FileNode> &nodes, int depth, QStringList &lines)
{
    for (const FileNode &node : nodes) {
        lines.append(QString(depth * 2, u' ') + node.name + (node.isDirectory ? u"/"_s : QString()));
        describe(node.children, depth + 1, lines);
    }
}

QStringList outline(const QList<FileNode> &tree)
{
    QStringList lines;
    describe(tree, 0, lines);
    return lines;
}

void makeSizedFile(const QString &path, qint64 size)
{
    writeTestFile(path, QByteArray());
    QFile file(path);
    QVERIFY(file.resize(size));
}

} // namespace

class TestFileTree : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filtersAndOrder()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷/第10章_a.md"_s);
        vault.write(u"01_正文卷/第2章_b.md"_s);
        vault.write(u"01_正文卷/素材/图.png"_s);
        vault.write(u"01_正文卷/Alpha.md"_s);
        vault.write(u"01_正文卷/beta.md"_s);
        vault.makeFolder(u"00_大纲与设定/草稿"_s);
        vault.makeFolder(u"AI_指令集"_s);
        vault.makeFolder(u"skills/x"_s);
        vault.makeFolder(u"02_第一卷"_s);
        vault.makeFolder(u"第一卷"_s); // no digit prefix: not a volume folder name
        vault.write(u".norvelle/project.json"_s);
        vault.write(u".git/HEAD.md"_s);
        vault.write(u"node_modules/a.md"_s);
        vault.write(u"Norvelle/a.md"_s);
        vault.write(u"杂记/Norvelle/a.md"_s);
        vault.write(u"杂记/NORVELLEMac/a.md"_s);
        vault.write(u"杂记/.hidden.md"_s);
        vault.makeFolder(u"封面.rtfd"_s);
        vault.write(u"封面.rtfd/TXT.rtf"_s);
        vault.write(u"Synopsis.MD"_s);
        vault.write(u"run.sh"_s);
        makeSizedFile(vault.path(u"杂记/大.md"_s), 3 * 1024 * 1024);
        makeSizedFile(vault.path(u"杂记/刚好.md"_s), 2'097'152);

        vault.vault().refreshFileTree();
        // Folders first; names in the one natural order (Chinese collation puts Han before Latin).
        QCOMPARE(outline(vault.vault().tree()), (QStringList{
                                                    u"00_大纲与设定/"_s,
                                                    u"  草稿/"_s,
                                                    u"01_正文卷/"_s,
                                                    u"  第2章_b.md"_s,
                                                    u"  第10章_a.md"_s,
                                                    u"  Alpha.md"_s,
                                                    u"  beta.md"_s,
                                                    u"02_第一卷/"_s,
                                                    u"杂记/"_s,
                                                    u"  Norvelle/"_s,
                                                    u"    a.md"_s,
                                                    u"  刚好.md"_s,
                                                    u"AI_指令集/"_s,
                                                    u"skills/"_s,
                                                    u"封面.rtfd"_s,
                                                    u"Synopsis.MD"_s,
                                                }));
        const FileNode &first = vault.vault().tree().first();
        QCOMPARE(first.id, vault.path(u"00_大纲与设定"_s));
        QCOMPARE(first.url, first.id);
        QVERIFY(first.isDirectory);
    }

    void depthLimit()
    {
        VaultFixture vault;
        vault.write(u"00_大纲与设定/1/2/3/4/5/6/太深.md"_s);
        vault.write(u"00_大纲与设定/1/2/3/4/5/第七层.md"_s);
        vault.write(u"杂记/1/2/3/4/5/6/太深.md"_s);
        vault.vault().refreshFileTree();
        QCOMPARE(outline(vault.vault().tree()), (QStringList{
                                                    u"00_大纲与设定/"_s,
                                                    u"  1/"_s,
                                                    u"    2/"_s,
                                                    u"      3/"_s,
                                                    u"        4/"_s,
                                                    u"          5/"_s,
                                                    u"            6/"_s,
                                                    u"            第七层.md"_s,
                                                }));
    }

    void refreshPublishesTheVaultState()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷/第3章_雨夜.md"_s);
        ChaptersTopic &chapters = vault.chapters();
        vault.model().editor().selectedURL = vault.path(u"01_正文卷/第3章_雨夜.md"_s);
        chapters.manuscriptRootDirectoriesCache.insert(u"strict"_s, {});
        const int revision = chapters.containerWorkspaceRevision();
        vault.vault().refreshFileTree();
        QCOMPARE(vault.model().shell().statusText(), u"已刷新文件树"_s);
        QCOMPARE(vault.vault().selectedRootText(), vault.root());
        QCOMPARE(chapters.containerWorkspaceRevision(), revision + 1);
        QCOMPARE(chapters.manuscriptRootDirectories().size(), 1); // the stale cached list is gone
        QVERIFY(chapters.editorChapterWorkflowSnapshot().isAvailable);
        QCOMPARE(chapters.editorChapterWorkflowSnapshot().spec.number, 3);
    }

    void refreshWithoutVault()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷/第3章.md"_s);
        vault.vault().refreshFileTree();
        QVERIFY(!vault.vault().tree().isEmpty());
        vault.chapters().chapterIndex = QList<ChapterIndexEntry>{{3, {}, {}, u"01_正文卷/第3章.md"_s, {}}};
        vault.vault().projectRoot = vault.path(u"不存在"_s);
        vault.vault().refreshFileTree();
        QVERIFY(vault.vault().tree().isEmpty());
        QVERIFY(vault.chapters().chapterIndex().isEmpty());
        QCOMPARE(vault.chapters().chapterIndexStatus(), u"未选择 vault"_s);
        QCOMPARE(vault.model().shell().statusText(), u"请选择或创建 vault"_s);
        QCOMPARE(vault.vault().selectedRootText(), vault.path(u"不存在"_s));
        QCOMPARE(vault.chapters().editorChapterWorkflowSnapshot(), ChapterWorkflowSnapshot::unavailable());
    }

    void aPreparationListsAsTheRefreshDoes()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章.md"_s);
        vault.write(u"01_正文卷/素材/图.png"_s);
        vault.write(u"00_大纲与设定/Synopsis.md"_s, "# 主纲要\n");
        vault.write(u".norvelle/project.json"_s, "{}");
        makeSizedFile(vault.path(u"旧稿.txt"_s), 3 * 1024 * 1024);
        const PreparedVaultOpen prepared = VaultTopic::prepareVaultOpen(vault.root());
        vault.vault().refreshFileTree();
        QCOMPARE(prepared.root, vault.root());
        QCOMPARE(outline(prepared.tree), outline(vault.vault().tree()));
        QCOMPARE(prepared.folderStamps, vault.vault().treeFolderStamps);
        QCOMPARE(prepared.detectedMainOutline, vault.vault().detectMainOutline());
        QCOMPARE(prepared.oversizedTextFiles, vault.model().backup().oversizedUnsplitTextFiles());
        QCOMPARE(prepared.oversizedTextFiles, QStringList{u"旧稿.txt"_s});
        QVERIFY(VaultTopic::prepareVaultOpen(vault.path(u"不存在"_s)).folderStamps.isEmpty());
    }

    // The open takes a preparation only while every folder it listed is as
    // it was (its tree with a folder below the root listed again where that
    // changed); the preparation carries a marker the disk does not hold, so
    // the tree and the health check show whether it was taken.
    void anOpenTakesItsPreparationOnlyWhileTheFoldersHold_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("gone");
        QTest::newRow("unchanged") << u""_s << true << u"标记.md"_s << u""_s;
        // The open writes the book's style pack after it took the preparation:
        // that folder is listed again, the rest kept.
        QTest::newRow("the open's own style pack") << u"stylepack"_s << true << u"shu-gao-user-style/"_s << u""_s;
        QTest::newRow("a chapter added") << u"add"_s << false << u"第3章.md"_s << u""_s;
        QTest::newRow("a chapter removed") << u"remove"_s << false << u"第2章.md"_s << u"第1章.md"_s;
        QTest::newRow("a volume added at the root") << u"volume"_s << false << u"02_第二卷/"_s << u""_s;
        QTest::newRow("prepared for another folder") << u"elsewhere"_s << false << u"第2章.md"_s << u""_s;
        QTest::newRow("the switch refused") << u"refused"_s << false << u"第2章.md"_s << u""_s;
    }

    void anOpenTakesItsPreparationOnlyWhileTheFoldersHold()
    {
        QFETCH(QString, change);
        QFETCH(bool, taken);
        QFETCH(QString, listed);
        QFETCH(QString, gone);
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章.md"_s);
        vault.write(u"01_正文卷/第2章.md"_s);
        vault.write(u"00_大纲与设定/Synopsis.md"_s, "# 主纲要\n");
        // The first open writes the book's style pack and its stores.
        vault.model().openVaultAtLaunch();
        waitForPoolTasks();
        BackgroundWriter::flushAll();
        if (change == u"stylepack")
            QVERIFY(QDir(vault.path(u"skills/shu-gao-user-style"_s)).removeRecursively());
        PreparedVaultOpen prepared = VaultTopic::prepareVaultOpen(vault.root());
        QVERIFY(!prepared.folderStamps.isEmpty());
        prepared.tree.append(FileNode{vault.path(u"标记.md"_s), u"标记.md"_s, vault.path(u"标记.md"_s), false, {}});
        prepared.oversizedTextFiles = {u"标记.md"_s};
        if (change == u"elsewhere")
            prepared.root = vault.path(u"别处"_s);
        vault.vault().usePreparedVaultOpen(std::move(prepared));
        if (change == u"add")
            vault.write(u"01_正文卷/第3章.md"_s);
        else if (change == u"remove")
            QVERIFY(QFile::remove(vault.path(u"01_正文卷/第1章.md"_s)));
        else if (change == u"volume")
            vault.write(u"02_第二卷/第9章.md"_s);
        if (change == u"refused") {
            // The unsaved-edits question refused drops what was handed in.
            QVERIFY(vault.openDocument(u"01_正文卷/第2章.md"_s, u"改动前"_s));
            vault.editor().editorText = u"改动"_s;
            vault.editor().isDirty = true;
            vault.prompt().answerAlert(1);
            QVERIFY(!vault.vault().confirmVaultSwitch());
            vault.editor().isDirty = false;
        }
        vault.model().openVaultAtLaunch();
        const QStringList lines = outline(vault.vault().tree());
        QCOMPARE(lines.contains(u"标记.md"_s), taken);
        QVERIFY2(
            std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.trimmed() == listed; }),
            qPrintable(lines.join(u", ")));
        if (!gone.isEmpty())
            QVERIFY(!std::any_of(lines.cbegin(), lines.cend(),
                                 [&](const QString &line) { return line.trimmed() == gone; }));
        const QList<VaultHealthIssue> issues = vault.model().backup().lastVaultHealthReport().issues;
        QCOMPARE(std::any_of(issues.cbegin(), issues.cend(),
                             [](const VaultHealthIssue &issue) { return issue.detail.contains(u"标记.md"); }),
                 taken);
        // Taken once: the next refresh lists the disk.
        vault.vault().refreshFileTree();
        QVERIFY(!outline(vault.vault().tree()).contains(u"标记.md"_s));
        waitForPoolTasks();
        BackgroundWriter::flushAll();
    }

    // A store the preparation read is taken while the file is as it was read.
    void anOpenTakesAPreparedStoreOnlyAsItWasRead_data()
    {
        QTest::addColumn<bool>("rewritten");
        QTest::addColumn<QString>("title");
        QTest::newRow("as read") << false << u"准备时读到"_s;
        QTest::newRow("rewritten since") << true << u"磁盘上"_s;
    }

    void anOpenTakesAPreparedStoreOnlyAsItWasRead()
    {
        QFETCH(bool, rewritten);
        QFETCH(QString, title);
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章.md"_s);
        const auto storeText = [](const QString &name) {
            return (u"{\"schemaVersion\":1,\"updatedAt\":\"\",\"source\":\"\",\"collections\":[{\"id\":\"a\","
                    u"\"title\":\""_s +
                    name +
                    u"\",\"summary\":\"\",\"kind\":\"\",\"priority\":0,\"suggestedPrompt\":\"\",\"members\":[]}]}"_s)
                .toUtf8();
        };
        const QString relative = u".norvelle/chapter_collections.json"_s;
        const QString path = vault.path(relative);
        QCOMPARE(ProjectVaultPaths(vault.root()).chapterCollectionsFile(), path);
        vault.write(relative, storeText(u"旧"_s));
        PreparedVaultOpen prepared = VaultTopic::prepareVaultOpen(vault.root());
        StoreRead<ChapterCollectionStore> read;
        read.state = StoreState::Loaded;
        read.value.collections = {ChapterCollectionRecord{u"a"_s, u"准备时读到"_s, {}, {}, 0, {}, {}}};
        prepared.stores.insert(path,
                               PreparedStoreRead{fileStampTextOf(path), &typeid(ChapterCollectionStore),
                                                 std::make_shared<const StoreRead<ChapterCollectionStore>>(read)});
        if (rewritten) {
            // A new file put in its place: another inode, so another stamp.
            vault.write(relative + u".new"_s, storeText(u"磁盘上"_s));
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::rename(path + u".new"_s, path));
        }
        vault.vault().usePreparedVaultOpen(std::move(prepared));
        vault.vault().beginPreparedOpen();
        QVERIFY(vault.vault().preparedOpen());
        vault.chapters().loadChapterCollections();
        vault.vault().endPreparedOpen();
        QVERIFY(!vault.vault().preparedOpen());
        QCOMPARE(vault.chapters().chapterCollections().size(), 1);
        QCOMPARE(vault.chapters().chapterCollections().first().title, title);
    }

    // A vault prepared where it was staged and then renamed: the moved
    // preparation is the one its new folder gives; an entry added at the root
    // in between drops it.
    void aMovedPreparationIsTheOneOfItsNewFolder_data()
    {
        QTest::addColumn<bool>("addAtRoot");
        QTest::newRow("renamed") << false;
        QTest::newRow("an entry added at the root") << true;
    }

    void aMovedPreparationIsTheOneOfItsNewFolder()
    {
        QFETCH(bool, addAtRoot);
        QTemporaryDir parent;
        const QString staged = parent.path() + u"/.restore/书"_s;
        const QString root = parent.path() + u"/书_恢复"_s;
        const ProjectVaultPaths paths(staged);
        writeTestFile(staged + u"/01_正文卷/第1章.md"_s, "第一章\n");
        writeTestFile(staged + u"/00_大纲与设定/Synopsis.md"_s, "# 主纲要\n");
        writeTestFile(paths.chapterCollectionsFile(), "{}");
        writeTestFile(paths.novelSettingsFile(), "{}");
        makeSizedFile(staged + u"/旧稿.txt"_s, 3 * 1024 * 1024);
        // The stores are read once they settled.
        PreparedVaultOpen prepared;
        QTRY_VERIFY((prepared = VaultTopic::prepareVaultOpen(staged)).stores.size() == 2);
        QVERIFY(QDir().rename(staged, root));
        if (addAtRoot)
            writeTestFile(root + u"/02_第二卷/第2章.md"_s, "第二章\n");

        QCOMPARE(movePreparedVaultOpen(prepared, root), !addAtRoot);
        QCOMPARE(prepared.root, root);
        if (addAtRoot) {
            QVERIFY(prepared.tree.isEmpty());
            QVERIFY(prepared.folderStamps.isEmpty());
            QVERIFY(prepared.stores.isEmpty());
            return;
        }
        PreparedVaultOpen fresh;
        QTRY_VERIFY((fresh = VaultTopic::prepareVaultOpen(root)).stores.size() == 2);
        QCOMPARE(prepared.tree, fresh.tree);
        QCOMPARE(prepared.folderStamps, fresh.folderStamps);
        QCOMPARE(prepared.detectedMainOutline, fresh.detectedMainOutline);
        QVERIFY(prepared.detectedMainOutline.startsWith(root + u'/'));
        QCOMPARE(prepared.oversizedTextFiles, fresh.oversizedTextFiles);
        QCOMPARE(prepared.legacyTypstTemplateFiles, fresh.legacyTypstTemplateFiles);
        QCOMPARE(QSet<QString>(prepared.stores.keyBegin(), prepared.stores.keyEnd()),
                 QSet<QString>(fresh.stores.keyBegin(), fresh.stores.keyEnd()));
        for (auto it = fresh.stores.cbegin(); it != fresh.stores.cend(); ++it) {
            QCOMPARE(prepared.stores.value(it.key()).stamp, it->stamp);
            QCOMPARE(prepared.stores.value(it.key()).type, it->type);
        }
    }

    void firstMarkdownFileIsFoundDepthFirst()
    {
        VaultFixture vault;
        vault.write(u"00_大纲与设定/说明.txt"_s);
        vault.write(u"01_正文卷/第一幕/第1章.md"_s);
        vault.write(u"01_正文卷/第0章.typ"_s);
        vault.write(u"readme.md"_s);
        vault.vault().refreshFileTree();
        const auto first = VaultTopic::firstMarkdownNode(vault.vault().tree());
        QVERIFY(first);
        QCOMPARE(first->name, u"第1章.md"_s);
        QVERIFY(!VaultTopic::firstMarkdownNode({}));
    }
};

QTEST_GUILESS_MAIN(TestFileTree)
#include "tst_file_tree.moc"
