#include <QTemporaryDir>
#include <QTest>

#include "app/Hashing.h"
#include "app/TextFile.h"
#include "storygraph/StorygraphProjection.h"

using namespace Qt::StringLiterals;

namespace {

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

ChapterIndexEntry chapter(qint64 number, const QString &title = QString(), const QString &path = QString())
{
    return ChapterIndexEntry{number, title, u"正文"_s,
                             path.isEmpty() ? u"01_正文卷/第"_s + QString::number(number) + u"章.md"_s : path,
                             QString()};
}

NovelSettingItem item(NovelSettingKind kind, const QString &id, const QString &title)
{
    NovelSettingItem item = blankNovelSettingItem(kind);
    item.id = id;
    item.title = title;
    item.status = u"已确认"_s;
    return item;
}

NovelSettingItem relationship(const QString &id, const QString &from, const QString &to, const QString &type)
{
    NovelSettingItem rel = item(NovelSettingKind::relationships, id, u"师徒"_s);
    rel.fromCharacter = from;
    rel.toCharacter = to;
    rel.relationType = type;
    return rel;
}

const StorygraphNode *nodeOf(const StorygraphStore &store, const QString &id)
{
    for (const StorygraphNode &node : store.nodes) {
        if (node.id == id)
            return &node;
    }
    return nullptr;
}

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
    input.chapterIndex = {chapter(3), chapter(5, u"雨夜"_s), chapter(12, u"终章"_s)};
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
    NovelSettingItem hero = item(NovelSettingKind::characters, u"C1"_s, u"“青衣客”"_s);
    hero.identity = u"剑客"_s;
    hero.aliases = {u"阿青"_s};
    hero.currentState = u" 隐居 "_s;
    NovelSettingItem again = item(NovelSettingKind::characters, u"C2"_s, u"青衣客（旧名）/阿青"_s);
    again.aliases = {u"青衣客"_s};
    NovelSettingItem mother = item(NovelSettingKind::characters, u"C3"_s, u"沈舟的母亲"_s);
    NovelSettingItem hook = item(NovelSettingKind::foreshadows, u"H1"_s, u" "_s);
    hook.seedText = u"雨夜的信"_s;
    hook.notes = u"另议"_s;
    hook.startChapter = u"第3章"_s;
    hook.payoffTarget = u"第12章，终章"_s;
    hook.sourceOfTruth = u" 00_大纲与设定/伏笔.md "_s;
    NovelSettingItem world = item(NovelSettingKind::world, u"W1"_s, QString());
    world.links = u"5"_s;
    world.sourceOfTruth = u"notes.MD"_s;
    NovelSettingItem arc = item(NovelSettingKind::mainArcs, u"A1"_s, u"归乡"_s);
    arc.links = u"第9章"_s; // not in the index
    NovelSettingItem event = item(NovelSettingKind::timeline, u"T1"_s, u"雨夜"_s);
    event.endChapter = u"1"_s; // no chapter 1; «第12章.md» holds a 1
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

} // namespace

class TestStorygraphFamilies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
        QTest::newRow("implicit end") << u"character::implicit-"_s + Hashing::sha256Hex(u"老仆"_s).left(10)
                                      << u"人物|老仆|由关系或事件提及|推断提及|"_s;
        QTest::newRow("hook keeps a blank title") << u"setting::H1"_s << u"伏笔| ||已确认|雨夜的信"_s;
        QTest::newRow("world without title") << u"setting::W1"_s << u"世界观|地点/组织||已确认|"_s;
        QTest::newRow("duplicate id: later item") << u"setting::A1"_s << u"情节线|归乡（后）||已确认|"_s;
        QTest::newRow("timeline") << u"setting::T1"_s << u"事件|雨夜||已确认|"_s;
    }

    void storyBibleBookNodes()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        const StorygraphStore store = buildStorygraphProjection(storyBibleBook(QString()));
        const StorygraphNode *node = nodeOf(store, id);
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
        const QString shen = u"character::implicit-"_s + Hashing::sha256Hex(u"沈舟"_s).left(10);
        QTest::newRow("contains chapter") << u"edge::P::"_s + c3
                                          << QStringList{u"project::P|"_s + c3 + u"|包含章节|章节"_s};
        // Names meet: «阿青» is an alias of «“青衣客”», whose second item resolves to it.
        QTest::newRow("relationship to an alias")
            << u"relationship::R0"_s << QStringList{shen + u"|character::C1|人物关系|师徒"_s};
        QTest::newRow("one blank end") << u"relationship::R1"_s << QStringList{};
        QTest::newRow("kinship word") << u"relationship::R2"_s
                                      << QStringList{u"character::C3|character::C1|人物关系|旧识"_s};
        QTest::newRow("setting edge") << u"edge::project::P::setting::W1"_s
                                      << QStringList{u"project::P|setting::W1|地点/组织|地点/组织"_s};
        QTest::newRow("duplicate ids keep both edges")
            << u"edge::project::P::setting::A1"_s
            << QStringList{u"project::P|setting::A1|主线|主线"_s, u"project::P|setting::A1|支线|支线"_s};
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
        QVERIFY(edgeEvidence.id != evidence.id);
        QCOMPARE(edgeEvidence.relativePath, evidence.relativePath);
        const StorygraphEvidenceRef worldEvidence = nodeOf(store, u"setting::W1"_s)->evidenceRefs.first();
        QCOMPARE(worldEvidence.relativePath, u".norvelle/settings/novel_settings.json"_s);
        QCOMPARE(worldEvidence.label, u"地点/组织"_s);
        const StorygraphNode *chapter3 = nodeOf(store, u"chapter::01_正文卷/第3章.md"_s);
        QCOMPARE(chapter3->chapterLabel, u"第3章"_s);
        QCOMPARE(chapter3->evidenceRefs.size(), 2);
        QCOMPARE(chapter3->evidenceRefs[1].relativePath, u".norvelle/chapter_cards.json"_s);
        QCOMPARE(chapter3->evidenceRefs[1].anchor, u"01_正文卷/第3章.md"_s);
        QCOMPARE(settingDisplayName(&input.novelSettings.items[6], u"备用"_s), u"备用"_s);
        QCOMPARE(settingDisplayName(nullptr, u" \n"_s), QString());
    }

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
        QTest::newRow("bare number names one chapter") << u"3"_s << QString() << ids({u"第3章"_s});
        QTest::newRow("marked number") << u"第3章"_s << QString() << ids({u"第3章"_s});
        QTest::newRow("marked and title") << QString() << u"第12章，终章"_s
                                          << ids({u"尾声"_s, u"第12章"_s});
        QTest::newRow("title only") << u"终章"_s << QString() << ids({u"尾声"_s});
        QTest::newRow("path text") << u"第1"_s << QString()
                                   << ids({u"第103章"_s, u"第12章"_s, u"第13章"_s});
        QTest::newRow("one character") << u"尾"_s << QString() << ids({u"尾声"_s});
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
        input.chapterIndex = {chapter(3), chapter(13), chapter(30), chapter(103), chapter(12),
                              chapter(60, u"终章"_s, u"01_正文卷/尾声.md"_s),
                              chapter(30, QString(), u"01_正文卷/改写前备份/第30章.md"_s)};
        const StorygraphSourceSelection sources(input);
        const StorygraphBuild build(sources);
        NovelSettingItem setting = item(NovelSettingKind::timeline, u"T"_s, u"事件"_s);
        setting.links = links;
        setting.payoffTarget = payoff;
        QCOMPARE(build.settingChapterNodeIDs(setting), expected);
    }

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
        QCOMPARE(row(*seed), u"情节线|内容线：开篇|正文|从正文自动投影|标题 正文第1"_s);
        QCOMPARE(seed->chapterLabel, u"第1章"_s);
        QCOMPARE(seed->evidenceRefs.first().anchor, u"auto-excerpt"_s);
        QCOMPARE(nodeOf(store, u"chapter-content-seed::"_s + Hashing::sha256Hex(u"01_正文卷/第3章.md"_s).left(12))->title,
                 u"内容线：第3章"_s);
        const auto edge = edgesOf(store, u"chapter-content-edge::chapter::"_s + path + u"::"_s + seedID);
        QCOMPARE(edge.size(), 1);
        QCOMPARE(row(*edge[0]), u"chapter::"_s + path + u"|"_s + seedID + u"|章节内容线|内容线"_s);
        QVERIFY(nodeOf(store, u"chapter::01_正文卷/第2章.md"_s)); // keeps its chapter node
        QVERIFY(nodeOf(store, u"chapter::01_正文卷/第"_s + QString::number(chapters) + u"章.md"_s));
    }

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
        QVERIFY(TextFile::writeAtomically(dir.filePath(u"00_大纲与设定/伏笔表.md"_s), "# 伏笔\n雨夜的信。"));
        for (int n = 1; n <= files; ++n) {
            const QString path = n == 1 ? u"00_大纲与设定/伏笔表.md"_s : u"00_大纲与设定/设定"_s + QString::number(n) + u".md"_s;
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
        QCOMPARE(build.ensureFileSeedNode(u"a.md"_s, u"乙"_s, QString()), seed);
        QCOMPARE(build.nodesByID.size(), nodes + 1);
        QCOMPARE(build.nodesByID.find(seed)->title, u"甲"_s);
    }

    void writeModes()
    {
        const StorygraphBuildInput input = inputIn(QString());
        const StorygraphSourceSelection sources(input);
        StorygraphBuild build(sources);
        const std::optional<QString> implicit = build.ensureCharacterNode(u"阿青"_s, nullptr);
        QVERIFY(implicit);
        // Quote marks only: a node, but no key to find it by.
        const qsizetype keys = build.characterNameIndex.size();
        QVERIFY(build.ensureCharacterNode(u" “” "_s, nullptr));
        QCOMPARE(build.characterNameIndex.size(), keys);
        QVERIFY(!build.ensureCharacterNode(u" \n"_s, nullptr));
        // A later Story Bible item under that name resolves to the implicit node.
        const NovelSettingItem later = item(NovelSettingKind::characters, u"C"_s, u"阿青"_s);
        QCOMPARE(build.ensureCharacterNode(u"阿青"_s, &later), implicit);
        QCOMPARE(build.nodesByID.size(), 2);
        build.fillStorygraphNodeFields(*implicit, u"剑客"_s, u"从纲要自动投影"_s, u" "_s, u"a.md"_s, QString());
        build.fillStorygraphNodeFields(*implicit, u"别的"_s, u"别的"_s, u"摘要"_s, u"b.md"_s, u"第1章"_s);
        const StorygraphNode *node = build.nodesByID.find(*implicit);
        QCOMPARE(node->subtitle, u"剑客"_s);
        QCOMPARE(node->status, u"从纲要自动投影"_s);
        QCOMPARE(node->summary, u"摘要"_s);
        QCOMPARE(node->relativePath, u"a.md"_s);
        QCOMPARE(node->chapterLabel, u"第1章"_s);
        QVERIFY(node->evidenceRefs.isEmpty());
        // Later kinship names take the word over.
        const std::optional<QString> first = build.ensureCharacterNode(u"甲的母亲"_s, nullptr);
        const std::optional<QString> second = build.ensureCharacterNode(u"乙的母亲"_s, nullptr);
        QVERIFY(first != second);
        QCOMPARE(build.characterNameIndex.value(u"母亲"_s), *second);
    }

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
    }
};

QTEST_GUILESS_MAIN(TestStorygraphFamilies)
#include "tst_storygraph_families.moc"
