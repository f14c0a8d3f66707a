#include <QFile>
#include <QTest>

#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "support/VaultFixture.h"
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
