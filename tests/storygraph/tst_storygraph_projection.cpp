/*
 * Checks how the read-only graph store is derived from a vault: project and starter nodes, the
 * merge rules of the working tables, title order, agreement of repeated builds, and the narrowing
 * to declared files. Tests fill a StorygraphBuildInput by hand and build the whole projection, or
 * wrap the input in a StorygraphSourceSelection and run single steps on it. Some ids are new in
 * each build, so whole stores are compared after masked has blanked them. Parses and file facts
 * outlive a build, which is why the test of kept parts clears both caches at set points. The last
 * test takes its input from an open vault through the topic.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/AppModel.h"
#include "app/TextFile.h"
#include "chapters/ChaptersTopic.h"
#include "storygraph/StorygraphDeltaFiles.h"
#include "storygraph/StorygraphDocumentCache.h"
#include "storygraph/StorygraphFileFacts.h"
#include "storygraph/StorygraphFilters.h"
#include "storygraph/StorygraphProjection.h"
#include "storygraph/StorygraphTopic.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Seconds are set to 30 so that a stamp cut to the minute can be told from one that rounds or
// prints them.
const QDateTime kPinnedNow(QDate(2024, 6, 10), QTime(14, 5, 30));
// Just the opening bytes of a PNG and no picture; the map test needs a file that is found and
// titled by its name.
const QByteArray kImage("\x89PNG\r\n\x1a\n");
// Stands in files outside the vault and nowhere else, so finding it in a result proves that such a
// file was read.
const QString kSentinel = u"哨兵机密文本"_s;

// The smallest usable input: no outline, chapter index, cards or files. Project id P leads to the
// node id project::P that the tests look up, and an empty root stands for a book without a folder.
StorygraphBuildInput inputIn(const QString &root, const QString &name = u"长夜"_s)
{
    StorygraphBuildInput input;
    input.projectRoot = root;
    input.metadata.projectID = u"P"_s;
    input.metadata.projectName = name;
    input.manuscriptRootRelativePaths = {u"01_正文卷"_s};
    input.textExtensions = {u"md"_s, u"txt"_s};
    return input;
}

// Keeps the order of the list, so comparing the result checks the order of the nodes as well as
// their presence.
QStringList idsOf(const QList<StorygraphNode> &nodes)
{
    QStringList ids;
    for (const StorygraphNode &node : nodes)
        ids.append(node.id);
    return ids;
}

QStringList idsOf(const QList<StorygraphEdge> &edges)
{
    QStringList ids;
    for (const StorygraphEdge &edge : edges)
        ids.append(edge.id);
    return ids;
}

// The store with what is new in every build blanked: evidence, signal and
// source ids, stamps.
StorygraphStore masked(StorygraphStore store)
{
    // Works on a copy, as the store comes in by value; the caller can still compare the real ids
    // afterwards.
    store.generatedAt.clear();
    // The nodes' own ids stay, and so do those of the edges below: they must come out the same in
    // each build, and blanking them would hide a difference.
    for (StorygraphNode &node : store.nodes) {
        for (StorygraphEvidenceRef &ref : node.evidenceRefs)
            ref.id.clear();
    }
    for (StorygraphEdge &edge : store.edges) {
        for (StorygraphEvidenceRef &ref : edge.evidenceRefs)
            ref.id.clear();
    }
    for (StorySystemSourceRef &ref : store.sourceOfTruthRefs)
        ref.id.clear();
    // An absent list stays absent, so it still differs from one that is present and empty.
    if (store.signalList) {
        for (StorygraphSignal &signal : *store.signalList) {
            signal.id.clear();
            signal.createdAt.clear();
        }
    }
    return store;
}

StorygraphEvidenceRef evidenceAt(const QString &path)
{
    return StorygraphEvidenceRef{.kind = u"证据"_s, .relativePath = path, .label = path};
}

// A projection with one element of each kind the whitelist filter judges.
StorygraphStore storeToNarrow()
{
    StorygraphStore store;
    // With 第01章 and 人物.md declared, the project, 第01章, 声明, mixed and style stay. 旧 goes because
    // its sole evidence is a store, and 第02章 because its file is not declared. project::Q goes
    // too: its id looks like a project's, but its kind is plot. style stays although its file is
    // not on the list.
    store.nodes = {
        StorygraphNode{.id = u"project::P"_s, .kind = StorygraphNodeKind::project, .title = u"长夜"_s},
        StorygraphNode{.id = u"chapter::01_正文卷/第01章.md"_s,
                       .kind = StorygraphNodeKind::chapter,
                       .relativePath = u"01_正文卷/第01章.md"_s},
        StorygraphNode{.id = u"chapter::01_正文卷/第02章.md"_s,
                       .kind = StorygraphNodeKind::chapter,
                       .relativePath = u"01_正文卷/第02章.md"_s},
        StorygraphNode{.id = u"setting::旧"_s,
                       .kind = StorygraphNodeKind::character,
                       .evidenceRefs = {evidenceAt(u".norvelle/settings/novel_settings.json"_s)}},
        StorygraphNode{.id = u"setting::声明"_s,
                       .kind = StorygraphNodeKind::character,
                       .relativePath = u"00_大纲与设定/人物.md"_s,
                       .evidenceRefs = {evidenceAt(u".norvelle/settings/novel_settings.json"_s)}},
        StorygraphNode{.id = u"mixed"_s,
                       .kind = StorygraphNodeKind::plot,
                       .evidenceRefs = {evidenceAt(u" 00_大纲与设定/人物.md "_s), evidenceAt(u"notes/x.md"_s)}},
        StorygraphNode{
            .id = u"style"_s, .kind = StorygraphNodeKind::world, .relativePath = u"00_大纲与设定/写作风格.md"_s},
        StorygraphNode{.id = u"project::Q"_s, .kind = StorygraphNodeKind::plot},
    };
    // The values are given by position, so they depend on the order in which StorygraphEdge
    // declares its members. Every edge ends at project::P, which survives the filter; only the
    // start, the wording and the evidence decide.
    const auto edge = [](const QString &id, const QString &kind, const QString &from, const QString &label,
                         QList<StorygraphEvidenceRef> evidence) {
        return StorygraphEdge{id, kind, from, u"project::P"_s, label, QString(), std::move(evidence)};
    };
    // contains-1 and by-label stay without evidence, one through its kind and the other through
    // its label, as its kind is blank. contains-2 and old-relation lose their start node.
    // bare-relation has no evidence to show, and unproven has both ends but only an undeclared
    // file behind it.
    store.edges = {
        edge(u"contains-1"_s, u"包含章节"_s, u"chapter::01_正文卷/第01章.md"_s, u"章节"_s, {}),
        edge(u"contains-2"_s, u"包含章节"_s, u"chapter::01_正文卷/第02章.md"_s, u"章节"_s, {}),
        edge(u"old-relation"_s, u"人物关系"_s, u"setting::旧"_s, QString(),
             {evidenceAt(u".norvelle/settings/novel_settings.json"_s)}),
        edge(u"mixed-relation"_s, u"人物关系"_s, u"mixed"_s, QString(),
             {evidenceAt(u"00_大纲与设定/人物.md"_s), evidenceAt(u"notes/x.md"_s)}),
        edge(u"by-label"_s, u" "_s, u"mixed"_s, u"创意入口"_s, {}),
        edge(u"bare-relation"_s, u"人物关系"_s, u"mixed"_s, QString(), {}),
        edge(u"unproven"_s, u"人物关系"_s, u"style"_s, QString(), {evidenceAt(u"notes/y.md"_s)}),
    };
    StorygraphWorldMap map{.id = u"world-map::1"_s};
    // A hotspot goes with the node it points to; one that names no node has nothing to lose and
    // stays.
    map.hotspots = {StorygraphWorldMapHotspot{.title = u"旧"_s, .nodeID = u"setting::旧"_s},
                    StorygraphWorldMapHotspot{.title = u"自由"_s},
                    StorygraphWorldMapHotspot{.title = u"混合"_s, .nodeID = u"mixed"_s}};
    store.worldMaps = QList<StorygraphWorldMap>{map};
    // The signals follow the same rule: the one tied to 旧 goes, the one without a node stays.
    store.signalList = QList<StorygraphSignal>{StorygraphSignal{.title = u"旧"_s, .nodeID = u"setting::旧"_s},
                                               StorygraphSignal{.title = u"断档"_s}};
    return store;
}

} // namespace

class TestStorygraphProjection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyBook()
    {
        // Holds the clock for as long as this object lives, which covers both builds of the test.
        const Clock::Override clock(kPinnedNow);
        QTemporaryDir dir;
        const QString root = dir.filePath(u"长夜书稿"_s);
        QVERIFY(QDir().mkpath(root));
        const StorygraphStore store = buildStorygraphProjection(inputIn(root, u" \n"_s));
        QCOMPARE(store.projectName, u"长夜书稿"_s); // the folder's name for a blank one
        QCOMPARE(store.nodes.size(), 2);
        const StorygraphNode *project = nullptr;
        const StorygraphNode *starter = nullptr;
        // Takes whichever node is not project::P as the starter. Together with the count of two
        // and the null check below, this proves that there is one of each without relying on their
        // order.
        for (const StorygraphNode &node : store.nodes)
            (node.id == u"project::P" ? project : starter) = &node;
        QVERIFY(project && starter);
        QCOMPARE(project->title, u"长夜书稿"_s);
        QCOMPARE(project->kind, StorygraphNodeKind::project);
        QCOMPARE(project->subtitle, u"Storygraph 总投影"_s);
        QCOMPARE(project->status, u"只读投影"_s);
        QVERIFY(project->summary.startsWith(u"由正文、章节索引、Story Bible 和 Memory Delta 派生。"));
        QCOMPARE(starter->id, u"project-starter-seed::P"_s);
        QCOMPARE(starter->title, u"故事创意入口"_s);
        QCOMPARE(starter->kind, StorygraphNodeKind::plot);
        QCOMPARE(starter->summary,
                 u"在右侧 AI 说出故事创意，Norvelle 会把它推进为纲要、章节、设定和后续 Storygraph 投影。"_s);
        QCOMPARE(store.edges.size(), 1);
        const StorygraphEdge &edge = store.edges.first();
        QCOMPARE(edge.id, u"starter-edge::project::P::project-starter-seed::P"_s);
        QCOMPARE(edge.kind, u"创意入口"_s);
        QCOMPARE(edge.label, u"从创意开始"_s);
        QCOMPARE(edge.fromNodeID, u"project::P"_s);
        QCOMPARE(edge.toNodeID, starter->id);
        QVERIFY(store.signalList && store.signalList->size() == 1);
        QCOMPARE(store.signalList->first().title, u"等待正文增长"_s);
        // The list is present but empty, which is not the same as absent: the maps were looked for
        // and none was found.
        QVERIFY(store.worldMaps && store.worldMaps->isEmpty());
        // Without an outline or declared files, the sources are exactly the default ones.
        QCOMPARE(store.sourceOfTruthRefs, defaultSourceOfTruthRefs());
        // 14:05:30 becomes 14:05: the stamp drops the seconds.
        QCOMPARE(store.generatedAt, u"2024-06-10 14:05"_s);
        QCOMPARE(store.schemaVersion, qint64(3));
        QCOMPARE(store.dataLayer, StorySystemDataLayer::projection);
        QCOMPARE(store.projectionBoundary, storygraphProjectionBoundaryText);

        // With neither a name nor a folder to borrow one from, the store's name stays empty while
        // the project node shows 未命名作品. The synopsis, trimmed, replaces the starter's stock
        // summary.
        StorygraphBuildInput unnamed = inputIn(QString(), QString());
        unnamed.metadata.bookSynopsis = u"  雨夜里的旧信。 "_s;
        const StorygraphStore nameless = buildStorygraphProjection(unnamed);
        QCOMPARE(nameless.projectName, QString());
        QVERIFY(idsOf(nameless.nodes).contains(u"project::P"_s));
        for (const StorygraphNode &node : nameless.nodes) {
            if (node.kind == StorygraphNodeKind::project)
                QCOMPARE(node.title, u"未命名作品"_s);
            else
                QCOMPARE(node.summary, u"雨夜里的旧信。"_s);
        }
    }

    void whitelistProjectNode()
    {
        QTemporaryDir dir;
        StorygraphBuildInput input = inputIn(dir.path());
        input.metadata.storySystemSourceMode = StorySystemSourceMode::hardCanonWhitelist;
        input.metadata.hardCanonRelativePaths = QStringList{u"00_大纲与设定/人物.md"_s};
        const StorygraphStore store = buildStorygraphProjection(input);
        const auto project = std::find_if(store.nodes.cbegin(), store.nodes.cend(),
                                          [](const auto &n) { return n.kind == StorygraphNodeKind::project; });
        QVERIFY(project->summary.startsWith(u"由主纲、声明硬 canon 文件和当前 vault 规则包派生。"));
        // The declared file comes first and the rules folder last. No main outline is set in this
        // input, so none is listed between them.
        QCOMPARE(store.sourceOfTruthRefs.size(), 2);
        QCOMPARE(store.sourceOfTruthRefs[0].kind, StorySystemSourceKind::hardCanon);
        QCOMPARE(store.sourceOfTruthRefs[1].relativePath, u"skills/"_s);
    }

    void starterOnlyForAnEmptyBook()
    {
        const StorygraphBuildInput input = inputIn(QString());
        const StorygraphSourceSelection sources(input);
        StorygraphBuild build(sources);
        // The project node does not count as content; the second half of the test has the same
        // node and still gets its seed.
        addStorygraphProjectNode(build);
        // A single chapter is enough to make the book count as begun. The count of two below is
        // then the project and this chapter.
        build.nodesByID.set(
            StorygraphNode{.id = u"chapter::01_正文卷/第1章.md"_s, .kind = StorygraphNodeKind::chapter});
        addStorygraphStarterSeed(build);
        QCOMPARE(build.nodesByID.size(), 2);
        // A seed would have brought its edge from the project along, so an empty list confirms
        // that the step did nothing at all.
        QVERIFY(build.edges.isEmpty());

        StorygraphBuild empty(sources);
        addStorygraphProjectNode(empty);
        addStorygraphStarterSeed(empty);
        QCOMPARE(empty.nodesByID.size(), 2);
        QVERIFY(empty.nodesByID.contains(u"project-starter-seed::P"_s));
    }

    void workingTables()
    {
        const StorygraphBuildInput input = inputIn(QString());
        const StorygraphSourceSelection sources(input);
        StorygraphBuild build(sources);
        build.appendStorygraphEdge(StorygraphEdge{.id = u"e"_s, .label = u"先"_s});
        // The second edge has the same id and is dropped whole: neither its label nor its evidence
        // is merged into the first.
        build.appendStorygraphEdge(
            StorygraphEdge{.id = u"e"_s, .label = u"后"_s, .evidenceRefs = {evidenceAt(u"a.md"_s)}});
        QCOMPARE(build.edges.size(), 1);
        QCOMPARE(build.edges.first().label, u"先"_s);
        QVERIFY(build.edges.first().evidenceRefs.isEmpty());

        // A summary of a space and a newline counts as blank, so the first evidence with a text
        // may fill it.
        build.nodesByID.set(StorygraphNode{.id = u"n"_s, .summary = u" \n"_s});
        const StorygraphEvidenceRef first =
            StorygraphBuild::makeStorygraphEvidence(u"正文摘录"_s, u"a.md"_s, u"甲"_s, u"1"_s);
        StorygraphEvidenceRef again =
            StorygraphBuild::makeStorygraphEvidence(u"正文摘录"_s, u"a.md"_s, u"甲"_s, u"1"_s);
        // Two calls with the same arguments give different ids, so duplicates have to be
        // recognised by the other fields.
        QVERIFY(first.id != again.id);
        QCOMPARE(first.id, first.id.toUpper());
        build.attachStorygraphEvidence(first, u"n"_s, u" 摘要 "_s);
        build.attachStorygraphEvidence(again, u"n"_s, u"另一个"_s); // the same but for the id
        // With a changed anchor the reference is no longer a duplicate and is added, which makes
        // two in all. Its empty text leaves the summary as it is.
        again.anchor = u"2"_s;
        build.attachStorygraphEvidence(again, u"n"_s, QString());
        // Evidence for a node that is not in the table is ignored and creates no node, as the
        // count of one below confirms.
        build.attachStorygraphEvidence(first, u"unknown"_s, u"x"_s);
        const StorygraphNode *node = build.nodesByID.find(u"n"_s);
        QCOMPARE(node->evidenceRefs.size(), 2);
        QCOMPARE(node->summary, u" 摘要 "_s); // taken untrimmed, once
        QCOMPARE(build.nodesByID.size(), 1);
        // set keeps the node's place, insertIfAbsent leaves an existing one alone.
        build.nodesByID.set(StorygraphNode{.id = u"m"_s});
        QVERIFY(!build.nodesByID.insertIfAbsent(StorygraphNode{.id = u"n"_s, .title = u"别的"_s}));
        build.nodesByID.set(StorygraphNode{.id = u"n"_s, .title = u"新"_s});
        // n was set again after m had been added and still comes first; only its content is new.
        // The failed insert before it left no trace.
        QCOMPARE(idsOf(build.nodesByID.values()), (QStringList{u"n"_s, u"m"_s}));
        QCOMPARE(build.nodesByID.values().first().title, u"新"_s);
    }

    void nodesByTitleInNaturalOrder()
    {
        // Pins the collation, so the result does not depend on the language of the machine. Both
        // settings apply to the whole process and stay in force for the tests that run after this
        // one.
        qputenv("LANG", "C");
        QLocale::setDefault(QLocale::c());
        QList<StorygraphNode> nodes{
            StorygraphNode{.id = u"10"_s, .title = u"第 10 章"_s}, StorygraphNode{.id = u"a"_s, .title = u"同名"_s},
            StorygraphNode{.id = u"2"_s, .title = u"第 2 章"_s}, StorygraphNode{.id = u"b"_s, .title = u"同名"_s},
            StorygraphNode{.id = u"c"_s, .title = u"同名"_s}};
        sortStorygraphNodesByTitle(nodes);
        const QStringList ids = idsOf(nodes);
        // Compared character by character, 第 10 章 would come first, since 1 sorts before 2; the
        // digits have to be read as numbers.
        QVERIFY(ids.indexOf(u"2"_s) < ids.indexOf(u"10"_s));
        // Nodes with the same title keep the order they came in, so the sort must be stable.
        QVERIFY(ids.indexOf(u"a"_s) < ids.indexOf(u"b"_s) && ids.indexOf(u"b"_s) < ids.indexOf(u"c"_s));
    }

    void twoBuildsAgree()
    {
        QTemporaryDir dir;
        QVERIFY(TextFile::writeAtomically(dir.filePath(u".norvelle/assets/maps/北境.png"_s), kImage));
        QVERIFY(TextFile::writeAtomically(dir.filePath(u"00_大纲与设定/主纲.md"_s),
                                          "# 主纲\n| 人物 | 身份 |\n|---|---|\n| 甲 | 学生 |"));
        StorygraphBuildInput input = inputIn(dir.path());
        input.mainOutlineRelativePath = u"00_大纲与设定/主纲.md"_s;
        input.chapterIndex = {ChapterIndexEntry{3, u"雨夜"_s, u"正文"_s, u"01_正文卷/第3章.md"_s, QString()}};
        input.files = {
            ProjectIndexedFile{.relativePath = u"00_大纲与设定/主纲.md"_s, .title = u"主纲"_s, .characterCount = 500}};
        const StorygraphStore first = buildStorygraphProjection(input);
        const StorygraphStore second = buildStorygraphProjection(input);
        // Shows that the ids really are new each time; without masking, the comparison below could
        // not hold.
        QVERIFY(first.sourceOfTruthRefs.last().id != second.sourceOfTruthRefs.last().id);
        QVERIFY(masked(first) == masked(second));
        QCOMPARE(first.worldMaps->size(), 1);
        QCOMPARE(first.worldMaps->first().title, u"北境"_s);
    }

    // What one build keeps for the next (the documents' parses, the indexed
    // files' facts and sort keys, the chapter index's matcher) never shows:
    // after each kind of change, the build equals one from nothing.
    void keptPartsMatchAFreshBuild_data()
    {
        // The keyword picks the branch in the test below, while the row name tells the reader what
        // changed.
        QTest::addColumn<QString>("change");
        QTest::newRow("setting document edited, same size") << u"document"_s;
        QTest::newRow("document retitled in the index") << u"title"_s;
        QTest::newRow("chapter card changed") << u"card"_s;
        QTest::newRow("chapter added") << u"added"_s;
        QTest::newRow("chapter removed") << u"removed"_s;
        QTest::newRow("document renamed") << u"renamed"_s;
        QTest::newRow("note's role now a subject") << u"role"_s;
        QTest::newRow("note declared hard canon") << u"hard canon"_s;
        QTest::newRow("whitelist mode on") << u"whitelist"_s;
        QTest::newRow("whitelist mode off") << u"whitelist off"_s;
    }

    void keptPartsMatchAFreshBuild()
    {
        QFETCH(QString, change);
        QTemporaryDir dir;
        const QString outline = u"00_大纲与设定/主纲.md"_s;
        const QString people = u"00_大纲与设定/人物设定.md"_s;
        QVERIFY(TextFile::writeAtomically(dir.filePath(outline),
                                          "# 主纲\n## 时间线\n| 时间 | 事件 |\n|---|---|\n| 旧历三年 | 第2章 雨夜追逐 |\n"
                                          "## 第一卷细纲\n| 章 | 标题 | 必须发生 |\n|---|---|---|\n| 1 | 雨夜 | 旧信浮现 |\n"));
        // Written again later with another person but the same number of bytes, so its length
        // gives no hint of the change.
        QVERIFY(TextFile::writeAtomically(dir.filePath(people),
                                          "# 人物设定\n## 人物总表\n| 人物 | 定位 | 势力 |\n|---|---|---|\n"
                                          "| 甲 | 主角 | 北境 |\n| 乙 | 同伴 | 北境 |\n## 甲/乙\n旧友，彼此提防。\n"));
        // A note no word admits: neither seed nor document until its role or
        // the hard-canon list says so.
        const QString note = u"资料/札记.md"_s;
        QVERIFY(TextFile::writeAtomically(dir.filePath(note), "# 札记\n| 人物 | 身份 |\n|---|---|\n| 丁 | 信使 |\n"));
        StorygraphBuildInput input = inputIn(dir.path());
        input.mainOutlineRelativePath = outline;
        // This row has to start in whitelist mode before the first build, or switching it off
        // later would change nothing.
        if (change == u"whitelist off") {
            input.metadata.storySystemSourceMode = StorySystemSourceMode::hardCanonWhitelist;
            input.metadata.hardCanonRelativePaths = QStringList{people};
        }
        // The order matters: the branches below reach the people document as files[1] and the note
        // as files[2]. Chapters are appended after them.
        input.files = {ProjectIndexedFile{.relativePath = outline, .title = u"主纲"_s, .characterCount = 500},
                       ProjectIndexedFile{.relativePath = people, .title = u"人物设定"_s, .characterCount = 500},
                       ProjectIndexedFile{.relativePath = note, .title = u"札记"_s, .characterCount = 500}};
        // Keeps the four records of a chapter in step: the file, its index entry, its card and its
        // place in the file list. A failed QVERIFY in here leaves only the lambda; the test is
        // marked as failed but runs on.
        const auto addChapter = [&](qint64 number) {
            const QString path = u"01_正文卷/第%1章.md"_s.arg(number);
            QVERIFY(TextFile::writeAtomically(dir.filePath(path), u"# 第%1章\n甲在雨夜追上乙。\n"_s.arg(number).toUtf8()));
            input.chapterIndex.append(ChapterIndexEntry{number, u"第%1章"_s.arg(number), u"正文"_s, path, QString()});
            ChapterCardRecord card;
            card.title = u"第%1章"_s.arg(number);
            card.summary = u"雨夜追逐。"_s;
            card.relativePath = path;
            card.wordCount = 1200;
            input.chapterCards.append(card);
            input.files.append(ProjectIndexedFile{.relativePath = path, .title = card.title, .characterCount = 1200});
        };
        for (qint64 number = 1; number <= 3; ++number)
            addChapter(number);

        // Drops whatever earlier rows or tests left behind, so that the next build fills both
        // caches from this input alone.
        clearStorygraphDocumentParses();
        clearStorygraphFileFacts();
        const StorygraphStore before = buildStorygraphProjection(input);
        if (change == u"document") {
            // 丙 replaces 甲 in two places, and both take three bytes in UTF-8, so the file keeps
            // its size. A parse reused on the strength of path and size would still show 甲.
            QVERIFY(TextFile::writeAtomically(dir.filePath(people),
                                              "# 人物设定\n## 人物总表\n| 人物 | 定位 | 势力 |\n|---|---|---|\n"
                                              "| 丙 | 主角 | 北境 |\n| 乙 | 同伴 | 北境 |\n## 丙/乙\n旧友，彼此提防。\n"));
        } else if (change == u"title") {
            // Only the index entry changes and the file does not, so a parse kept for the file
            // must not bring the old title back.
            input.files[1].title = u"人物设定集"_s;
        } else if (change == u"card") {
            input.chapterCards[1].summary = u"旧信浮现。"_s;
        } else if (change == u"added") {
            addChapter(4);
        } else if (change == u"removed") {
            // Position 1 is chapter 2. It leaves the index and the cards, while its file and its
            // entry in the file list remain.
            input.chapterIndex.removeAt(1);
            input.chapterCards.removeAt(1);
        } else if (change == u"renamed") {
            const QString renamed = u"00_大纲与设定/角色设定.md"_s;
            // Same content under a new path: what was kept for the old path must neither be shown
            // again nor be lost for the new one.
            QVERIFY(QDir(dir.path()).rename(people, renamed));
            input.files[1].relativePath = renamed;
        } else if (change == u"role") {
            input.files[2].role = u"人物"_s;
        } else if (change == u"hard canon") {
            // The source mode stays as it was, so this row tests the list alone admitting the
            // note, apart from the whitelist.
            input.metadata.hardCanonRelativePaths = QStringList{note};
        } else if (change == u"whitelist") {
            input.metadata.storySystemSourceMode = StorySystemSourceMode::hardCanonWhitelist;
            input.metadata.hardCanonRelativePaths = QStringList{people};
        } else {
            // The whitelist off row lands here. The declared people document stays on the list;
            // only the mode changes.
            input.metadata.storySystemSourceMode = StorySystemSourceMode::mainOutlineAnchored;
        }
        // Runs on the caches that the first build filled. Clearing them before this point would
        // make both builds fresh and the comparison worthless.
        const StorygraphStore kept = buildStorygraphProjection(input);
        clearStorygraphDocumentParses();
        clearStorygraphFileFacts();
        const StorygraphStore fresh = buildStorygraphProjection(input);
        // Guards the check after it: if a change had no effect, a stale result would equal the
        // fresh one and the row would pass without testing anything.
        QVERIFY(masked(kept) != masked(before)); // the change shows
        QVERIFY(masked(kept) == masked(fresh));
        // Taken from the unmasked stores, so the signature cannot depend on the ids that are new
        // in each build.
        QCOMPARE(storygraphCandidateSignature(kept), storygraphCandidateSignature(fresh));
        // The written form must agree as well, including the order of its entries.
        QCOMPARE(json::format(storygraphStoreJson(masked(kept)).value()),
                 json::format(storygraphStoreJson(masked(fresh)).value()));
    }

    void nothingOutsideTheVaultIsRead()
    {
        QTemporaryDir outside;
        QVERIFY(TextFile::writeAtomically(outside.filePath(u"secret.txt"_s), (u"# 人物\n"_s + kSentinel).toUtf8()));
        QTemporaryDir dir;
        const QString root = dir.filePath(u"书"_s);
        QVERIFY(QDir().mkpath(root + u"/00_大纲与设定"_s));
        // A link inside the vault under a fitting name: its path looks like that of an ordinary
        // settings document, and only resolving it shows that it leads out.
        QVERIFY(QFile::link(outside.filePath(u"secret.txt"_s), root + u"/00_大纲与设定/人物设定.md"_s));
        // A second file right beside the vault's folder, which ../secret.txt reaches without any
        // link.
        QVERIFY(TextFile::writeAtomically(dir.filePath(u"secret.txt"_s), (u"# 人物设定\n"_s + kSentinel).toUtf8()));
        StorygraphBuildInput input = inputIn(root);
        // The index and the file list name the outside paths too, so both ways into a build are
        // tried and not just the direct calls.
        input.chapterIndex = {ChapterIndexEntry{1, u"人物"_s, u"正文"_s, u"../secret.txt"_s, QString()}};
        input.files = {
            ProjectIndexedFile{.relativePath = u"../secret.txt"_s, .title = u"人物设定"_s, .characterCount = 500},
            ProjectIndexedFile{
                .relativePath = u"00_大纲与设定/人物设定.md"_s, .title = u"人物设定"_s, .characterCount = 500}};
        const StorygraphSourceSelection sources(input);
        QVERIFY(sources.storygraphMarkdownSourceDocuments().isEmpty());
        // Three routes are refused: up through the parent folder, through the link, and by an
        // absolute path.
        QVERIFY(!sources.storygraphSourceExcerpt(u"../secret.txt"_s, 180));
        QVERIFY(!sources.storygraphSourceExcerpt(u"00_大纲与设定/人物设定.md"_s, 180));
        QVERIFY(!sources.storygraphSourceExcerpt(outside.filePath(u"secret.txt"_s), 180));
        const QByteArray json = json::format(storygraphStoreJson(buildStorygraphProjection(input)).value());
        // Searching the whole written store covers titles, summaries and evidence at once,
        // wherever the text might have ended up.
        QVERIFY(!json.contains(kSentinel.toUtf8()));
    }

    void whitelistFilter_data()
    {
        // The raw value of the source mode; an empty one leaves the input at its default mode.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("declared");
        QTest::addColumn<QStringList>("nodes"); // empty: the store unchanged
        QTest::addColumn<QStringList>("edges");
        const QString whitelist = u"硬 canon 白名单"_s;
        // A declared list has no narrowing effect as long as the mode is not the whitelist.
        QTest::newRow("anchored mode") << QString() << QStringList{u"01_正文卷/第01章.md"_s} << QStringList{}
                                       << QStringList{};
        // The opposite half: the mode without any declared path does not empty the graph but
        // leaves it as it is.
        QTest::newRow("whitelist without declared paths")
            << whitelist << QStringList{} << QStringList{} << QStringList{};
        QTest::newRow("whitelist") << whitelist << QStringList{u"01_正文卷/第01章.md"_s, u"00_大纲与设定/人物.md"_s}
                                   << QStringList{u"project::P"_s, u"chapter::01_正文卷/第01章.md"_s,
                                                  u"setting::声明"_s, u"mixed"_s, u"style"_s}
                                   << QStringList{u"contains-1"_s, u"mixed-relation"_s, u"by-label"_s};
    }

    void whitelistFilter()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, declared);
        QFETCH(QStringList, nodes);
        QFETCH(QStringList, edges);
        // No file is created for this test; the verdicts come from the paths in the store and in
        // the declared list.
        StorygraphBuildInput input = inputIn(u"/书"_s);
        input.mainOutlineRelativePath = u"00_大纲与设定/主纲.md"_s;
        if (!mode.isEmpty())
            input.metadata.storySystemSourceMode = enumFromRawValue<StorySystemSourceMode>(mode);
        input.metadata.hardCanonRelativePaths = declared;
        const StorygraphSourceSelection sources(input);
        const StorygraphStore store = storeToNarrow();
        const StorygraphStore narrowed = applyStorygraphHardCanonWhitelist(store, sources);
        if (nodes.isEmpty()) {
            QVERIFY(narrowed == store);
            return;
        }
        QCOMPARE(idsOf(narrowed.nodes), nodes);
        QCOMPARE(idsOf(narrowed.edges), edges);
        const StorygraphNode &mixed = narrowed.nodes[3];
        QCOMPARE(mixed.evidenceRefs.size(), 1);
        // The path is trimmed for the comparison with the declared list, yet the stored reference
        // keeps its spaces. The other reference, notes/x.md, is gone.
        QCOMPARE(mixed.evidenceRefs.first().relativePath, u" 00_大纲与设定/人物.md "_s);
        QVERIFY(narrowed.nodes[2].evidenceRefs.isEmpty()); // kept by its own file, evidence gone
        // This is mixed-relation: one declared source is enough to keep an edge, but the
        // undeclared reference is still removed from it.
        QCOMPARE(narrowed.edges[1].evidenceRefs.size(), 1);
        QStringList hotspots;
        for (const StorygraphWorldMapHotspot &hotspot : narrowed.worldMaps->first().hotspots)
            hotspots.append(hotspot.title);
        QCOMPARE(hotspots, (QStringList{u"自由"_s, u"混合"_s}));
        QCOMPARE(narrowed.signalList->size(), 1);
        QCOMPARE(narrowed.signalList->first().title, u"断档"_s);
        QStringList refs;
        for (const StorySystemSourceRef &ref : narrowed.sourceOfTruthRefs)
            refs.append(ref.relativePath);
        // The main outline counts as a source without being declared, and the rules folder closes
        // the list. The order is not that of the declaration, which names the chapter first.
        QCOMPARE(refs, (QStringList{u"00_大纲与设定/人物.md"_s, u"00_大纲与设定/主纲.md"_s, u"01_正文卷/第01章.md"_s,
                                    u"skills/"_s}));
        QCOMPARE(narrowed.generatedAt, store.generatedAt);
        QCOMPARE(narrowed.projectionBoundary, store.projectionBoundary);
    }

    void topicTakesTheOpenVault()
    {
        VaultFixture vault;
        // A copy: changes to it reach the vault only when it is assigned back, which the test does
        // twice.
        NORVELLEProjectMetadata metadata = vault.vault().projectMetadata();
        metadata.projectID = u"BOOK"_s;
        metadata.projectName = u"雨巷"_s;
        vault.vault().projectMetadata = metadata;
        vault.writeMainOutline(u"00_大纲与设定/主纲.md"_s, u"# 主纲\n正文"_s);
        StorygraphTopic &storygraph = vault.model().storygraph();
        const StorygraphBuildInput input = storygraph.storygraphBuildInput();
        QCOMPARE(input.projectRoot, vault.root());
        QCOMPARE(input.mainOutlineRelativePath, u"00_大纲与设定/主纲.md"_s);
        QVERIFY(input.textExtensions.contains(u"md"_s));
        const StorygraphStore store = storygraph.buildStorygraphProjection();
        QCOMPARE(store.projectName, u"雨巷"_s);
        QCOMPARE(store.nodes.size(), 2);
        // Outside whitelist mode the outline comes at the end of the sources; the filter test has
        // the rules folder there instead.
        QCOMPARE(store.sourceOfTruthRefs.last().kind, StorySystemSourceKind::mainOutline);

        metadata.storySystemSourceMode = StorySystemSourceMode::hardCanonWhitelist;
        metadata.hardCanonRelativePaths = QStringList{u"01_正文卷/第01章.md"_s};
        // The topic reads the metadata of the open vault, so the new mode has to be stored before
        // the filter is called.
        vault.vault().projectMetadata = metadata;
        const StorygraphStore narrowed = storygraph.applyStorygraphHardCanonWhitelist(storeToNarrow());
        // With only the chapter declared, 声明 and mixed go as well, since both rested on 人物.md.
        // style stays here too, again without being declared.
        QCOMPARE(idsOf(narrowed.nodes), (QStringList{u"project::P"_s, u"chapter::01_正文卷/第01章.md"_s, u"style"_s}));
    }
};

// No window system is needed here either; the topic test works on a fixture vault and its model
// alone.
QTEST_GUILESS_MAIN(TestStorygraphProjection)
#include "tst_storygraph_projection.moc"
