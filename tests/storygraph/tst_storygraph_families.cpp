/*
 * Builds small novels as StorygraphBuildInput values, some purely in memory and some backed by
 * files in a temporary folder, runs them through the storygraph projection and checks the nodes
 * and edges that come out. Most tests call buildStorygraphProjection and look results up by id,
 * then flatten them with row() so that one string comparison covers several fields. The expected
 * ids are mostly rebuilt here from names, paths and line numbers, so they pin the id scheme as
 * well as the content. A few tests drive StorygraphBuild directly to check a single step. The test
 * methods share no fields; each makes its own input, and any files it needs must be written before
 * the projection runs.
 */
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/Hashing.h"
#include "app/TextFile.h"
#include "storygraph/StorygraphProjection.h"
#include "storygraph/StorygraphWorkspaceData.h"
#include "storygraph/StorygraphWorkspaceMatrixData.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// Supplies the settings common to the books, without chapters, files or story items. The project
// id "P" is why expected edges from the book start at "project::P". Tests that need nothing on
// disk pass an empty root.
StorygraphBuildInput inputIn(const QString &root)
{
    StorygraphBuildInput input;
    input.projectRoot = root;
    input.metadata.projectID = u"P"_s;
    input.metadata.projectName = u"长夜"_s;
    input.manuscriptRootRelativePaths = {u"01_正文卷"_s};
    input.textExtensions = {u"md"_s, u"txt"_s};
    return input;
}

// An omitted path becomes 01_正文卷/第N章.md, so chapter(3) is expected as node
// "chapter::01_正文卷/第3章.md". A test passes its own path when the file name must differ from the
// number or title, as with 尾声.md for chapter 60.
ChapterIndexEntry chapter(qint64 number, const QString &title = QString(), const QString &path = QString())
{
    return ChapterIndexEntry{number, title, u"正文"_s,
                             path.isEmpty() ? u"01_正文卷/第"_s + QString::number(number) + u"章.md"_s : path,
                             QString()};
}

// The fixed status 已确认 is what the expected rows show in their fourth field for nodes made from
// story items. Fields not set here keep what blankNovelSettingItem gives them.
NovelSettingItem item(NovelSettingKind kind, const QString &id, const QString &title)
{
    NovelSettingItem item = blankNovelSettingItem(kind);
    item.id = id;
    item.title = title;
    item.status = u"已确认"_s;
    return item;
}

// The title is 师徒 whatever the type, so an edge label shows where it came from: R0 has an empty
// type and is expected to be labelled 师徒, while R2 carries 旧识 and is labelled 旧识.
NovelSettingItem relationship(const QString &id, const QString &from, const QString &to, const QString &type)
{
    NovelSettingItem rel = item(NovelSettingKind::relationships, id, u"师徒"_s);
    rel.fromCharacter = from;
    rel.toCharacter = to;
    rel.relationType = type;
    return rel;
}

// The pointer refers into the store's own node list, so the store must stay alive and unchanged
// while it is used. The result is nullptr when no node has the id.
const StorygraphNode *nodeOf(const StorygraphStore &store, const QString &id)
{
    for (const StorygraphNode &node : store.nodes) {
        if (node.id == id)
            return &node;
    }
    return nullptr;
}

// Returns a list because edge ids are not unique: a main arc and a sub arc that share the id A1
// yield two edges with one id. The pointers borrow from the store, and the order is the store's.
QList<const StorygraphEdge *> edgesOf(const StorygraphStore &store, const QString &id)
{
    QList<const StorygraphEdge *> found;
    for (const StorygraphEdge &edge : store.edges) {
        if (edge.id == id)
            found.append(&edge);
    }
    return found;
}

// The node as "kind|title|subtitle|status|summary", the edge as "from|to|kind|label".
QString row(const StorygraphNode &node)
{
    // Empty fields keep their separators, so a character without subtitle and summary reads
    // "人物|沈舟的母亲||已确认|". The path, chapter label and evidence are left out and need checks of their
    // own.
    return QStringList{rawValue(node.kind), node.title, node.subtitle, node.status, node.summary}.join(u'|');
}

QString row(const StorygraphEdge &edge)
{
    return QStringList{edge.fromNodeID, edge.toNodeID, edge.kind, edge.label}.join(u'|');
}

// The book the assertion tables are written against: three chapters (one
// with a card, one with the placeholder summary), a Story Bible of each kind.
StorygraphBuildInput storyBibleBook(const QString &root)
{
    StorygraphBuildInput input = inputIn(root);
    // Chapter 3 has no title, so its node has to take one from the number; 5 and 12 have titles.
    // Chapter 12 gets no card below, which is the case where neither a word count nor a summary is
    // available.
    input.chapterIndex = {chapter(3), chapter(5, u"雨夜"_s), chapter(12, u"终章"_s)};
    // The two cards for chapter 5 share one path, and the later one must win: the node shows 3120
    // 字, not 10. The chapter 3 card has a placeholder summary and a blank status, so the node is
    // expected to fall back to its path and to 正文.
    input.chapterCards = {
        ChapterCardRecord{.summary = u"旧的"_s, .relativePath = u"01_正文卷/第5章.md"_s, .wordCount = 10},
        ChapterCardRecord{.summary = u" 沈舟夜归。 "_s,
                          .relativePath = u"01_正文卷/第5章.md"_s,
                          .wordCount = 3120,
                          .status = u" 待审 "_s},
        ChapterCardRecord{.summary = u"待从 Threadboard 同步摘要"_s,
                          .relativePath = u"01_正文卷/第3章.md"_s,
                          .wordCount = 800,
                          .status = u" "_s},
    };
    // The quote marks belong to the title and stay visible in the node, yet lookups by 青衣客 or by
    // the alias 阿青 must still reach C1. The spaces around the state are expected to be gone in the
    // summary.
    NovelSettingItem hero = item(NovelSettingKind::characters, u"C1"_s, u"“青衣客”"_s);
    hero.identity = u"剑客"_s;
    hero.aliases = {u"阿青"_s};
    hero.currentState = u" 隐居 "_s;
    // Differs from C1 in its spelling only: a note in brackets, a slash and the same names. It
    // must resolve to C1, so no node character::C2 may appear.
    NovelSettingItem again = item(NovelSettingKind::characters, u"C2"_s, u"青衣客（旧名）/阿青"_s);
    again.aliases = {u"青衣客"_s};
    NovelSettingItem mother = item(NovelSettingKind::characters, u"C3"_s, u"沈舟的母亲"_s);
    // The title is one space rather than empty, and the node is expected to keep it. With both
    // seedText and notes filled, the summary must come from seedText. The payoff text names
    // chapter 12 twice, by number and by title, and still may give one link only.
    NovelSettingItem hook = item(NovelSettingKind::foreshadows, u"H1"_s, u" "_s);
    hook.seedText = u"雨夜的信"_s;
    hook.notes = u"另议"_s;
    hook.startChapter = u"第3章"_s;
    hook.payoffTarget = u"第12章，终章"_s;
    hook.sourceOfTruth = u" 00_大纲与设定/伏笔.md "_s;
    // An empty title makes the node fall back to 地点/组织. The link "5" is a bare number. The source
    // notes.MD is not used as the evidence path: the expected path is the settings file, unlike
    // the hook's Markdown path above.
    NovelSettingItem world = item(NovelSettingKind::world, u"W1"_s, QString());
    world.links = u"5"_s;
    world.sourceOfTruth = u"notes.MD"_s;
    NovelSettingItem arc = item(NovelSettingKind::mainArcs, u"A1"_s, u"归乡"_s);
    arc.links = u"第9章"_s; // not in the index
    NovelSettingItem event = item(NovelSettingKind::timeline, u"T1"_s, u"雨夜"_s);
    event.endChapter = u"1"_s; // no chapter 1; «第12章.md» holds a 1
    // Order matters here. R0 comes before the characters it names, so it proves that ends are
    // resolved late. The hook must stay at index 6, since storyBibleDetails reads items[6]. The
    // last item reuses the id A1 of the main arc on purpose.
    input.novelSettings.items = {
        relationship(u"R0"_s, u"沈舟"_s, u"阿青"_s, QString()), // ends resolved after every character
        hero,
        again,
        mother,
        relationship(u"R1"_s, u" "_s, u"老仆"_s, u"主仆"_s),
        relationship(u"R2"_s, u"母亲"_s, u"“青衣客”"_s, u"旧识"_s),
        hook,
        world,
        arc,
        event,
        item(NovelSettingKind::subArcs, u"A1"_s, u"归乡（后）"_s),
    };
    return input;
}

// ---------------------------------------------------------------- the outline book

const QString kOutline = u"00_大纲与设定/主纲.md"_s;
const QString kSettingFile = u"00_大纲与设定/世界观设定.md"_s;

// Gives the first hex characters of the SHA-256 of the text, as the expected ids carry them: 10
// for implicit characters and edge suffixes, 12 for file seeds, 14 for Markdown nodes. A change of
// length in the projection's ids has to be mirrored here.
QString digest(const QString &text, qsizetype length = 10)
{
    return Hashing::sha256Hex(text).left(length);
}

// The key normally joins kind and title, such as 事件|渡江, so equal titles of one kind share a node.
// For plot rows the caller puts path, title and anchor into the key, which keeps rows with the
// same title apart.
QString markdownNodeID(const QString &label, const QString &key)
{
    return u"markdown::"_s + label + u"::"_s + digest(key, 14);
}

// The id depends on the name alone, so a person first met in a relationship and later in a table
// row ends up as one node.
QString implicitID(const QString &name)
{
    return u"character::implicit-"_s + digest(name);
}

// Must build the same path as the default in chapter(), or the lookups for indexed chapters would
// find nothing.
QString chapterID(int number)
{
    return u"chapter::01_正文卷/第"_s + QString::number(number) + u"章.md"_s;
}

// Hashes the relative path, not the title, so two files with the same title still get separate
// seeds.
QString fileSeedID(const QString &path)
{
    return u"file-seed::"_s + digest(path, 12);
}

// The outline's lines, numbered as the tables count them.
const char *const kOutlineText = "# 主纲\n"                           // 1
                                 "\n"                                 // 2
                                 "## 人物总表\n"                      // 3
                                 "| 人物 | 势力 | 状态 |\n"           // 4
                                 "|---|---|---|\n"                    // 5
                                 "| 青衣客、沈舟 | 雾港盟 | 潜伏 |\n" // 6: a force with two names
                                 "| 柳三娘 | 雾港盟 | 掌柜 |\n"       // 7
                                 "|  | 岑夫人 | 隐居 |\n"             // 8: the force cell is the name
                                 "| 老仆 |  | 随从 |\n"               // 9: fills an implicit character
                                 "| 青衣客、阿青 | 雾港盟 | 同行 |\n" // 10: one person, no pair
                                 "## 时间线\n"                        // 11
                                 "| 时间 | 事件 |\n"                  // 12
                                 "|---|---|\n"                        // 13
                                 "| 旧历三年 | 雾港失火，见第2章 |\n" // 14
                                 "| 9、3 | 渡江 |\n"                  // 15
                                 "| 4 |  |\n"                         // 16: no event, no node
                                 "\n"                                 // 17
                                 "## 本卷大场面\n"                    // 18
                                 "| 章 | 场面 | 写法 |\n"             // 19
                                 "|---|---|---|\n"                    // 20
                                 "| 6 | 江上夜战 | 快切 |\n"          // 21
                                 "\n"                                 // 22
                                 "## 伏笔表\n"                        // 23
                                 "| 埋点 | 首章 | 回收 |\n"           // 24
                                 "|---|---|---|\n"                    // 25
                                 "| 旧信 | 3 | 第12章 |\n"            // 26
                                 "| 玉佩 |  | 未定 |\n"               // 27
                                 "|  | 4 | 无 |\n"                    // 28: no hook, no node
                                 "\n"                                 // 29
                                 "## 第一卷细纲\n"                    // 30
                                 "| 章 | 标题 | 必须发生 |\n"         // 31
                                 "|---|---|---|\n"                    // 32
                                 "| 3 | 夜袭 | 青衣客**现身** |\n"    // 33
                                 "|  |  | 空 |\n"                     // 34: no chapter, no title
                                 "| 第5章 | 渡江 | 过江 |\n"          // 35: a cell spelled out
                                 "## 青衣客/阿青\n"                   // 36: one person, no edge
                                 "二人本是一人。\n";                  // 37

// Twelve chapters with cards, an outline with a table of each family and a
// relation heading, a setting file with another, a Story Bible of each kind
// and a snapshot's tags and references.
StorygraphBuildInput outlineBook(VaultFixture &vault)
{
    // Anchors in the expected ids, such as 伏笔表#L26, count the lines of this text from 1. Adding or
    // removing a line shifts the later anchors and breaks the tables that name them. The returned
    // input holds just the vault's root, so the caller has to keep the vault until the projection
    // has read the files.
    vault.write(kOutline, kOutlineText);
    vault.writeText(kSettingFile, u"# 世界观设定\n## 2.1 阿青／沈舟\n沈舟拜师，旧友重逢。\n"_s);
    vault.writeText(u"01_正文卷/第1章.md"_s, u"# 开篇\n雨夜，青衣客入城。"_s);
    StorygraphBuildInput input = inputIn(vault.root());
    input.mainOutlineRelativePath = kOutline;
    // Word counts are 3000 + n, so a row that shows 3003 字 can only have used the card of chapter
    // 3. The index entry is appended first because the card copies its path from
    // chapterIndex.last(). Chapter 2 alone has the placeholder summary, and chapter 12 alone has a
    // title.
    for (int n = 1; n <= 12; ++n) {
        input.chapterIndex.append(chapter(n, n == 12 ? u"终章"_s : QString()));
        input.chapterCards.append(ChapterCardRecord{.summary = n == 2 ? u"待从 Threadboard 同步摘要"_s
                                                                      : u"第"_s + QString::number(n) + u"章摘要"_s,
                                                    .relativePath = input.chapterIndex.last().relativePath,
                                                    .wordCount = 3000 + n,
                                                    .status = u"已完成"_s});
    }
    // Chapter 1 is on disk but not listed here, so a tag found in it has to start from its chapter
    // node. The outline and the setting file are not chapters and become file seeds.
    input.files = {
        ProjectIndexedFile{.relativePath = kOutline, .title = u"主纲"_s, .role = u"大纲"_s, .characterCount = 600},
        ProjectIndexedFile{
            .relativePath = kSettingFile, .title = u"世界观设定"_s, .role = u"设定"_s, .characterCount = 60},
    };
    NovelSettingItem hero = item(NovelSettingKind::characters, u"C1"_s, u"“青衣客”"_s);
    hero.identity = u"剑客"_s;
    hero.aliases = {u"阿青"_s};
    hero.currentState = u"隐居"_s;
    NovelSettingItem hook = item(NovelSettingKind::foreshadows, u"H1"_s, u"旧信"_s);
    hook.startChapter = u"3"_s;
    hook.payoffTarget = u"终章"_s;
    NovelSettingItem arc = item(NovelSettingKind::mainArcs, u"A1"_s, u"归乡"_s);
    arc.links = u"第12章"_s;
    NovelSettingItem subArc = item(NovelSettingKind::subArcs, u"A2"_s, u"寻母"_s);
    subArc.links = u"5、第6章"_s;
    NovelSettingItem event = item(NovelSettingKind::timeline, u"T1"_s, u"雨夜"_s);
    event.links = u"第5章"_s;
    // 雾港 is also the name of a tag below. The tag is expected to produce its own named seed rather
    // than attach to setting::W1; characters behave differently, since a tag for 青衣客 does reach
    // C1.
    NovelSettingItem world = item(NovelSettingKind::world, u"W1"_s, u"雾港"_s);
    world.links = u"雾港"_s;
    // C4 must follow C3: both titles end in 母亲, and the later one takes the word over, so R2
    // starts at C4. R1 spells its first end with a note and an alias and must still reach C1. R3
    // has a blank end, so it gives no edge.
    input.novelSettings.items = {
        hero,
        item(NovelSettingKind::characters, u"C3"_s, u"沈舟的母亲"_s),
        item(NovelSettingKind::characters, u"C4"_s, u"阿青的母亲"_s), // takes «母亲» over
        relationship(u"R1"_s, u"青衣客（旧名）/阿青"_s, u"沈舟"_s, u"师徒"_s),
        relationship(u"R2"_s, u"母亲"_s, u"沈舟"_s, u"母子"_s),
        relationship(u"R3"_s, u"老仆"_s, u" "_s, u"主仆"_s),
        relationship(u"R4"_s, u"白衣人"_s, u"黑衣人"_s, u"宿敌"_s),
        hook,
        arc,
        subArc,
        event,
        world,
    };
    // A display name of one space does not count, so the first node is titled by the tag 雾港. The
    // second display name carries quote marks and still has to find C1.
    input.tags = {
        ProjectTagEntry{u"雾港"_s, u" "_s, u"地点"_s, kSettingFile, u"港口"_s},
        ProjectTagEntry{u"青衣客"_s, u"“青衣客”"_s, u"人物"_s, u"01_正文卷/第1章.md"_s, u"开篇"_s},
    };
    // The first two entries differ in the last flag only and must collapse into one edge whose
    // status comes from the first, 未解析. The last entry has a blank target and must leave neither a
    // node nor an edge.
    input.references = {
        ProjectReferenceEntry{u"伏笔"_s, u" 玉佩 "_s, kSettingFile, u"信物"_s, false},
        ProjectReferenceEntry{u"伏笔"_s, u" 玉佩 "_s, kSettingFile, u"信物"_s, true},
        ProjectReferenceEntry{u"人物"_s, u"柳三娘"_s, u"01_正文卷/第1章.md"_s, QString(), true},
        ProjectReferenceEntry{u"地点"_s, u"  "_s, kSettingFile, u"港口"_s, false},
    };
    return input;
}

// Gives an empty list when no edge has the id, so a table row can state "no such edge" with an
// empty expected list.
QStringList rowsOfEdges(const StorygraphStore &store, const QString &id)
{
    QStringList rows;
    for (const StorygraphEdge *edge : edgesOf(store, id))
        rows.append(row(*edge));
    return rows;
}

// Every node and edge as "id|row", in the store's order.
QStringList storeRows(const StorygraphStore &store)
{
    // Adds the path, chapter label and edge status that row() leaves out, which makes it the
    // stricter form for comparing two whole stores. Evidence is not part of it.
    QStringList rows;
    for (const StorygraphNode &node : store.nodes)
        rows.append(node.id + u'|' + row(node) + u'|' + node.relativePath + u'|' + node.chapterLabel);
    for (const StorygraphEdge &edge : store.edges)
        rows.append(edge.id + u'|' + row(edge) + u'|' + edge.status);
    return rows;
}

} // namespace

// Qt Test runs each private slot as a test. Where a slot has a partner with the suffix _data, it
// runs once per row of that table and reads the columns with QFETCH, so the column names and types
// in both must agree.
class TestStorygraphFamilies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected text follows row(). For chapter 3 that is the kind 章节, a title made from the
    // number, a subtitle with 800 字 from the card, the default status 正文, and the path in place of
    // the placeholder summary.
    void storyBibleBookNodes_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("chapter without card title")
            << u"chapter::01_正文卷/第3章.md"_s
            << u"章节|第 3 章|第 3 章 · 正文 · 800 字|正文|01_正文卷/第3章.md"_s;
        QTest::newRow("later card decides") << u"chapter::01_正文卷/第5章.md"_s
                                            << u"章节|雨夜|第 5 章 · 正文 · 3120 字|待审|沈舟夜归。"_s;
        QTest::newRow("no card") << u"chapter::01_正文卷/第12章.md"_s
                                 << u"章节|终章|第 12 章 · 正文|正文|01_正文卷/第12章.md"_s;
        QTest::newRow("story bible character") << u"character::C1"_s << u"人物|“青衣客”|剑客|已确认|隐居"_s;
        QTest::newRow("kinship character") << u"character::C3"_s << u"人物|沈舟的母亲||已确认|"_s;
        // 老仆 is named in R1 alone, whose other end is blank. The edge is dropped, but the named
        // end still gets its node, marked as inferred.
        QTest::newRow("implicit end") << u"character::implicit-"_s + Hashing::sha256Hex(u"老仆"_s).left(10)
                                      << u"人物|老仆|由关系或事件提及|推断提及|"_s;
        QTest::newRow("hook keeps a blank title") << u"setting::H1"_s << u"伏笔| ||已确认|雨夜的信"_s;
        QTest::newRow("world without title") << u"setting::W1"_s << u"世界观|地点/组织||已确认|"_s;
        // Both arcs have the id A1, so they share one node and the later item overwrites the
        // earlier. The edges behave differently: the edge table expects one for each item.
        QTest::newRow("duplicate id: later item") << u"setting::A1"_s << u"情节线|归乡（后）||已确认|"_s;
        QTest::newRow("timeline") << u"setting::T1"_s << u"事件|雨夜||已确认|"_s;
    }

    void storyBibleBookNodes()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        // The empty root is enough because these rows are expected to come from the input alone.
        const StorygraphStore store = buildStorygraphProjection(storyBibleBook(QString()));
        const StorygraphNode *node = nodeOf(store, id);
        // QVERIFY2 leaves the test when the node is missing, so the dereference below is reached
        // with a valid pointer. The message names the id that was looked for.
        QVERIFY2(node, qPrintable(id));
        QCOMPARE(row(*node), expected);
    }

    void storyBibleBookEdges_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("expected"); // one row per edge of that id, in order
        const QString c3 = u"chapter::01_正文卷/第3章.md"_s;
        const QString c5 = u"chapter::01_正文卷/第5章.md"_s;
        const QString c12 = u"chapter::01_正文卷/第12章.md"_s;
        // 沈舟 has no story item of that exact name, only C3, 沈舟的母亲. The relationship end therefore
        // becomes an implicit node and must not attach to the mother.
        const QString shen = u"character::implicit-"_s + Hashing::sha256Hex(u"沈舟"_s).left(10);
        QTest::newRow("contains chapter") << u"edge::P::"_s + c3
                                          << QStringList{u"project::P|"_s + c3 + u"|包含章节|章节"_s};
        // Names meet: «阿青» is an alias of «“青衣客”», whose second item resolves to it.
        QTest::newRow("relationship to an alias")
            << u"relationship::R0"_s << QStringList{shen + u"|character::C1|人物关系|师徒"_s};
        QTest::newRow("one blank end") << u"relationship::R1"_s << QStringList{};
        // 母亲 alone is enough to find C3, because a kinship title is also indexed by its last word.
        // With just one such character in this book there is no contest for the word.
        QTest::newRow("kinship word") << u"relationship::R2"_s
                                      << QStringList{u"character::C3|character::C1|人物关系|旧识"_s};
        // The item's kind decides both the kind and the label of the edge that ties it to the
        // book, so the two texts are equal.
        QTest::newRow("setting edge") << u"edge::project::P::setting::W1"_s
                                      << QStringList{u"project::P|setting::W1|地点/组织|地点/组织"_s};
        QTest::newRow("duplicate ids keep both edges")
            << u"edge::project::P::setting::A1"_s
            << QStringList{u"project::P|setting::A1|主线|主线"_s, u"project::P|setting::A1|支线|支线"_s};
        // The start chapter and payoff target both feed these links. In the id the chapter comes
        // first, then the item, and the edge runs in the same direction.
        QTest::newRow("link by marked number") << u"chapter-link::"_s + c3 + u"::setting::H1"_s
                                               << QStringList{c3 + u"|setting::H1|章节证据|出现 / 影响"_s};
        QTest::newRow("link by title") << u"chapter-link::"_s + c12 + u"::setting::H1"_s
                                       << QStringList{c12 + u"|setting::H1|章节证据|出现 / 影响"_s};
        QTest::newRow("bare number") << u"chapter-link::"_s + c5 + u"::setting::W1"_s
                                     << QStringList{c5 + u"|setting::W1|章节证据|出现 / 影响"_s};
        QTest::newRow("bare number matches no path digit") << u"chapter-link::"_s + c12 + u"::setting::T1"_s
                                                         << QStringList{};
    }

    void storyBibleBookEdges()
    {
        QFETCH(QString, id);
        QFETCH(QStringList, expected);
        const StorygraphStore store = buildStorygraphProjection(storyBibleBook(QString()));
        QStringList rows;
        for (const StorygraphEdge *edge : edgesOf(store, id))
            rows.append(row(*edge));
        QCOMPARE(rows, expected);
    }

    void storyBibleDetails()
    {
        const StorygraphBuildInput input = storyBibleBook(QString());
        const StorygraphStore store = buildStorygraphProjection(input);
        // The second «青衣客» item and the blank relationship end leave nothing of their own.
        QVERIFY(!nodeOf(store, u"character::C2"_s));
        // C2 resolved to C1 without adding its own evidence, so the count stays at one.
        QCOMPARE(nodeOf(store, u"character::C1"_s)->evidenceRefs.size(), 1);
        const StorygraphNode *hook = nodeOf(store, u"setting::H1"_s);
        QCOMPARE(hook->chapterLabel, u"第3章"_s);
        QCOMPARE(hook->sourceSettingID, u"H1"_s);
        QCOMPARE(hook->evidenceRefs.size(), 1);
        const StorygraphEvidenceRef &evidence = hook->evidenceRefs.first();
        QCOMPARE(evidence.kind, u"Story Bible"_s);
        QCOMPARE(evidence.relativePath, u"00_大纲与设定/伏笔.md"_s);
        QCOMPARE(evidence.label, u" "_s);
        QCOMPARE(evidence.anchor, u"H1"_s);
        const StorygraphEvidenceRef edgeEvidence = edgesOf(store, u"edge::project::P::setting::H1"_s)[0]->evidenceRefs[0];
        // The node and its edge cite the same source path, yet their evidence entries have
        // different ids.
        QVERIFY(edgeEvidence.id != evidence.id);
        QCOMPARE(edgeEvidence.relativePath, evidence.relativePath);
        const StorygraphEvidenceRef worldEvidence = nodeOf(store, u"setting::W1"_s)->evidenceRefs.first();
        QCOMPARE(worldEvidence.relativePath, u".norvelle/settings/novel_settings.json"_s);
        QCOMPARE(worldEvidence.label, u"地点/组织"_s);
        const StorygraphNode *chapter3 = nodeOf(store, u"chapter::01_正文卷/第3章.md"_s);
        QCOMPARE(chapter3->chapterLabel, u"第3章"_s);
        // One entry is for the chapter itself. The second, at index 1, points to the card file and
        // uses the chapter's path as its anchor.
        QCOMPARE(chapter3->evidenceRefs.size(), 2);
        QCOMPARE(chapter3->evidenceRefs[1].relativePath, u".norvelle/chapter_cards.json"_s);
        QCOMPARE(chapter3->evidenceRefs[1].anchor, u"01_正文卷/第3章.md"_s);
        // The hook's blank title gives way to the fallback here, although its node keeps the
        // blank. Without an item the fallback is used, and one made of whitespace comes out empty.
        QCOMPARE(settingDisplayName(&input.novelSettings.items[6], u"备用"_s), u"备用"_s);
        QCOMPARE(settingDisplayName(nullptr, u" \n"_s), QString());
    }

    // The expected lists are in text order of the ids, not in index or number order. So 尾声
    // precedes the 第 names, 第103章 precedes 第12章, and 第30章 precedes 第3章 because the digit 0 sorts
    // before 章.
    void settingChapterNodeIDs_data()
    {
        QTest::addColumn<QString>("links");
        QTest::addColumn<QString>("payoff");
        QTest::addColumn<QStringList>("expected"); // chapter numbers or titles' paths
        const auto ids = [](const QStringList &names) {
            QStringList result;
            for (const QString &name : names)
                result.append(u"chapter::01_正文卷/"_s + name + u".md"_s);
            return result;
        };
        // A bare 3 has to equal the chapter number: 13, 30 and 103 contain the digit but do not
        // match.
        QTest::newRow("bare number names one chapter") << u"3"_s << QString() << ids({u"第3章"_s});
        QTest::newRow("marked number") << u"第3章"_s << QString() << ids({u"第3章"_s});
        QTest::newRow("marked and title") << QString() << u"第12章，终章"_s
                                          << ids({u"尾声"_s, u"第12章"_s});
        QTest::newRow("title only") << u"终章"_s << QString() << ids({u"尾声"_s});
        // 第1 lacks the closing 章, so it is matched as plain text within the paths. It occurs in
        // 第103章, 第12章 and 第13章, but not in 第3章 or 第30章.
        QTest::newRow("path text") << u"第1"_s << QString()
                                   << ids({u"第103章"_s, u"第12章"_s, u"第13章"_s});
        QTest::newRow("one character") << u"尾"_s << QString() << ids({u"尾声"_s});
        // MD and .md both occur in the listed paths, in another case and through two fields. Each
        // chapter may still be returned once only.
        QTest::newRow("any case, each chapter once")
            << u"MD"_s << u".md"_s
            << ids({u"尾声"_s, u"第103章"_s, u"第12章"_s, u"第13章"_s, u"第30章"_s, u"第3章"_s});
        QTest::newRow("no parts") << u" ，、"_s << QString() << QStringList{};
        QTest::newRow("backup never") << u"第30章"_s << QString() << ids({u"第30章"_s});
    }

    void settingChapterNodeIDs()
    {
        QFETCH(QString, links);
        QFETCH(QString, payoff);
        QFETCH(QStringList, expected);
        StorygraphBuildInput input = inputIn(QString());
        // The index is deliberately out of order, so the result's order cannot come from it by
        // chance. Chapter 60 has a title that its file name lacks, which separates matches by
        // title from matches by path. The last entry repeats number 30 inside a backup folder and
        // must not be returned.
        input.chapterIndex = {chapter(3), chapter(13), chapter(30), chapter(103), chapter(12),
                              chapter(60, u"终章"_s, u"01_正文卷/尾声.md"_s),
                              chapter(30, QString(), u"01_正文卷/改写前备份/第30章.md"_s)};
        const StorygraphSourceSelection sources(input);
        // No step that adds chapter nodes has been called, so the ids must come from the selected
        // sources and not from nodes already in the build.
        const StorygraphBuild build(sources);
        NovelSettingItem setting = item(NovelSettingKind::timeline, u"T"_s, u"事件"_s);
        setting.links = links;
        setting.payoffTarget = payoff;
        QCOMPARE(build.settingChapterNodeIDs(setting), expected);
    }

    // The cap counts chapters considered, not content lines made. Of the first 64, chapter 2
    // cannot be decoded, which leaves 63. With 65 chapters the result is still 63; if failures did
    // not use up a place, it would be 64.
    void contentLines_data()
    {
        QTest::addColumn<int>("chapters");
        QTest::addColumn<int>("lines");
        QTest::newRow("at the cap") << 64 << 63; // chapter 2's file is not UTF-8
        QTest::newRow("one over") << 65 << 63;
    }

    void contentLines()
    {
        QFETCH(int, chapters);
        QFETCH(int, lines);
        QTemporaryDir dir;
        StorygraphBuildInput input = inputIn(dir.path());
        for (int n = 1; n <= chapters; ++n) {
            input.chapterIndex.append(chapter(n, n == 1 ? u"开篇"_s : QString()));
            // The bytes ff and fe cannot occur in valid UTF-8, so chapter 2 has a file but no
            // readable text. The space after \xfe also ends the escape; without it the letters of
            // "bad" would be read as further hex digits.
            const QByteArray text = n == 2 ? QByteArray("\xff\xfe bad") : (u"# 标题\n正文第"_s + QString::number(n)).toUtf8();
            QVERIFY(TextFile::writeAtomically(dir.filePath(input.chapterIndex.last().relativePath), text));
        }
        const StorygraphStore store = buildStorygraphProjection(input);
        int found = 0;
        for (const StorygraphNode &node : store.nodes)
            found += node.id.startsWith(u"chapter-content-seed::") ? 1 : 0;
        QCOMPARE(found, lines);
        const QString path = u"01_正文卷/第1章.md"_s;
        const QString seedID = u"chapter-content-seed::"_s + Hashing::sha256Hex(path).left(12);
        const StorygraphNode *seed = nodeOf(store, seedID);
        QVERIFY(seed);
        // The excerpt "# 标题\n正文第1" arrives as "标题 正文第1": the heading mark is dropped and the line
        // break becomes a space. A chapter without a title, such as 3, is named by its label
        // instead.
        QCOMPARE(row(*seed), u"情节线|内容线：开篇|正文|从正文自动投影|标题 正文第1"_s);
        QCOMPARE(seed->chapterLabel, u"第1章"_s);
        QCOMPARE(seed->evidenceRefs.first().anchor, u"auto-excerpt"_s);
        QCOMPARE(nodeOf(store, u"chapter-content-seed::"_s + Hashing::sha256Hex(u"01_正文卷/第3章.md"_s).left(12))->title,
                 u"内容线：第3章"_s);
        const auto edge = edgesOf(store, u"chapter-content-edge::chapter::"_s + path + u"::"_s + seedID);
        QCOMPARE(edge.size(), 1);
        QCOMPARE(row(*edge[0]), u"chapter::"_s + path + u"|"_s + seedID + u"|章节内容线|内容线"_s);
        QVERIFY(nodeOf(store, u"chapter::01_正文卷/第2章.md"_s)); // keeps its chapter node
        // The cap limits the content lines, not the chapters: in the 65 case the last chapter has
        // no content line but keeps its chapter node.
        QVERIFY(nodeOf(store, u"chapter::01_正文卷/第"_s + QString::number(chapters) + u"章.md"_s));
    }

    // All 49 entries would qualify, since a file that is absent from the disk still gets a seed,
    // so the drop to 48 shows the cap alone.
    void fileSeeds_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("seeds");
        QTest::newRow("at the cap") << 48 << 48;
        QTest::newRow("one over") << 49 << 48;
    }

    void fileSeeds()
    {
        QFETCH(int, files);
        QFETCH(int, seeds);
        QTemporaryDir dir;
        StorygraphBuildInput input = inputIn(dir.path());
        // This is the one listed file that exists on disk. It comes first in the list and so stays
        // within the cap.
        QVERIFY(TextFile::writeAtomically(dir.filePath(u"00_大纲与设定/伏笔表.md"_s), "# 伏笔\n雨夜的信。"));
        for (int n = 1; n <= files; ++n) {
            const QString path = n == 1 ? u"00_大纲与设定/伏笔表.md"_s : u"00_大纲与设定/设定"_s + QString::number(n) + u".md"_s;
            // The first entry has neither title nor role, so the node must take its title 伏笔表 from
            // the file name and its subtitle 项目文件 as a default. The other entries carry both
            // values and show them unchanged.
            input.files.append(ProjectIndexedFile{.relativePath = path,
                                                  .title = n == 1 ? QString() : u"设定"_s + QString::number(n),
                                                  .role = n == 1 ? QString() : u"设定集"_s,
                                                  .characterCount = 100});
        }
        const StorygraphStore store = buildStorygraphProjection(input);
        int found = 0;
        for (const StorygraphNode &node : store.nodes)
            found += node.id.startsWith(u"file-seed::") ? 1 : 0;
        QCOMPARE(found, seeds);
        const QString id = u"file-seed::"_s + Hashing::sha256Hex(u"00_大纲与设定/伏笔表.md"_s).left(12);
        const StorygraphNode *seed = nodeOf(store, id);
        QVERIFY(seed);
        QCOMPARE(row(*seed), u"伏笔|伏笔表|项目文件|自动投影|伏笔 雨夜的信。"_s);
        QCOMPARE(seed->relativePath, u"00_大纲与设定/伏笔表.md"_s);
        QCOMPARE(seed->evidenceRefs.size(), 1);
        QCOMPARE(seed->evidenceRefs.first().kind, u"项目文件"_s);
        const auto edge = edgesOf(store, u"file-seed-edge::P::"_s + id);
        QCOMPARE(edge.size(), 1);
        QCOMPARE(row(*edge[0]), u"project::P|"_s + id + u"|项目文件|项目文件"_s);
        const StorygraphNode *other = nodeOf(store, u"file-seed::"_s + Hashing::sha256Hex(u"00_大纲与设定/设定2.md"_s).left(12));
        QVERIFY(other);
        QCOMPARE(row(*other), u"世界观|设定2|设定集|自动投影|"_s); // no file: no summary
    }

    // A path that belongs to an indexed chapter must return that chapter's node instead of a
    // second node for the same file. The chapter nodes have to be added first, or there would be
    // none to return.
    void fileSeedOfAChapterIsTheChapter()
    {
        StorygraphBuildInput input = inputIn(QString());
        input.chapterIndex = {chapter(3)};
        const StorygraphSourceSelection sources(input);
        StorygraphBuild build(sources);
        addStorygraphChapterNodes(build);
        const qsizetype nodes = build.nodesByID.size();
        QCOMPARE(build.ensureFileSeedNode(u"01_正文卷/第3章.md"_s, u"第3章"_s, u"正文"_s),
                 u"chapter::01_正文卷/第3章.md"_s);
        const QString seed = build.ensureFileSeedNode(u"a.md"_s, u"甲"_s, u"纲要"_s);
        // The path identifies the seed. A second call with the title 乙 returns the existing node,
        // which keeps 甲, and the total grows by one node over both calls.
        QCOMPARE(build.ensureFileSeedNode(u"a.md"_s, u"乙"_s, QString()), seed);
        QCOMPARE(build.nodesByID.size(), nodes + 1);
        QCOMPARE(build.nodesByID.find(seed)->title, u"甲"_s);
    }

    void aChaptersOutlineAndHandoffLinkToTheirChapter()
    {
        QTemporaryDir dir;
        StorygraphBuildInput input = inputIn(dir.path());
        const QString body = u"01_正文卷/第3章_夜探_正文.md"_s;
        const QString outline = u"01_正文卷/第3章_夜探_细纲.md"_s;
        const QString handoff = u"01_正文卷/第3章_夜探_交接记录.md"_s;
        const QString stranger = u"01_正文卷/第9章_旧稿_交接记录.md"_s; // no card names it
        input.chapterIndex = {chapter(3, u"夜探"_s, body)};
        input.chapterCards = {ChapterCardRecord{.title = u"夜探"_s,
                                                .relativePath = body,
                                                .outlineRelativePath = outline,
                                                .handoffRelativePath = handoff}};
        // All three files hold the same text, which speaks of chapter 3. The stranger is thus tied
        // to chapter 3 by its words but not by any card, and the checks below show that the card's
        // paths make the link.
        for (const QString &path : {handoff, outline, stranger}) {
            QVERIFY(TextFile::writeAtomically(dir.filePath(path), "# 第3章《夜探》交接记录\n本章结束时已入城。"));
            input.files.append(ProjectIndexedFile{.relativePath = path,
                                                  .title = QFileInfo(path).completeBaseName(),
                                                  .role = path.endsWith(u"细纲.md"_s) ? u"细纲"_s : u"交接记录"_s,
                                                  .characterCount = 20});
        }
        const StorygraphStore store = buildStorygraphProjection(input);
        // This local hides the helper function chapterID() for the rest of the test. The chapter's
        // path has a custom name that the helper cannot build.
        const QString chapterID = u"chapter::"_s + body;
        for (const QString &path : {handoff, outline}) {
            const QString seed = fileSeedID(path);
            QVERIFY2(nodeOf(store, seed), qPrintable(path));
            // The edge id joins the chapter id and the file's seed id, and the label repeats the
            // file's role, 细纲 or 交接记录.
            const auto edges = edgesOf(store, u"chapter-file-edge::"_s + chapterID + u"::"_s + seed);
            QCOMPARE(edges.size(), 1);
            QCOMPARE(row(*edges[0]), chapterID + u"|"_s + seed + u"|章节文件|"_s +
                                         (path == outline ? u"细纲"_s : u"交接记录"_s));
        }
        // A handoff no chapter's card names stays with the book only.
        QVERIFY(nodeOf(store, fileSeedID(stranger)));
        for (const StorygraphEdge &edge : store.edges)
            QVERIFY(!(edge.toNodeID == fileSeedID(stranger) && edge.fromNodeID != u"project::P"_s));
        // In the chapter matrix the handoff's row meets the chapter's column.
        const StorygraphMatrixData matrix = buildStorygraphMatrixData(
            *buildStorygraphWorkspaceIndex(store), matrixChapterNodes(*buildStorygraphWorkspaceIndex(store)), {});
        // Looks for one row that has the handoff's id and also lists the chapter among its
        // columns; finding the two in separate rows would not count.
        bool met = false;
        for (const MatrixRow &row : matrix.rows)
            met = met || (row.id() == fileSeedID(handoff) && row.chapterNodeIDs.contains(chapterID));
        QVERIFY(met);
    }

    void writeModes()
    {
        const StorygraphBuildInput input = inputIn(QString());
        const StorygraphSourceSelection sources(input);
        StorygraphBuild build(sources);
        // Passing nullptr for the item asks for a character known by name only, which creates an
        // implicit node unless the name already resolves.
        const std::optional<QString> implicit = build.ensureCharacterNode(u"阿青"_s, nullptr);
        QVERIFY(implicit);
        // Quote marks only: a node, but no key to find it by.
        const qsizetype keys = build.characterNameIndex.size();
        QVERIFY(build.ensureCharacterNode(u" “” "_s, nullptr));
        QCOMPARE(build.characterNameIndex.size(), keys);
        // Whitespace alone names nobody, so there is no result and no node, unlike the quote marks
        // above, which do leave a node.
        QVERIFY(!build.ensureCharacterNode(u" \n"_s, nullptr));
        // A later Story Bible item under that name resolves to the implicit node.
        const NovelSettingItem later = item(NovelSettingKind::characters, u"C"_s, u"阿青"_s);
        QCOMPARE(build.ensureCharacterNode(u"阿青"_s, &later), implicit);
        // The two nodes are 阿青 and the one made from quote marks. The later item was resolved to
        // the first and added nothing.
        QCOMPARE(build.nodesByID.size(), 2);
        // The first useful value for a field wins. This call replaces the placeholder subtitle and
        // status of the implicit node, while its blank summary and empty chapter label count as
        // nothing. The second call can therefore fill just those two, with 摘要 and 第1章.
        build.fillStorygraphNodeFields(*implicit, u"剑客"_s, u"从纲要自动投影"_s, u" "_s, u"a.md"_s, QString());
        build.fillStorygraphNodeFields(*implicit, u"别的"_s, u"别的"_s, u"摘要"_s, u"b.md"_s, u"第1章"_s);
        const StorygraphNode *node = build.nodesByID.find(*implicit);
        QCOMPARE(node->subtitle, u"剑客"_s);
        QCOMPARE(node->status, u"从纲要自动投影"_s);
        QCOMPARE(node->summary, u"摘要"_s);
        QCOMPARE(node->relativePath, u"a.md"_s);
        QCOMPARE(node->chapterLabel, u"第1章"_s);
        // Filling fields does not record a source; evidence has to be added separately.
        QVERIFY(node->evidenceRefs.isEmpty());
        // Later kinship names take the word over.
        const std::optional<QString> first = build.ensureCharacterNode(u"甲的母亲"_s, nullptr);
        const std::optional<QString> second = build.ensureCharacterNode(u"乙的母亲"_s, nullptr);
        QVERIFY(first != second);
        // Both mothers keep their own nodes, but the shared key 母亲 now leads to the second, so the
        // order in which characters are added affects later lookups.
        QCOMPARE(build.characterNameIndex.value(u"母亲"_s), *second);
    }

    // An empty expected text means that no node may have the id. Summaries of table rows join the
    // cells with ；, and an empty cell leaves its place: "老仆；；随从" is a row without a force.
    void outlineBookNodes_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected"); // kind|title|subtitle|status|summary, empty: no such node
        const QString shen = implicitID(u"沈舟"_s);
        QTest::newRow("chapter with card")
            << chapterID(3) << u"章节|第 3 章|第 3 章 · 正文 · 3003 字|已完成|第3章摘要"_s;
        QTest::newRow("placeholder card summary")
            << chapterID(2) << u"章节|第 2 章|第 2 章 · 正文 · 3002 字|已完成|01_正文卷/第2章.md"_s;
        // A roster row naming the Story Bible character fills nothing it holds.
        QTest::newRow("story bible character keeps its fields")
            << u"character::C1"_s << u"人物|“青衣客”|剑客|已确认|隐居"_s;
        QTest::newRow("note and alias meet the plain name") << implicitID(u"青衣客（旧名）/阿青"_s) << QString();
        // 沈舟 starts as an implicit node from a relationship. The roster row then replaces the
        // inferred subtitle and status and adds the summary. C1 is in the same row but has real
        // values already, so it keeps them.
        QTest::newRow("implicit filled by the roster")
            << shen << u"人物|沈舟|雾港盟|从纲要自动投影|青衣客、沈舟；雾港盟；潜伏"_s;
        QTest::newRow("roster row without force")
            << implicitID(u"老仆"_s) << u"人物|老仆|从纲要自动投影|从纲要自动投影|老仆；；随从"_s;
        QTest::newRow("force cell as the name")
            << implicitID(u"岑夫人"_s) << u"人物|岑夫人|岑夫人|从纲要自动投影|；岑夫人；隐居"_s;
        QTest::newRow("no force node for a name") << markdownNodeID(u"世界观"_s, u"世界观|岑夫人"_s) << QString();
        QTest::newRow("unknown relationship ends")
            << implicitID(u"黑衣人"_s) << u"人物|黑衣人|由关系或事件提及|推断提及|"_s;
        QTest::newRow("force node, first row decides")
            << markdownNodeID(u"世界观"_s, u"世界观|雾港盟"_s)
            << u"世界观|雾港盟|势力 / 接口|从纲要自动投影|青衣客、沈舟；雾港盟；潜伏"_s;
        QTest::newRow("timeline row") << markdownNodeID(u"事件"_s, u"事件|雾港失火，见第2章"_s)
                                      << u"事件|雾港失火，见第2章|旧历三年|故事时间线|旧历三年；雾港失火，见第2章"_s;
        QTest::newRow("blank event") << markdownNodeID(u"事件"_s, u"事件|"_s) << QString();
        QTest::newRow("scene row") << markdownNodeID(u"事件"_s, u"事件|江上夜战"_s)
                                   << u"事件|江上夜战|6|本卷大场面|6；江上夜战；快切"_s;
        QTest::newRow("foreshadowing row")
            << markdownNodeID(u"伏笔"_s, u"伏笔|旧信"_s) << u"伏笔|旧信|伏笔表|首章 3|旧信；3；第12章"_s;
        QTest::newRow("foreshadowing without first chapter")
            << markdownNodeID(u"伏笔"_s, u"伏笔|玉佩"_s) << u"伏笔|玉佩|伏笔表|从纲要自动投影|玉佩；；未定"_s;
        // The plot id includes the path, the title and the anchor #L33, so moving the row to
        // another line changes the node. The bold marks in the cell are gone from both the status
        // and the summary.
        QTest::newRow("chapter plan row")
            << markdownNodeID(u"情节线"_s, u"情节线|"_s + kOutline + u"|第3章：夜袭|第一卷细纲#L33"_s)
            << u"情节线|第3章：夜袭|第一卷细纲|青衣客现身|3；夜袭；青衣客现身"_s;
        // The cell already reads 第5章, and the title must not wrap it a second time; a bare 3
        // becomes 第3章.
        QTest::newRow("chapter plan cell spelled out")
            << markdownNodeID(u"情节线"_s, u"情节线|"_s + kOutline + u"|第5章：渡江|第一卷细纲#L35"_s)
            << u"情节线|第5章：渡江|第一卷细纲|过江|第5章；渡江；过江"_s;
        QTest::newRow("tag with a blank display name")
            << namedSeedID(u"雾港"_s, StorygraphNodeKind::world) << u"世界观|雾港|地点|从 @tag 自动投影|港口"_s;
        QTest::newRow("references differing in resolved: the first decides")
            << namedSeedID(u"玉佩"_s, StorygraphNodeKind::hook) << u"伏笔|玉佩|伏笔|文本引用|信物"_s;
    }

    void outlineBookNodes()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        VaultFixture vault;
        const StorygraphStore store = buildStorygraphProjection(outlineBook(vault));
        const StorygraphNode *node = nodeOf(store, id);
        // A missing node turns into an empty string. row() itself cannot return one, since its
        // separators are always there, so an empty expectation matches absence and nothing else.
        QCOMPARE(node ? row(*node) : QString(), expected);
    }

    // Most ids here end in a digest of the place or text the edge came from. That lets the same
    // two nodes be linked again from another row, while the same place gives the same id.
    void outlineBookEdges_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("expected"); // from|to|kind|label per edge of that id
        const QString seed = fileSeedID(kOutline);
        const QString setting = fileSeedID(kSettingFile);
        const QString hero = u"character::C1"_s;
        const QString shen = implicitID(u"沈舟"_s);
        const QString force = markdownNodeID(u"世界观"_s, u"世界观|雾港盟"_s);
        const QString row6 = u"人物总表#L6"_s;
        const QString fire = markdownNodeID(u"事件"_s, u"事件|雾港失火，见第2章"_s);
        const QString crossing = markdownNodeID(u"事件"_s, u"事件|渡江"_s);
        const QString battle = markdownNodeID(u"事件"_s, u"事件|江上夜战"_s);
        const QString letter = markdownNodeID(u"伏笔"_s, u"伏笔|旧信"_s);
        const QString plan = markdownNodeID(u"情节线"_s, u"情节线|"_s + kOutline + u"|第3章：夜袭|第一卷细纲#L33"_s);
        // Named seed ids come from the projection's own namedSeedID, while the other ids in this
        // table are put together from digest() and literal prefixes.
        const QString fog = namedSeedID(u"雾港"_s, StorygraphNodeKind::world);
        const QString jade = namedSeedID(u"玉佩"_s, StorygraphNodeKind::hook);
        const QString chapter1 = chapterID(1);
        QTest::newRow("relationship end with note and alias")
            << u"relationship::R1"_s << QStringList{hero + u'|' + shen + u"|人物关系|师徒"_s};
        QTest::newRow("kinship word taken over")
            << u"relationship::R2"_s << QStringList{u"character::C4|"_s + shen + u"|人物关系|母子"_s};
        QTest::newRow("relationship with a blank end") << u"relationship::R3"_s << QStringList{};
        QTest::newRow("force from the file") << u"markdown-source::"_s + seed + u"::"_s + force + u"::"_s + digest(row6)
                                             << QStringList{seed + u'|' + force + u"|纲要抽取|势力"_s};
        QTest::newRow("character from the file")
            << u"markdown-source::"_s + seed + u"::"_s + hero + u"::"_s + digest(row6)
            << QStringList{seed + u'|' + hero + u"|人物抽取|人物"_s};
        // The digest covers the outline path and the row anchor together, whereas the source edges
        // above hash the anchor alone, because their id already contains the file's seed.
        QTest::newRow("force membership")
            << u"markdown-force-member::"_s + force + u"::"_s + shen + u"::"_s + digest(kOutline + row6)
            << QStringList{force + u'|' + shen + u"|势力归属|雾港盟"_s};
        QTest::newRow("co-force pair") << u"markdown-character-coforce::"_s + hero + u"::"_s + shen + u"::"_s +
                                              digest(u"雾港盟"_s + kOutline + row6)
                                       << QStringList{hero + u'|' + shen + u"|人物关系|同属雾港盟"_s};
        QTest::newRow("timeline from the file")
            << u"markdown-source::"_s + seed + u"::"_s + fire + u"::"_s + digest(u"时间线#L14"_s)
            << QStringList{seed + u'|' + fire + u"|时间线抽取|时间线"_s};
        // The time cell 旧历三年 holds no chapter number; the link to chapter 2 comes from 见第2章 in the
        // event text. The digest joins the anchor and the label 时间证据 without a separator.
        QTest::newRow("chapter marked in the row text")
            << u"markdown-chapter::"_s + chapterID(2) + u"::"_s + fire + u"::"_s + digest(u"时间线#L14时间证据"_s)
            << QStringList{chapterID(2) + u'|' + fire + u"|章节证据|时间证据"_s};
        QTest::newRow("bare number in the time cell")
            << u"markdown-chapter::"_s + chapterID(9) + u"::"_s + crossing + u"::"_s + digest(u"时间线#L15时间证据"_s)
            << QStringList{chapterID(9) + u'|' + crossing + u"|章节证据|时间证据"_s};
        QTest::newRow("scene from the file")
            << u"markdown-source::"_s + seed + u"::"_s + battle + u"::"_s + digest(u"本卷大场面#L21"_s)
            << QStringList{seed + u'|' + battle + u"|时间线抽取|大场面"_s};
        QTest::newRow("scene chapter") << u"markdown-chapter::"_s + chapterID(6) + u"::"_s + battle + u"::"_s +
                                              digest(u"本卷大场面#L21场面对应"_s)
                                       << QStringList{chapterID(6) + u'|' + battle + u"|章节证据|场面对应"_s};
        QTest::newRow("hook from the file")
            << u"markdown-source::"_s + seed + u"::"_s + letter + u"::"_s + digest(u"伏笔表#L26"_s)
            << QStringList{seed + u'|' + letter + u"|伏笔抽取|埋点"_s};
        QTest::newRow("hook's payoff chapter")
            << u"markdown-chapter::"_s + chapterID(12) + u"::"_s + letter + u"::"_s + digest(u"伏笔表#L26埋点 / 回收"_s)
            << QStringList{chapterID(12) + u'|' + letter + u"|章节证据|埋点 / 回收"_s};
        QTest::newRow("chapter plan from the file")
            << u"markdown-source::"_s + seed + u"::"_s + plan + u"::"_s + digest(u"第一卷细纲#L33"_s)
            << QStringList{seed + u'|' + plan + u"|章纲抽取|章级细纲"_s};
        QTest::newRow("chapter plan's chapter")
            << u"markdown-chapter::"_s + chapterID(3) + u"::"_s + plan + u"::"_s + digest(u"第一卷细纲#L33章级情节"_s)
            << QStringList{chapterID(3) + u'|' + plan + u"|章节证据|章级情节"_s};
        QTest::newRow("relation heading") << u"markdown-relationship-heading::"_s + hero + u"::"_s + shen + u"::"_s +
                                                 digest(kSettingFile + u"2.1 阿青／沈舟"_s)
                                          << QStringList{hero + u'|' + shen + u"|人物关系|旧友 / 主轴"_s};
        // This text stands under a heading, not in a table, so the anchor is just L2 without a
        // heading name in front.
        QTest::newRow("heading's source edge")
            << u"markdown-source::"_s + setting + u"::"_s + shen + u"::"_s + digest(u"L2"_s)
            << QStringList{setting + u'|' + shen + u"|关系证据|2.1 阿青／沈舟"_s};
        QTest::newRow("heading of one person") << u"markdown-relationship-heading::"_s + hero + u"::"_s + hero +
                                                      u"::"_s + digest(kOutline + u"青衣客/阿青"_s)
                                               << QStringList{};
        QTest::newRow("tag of a named seed")
            << u"tag-edge::"_s + setting + u"::"_s + fog + u"::"_s + digest(u"雾港|"_s + kSettingFile)
            << QStringList{setting + u'|' + fog + u"|文本标签|雾港"_s};
        // The tag's source is an indexed chapter, so the edge starts at the chapter node and not
        // at a file seed.
        QTest::newRow("tag of a story bible character from a chapter")
            << u"tag-edge::"_s + chapter1 + u"::"_s + hero + u"::"_s + digest(u"青衣客|01_正文卷/第1章.md"_s)
            << QStringList{chapter1 + u'|' + hero + u"|文本标签|青衣客"_s};
        // The digest uses the target as written, with its spaces, while the node is found under
        // the trimmed name. The resolved flag is not part of the digest, which is why both entries
        // fall on one id.
        QTest::newRow("references differing in resolved: one edge")
            << u"reference-edge::"_s + setting + u"::"_s + jade + u"::"_s +
                   digest(u"伏笔| 玉佩 |"_s + kSettingFile + u"|信物"_s)
            << QStringList{setting + u'|' + jade + u"|文本引用|伏笔"_s};
        QTest::newRow("reference to a roster character")
            << u"reference-edge::"_s + chapter1 + u"::"_s + implicitID(u"柳三娘"_s) + u"::"_s +
                   digest(u"人物|柳三娘|01_正文卷/第1章.md|"_s)
            << QStringList{chapter1 + u'|' + implicitID(u"柳三娘"_s) + u"|文本引用|人物"_s};
    }

    void outlineBookEdges()
    {
        QFETCH(QString, id);
        QFETCH(QStringList, expected);
        VaultFixture vault;
        const StorygraphStore store = buildStorygraphProjection(outlineBook(vault));
        QCOMPARE(rowsOfEdges(store, id), expected);
    }

    void outlineBookDetails()
    {
        VaultFixture vault;
        const StorygraphStore store = buildStorygraphProjection(outlineBook(vault));
        const QString shen = implicitID(u"沈舟"_s);
        // The implicit character: the roster row's and the heading's evidence, the outline as its file.
        QStringList anchors;
        for (const StorygraphEvidenceRef &evidence : nodeOf(store, shen)->evidenceRefs)
            anchors.append(evidence.kind + u'@' + evidence.anchor);
        QCOMPARE(anchors, (QStringList{u"纲要表格@人物总表#L6"_s, u"关系标题@L2"_s}));
        QCOMPARE(nodeOf(store, shen)->relativePath, kOutline);
        // The Story Bible character: its own evidence, the roster's, the heading's, the tag's.
        QStringList kinds;
        for (const StorygraphEvidenceRef &evidence : nodeOf(store, u"character::C1"_s)->evidenceRefs)
            kinds.append(evidence.kind);
        QCOMPARE(kinds, (QStringList{u"Story Bible"_s, u"纲要表格"_s, u"纲要表格"_s, u"关系标题"_s, u"@tag"_s}));
        // The force node holds the evidence of its three rows.
        QCOMPARE(nodeOf(store, markdownNodeID(u"世界观"_s, u"世界观|雾港盟"_s))->evidenceRefs.size(), 3);
        const StorygraphNode *letter = nodeOf(store, markdownNodeID(u"伏笔"_s, u"伏笔|旧信"_s));
        // The label is the cell as written, "3", and is not expanded to 第3章.
        QCOMPARE(letter->chapterLabel, u"3"_s);
        QCOMPARE(letter->evidenceRefs.first().label, u"旧信"_s);
        QCOMPARE(letter->evidenceRefs.first().relativePath, kOutline);
        // Chapter sets in chapter-index order: «9、3» gives chapter 3 before 9; «旧信» 3 before 12.
        const auto positionOf = [&](const QString &id) {
            for (qsizetype i = 0; i < store.edges.size(); ++i) {
                if (store.edges[i].id == id)
                    return i;
            }
            return qsizetype(-1);
        };
        const QString crossing = markdownNodeID(u"事件"_s, u"事件|渡江"_s);
        const qsizetype three = positionOf(u"markdown-chapter::"_s + chapterID(3) + u"::"_s + crossing + u"::"_s +
                                           digest(u"时间线#L15时间证据"_s));
        const qsizetype nine = positionOf(u"markdown-chapter::"_s + chapterID(9) + u"::"_s + crossing + u"::"_s +
                                          digest(u"时间线#L15时间证据"_s));
        // The cell lists 9 before 3, so finding 3 first shows that the order does not follow the
        // text. The first condition matters too: a missing edge has index -1, which would
        // otherwise pass as being earlier.
        QVERIFY(three >= 0 && nine > three);
        const StorygraphEdge &heading =
            store.edges[positionOf(u"markdown-relationship-heading::character::C1::"_s + shen + u"::"_s +
                                   digest(kSettingFile + u"2.1 阿青／沈舟"_s))];
        QCOMPARE(heading.status, u"从结构标题自动抽取"_s);
        QCOMPARE(heading.evidenceRefs.first().label, u"2.1 阿青／沈舟"_s);
        const QString jade = namedSeedID(u"玉佩"_s, StorygraphNodeKind::hook);
        QCOMPARE(store
                     .edges[positionOf(u"reference-edge::"_s + fileSeedID(kSettingFile) + u"::"_s + jade + u"::"_s +
                                       digest(u"伏笔| 玉佩 |"_s + kSettingFile + u"|信物"_s))]
                     .status,
                 u"未解析"_s);
        QCOMPARE(nodeOf(store, jade)->evidenceRefs.size(), 1); // the second reference's evidence is equal
        // Nothing for a reference with a blank target, nor for the blank rows.
        for (const StorygraphEdge &edge : store.edges) {
            // The dropped reference has the category 地点, which would have given a seed of the kind
            // 世界观; an edge with that prefix would betray it.
            QVERIFY2(!edge.id.startsWith(u"reference-edge::"_s + fileSeedID(kSettingFile) + u"::named-seed::世界观"_s),
                     qPrintable(edge.id));
            QVERIFY2(edge.fromNodeID != edge.toNodeID, qPrintable(edge.id));
        }
        // Builds the book again in the same vault, which rewrites the same files, and expects the
        // same number of nodes.
        QCOMPARE(store.nodes.size(), buildStorygraphProjection(outlineBook(vault)).nodes.size());
    }

    // Each family is tested exactly at its cap and one above it, and both must give the cap. The
    // whitelist rows also have five foreign entries in front. Counting those would leave 75 of the
    // 80 tags, or 91 of the 96 references.
    void caps_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("whitelist");
        QTest::addColumn<int>("expected");
        QTest::newRow("tables at the cap") << u"tables"_s << 140 << false << 140;
        QTest::newRow("tables one over") << u"tables"_s << 141 << false << 140;
        QTest::newRow("heading documents at the cap") << u"heading documents"_s << 48 << false << 48;
        QTest::newRow("heading documents one over") << u"heading documents"_s << 49 << false << 48;
        QTest::newRow("headings at the cap") << u"headings"_s << 40 << false << 40;
        QTest::newRow("headings one over") << u"headings"_s << 41 << false << 40;
        QTest::newRow("tags at the cap") << u"tags"_s << 80 << false << 80;
        QTest::newRow("tags one over") << u"tags"_s << 81 << false << 80;
        QTest::newRow("tags, whitelist first") << u"tags"_s << 81 << true << 80;
        QTest::newRow("references at the cap") << u"references"_s << 96 << false << 96;
        QTest::newRow("references one over") << u"references"_s << 97 << false << 96;
        QTest::newRow("references, whitelist first") << u"references"_s << 97 << true << 96;
    }

    void caps()
    {
        QFETCH(QString, family);
        QFETCH(int, count);
        QFETCH(bool, whitelist);
        QFETCH(int, expected);
        VaultFixture vault;
        StorygraphBuildInput input = inputIn(vault.root());
        input.mainOutlineRelativePath = kOutline;
        // The outline is the only permitted source in this mode, so entries from 别处.md have to be
        // filtered out.
        if (whitelist) {
            input.metadata.storySystemSourceMode = StorySystemSourceMode::hardCanonWhitelist;
            input.metadata.hardCanonRelativePaths = QStringList{kOutline};
        }
        QString outline = u"# 主纲\n"_s;
        QString edgePrefix;
        if (family == u"tables") {
            // Each table has a header and one row with an event name of its own, so one table
            // gives exactly one source edge. The empty line in front separates it from the table
            // before.
            for (int n = 0; n < count; ++n)
                outline += u"\n| 时间 | 事件 |\n|---|---|\n| 旧历 | 事件"_s + QString::number(n) + u" |\n"_s;
            edgePrefix = u"markdown-source::"_s;
        } else if (family == u"headings") {
            // The numbers make each pair of names different. Repeated names in one document would
            // fall on one heading edge and spoil the count.
            for (int n = 0; n < count; ++n)
                outline += u"## 甲"_s + QString::number(n) + u"/乙"_s + QString::number(n) + u"\n"_s;
            edgePrefix = u"markdown-relationship-heading::"_s;
        } else if (family == u"heading documents") {
            // The outline is the first document.
            outline += u"## 甲/乙\n"_s;
            // Starts at 1 because the outline already supplies one document, so the total is
            // exactly count.
            for (int n = 1; n < count; ++n) {
                const QString path = u"00_大纲与设定/人物"_s + QString::number(n) + u".md"_s;
                vault.writeText(path, u"# 人物关系\n## 甲"_s + QString::number(n) + u"/乙"_s + QString::number(n) +
                                          u"\n两人同门，情谊深厚，后来分道扬镳。"_s);
                input.files.append(ProjectIndexedFile{.relativePath = path, .title = u"人物"_s, .characterCount = 60});
            }
            edgePrefix = u"markdown-relationship-heading::"_s;
        } else {
            const bool tags = family == u"tags";
            // In the whitelist mode the entries of other files go before counting.
            for (int n = 0; n < (whitelist ? 5 : 0) + count; ++n) {
                const QString source = n < (whitelist ? 5 : 0) ? u"别处.md"_s : kOutline;
                const QString name = u"地名"_s + QString::number(n);
                if (tags)
                    input.tags.append(ProjectTagEntry{name, name, u"地点"_s, source, QString()});
                else
                    input.references.append(ProjectReferenceEntry{u"地点"_s, name, source, QString(), false});
            }
            edgePrefix = tags ? u"tag-edge::"_s : u"reference-edge::"_s;
        }
        // Written after the branches, since some of them extend the text. The outline is then put
        // in front of the other files to be the first document.
        vault.writeText(kOutline, outline);
        input.files.prepend(
            ProjectIndexedFile{.relativePath = kOutline, .title = u"主纲"_s, .characterCount = outline.size() + 40});
        const StorygraphStore store = buildStorygraphProjection(input);
        int found = 0;
        // Counts by id prefix because other families also add edges; each heading, for example,
        // brings source edges as well.
        for (const StorygraphEdge &edge : store.edges)
            found += edge.id.startsWith(edgePrefix) ? 1 : 0;
        QCOMPARE(found, expected);
    }

    void repeatedRelationHeadings()
    {
        VaultFixture vault;
        StorygraphBuildInput input = inputIn(vault.root());
        const QString first = u"00_大纲与设定/人物甲.md"_s;
        const QString second = u"00_大纲与设定/人物乙.md"_s;
        vault.writeText(first, u"# 人物\n## 甲/乙\n同门。\n## 甲/乙\n再会。\n"_s);
        vault.writeText(second, u"# 人物\n## 甲/乙\n旧事。\n"_s);
        for (const QString &path : {first, second})
            input.files.append(ProjectIndexedFile{.relativePath = path, .title = u"人物"_s, .characterCount = 60});
        const StorygraphStore store = buildStorygraphProjection(input);
        const QString a = implicitID(u"甲"_s);
        const QString b = implicitID(u"乙"_s);
        // Twice in one document: one heading edge; in another document: its own.
        QCOMPARE(rowsOfEdges(store, u"markdown-relationship-heading::"_s + a + u"::"_s + b + u"::"_s +
                                        digest(first + u"甲/乙"_s)),
                 QStringList{a + u'|' + b + u"|人物关系|结构关系"_s});
        QCOMPARE(rowsOfEdges(store, u"markdown-relationship-heading::"_s + a + u"::"_s + b + u"::"_s +
                                        digest(second + u"甲/乙"_s))
                     .size(),
                 1);
        // Each place is its own evidence and its own source edge.
        QCOMPARE(nodeOf(store, a)->evidenceRefs.size(), 3);
        QCOMPARE(nodeOf(store, b)->evidenceRefs.size(), 3);
        QCOMPARE(nodeOf(store, a)->summary, u"同门。"_s); // the first excerpt fills the empty summary
        for (const QString &anchor : {u"L2"_s, u"L4"_s})
            QCOMPARE(
                rowsOfEdges(store, u"markdown-source::"_s + fileSeedID(first) + u"::"_s + b + u"::"_s + digest(anchor))
                    .size(),
                1);
    }

    // Drives the shared write steps for Markdown rows without any file or parsed document, so
    // their rules for merging can be checked one at a time.
    void markdownNodesAndEdges()
    {
        const StorygraphBuildInput input = inputIn(QString());
        const StorygraphSourceSelection sources(input);
        StorygraphBuild build(sources);
        StorygraphMarkdownTable table;
        table.relativePath = u"a.md"_s;
        // Without a heading the anchor is the line alone. Once the heading is set, it goes in
        // front, as in 剧情表#L4.
        QCOMPARE(StorygraphBuild::markdownTableEvidence(u"k"_s, table, 12, u"x"_s).anchor, u"L12"_s);
        table.heading = u"剧情表"_s;
        const StorygraphEvidenceRef at4 = StorygraphBuild::markdownTableEvidence(u"k"_s, table, 4, u"x"_s);
        const StorygraphEvidenceRef at9 = StorygraphBuild::markdownTableEvidence(u"k"_s, table, 9, u"x"_s);
        QCOMPARE(at4.anchor, u"剧情表#L4"_s);
        // One world element however it is spaced; the second row fills only what the first left empty.
        const auto fog = build.upsertMarkdownNode(StorygraphNodeKind::world, u"  雾港 "_s, QString(), u"甲"_s,
                                                  QString(), u"a.md"_s, QString(), at4);
        QCOMPARE(build.upsertMarkdownNode(StorygraphNodeKind::world, u"雾港"_s, u"港口"_s, u"乙"_s, u"摘要"_s,
                                          u"b.md"_s, QString(), at9),
                 fog);
        const StorygraphNode *node = build.nodesByID.find(*fog);
        // The first call left subtitle and summary empty, so 港口 and 摘要 come from the second. The
        // status 甲 and the path a.md were already set and remain.
        QCOMPARE(row(*node), u"世界观|雾港|港口|甲|摘要"_s);
        QCOMPARE(node->relativePath, u"a.md"_s);
        QCOMPARE(node->evidenceRefs.size(), 2);
        // The same kind name under another kind is another node; plot rows are one node per anchor.
        QVERIFY(build.upsertMarkdownNode(StorygraphNodeKind::event, u"雾港"_s, {}, {}, {}, {}, {}, at4) != fog);
        // Same title and path, but a different anchor has to give another node. Repeating the call
        // with the first anchor returns the first node.
        const auto plotAt4 =
            build.upsertMarkdownNode(StorygraphNodeKind::plot, u"夜袭"_s, {}, {}, {}, u"a.md"_s, {}, at4);
        QVERIFY(build.upsertMarkdownNode(StorygraphNodeKind::plot, u"夜袭"_s, {}, {}, {}, u"a.md"_s, {}, at9) !=
                plotAt4);
        QCOMPARE(build.upsertMarkdownNode(StorygraphNodeKind::plot, u"夜袭"_s, {}, {}, {}, u"a.md"_s, {}, at4),
                 plotAt4);
        QCOMPARE(build.nodesByID.find(*plotAt4)->evidenceRefs.size(), 1); // equal evidence is added once
        const qsizetype nodes = build.nodesByID.size();
        // A title of whitespace gives no node, which is how table rows without an event or a hook
        // disappear.
        QVERIFY(!build.upsertMarkdownNode(StorygraphNodeKind::hook, u" \n"_s, {}, {}, {}, {}, {}, at4));
        QCOMPARE(build.nodesByID.size(), nodes);
        // One source edge per pair and anchor: the first label stays.
        build.addMarkdownSourceEdge(u"s"_s, *fog, u"纲要抽取"_s, u"势力"_s, at4);
        build.addMarkdownSourceEdge(u"s"_s, *fog, u"人物抽取"_s, u"人物"_s, at4);
        QCOMPARE(build.edges.size(), 1);
        QCOMPARE(build.edges.first().label, u"势力"_s);
        QCOMPARE(build.edges.first().status, u"自动抽取"_s);
        // Chapter evidence: a node that is not there is skipped; again adds nothing.
        const QStringList from{*fog, u"chapter::missing.md"_s, *plotAt4};
        build.addChapterEvidenceEdges(from, u"target"_s, u"时间证据"_s, at4);
        build.addChapterEvidenceEdges(from, u"target"_s, u"时间证据"_s, at4);
        QCOMPARE(build.edges.size(), 3);
        QCOMPARE(build.edges.last().kind, u"章节证据"_s);
    }
    // Both lists are compared in store order, so a projection that gave the same content in
    // changing order would fail as well.
    void twoBuildsAgree()
    {
        QTemporaryDir dir;
        StorygraphBuildInput input = storyBibleBook(dir.path());
        QVERIFY(TextFile::writeAtomically(dir.filePath(u"01_正文卷/第5章.md"_s), "雨夜。"));
        const StorygraphStore first = buildStorygraphProjection(input);
        const StorygraphStore second = buildStorygraphProjection(input);
        QStringList a, b;
        for (const StorygraphNode &node : first.nodes)
            a.append(node.id + u'|' + row(node));
        for (const StorygraphNode &node : second.nodes)
            b.append(node.id + u'|' + row(node));
        for (const StorygraphEdge &edge : first.edges)
            a.append(edge.id + u'|' + row(edge));
        for (const StorygraphEdge &edge : second.edges)
            b.append(edge.id + u'|' + row(edge));
        QCOMPARE(a, b);
        VaultFixture vault;
        // The book is created once and projected twice, so both runs read the same input and the
        // same files.
        const StorygraphBuildInput book = outlineBook(vault);
        QCOMPARE(storeRows(buildStorygraphProjection(book)), storeRows(buildStorygraphProjection(book)));
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The class is declared in a
// source file, which is why the generated moc code has to be included after it.
QTEST_GUILESS_MAIN(TestStorygraphFamilies)
#include "tst_storygraph_families.moc"
