/*
 * Checks the filter that narrows a vault's file tree to a query. The fixed tree from tree() goes
 * in together with keysOf, the callback that supplies the searchable keys, and paths() flattens
 * the result so that a nested tree can be compared as one ordered list. The table rows settle
 * which nodes stay; the last case looks at single folder nodes.
 */
#include <QTest>

#include "vault/FileTreeFilter.h"

using namespace Qt::StringLiterals;

namespace {

FileNode file(const QString &path)
{
    // The name is the last path segment: 01_正文卷/第3章_正文.md is named 第3章_正文.md.
    return FileNode{u"/v/"_s + path, path.section(u'/', -1), u"/v/"_s + path, false, {}};
}

FileNode folder(const QString &path, QList<FileNode> children)
{
    return FileNode{u"/v/"_s + path, path.section(u'/', -1), u"/v/"_s + path, true, std::move(children)};
}

// The vault of the cases: a volume with two chapters and a nested part, an
// outline folder, an empty folder.
QList<FileNode> tree()
{
    return {folder(u"01_正文卷"_s, {file(u"01_正文卷/第3章_正文.md"_s), file(u"01_正文卷/第4章_正文.md"_s),
                                    folder(u"01_正文卷/第一部"_s, {file(u"01_正文卷/第一部/第12章.md"_s)})}),
            folder(u"00_大纲与设定"_s, {file(u"00_大纲与设定/Synopsis.md"_s), file(u"00_大纲与设定/人物.md"_s)}),
            folder(u"空文件夹"_s, {}), file(u"README.md"_s)};
}

FileNodeFilterKeys keysOf(const FileNode &node)
{
    // Cuts off the three characters of /v/ that file() and folder() put in front.
    const QString relative = node.url.mid(3);
    QString role;
    // Folders keep a null role, so a role label can only match files.
    if (!node.isDirectory)
        role = relative.startsWith(u"01_"_s) ? u"正文"_s : u"设定"_s;
    return {node.name, relative, role};
}

// The kept paths, depth first.
QStringList paths(const QList<FileNode> &nodes)
{
    QStringList out;
    for (const FileNode &node : nodes) {
        out.append(node.url.mid(3));
        out.append(paths(node.children));
    }
    return out;
}

} // namespace

class TestFileTreeFilter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("chapter name") << u"第3章"_s << QStringList{u"01_正文卷"_s, u"01_正文卷/第3章_正文.md"_s};
        // No name contains a slash, so only the path key can match here.
        QTest::newRow("path alone") << u"正文卷/第3"_s << QStringList{u"01_正文卷"_s, u"01_正文卷/第3章_正文.md"_s};
        QTest::newRow("letter case") << u"synopsis"_s
                                     << QStringList{u"00_大纲与设定"_s, u"00_大纲与设定/Synopsis.md"_s};
        QTest::newRow("a folder keeps every child")
            << u"第一部"_s << QStringList{u"01_正文卷"_s, u"01_正文卷/第一部"_s, u"01_正文卷/第一部/第12章.md"_s};
        QTest::newRow("deep file with its folders")
            << u"第12"_s << QStringList{u"01_正文卷"_s, u"01_正文卷/第一部"_s, u"01_正文卷/第一部/第12章.md"_s};
        // README.md has 设定 in neither its name nor its path; its role alone keeps it.
        QTest::newRow("role label") << u"设定"_s
                                    << QStringList{u"00_大纲与设定"_s, u"00_大纲与设定/Synopsis.md"_s,
                                                   u"00_大纲与设定/人物.md"_s, u"README.md"_s};
        QTest::newRow("nothing") << u"不存在"_s << QStringList{};
        // The query is part of the folder's own name, so the folder stays although it has no child
        // to keep it.
        QTest::newRow("empty folder dropped") << u"空"_s << QStringList{u"空文件夹"_s};
    }
    void filter()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, kept);
        const QList<FileNode> nodes = tree();
        QCOMPARE(paths(filteredFileNodes(nodes, query, keysOf)), kept);
        // The tree given is left as it was.
        QCOMPARE(nodes, tree());
    }

    void aFolderThatDoesNotMatchKeepsItsIdentity()
    {
        const std::optional<FileNode> kept = filteredFileNode(tree().first(), u"第4章"_s, keysOf);
        QVERIFY(kept);
        QCOMPARE(kept->id, tree().first().id);
        QCOMPARE(kept->name, u"01_正文卷"_s);
        QVERIFY(kept->isDirectory);
        // Of the three children only 第4章_正文.md matches; the folder stays as its parent and the
        // other two are cut.
        QCOMPARE(kept->children.size(), 1);
        QVERIFY(!filteredFileNode(tree().at(2), u"第4章"_s, keysOf));
    }
};

QTEST_MAIN(TestFileTreeFilter)
#include "tst_file_tree_filter.moc"
