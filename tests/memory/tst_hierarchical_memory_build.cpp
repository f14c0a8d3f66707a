/*
 * Builds the hierarchical memory of small temporary vaults and checks the resulting graph. The
 * builder takes a root folder, a chapter index and the settings, reads chapter files and the
 * engram file from disk, and returns nodes joined by named edges, with excerpts as evidence.
 * Results are kept between calls in a cache shared by the whole process, so it is emptied before
 * each test. The last test changes one input at a time and requires the kept result to equal one
 * built from nothing, which holds only if files have settled and the clock stands still.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/Clock.h"
#include "app/FileContentCache.h"
#include "memory/HierarchicalMemoryBuilder.h"
#include "memory/HierarchyIds.h"
#include "support/TestApp.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

// Appears in the store as generatedAt, to the minute, so tests that compare whole stores or that
// text must fix the clock.
const QDateTime kNow(QDate(2026, 3, 9), QTime(21, 5));

ChapterIndexEntry entry(qint64 number, const QString &title, const QString &role, const QString &path)
{
    return ChapterIndexEntry{number, title, role, path, u"2026-03-01 09:00"_s};
}

NovelSettingItem item(NovelSettingKind kind, const QString &id, const QString &title)
{
    // Starts from the blank item of its kind, so defaults come along. One of them is the status
    // 草稿, which shows up in the item's text further down.
    NovelSettingItem made = blankNovelSettingItem(kind);
    made.id = id;
    made.title = title;
    return made;
}

QString engramBlock(const QString &id, const QString &key, const QString &chapterLabel, const QString &statement)
{
    // A block is a YAML document of its own, opened by ---, so blocks can simply be joined into
    // one file. The statement is indented once, which allows a single line only. All values are
    // filled in by one arg() call, so a percent sign inside a value is not expanded again.
    return u"---\nnorvelle_kind: \"memory_engram\"\nid: \"%1\"\nstatus: \"confirmed\"\noperation: INSERT\n"
           "memory_key: \"%2\"\nchapter_label: \"%3\"\nevidence_id: \"%1-e\"\ncreated_at: \"2026-03-01 09:00\"\n"
           "statement: |\n  %4\n"_s.arg(id, key, chapterLabel, statement);
}

const HierarchicalMemoryNode *nodeOf(const HierarchicalMemoryStore &store, const QString &id)
{
    // The pointer leads into the given store, so the store has to be a named variable that
    // outlives it. Null means that there is no such node.
    for (const HierarchicalMemoryNode &node : store.nodes) {
        if (node.id == id)
            return &node;
    }
    return nullptr;
}

bool hasEdge(const HierarchicalMemoryStore &store, const QString &from, const QString &relation, const QString &to)
{
    // Direction and letter case count: an edge from A to B does not answer for one from B to A.
    return std::any_of(store.edges.cbegin(), store.edges.cend(), [&](const HierarchicalMemoryEdge &edge) {
        return edge.fromNodeID == from && edge.relation == relation && edge.toNodeID == to;
    });
}

QStringList relations(const HierarchicalMemoryStore &store)
{
    QStringList found;
    // Keeps repeats and the store's order, so comparing with a list of seven equal names checks
    // the number of edges as well.
    for (const HierarchicalMemoryEdge &edge : store.edges)
        found.append(edge.relation);
    return found;
}

// Waits until every file's last change lies far enough back for its result to be kept.
void waitUntilSettled(const QStringList &paths)
{
    // A path without a stamp, such as a missing file, counts as settled. If the wait runs out,
    // QTRY_VERIFY returns from this helper alone: the test is marked as failed, but the caller
    // goes on.
    for (const QString &path : paths)
        QTRY_VERIFY(!fileStampOf(path) || fileStampOf(path)->isSettled());
}

} // namespace

// Building the hierarchical memory: nodes, edges, evidence, and the kept
// build that must equal a fresh one.
class TestHierarchicalMemoryBuild : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so no test can be answered
    // from a build made by an earlier one.
    void init() { forgetHierarchicalMemoryCache(); }

    void anEmptyBookHasTheRootAndSevenCategories()
    {
        Clock::Override clock(kNow);
        QTemporaryDir dir;
        const QString root = dir.filePath(u"雨巷"_s);
        // The project takes its name from the last folder of the root, hence a named folder inside
        // the temporary one.
        QVERIFY(QDir().mkpath(root));
        const HierarchicalMemoryStore store = buildHierarchicalMemoryStore(root, {}, {});
        // The root and one node for each of the seven categories. Each category hangs on the root
        // by one edge, which makes seven edges.
        QCOMPARE(store.nodes.size(), 8);
        QCOMPARE(store.edges.size(), 7);
        QCOMPARE(relations(store), QStringList(7, u"category"_s));
        QCOMPARE(store.schemaVersion, 1);
        QCOMPARE(store.generatedAt, u"2026-03-09 21:05"_s);
        QCOMPARE(store.projectName, u"雨巷"_s);
        const HierarchicalMemoryNode *project = nodeOf(store, u"project"_s);
        QVERIFY(project);
        QCOMPARE(project->title, u"雨巷"_s);
        QCOMPARE(project->summary, u"作品级层级记忆根节点。"_s);
        QCOMPARE(project->childIDs.size(), 7);
        QStringList ids;
        for (const HierarchicalMemoryNode &node : store.nodes)
            ids.append(node.id);
        // Kind raw value, then title, in the zh_CN natural order: 地点, 伏笔, 关系, 人物, 事件, 主题 (支线, 主线),
        // 作品.
        QCOMPARE(ids,
                 (QStringList{u"category::地点-组织"_s, u"category::埋点"_s, u"category::关系"_s, u"category::人物"_s,
                              u"category::时间线"_s, u"category::支线"_s, u"category::主线"_s, u"project"_s}));
        // Id and title come from different names: the id is built from 埋点, while the title shown
        // is 伏笔线.
        QCOMPARE(nodeOf(store, u"category::埋点"_s)->title, u"伏笔线"_s);
        QCOMPARE(nodeOf(store, u"category::埋点"_s)->summary, u"Story Bible 埋点 的结构入口。"_s);
        QCOMPARE(nodeOf(store, u"category::地点-组织"_s)->kind, HierarchicalMemoryNodeKind::location);
    }

    void chaptersVolumesAndTheirEvidence()
    {
        Clock::Override clock(kNow);
        QTemporaryDir vault;
        writeTestFile(vault.filePath(u"01_正文卷/第3章_灯.md"_s), "# 第3章\r\n灯亮了。\r\n\r\n他没有回头。");
        writeTestFile(vault.filePath(u"01_正文卷/第3章_灯_细纲.md"_s), "- 视角：林澈\n");
        // The length is given because the last byte is zero, at which a plain C string would end.
        // The bytes are not valid UTF-8.
        writeTestFile(vault.filePath(u"01_正文卷/第4章_雨.md"_s), QByteArray("\xff\xfe\x00", 3));
        // The outline is listed before the chapter text on purpose: the summary keeps this order,
        // while the evidence puts the text first.
        const QList<ChapterIndexEntry> index{
            entry(3, u"灯·细纲"_s, u"细纲"_s, u"01_正文卷/第3章_灯_细纲.md"_s),
            entry(3, u"灯"_s, u"正文"_s, u"01_正文卷/第3章_灯.md"_s),
            entry(4, u"雨"_s, u"正文"_s, u"01_正文卷/第4章_雨.md"_s),
            entry(5, u"外面"_s, u"正文"_s, u"../../home/u/.ssh/id_rsa"_s),
        };
        const HierarchicalMemoryStore store = buildHierarchicalMemoryStore(vault.path(), index, {});
        const HierarchicalMemoryNode *chapter = nodeOf(store, u"chapter::3"_s);
        QVERIFY(chapter);
        QCOMPARE(chapter->kind, HierarchicalMemoryNodeKind::chapterArc);
        QCOMPARE(chapter->title, u"第3章 · 灯"_s);
        // One line for each index entry, in index order. The node's title above comes from the
        // chapter text, though the outline was listed first.
        QCOMPARE(chapter->summary, u"细纲：01_正文卷/第3章_灯_细纲.md\n正文：01_正文卷/第3章_灯.md"_s);
        QCOMPARE(chapter->aliases, (QStringList{u"第3章"_s, u"灯"_s}));
        QCOMPARE(chapter->evidenceSnippets.size(), 2);
        const HierarchicalMemoryEvidenceSnippet &body = chapter->evidenceSnippets.at(0);
        QCOMPARE(body.title, u"正文：灯"_s);
        // CR LF is one line break, so one space.
        QCOMPARE(body.excerpt, u"# 第3章 灯亮了。  他没有回头。"_s);
        // The chapter text weighs more than its outline, 1.0 against 0.72, in step with their
        // order in the evidence.
        QCOMPARE(body.weight, 1.0);
        QCOMPARE(body.chapterNumber, std::optional<qint64>(3));
        // The id depends on the snippet and on the node that holds it, so the same file under two
        // nodes gives two evidence ids.
        QCOMPARE(body.id, hierarchyEvidenceID(body, u"chapter::3"_s));
        QCOMPARE(chapter->evidenceSnippets.at(1).title, u"细纲：灯·细纲"_s);
        QCOMPARE(chapter->evidenceSnippets.at(1).weight, 0.72);
        // The sources follow the order of the evidence, not that of the index.
        QCOMPARE(chapter->sourceIDs, (QStringList{u"01_正文卷/第3章_灯.md"_s, u"01_正文卷/第3章_灯_细纲.md"_s}));

        // Not UTF-8, and a path out of the vault: their paths stand in for the text.
        QCOMPARE(nodeOf(store, u"chapter::4"_s)->evidenceSnippets.at(0).excerpt, u"01_正文卷/第4章_雨.md"_s);
        QCOMPARE(nodeOf(store, u"chapter::5"_s)->evidenceSnippets.at(0).excerpt, u"../../home/u/.ssh/id_rsa"_s);

        const HierarchicalMemoryNode *volume = nodeOf(store, u"volume::01-正文卷"_s);
        QVERIFY(volume);
        QCOMPARE(volume->title, u"01 正文卷"_s);
        QCOMPARE(volume->summary, u"01_正文卷"_s);
        // Chapter 5 is missing here because the volume is the first component of the path, which
        // for that entry is "..".
        QCOMPARE(volume->childIDs, (QStringList{u"chapter::3"_s, u"chapter::4"_s}));
        QCOMPARE(chapter->parentIDs, QStringList{u"volume::01-正文卷"_s});
        QVERIFY(hasEdge(store, u"project"_s, u"contains_volume"_s, u"volume::01-正文卷"_s));
        // "../../home/…" names the folder "..": a volume of its own, as any first component.
        QVERIFY(nodeOf(store, u"volume::"_s + hierarchySlug(u".."_s)));
    }

    void aLinkOutOfTheVaultReadsNothing()
    {
        QTemporaryDir outside;
        writeTestFile(outside.filePath(u"secret.md"_s), "私钥");
        QTemporaryDir vault;
        QVERIFY(QDir().mkpath(vault.filePath(u"01_正文卷"_s)));
        // The link sits inside the vault and its target is readable. A check of the path's text
        // alone would let it through, so the builder has to look at where the link leads.
        QVERIFY(QFile::link(outside.filePath(u"secret.md"_s), vault.filePath(u"01_正文卷/第1章.md"_s)));
        const HierarchicalMemoryStore store =
            buildHierarchicalMemoryStore(vault.path(), {entry(1, u"起"_s, u"正文"_s, u"01_正文卷/第1章.md"_s)}, {});
        // The path replaces the text, as for an unreadable file, so nothing of the target reaches
        // the store.
        QCOMPARE(nodeOf(store, u"chapter::1"_s)->evidenceSnippets.at(0).excerpt, u"01_正文卷/第1章.md"_s);
    }

    void theSnippetsOfANodeAreCapped()
    {
        QTemporaryDir vault;
        QList<ChapterIndexEntry> index;
        // None of these files exists, which is enough here: a snippet is made for each entry all
        // the same.
        for (int i = 1; i <= 13; ++i)
            index.append(entry(7, u"稿%1"_s.arg(i), u"草稿"_s, u"01_正文卷/第7章_%1.md"_s.arg(i)));
        // The same file twice: one snippet, replaced.
        index.append(entry(8, u"重"_s, u"正文"_s, u"01_正文卷/第8章.md"_s));
        index.append(entry(8, u"重"_s, u"正文"_s, u"01_正文卷/第8章.md"_s));
        const HierarchicalMemoryStore store = buildHierarchicalMemoryStore(vault.path(), index, {});
        const HierarchicalMemoryNode *seven = nodeOf(store, u"chapter::7"_s);
        QCOMPARE(seven->evidenceSnippets.size(), 12);
        // The cap keeps the first twelve in index order, so it is the thirteenth that is dropped.
        QCOMPARE(seven->evidenceSnippets.constLast().title, u"草稿：稿12"_s);
        // The dropped snippet's source is still named.
        QCOMPARE(seven->sourceIDs.size(), 13);
        QCOMPARE(nodeOf(store, u"chapter::8"_s)->evidenceSnippets.size(), 1);
    }

    void settingsAndTheirEdges()
    {
        QTemporaryDir vault;
        NovelSettingItem keeper = item(NovelSettingKind::characters, u"C1"_s, u"守灯人"_s);
        // The engram below speaks of 灯叔 and not of 守灯人, so its link to this character can only
        // come from the alias.
        keeper.aliases = {u"灯叔"_s};
        keeper.startChapter = u"第2章"_s;
        // No chapter 99 is indexed. The reference has to be dropped, since an edge to it would end
        // at a node that does not exist.
        keeper.endChapter = u"第99章"_s;
        NovelSettingItem boy = item(NovelSettingKind::characters, u"C2"_s, u"林澈"_s);
        // The first alias repeats the title. Such a repeat must not make the item refer to itself.
        boy.aliases = {u"林澈"_s, u"阿澈"_s};
        NovelSettingItem bond = item(NovelSettingKind::relationships, u"R1"_s, u"师徒"_s);
        bond.fromCharacter = u"守灯人"_s;
        // The relationship names its second character by an alias, which has to lead to the item
        // C2.
        bond.toCharacter = u"阿澈"_s;
        // A title of blanks counts as none, and the name of the kind takes its place. That is why
        // the evidence is titled 埋点：埋点, kind and title being the same word.
        NovelSettingItem hook = item(NovelSettingKind::foreshadows, u"F1"_s, u"  "_s);
        // The chapter is written with a Chinese numeral inside running text, and the evidence must
        // still give it as the number 2.
        hook.summary = u"旧城的灯，见第二章"_s;
        NovelSettingItem gang = item(NovelSettingKind::world, u"W1"_s, u"青帮"_s);
        // Both world items start from the same kind. This text decides whether the node becomes an
        // organization or a location.
        gang.entityKind = u"帮派势力"_s;
        NovelSettingItem city = item(NovelSettingKind::world, u"W2"_s, u"雨城"_s);
        city.entityKind = u"城市"_s;
        const NovelSettingsStore settings{2, {keeper, boy, bond, hook, gang, city}};
        // The first engram carries a chapter label and is tied to chapter 2. The second has an
        // empty one and is tied to the project instead, so that it is still reachable.
        writeTestFile(ProjectVaultPaths(vault.path()).memoryEngramsFile(),
                      (engramBlock(u"engram-1"_s, u"k1"_s, u"第2章《灯》"_s, u"灯叔又点亮了那盏灯。"_s) +
                       engramBlock(u"engram-2"_s, u"k2"_s, QString(), u"没有章节的记忆。"_s))
                          .toUtf8());
        const QList<ChapterIndexEntry> index{entry(2, u"灯"_s, u"正文"_s, u"01_正文卷/第2章_灯.md"_s)};
        const HierarchicalMemoryStore store = buildHierarchicalMemoryStore(vault.path(), index, settings);

        QCOMPARE(nodeOf(store, u"setting::C1"_s)->kind, HierarchicalMemoryNodeKind::character);
        QVERIFY(hasEdge(store, u"category::人物"_s, u"story_bible_item"_s, u"setting::C1"_s));
        // 第2章 has a node, 第99章 has none.
        QVERIFY(hasEdge(store, u"chapter::2"_s, u"chapter_refs_setting"_s, u"setting::C1"_s));
        QVERIFY(!std::any_of(store.edges.cbegin(), store.edges.cend(),
                             [](const auto &edge) { return edge.fromNodeID == u"chapter::99"; }));
        QVERIFY(hasEdge(store, u"setting::R1"_s, u"mentions_character"_s, u"setting::C1"_s));
        QVERIFY(hasEdge(store, u"setting::R1"_s, u"mentions_character"_s, u"setting::C2"_s));
        QVERIFY(!hasEdge(store, u"setting::C2"_s, u"mentions_character"_s, u"setting::C2"_s));
        const HierarchicalMemoryNode *blank = nodeOf(store, u"setting::F1"_s);
        QCOMPARE(blank->title, u"埋点"_s);
        QCOMPARE(blank->kind, HierarchicalMemoryNodeKind::foreshadow);
        QCOMPARE(blank->evidenceSnippets.at(0).title, u"埋点：埋点"_s);
        QCOMPARE(blank->evidenceSnippets.at(0).relativePath, u".norvelle/settings/novel_settings.json"_s);
        QCOMPARE(blank->evidenceSnippets.at(0).chapterNumber, std::optional<qint64>(2));
        // Evidence from settings weighs 1.15 and an engram's 1.25, both above the 1.0 of the
        // chapter text.
        QCOMPARE(blank->evidenceSnippets.at(0).weight, 1.15);
        QCOMPARE(nodeOf(store, u"setting::W1"_s)->kind, HierarchicalMemoryNodeKind::organization);
        QCOMPARE(nodeOf(store, u"setting::W2"_s)->kind, HierarchicalMemoryNodeKind::location);

        // The node id is the slug of a source path with the engram's id after the # sign.
        const QString lamp = u"memory::"_s + hierarchySlug(u"memory/engrams.yaml#engram-1"_s);
        const HierarchicalMemoryNode *memory = nodeOf(store, lamp);
        QVERIFY(memory);
        QCOMPARE(memory->title, u"第2章《灯》"_s);
        QCOMPARE(memory->summary, u"灯叔又点亮了那盏灯。"_s);
        QCOMPARE(memory->evidenceSnippets.at(0).weight, 1.25);
        QVERIFY(hasEdge(store, u"chapter::2"_s, u"chapter_memory"_s, lamp));
        QVERIFY(hasEdge(store, lamp, u"memory_mentions_character"_s, u"setting::C1"_s));
        QVERIFY(hasEdge(store, u"project"_s, u"project_memory"_s,
                        u"memory::"_s + hierarchySlug(u"memory/engrams.yaml#engram-2"_s)));

        // Every edge joins two nodes that exist; ids are unique.
        QSet<QString> ids;
        for (const HierarchicalMemoryNode &node : store.nodes)
            ids.insert(node.id);
        // A repeated id would collapse in the set and make it smaller than the list of nodes.
        QCOMPARE(ids.size(), store.nodes.size());
        for (const HierarchicalMemoryEdge &edge : store.edges) {
            QVERIFY(ids.contains(edge.fromNodeID) && ids.contains(edge.toNodeID));
            // The id is made from both ends and the relation, so two edges between the same nodes
            // stay apart when their relations differ.
            QCOMPARE(edge.id, edge.fromNodeID + u"--"_s + edge.relation + u"--"_s + edge.toNodeID);
        }
    }

    void theTextsOfAnItem()
    {
        NovelSettingItem relation = item(NovelSettingKind::relationships, u"R"_s, u" 师徒 "_s);
        relation.aliases = {u"甲"_s, u"乙"_s};
        relation.stateHistory = {{u"第1章"_s, u"初见"_s}, {u"第3章"_s, u"决裂"_s}};
        relation.fromCharacter = u"甲"_s;
        relation.participants = {u"丙"_s};
        relation.sourceOfTruth = u"主纲"_s;
        // One line for each filled field, trimmed. Aliases share a line, each state has its own,
        // and empty fields leave no blank line behind.
        QCOMPARE(settingItemText(relation), u"师徒\n草稿\n甲 乙\n第1章 初见\n第3章 决裂\n甲\n丙\n主纲"_s);
        // 甲 is both an alias and the first character but appears once, at its first place.
        // Participants also count as names by which the item can be found.
        QCOMPARE(settingItemAliases(relation), (QStringList{u"师徒"_s, u"甲"_s, u"乙"_s, u"丙"_s}));
        QCOMPARE(hierarchyExcerpt(u" \n "_s), u"无可预览文本"_s);
        // The line breaks at the front go before the cut. Cutting first would leave 898 characters
        // instead of 900.
        QCOMPARE(hierarchyExcerpt(u"\n\n" + QString(1000, u'字')), QString(900, u'字'));
    }

    // Link lists hold each id once, letter case ignored (edges are by exact id).
    void linkListsDropAnIdThatDiffersOnlyInCase_data()
    {
        QTest::addColumn<int>("items");
        // Two sizes, so that a duplicate is found in a list of a few ids as well as in a long one.
        QTest::newRow("short list") << 2;
        QTest::newRow("long list") << 20;
    }

    void linkListsDropAnIdThatDiffersOnlyInCase()
    {
        QFETCH(int, items);
        QTemporaryDir vault;
        NovelSettingsStore settings;
        QStringList expected;
        for (int i = 0; i < items; ++i) {
            // Padded to two digits: C00, C01 and so on. Both rows therefore contain C01, the id
            // that the extra item repeats in lower case.
            const QString id = u"C%1"_s.arg(i, 2, 10, QLatin1Char('0'));
            settings.items.append(item(NovelSettingKind::characters, id, u"人物%1"_s.arg(i)));
            expected.append(u"setting::"_s + id);
        }
        settings.items.append(item(NovelSettingKind::characters, u"c01"_s, u"另一人"_s));
        const Clock::Override clock(kNow);
        const HierarchicalMemoryStore store = buildHierarchicalMemoryStore(vault.path(), {}, settings);
        const QString category = categoryNodeID(NovelSettingKind::characters);
        // The list keeps C01, which came first, and leaves out c01. The dropped item still has its
        // own node, its parent and its edge, as the next checks show.
        QCOMPARE(nodeOf(store, category)->childIDs, expected);
        QCOMPARE(nodeOf(store, u"setting::c01"_s)->parentIDs, QStringList{category});
        QVERIFY(hasEdge(store, category, u"story_bible_item"_s, u"setting::c01"_s));
    }

    void anExcerpt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("excerpt");
        QTest::newRow("plain") << u"林澈点亮了灯。"_s << u"林澈点亮了灯。"_s;
        QTest::newRow("blanks at both ends") << u"\u3000 林澈\t"_s << u"林澈"_s;
        QTest::newRow("line breaks") << u"\n林澈\r\n点灯\r熄灯\n"_s << u"林澈 点灯 熄灯"_s;
        // Of these two separators, the one inside the text is kept as it is, while the one at the
        // end is trimmed like a blank.
        QTest::newRow("other breaks stay inside") << u"林澈\u2028点灯\u2029"_s << u"林澈\u2028点灯"_s;
        QTest::newRow("blank") << u" \u3000 "_s << u"无可预览文本"_s;
        QTest::newRow("empty") << QString() << u"无可预览文本"_s;
        QTest::newRow("900 characters kept whole") << QString(900, u'字') << QString(900, u'字');
        // The cut leaves no marker, so the excerpt of a longer text looks the same as one of
        // exactly 900 characters.
        QTest::newRow("901 characters") << QString(901, u'字') << QString(900, u'字');
    }

    void anExcerpt()
    {
        QFETCH(QString, text);
        QFETCH(QString, excerpt);
        QCOMPARE(hierarchyExcerpt(text), excerpt);
    }

    void aKeptBuildEqualsAFreshOne_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("nothing") << u"nothing"_s;
        QTest::newRow("chapter file edited") << u"chapter"_s;
        QTest::newRow("setting saved") << u"setting"_s;
        // A build that linked the setting to the chapter leaves nothing of it
        // in the next one.
        QTest::newRow("chapter reference added, then dropped") << u"reference"_s;
        QTest::newRow("engram appended") << u"engram"_s;
        // What is kept of each setting item is found by place, then by id.
        QTest::newRow("settings reordered") << u"reorder"_s;
        QTest::newRow("setting removed") << u"remove"_s;
        QTest::newRow("second item of one id") << u"duplicate"_s;
        QTest::newRow("index entry added") << u"index"_s;
        QTest::newRow("another minute") << u"minute"_s;
    }

    void aKeptBuildEqualsAFreshOne()
    {
        QFETCH(QString, change);
        QTemporaryDir vault;
        const QString chapterFile = vault.filePath(u"01_正文卷/第1章_起.md"_s);
        const QString engrams = ProjectVaultPaths(vault.path()).memoryEngramsFile();
        writeTestFile(chapterFile, "林澈点亮了灯。");
        writeTestFile(engrams, engramBlock(u"engram-1"_s, u"k1"_s, u"第1章《起》"_s, u"林澈点亮了灯。"_s).toUtf8());
        QList<ChapterIndexEntry> index{entry(1, u"起"_s, u"正文"_s, u"01_正文卷/第1章_起.md"_s)};
        // Two items, so that one can change places or be removed while the other must keep its
        // result.
        NovelSettingsStore settings{2,
                                    {item(NovelSettingKind::characters, u"C1"_s, u"林澈"_s),
                                     item(NovelSettingKind::characters, u"C2"_s, u"沈灯"_s)}};
        // A file changed a moment ago is not trusted to be unchanged, and its result is not kept.
        // Without this wait the builder might read it again, and the cache would not be what is
        // tested.
        waitUntilSettled({chapterFile, engrams});

        // Held in an optional so that the "minute" row can end this override and start another.
        std::optional<Clock::Override> clock;
        clock.emplace(kNow);
        const HierarchicalMemoryStore first = buildHierarchicalMemoryStore(vault.path(), index, settings);
        const quint64 built = hierarchicalMemoryBuilds();
        QCOMPARE(buildHierarchicalMemoryStore(vault.path(), index, settings), first);
        // The counter did not move, so the second call was answered from the cache. Equal stores
        // alone would not show that.
        QCOMPARE(hierarchicalMemoryBuilds(), built);

        if (change == u"chapter") {
            writeTestFile(chapterFile, "林澈熄灭了灯，旧城很暗。");
            waitUntilSettled({chapterFile});
        } else if (change == u"setting") {
            settings.items[0].summary = u"守夜的少年"_s;
        } else if (change == u"reference") {
            settings.items[0].startChapter = u"第1章"_s;
            // This build puts the setting's edge to chapter 1 into whatever is kept. The next
            // build must not find it there.
            QVERIFY(buildHierarchicalMemoryStore(vault.path(), index, settings) != first);
            settings.items[0].startChapter.clear();
            // The summary changes as well: without it the settings would be back at their first
            // state, and the last comparison, which expects a difference, would fail.
            settings.items[0].summary = u"守夜的少年"_s;
        } else if (change == u"engram") {
            // The whole file is written again with a second block at its end, so the first
            // engram's text stays the same.
            writeTestFile(engrams, readTestFile(engrams) +
                                       engramBlock(u"engram-2"_s, u"k2"_s, u"第1章《起》"_s, u"雨停了。"_s).toUtf8());
            waitUntilSettled({engrams});
        } else if (change == u"reorder") {
            settings.items.swapItemsAt(0, 1);
        } else if (change == u"remove") {
            settings.items.removeFirst();
        } else if (change == u"duplicate") {
            // The copy shares its id with the first item but not its title. A result kept by id
            // alone would give one of them the other's content.
            NovelSettingItem again = settings.items.at(0);
            again.title = u"林澈（旧称）"_s;
            settings.items.append(again);
        } else if (change == u"index") {
            index.append(entry(2, u"承"_s, u"正文"_s, u"01_正文卷/第2章_承.md"_s));
        } else if (change == u"minute") {
            clock.reset();
            // One minute is the smallest step that generatedAt can show, and here it is the only
            // change.
            clock.emplace(kNow.addSecs(60));
        }
        // Built while the results of the earlier builds are still held. The same inputs are then
        // built again after the cache was emptied, under the same clock, so any difference comes
        // from what was kept.
        const HierarchicalMemoryStore kept = buildHierarchicalMemoryStore(vault.path(), index, settings);
        forgetHierarchicalMemoryCache();
        const HierarchicalMemoryStore fresh = buildHierarchicalMemoryStore(vault.path(), index, settings);
        QCOMPARE(kept, fresh);
        // Guards the test itself: a change that had no effect, or a row name that no branch
        // handles, would otherwise pass unnoticed.
        QCOMPARE(kept != first, change != u"nothing");
    }
};

// Only files and data structures are involved, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(TestHierarchicalMemoryBuild)
#include "tst_hierarchical_memory_build.moc"
