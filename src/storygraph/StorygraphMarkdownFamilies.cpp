/*
 * Turns parsed tables, relation headings, tags and references into nodes and edges of one
 * StorygraphBuild, which each step changes in place. A table is classed by its headers, its
 * columns are looked up once, and its rows then go through a projector for each family it fits. A
 * projector makes the row's evidence first, then its nodes, then the edges that name those nodes.
 * Ids join readable parts with a digest of the texts that tell two facts apart, so equal input
 * gives equal ids in the next build. Chapter nodes must already be in the build when tables are
 * projected, because addChapterEvidenceEdges skips chapters it cannot find.
 */
#include <optional>
#include <vector>

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include "app/Hashing.h"
#include "app/Json.h"
#include "app/TextUnits.h"
#include "storygraph/StorygraphProjection.h"

// The families read from the planning documents and the project index: the
// rows of the outline and setting tables, relation headings, tag marks and
// text references.

using namespace Qt::StringLiterals;

namespace {

const QString kAutoExtracted = QStringLiteral("自动抽取");
// A node's wording, not an edge's: the status of forces, of characters and of hooks without a
// first chapter, and the subtitle of a character whose row names no force.
const QString kFromOutline = QStringLiteral("从纲要自动投影");

// The ids of a book's Markdown facts come from the same texts in every
// build, and a SHA-256 costs far more than a look-up: the digests are kept
// (at most kKeptDigests texts, all forgotten when full). Any thread.
constexpr qsizetype kKeptDigests = 40000;

// The whole digest is kept under its text, so callers that want 10 and 14 characters of the same
// text share one entry.
QString digestPrefix(const QString &text, qsizetype length)
{
    static QMutex mutex;
    static QHash<QString, QString> kept;
    {
        // This lock ends with the inner block. The mutex is not recursive, so holding it on to the
        // second lock below would deadlock.
        QMutexLocker lock(&mutex);
        if (const auto it = kept.constFind(text); it != kept.constEnd())
            return it->left(length);
    }
    // Hashing runs unlocked so that other threads can go on looking up. Two threads may hash the
    // same new text at once; both get the same digest, so the second insert changes nothing.
    const QString digest = Hashing::sha256Hex(text);
    QMutexLocker lock(&mutex);
    // Checked before the insert, so the table never holds more than kKeptDigests entries. Clearing
    // costs only repeated hashing, since an id depends on its text and not on what is kept.
    if (kept.size() >= kKeptDigests)
        kept.clear();
    kept.insert(text, digest);
    return digest.left(length);
}

// The columns a table's rows are read by, resolved once per table.
struct TableColumns {
    // A column the table lacks stays nullopt, and RowTexts::cell reads it as an empty string. The
    // projectors therefore test for empty text and not for a missing column.
    std::optional<StorygraphMarkdownColumn> force, names;         // roster (exact headers)
    // "章" is among the words for time because a scene table is recognised by its chapter column
    // and need not have a date. For such a table the "time" text is the chapter cell.
    std::optional<StorygraphMarkdownColumn> time, event;          // timeline and scene
    std::optional<StorygraphMarkdownColumn> hook, first;          // foreshadowing
    std::optional<StorygraphMarkdownColumn> chapter, title, must; // chapter plan

    explicit TableColumns(const StorygraphMarkdownTable &table)
        : force(storygraphExactCellColumn(table, {u"势力/接口"_s, u"势力"_s, u"接口"_s}))
        , names(storygraphExactCellColumn(table, {u"人物"_s, u"角色"_s, u"人物/接口"_s}))
        , time(storygraphCellColumn(table, {u"旧历"_s, u"时间"_s, u"年份"_s, u"章"_s}))
        , event(storygraphCellColumn(table, {u"事件"_s, u"场面"_s, u"必须发生"_s}))
        , hook(storygraphCellColumn(table, {u"埋点"_s, u"伏笔"_s}))
        , first(storygraphCellColumn(table, {u"首章"_s, u"首次出现"_s}))
        , chapter(storygraphCellColumn(table, {u"章"_s}))
        , title(storygraphCellColumn(table, {u"标题"_s}))
        , must(storygraphCellColumn(table, {u"必须发生"_s}))
    {}
};

// What a table's headers make of its rows.
struct TableFamilies {
    // The flags are not exclusive, except that a chapter plan is never a roster. A table may be
    // both a timeline and a foreshadowing table, and its rows are then projected once for each.
    bool roster = false, timeline = false, scene = false, foreshadowing = false, chapterPlan = false;

    explicit TableFamilies(const StorygraphMarkdownTable &table)
    {
        // Each call tests one group of header words; a family needs all of its groups.
        const auto has = [&](std::initializer_list<QString> words) {
            return storygraphTableHasHeader(table, QStringList(words));
        };
        // Must be set before roster, which reads it. A plan with the columns 章, 标题, 必须发生, 人物 and
        // 状态 would otherwise also pass the roster test, and the people in its rows would be linked
        // as if they shared a force.
        chapterPlan = has({u"章"_s}) && has({u"标题"_s}) && has({u"必须发生"_s, u"场面压力"_s, u"章末推进"_s});
        roster = !chapterPlan && storygraphTableHasExactHeader(table, {u"人物"_s, u"角色"_s, u"人物/接口"_s}) &&
                 has({u"状态"_s, u"定位"_s, u"情感"_s, u"矛盾"_s, u"势力"_s, u"接口"_s, u"驱动"_s, u"结构位置"_s,
                      u"执行口径"_s});
        timeline = has({u"旧历"_s, u"时间"_s, u"年份"_s}) && has({u"事件"_s});
        scene = has({u"场面"_s}) && has({u"章"_s}) && has({u"写法"_s});
        foreshadowing = has({u"埋点"_s, u"伏笔"_s}) && has({u"首章"_s, u"推进"_s, u"回收"_s});
    }
};

// The texts of one row, each made at most once however many families read it.
class RowTexts
{
public:
    // Keeps references only, so the table and its row must outlive this object and stay where they
    // are in memory.
    RowTexts(const StorygraphMarkdownTable &table, const StorygraphMarkdownTableRow &row)
        : m_table(table)
        , m_row(row)
    {}

    QString cell(const std::optional<StorygraphMarkdownColumn> &column) const
    {
        // A missing column and a blank cell give the same result, an empty string.
        return column ? TextUnits::trimmed(m_table.cell(m_row, *column)) : QString();
    }
    // The cells joined with "；", compacted to 220 characters.
    const QString &summary()
    {
        // The optional tells "not made yet" from "made and empty", so a row of empty cells is not
        // joined again on each call. The returned reference stays valid as long as this object
        // does.
        if (!m_summary)
            m_summary = compactStorygraphText(joined(), 220);
        return *m_summary;
    }
    // The same to 280 characters, for chapter plans.
    const QString &planSummary()
    {
        if (!m_planSummary)
            m_planSummary = compactStorygraphText(joined(), 280);
        return *m_planSummary;
    }
    // The trimmed cells joined with one space, for the chapter references.
    const QString &searchText()
    {
        if (!m_searchText)
            m_searchText = joinedTrimmedParts(m_row.orderedCells);
        return *m_searchText;
    }

private:
    const QString &joined()
    {
        // Shared by both summaries: a row read as an event and as a chapter plan is joined once
        // and compacted twice, to 220 and to 280 characters.
        if (!m_joined)
            m_joined = m_row.orderedCells.join(u"；");
        return *m_joined;
    }

    const StorygraphMarkdownTable &m_table;
    const StorygraphMarkdownTableRow &m_row;
    std::optional<QString> m_joined, m_summary, m_planSummary, m_searchText;
};

// The chapters a cell (bare numbers allowed) and the row text (marked ones
// only) name, as one set in chapter-index order.
QStringList chaptersOfCellAndRow(const StorygraphBuild &build, const QString &cell, RowTexts &texts)
{
    // The same cap goes to both readings. The looser reading is kept to the one cell that is meant
    // to hold a chapter, since a bare number elsewhere in the row may be an age or a count. A cell
    // "3" in a row that also says «第5章» gives the set {3, 5}.
    const qint64 cap = build.sources.chapterNumberCap();
    QSet<qint64> numbers = chapterNumbersReferenced(cell, true, cap);
    numbers.unite(chapterNumbersReferenced(texts.searchText(), false, cap));
    return build.sources.chapterNodeIDsOfNumbers(numbers);
}

// One row can give a world node for the force, a character for each name, an edge from the force
// to each of them, and an edge between every two of them. All of these carry the same evidence.
void projectRosterRow(StorygraphBuild &build, const StorygraphMarkdownTable &table, const TableColumns &columns,
                      const QString &sourceID, const StorygraphMarkdownTableRow &row, RowTexts &texts)
{
    const QString forceText = texts.cell(columns.force);
    QStringList names = splitStorygraphNames(texts.cell(columns.names));
    // When the name cell yields nothing and the force cell holds a single person's name, that
    // person is the row's only character. No world node is made then, so one name does not become
    // both a force and a person.
    const bool forceIsTheName = names.isEmpty() && isSingleCharacterName(forceText);
    if (forceIsTheName)
        names = {forceText};
    const StorygraphEvidenceRef evidence = StorygraphBuild::markdownTableEvidence(
        QStringLiteral("纲要表格"), table, row.lineNumber, forceText.isEmpty() ? QStringLiteral("人物") : forceText);
    // Stays empty when the row has no force of its own; projectOutlineTableCharacter then leaves
    // out the membership edge.
    std::optional<QString> forceID;
    if (!forceIsTheName && !forceText.isEmpty()) {
        forceID = build.upsertMarkdownNode(StorygraphNodeKind::world, forceText, QStringLiteral("势力 / 接口"),
                                           kFromOutline, texts.summary(), table.relativePath, QString(), evidence);
        if (forceID)
            build.addMarkdownSourceEdge(sourceID, *forceID, QStringLiteral("纲要抽取"), QStringLiteral("势力"),
                                        evidence);
    }
    QStringList ids;
    // Names that cannot become a character are dropped here, so ids may be shorter than names. It
    // keeps their order, which sets the direction of the pair edges below.
    for (const QString &name : std::as_const(names)) {
        if (const auto id = build.projectOutlineTableCharacter(name, evidence, texts.summary(), forceText, table,
                                                               sourceID, forceID))
            ids.append(*id);
    }
    // A pair needs two people; with fewer, the digest below is not worth computing.
    if (ids.size() < 2)
        return;
    // The digest names the row: the same two people listed together in another table or on another
    // line get a second edge with its own id and evidence.
    const QString digest = digestPrefix(forceText + table.relativePath + evidence.anchor, 10);
    const QString label = forceText.isEmpty() ? QStringLiteral("同表关系") : u"同属" + forceText;
    // Each unordered pair is visited once: ids a, b, c give a-b, a-c and b-c. A row with n
    // different people makes n(n-1)/2 edges, so a long name cell grows the graph quickly.
    for (qsizetype i = 0; i < ids.size(); ++i) {
        for (qsizetype j = i + 1; j < ids.size(); ++j) {
            // Two names of one person (a name and its alias) are no pair.
            if (ids[i] == ids[j])
                continue;
            build.appendStorygraphEdge(
                StorygraphEdge{u"markdown-character-coforce::" + ids[i] + u"::" + ids[j] + u"::" + digest,
                               QStringLiteral("人物关系"),
                               ids[i],
                               ids[j],
                               label,
                               kAutoExtracted,
                               {evidence}});
        }
    }
}

// Timeline rows, or with `scene` the rows of a scene table: the same reading in other words.
void projectEventRow(StorygraphBuild &build, const StorygraphMarkdownTable &table, const TableColumns &columns,
                     const QString &sourceID, const StorygraphMarkdownTableRow &row, RowTexts &texts, bool scene)
{
    // Also serves as the node's chapter label and as the cell searched for chapter numbers.
    const QString timeText = texts.cell(columns.time);
    const QString eventText = texts.cell(columns.event);
    const StorygraphEvidenceRef evidence = StorygraphBuild::markdownTableEvidence(
        scene ? QStringLiteral("场面表格") : QStringLiteral("时间线表格"), table, row.lineNumber, eventText);
    // The id of an event depends on its title alone, so the same event in a timeline and in a
    // scene table, even in two documents, ends up as one node with evidence from both.
    const std::optional<QString> id =
        build.upsertMarkdownNode(StorygraphNodeKind::event, eventText, timeText.isEmpty() ? table.heading : timeText,
                                 scene ? QStringLiteral("本卷大场面") : QStringLiteral("故事时间线"), texts.summary(),
                                 table.relativePath, timeText, evidence);
    // A blank event cell leaves nothing to name the node by, so the row adds no node and no edges.
    if (!id)
        return;
    build.addMarkdownSourceEdge(sourceID, *id, QStringLiteral("时间线抽取"),
                                scene ? QStringLiteral("大场面") : QStringLiteral("时间线"), evidence);
    // Every chapter named in the time cell or marked anywhere in the row gets an edge to the
    // event, provided the chapter has a node.
    build.addChapterEvidenceEdges(chaptersOfCellAndRow(build, timeText, texts), *id,
                                  scene ? QStringLiteral("场面对应") : QStringLiteral("时间证据"), evidence);
}

void projectForeshadowingRow(StorygraphBuild &build, const StorygraphMarkdownTable &table, const TableColumns &columns,
                             const QString &sourceID, const StorygraphMarkdownTableRow &row, RowTexts &texts)
{
    // The hook's own text is the node's title, so a row with a blank hook cell is dropped below
    // even when it names a first chapter.
    const QString hookText = texts.cell(columns.hook);
    const QString firstText = texts.cell(columns.first);
    const StorygraphEvidenceRef evidence =
        StorygraphBuild::markdownTableEvidence(QStringLiteral("埋点表格"), table, row.lineNumber, hookText);
    // A first-chapter cell "3" gives the status "首章 3" and the chapter label "3"; the same cell is
    // searched for chapter numbers further down.
    const std::optional<QString> id = build.upsertMarkdownNode(
        StorygraphNodeKind::hook, hookText, table.heading.isEmpty() ? QStringLiteral("埋点 / 回收") : table.heading,
        firstText.isEmpty() ? kFromOutline : u"首章 " + firstText, texts.summary(), table.relativePath, firstText,
        evidence);
    if (!id)
        return;
    build.addMarkdownSourceEdge(sourceID, *id, QStringLiteral("伏笔抽取"), QStringLiteral("埋点"), evidence);
    build.addChapterEvidenceEdges(chaptersOfCellAndRow(build, firstText, texts), *id, QStringLiteral("埋点 / 回收"),
                                  evidence);
}

void projectChapterPlanRow(StorygraphBuild &build, const StorygraphMarkdownTable &table, const TableColumns &columns,
                           const QString &sourceID, const StorygraphMarkdownTableRow &row, RowTexts &texts)
{
    const QString chapterText = texts.cell(columns.chapter);
    const QString titleText = texts.cell(columns.title);
    const QString mustText = texts.cell(columns.must);
    const StorygraphEvidenceRef evidence =
        StorygraphBuild::markdownTableEvidence(QStringLiteral("章级细纲表格"), table, row.lineNumber, titleText);
    // A cell that already reads «第3章» is not wrapped a second time.
    const bool spelledChapter = chapterText.startsWith(u'第') && chapterText.endsWith(u'章');
    // "3" becomes «第3章», while a cell already spelled that way is kept. With the title "夜航" both
    // give the node title "第3章：夜航".
    const QString chapterLabel = spelledChapter ? chapterText : u"第" + chapterText + u"章";
    // Without a chapter the title cell stands alone, so the row is dropped only when both cells
    // are blank. Plot ids also hash the path and the anchor, so equal titles in two rows remain
    // two nodes.
    const std::optional<QString> id = build.upsertMarkdownNode(
        StorygraphNodeKind::plot, chapterText.isEmpty() ? titleText : chapterLabel + u"：" + titleText,
        table.heading.isEmpty() ? QStringLiteral("章级情节") : table.heading,
        mustText.isEmpty() ? QStringLiteral("章级细纲") : compactStorygraphText(mustText, 80), texts.planSummary(),
        table.relativePath, chapterText, evidence);
    if (!id)
        return;
    build.addMarkdownSourceEdge(sourceID, *id, QStringLiteral("章纲抽取"), QStringLiteral("章级细纲"), evidence);
    // Only the chapter cell is searched here, unlike for events and hooks: a plan row belongs to
    // its own chapter, and other chapters mentioned in its text are not linked.
    build.addChapterEvidenceEdges(build.sources.chapterNodeIDsReferenced(chapterText, true), *id,
                                  QStringLiteral("章级情节"), evidence);
}

// The node a tag or reference names: a character when its words say so and
// the name is not blank, else its named seed, inserted when absent.
QString namedNodeOf(StorygraphBuild &build, const QString &name, StorygraphNodeKind kind, StorygraphNode seed)
{
    if (kind == StorygraphNodeKind::character) {
        if (const auto id = build.ensureCharacterNode(name, nullptr))
            return *id;
    }
    // Reached for other kinds, and for a character name that ensureCharacterNode turned down; the
    // seed then still keeps the kind character. Whatever id, kind and title the caller put in the
    // seed are overwritten.
    seed.id = namedSeedID(name, kind);
    seed.kind = kind;
    seed.title = name;
    // Copied before the move below, after which the seed's strings can no longer be relied on.
    const QString id = seed.id;
    // A node already stored under this id keeps its fields, and this seed's subtitle, status and
    // summary are dropped. Callers therefore attach their evidence afterwards, in either case.
    build.nodesByID.insertIfAbsent(std::move(seed));
    return id;
}

} // namespace

// ---------------------------------------------------------------- Markdown-sourced nodes and edges

StorygraphEvidenceRef StorygraphBuild::markdownTableEvidence(const QString &kind, const StorygraphMarkdownTable &table,
                                                             qint64 lineNumber, const QString &label)
{
    // Row 12 under the heading "人物表" gives the anchor "人物表#L12", or just "L12" without a heading.
    // Anchors are hashed into edge ids and plot node ids, so a line inserted above a table changes
    // those ids in the next build.
    const QString line = u"L" + QString::number(lineNumber);
    return makeStorygraphEvidence(kind, table.relativePath, label,
                                  table.heading.isEmpty() ? line : table.heading + u"#" + line);
}

// Returns the id of a new or an already present node, or nullopt for a blank title, which callers
// take as a sign to add no edges.
std::optional<QString> StorygraphBuild::upsertMarkdownNode(StorygraphNodeKind kind, const QString &title,
                                                           const QString &subtitle, const QString &status,
                                                           const QString &summary, const QString &relativePath,
                                                           const QString &chapterLabel,
                                                           const StorygraphEvidenceRef &evidence)
{
    const QString trimmedTitle = TextUnits::trimmed(title);
    if (trimmedTitle.isEmpty())
        return std::nullopt;
    const QString label = rawValue(kind);
    // Outside plots, kind and title are the whole identity, so a force named in several documents
    // is one node. Changing the parts or their order changes every id made here.
    const QString key = kind == StorygraphNodeKind::plot
                            ? QStringList{label, relativePath, trimmedTitle, evidence.anchor}.join(u'|')
                            : label + u'|' + trimmedTitle;
    const QString id = u"markdown::" + label + u"::" + digestPrefix(key, 14);
    // A second mention adds its evidence and offers its texts to the existing node. Calling set
    // here instead would discard the evidence gathered from earlier rows.
    if (nodesByID.contains(id)) {
        attachStorygraphEvidence(evidence, id, summary);
        fillStorygraphNodeFields(id, subtitle, status, summary, relativePath, chapterLabel);
        return id;
    }
    // The values follow the declaration order of StorygraphNode, so a field added in the middle of
    // that type shifts them. The new node starts with its evidence in place and needs no attach
    // call.
    nodesByID.set(StorygraphNode{
        id, kind, trimmedTitle, subtitle, status, summary, QString(), relativePath, chapterLabel, {evidence}});
    return id;
}

void StorygraphBuild::addMarkdownSourceEdge(const QString &fromID, const QString &toID, const QString &kind,
                                            const QString &label, const StorygraphEvidenceRef &evidence)
{
    // Kind and label are not part of the id: two calls with the same ends and the same anchor
    // produce the same id even if their wording differs. The path is not hashed either, because
    // the callers pass the document's own node as fromID.
    appendStorygraphEdge(
        StorygraphEdge{u"markdown-source::" + fromID + u"::" + toID + u"::" + digestPrefix(evidence.anchor, 10),
                       kind,
                       fromID,
                       toID,
                       label,
                       kAutoExtracted,
                       {evidence}});
}

void StorygraphBuild::addChapterEvidenceEdges(const QStringList &nodeIDs, const QString &targetID, const QString &label,
                                              const StorygraphEvidenceRef &evidence)
{
    if (nodeIDs.isEmpty())
        return;
    // The label is hashed with the anchor, so one row can tie a chapter to the same target under
    // two labels without the ids colliding.
    const QString digest = digestPrefix(evidence.anchor + label, 10);
    for (const QString &nodeID : nodeIDs) {
        // A chapter can be named in a text and have no node in this build; skipping it avoids an
        // edge with a missing end. The target is not tested, since callers pass an id they have
        // just obtained.
        if (!nodesByID.contains(nodeID))
            continue;
        appendStorygraphEdge(StorygraphEdge{u"markdown-chapter::" + nodeID + u"::" + targetID + u"::" + digest,
                                            QStringLiteral("章节证据"),
                                            nodeID,
                                            targetID,
                                            label,
                                            kAutoExtracted,
                                            {evidence}});
    }
}

// Finds or makes the character, gives it the row's evidence and texts, and links it to the source
// document and, when there is one, to its force. nullopt means that the name was not accepted and
// nothing was added.
std::optional<QString> StorygraphBuild::projectOutlineTableCharacter(
    const QString &name, const StorygraphEvidenceRef &evidence, const QString &rowSummary, const QString &forceText,
    const StorygraphMarkdownTable &table, const QString &sourceID, const std::optional<QString> &forceID)
{
    const std::optional<QString> id = ensureCharacterNode(name, nullptr);
    if (!id)
        return std::nullopt;
    attachStorygraphEvidence(evidence, *id, rowSummary);
    fillStorygraphNodeFields(*id, forceText.isEmpty() ? kFromOutline : forceText, kFromOutline, rowSummary,
                             table.relativePath, QString());
    addMarkdownSourceEdge(sourceID, *id, QStringLiteral("人物抽取"), QStringLiteral("人物"), evidence);
    // Neither end of this edge is the document, so the path is hashed with the anchor. Otherwise
    // rows with the same heading and line number in two files would share an id.
    if (forceID)
        appendStorygraphEdge(StorygraphEdge{u"markdown-force-member::" + *forceID + u"::" + *id + u"::" +
                                                digestPrefix(table.relativePath + evidence.anchor, 10),
                                            QStringLiteral("势力归属"),
                                            *forceID,
                                            *id,
                                            forceText,
                                            kAutoExtracted,
                                            {evidence}});
    return id;
}

// ---------------------------------------------------------------- the family steps

void addStorygraphMarkdownTableNodes(StorygraphBuild &build, const QList<StorygraphMarkdownTable> &tables)
{
    for (const StorygraphMarkdownTable &table : tables) {
        // Done before the families are tested, so a document whose tables fit no family still has
        // its node in the graph.
        const QString sourceID = build.ensureFileSeedNode(table.relativePath, table.title, table.role);
        const TableFamilies families(table);
        if (!families.roster && !families.timeline && !families.scene && !families.foreshadowing &&
            !families.chapterPlan)
            continue;
        const TableColumns columns(table);
        // One entry per row, shared by the passes below, so that a table of two families does not
        // build its row texts twice. The reserve spares the entries from being moved while the
        // vector grows.
        std::vector<RowTexts> texts;
        texts.reserve(table.rows.size());
        for (const StorygraphMarkdownTableRow &row : table.rows)
            texts.emplace_back(table, row);
        // Each family walks the whole table before the next one starts, so nodes and edges are
        // added family by family and not row by row.
        const auto eachRow = [&](const auto &project) {
            for (qsizetype r = 0; r < table.rows.size(); ++r)
                project(table.rows[r], texts[r]);
        };
        if (families.roster)
            eachRow([&](const auto &row, RowTexts &rowTexts) {
                projectRosterRow(build, table, columns, sourceID, row, rowTexts);
            });
        // A table that passes both tests is read once, as a timeline. A second pass would reach
        // the same event nodes, because their ids depend only on kind and title.
        if (families.timeline || families.scene)
            eachRow([&, scene = !families.timeline](const auto &row, RowTexts &rowTexts) {
                projectEventRow(build, table, columns, sourceID, row, rowTexts, scene);
            });
        if (families.foreshadowing)
            eachRow([&](const auto &row, RowTexts &rowTexts) {
                projectForeshadowingRow(build, table, columns, sourceID, row, rowTexts);
            });
        if (families.chapterPlan)
            eachRow([&](const auto &row, RowTexts &rowTexts) {
                projectChapterPlanRow(build, table, columns, sourceID, row, rowTexts);
            });
    }
}

void addStorygraphRelationHeadings(StorygraphBuild &build, const QList<StorygraphHeadingSource> &sources)
{
    for (const StorygraphHeadingSource &source : sources) {
        const StorygraphMarkdownDocument &document = source.document;
        const QString sourceID = build.ensureFileSeedNode(document.relativePath, document.title, document.role);
        for (const StorygraphRelationHeading &heading : source.headings) {
            const std::optional<QString> a = build.ensureCharacterNode(heading.from, nullptr);
            if (!a)
                continue;
            const std::optional<QString> b = build.ensureCharacterNode(heading.to, nullptr);
            // Two names that lead to the same person, such as a name and an alias, would make an
            // edge from a node to itself.
            if (!b || *a == *b)
                continue;
            const StorygraphEvidenceRef evidence =
                StorygraphBuild::makeStorygraphEvidence(QStringLiteral("关系标题"), document.relativePath,
                                                        heading.heading, u"L" + QString::number(heading.lineNumber));
            // Both people get the excerpt and a link to the document, so either one can be traced
            // to the heading without following the relation.
            build.attachStorygraphEvidence(evidence, *a, heading.excerpt);
            build.attachStorygraphEvidence(evidence, *b, heading.excerpt);
            build.addMarkdownSourceEdge(sourceID, *a, QStringLiteral("关系证据"), heading.heading, evidence);
            build.addMarkdownSourceEdge(sourceID, *b, QStringLiteral("关系证据"), heading.heading, evidence);
            // The digest uses the heading's text and not its line, so this id survives a move
            // within the document, while the source edges above, hashed from the line anchor, do
            // not. The same heading repeated in one document gives the same id again.
            build.appendStorygraphEdge(
                StorygraphEdge{u"markdown-relationship-heading::" + *a + u"::" + *b + u"::" +
                                   digestPrefix(document.relativePath + heading.heading, 10),
                               QStringLiteral("人物关系"),
                               *a,
                               *b,
                               storygraphRelationLabel(heading.from, heading.to, heading.excerpt),
                               QStringLiteral("从结构标题自动抽取"),
                               {evidence}});
        }
    }
}

void addStorygraphTagSeeds(StorygraphBuild &build, const QList<ProjectTagEntry> &tags)
{
    for (const ProjectTagEntry &tag : tags) {
        // The key stands in when the entry has no display name, and the result serves as node
        // title, as evidence label and as a clue to the entity's kind.
        const QString name = TextUnits::isBlank(tag.displayName) ? tag.key : tag.displayName;
        StorygraphNode seed;
        seed.subtitle = tag.kind;
        seed.status = QStringLiteral("从 @tag 自动投影");
        seed.summary = tag.heading;
        seed.relativePath = tag.sourceRelativePath;
        const QString nodeID = namedNodeOf(build, name, storygraphEntityKind(tag.key, tag.kind, name), seed);
        const StorygraphEvidenceRef evidence =
            StorygraphBuild::makeStorygraphEvidence(QStringLiteral("@tag"), tag.sourceRelativePath, name, tag.heading);
        build.attachStorygraphEvidence(evidence, nodeID, tag.heading);
        // The tag's heading is offered as the source node's title, with the path in its place when
        // the tag stands under no heading.
        const QString sourceID = build.ensureFileSeedNode(
            tag.sourceRelativePath, tag.heading.isEmpty() ? tag.sourceRelativePath : tag.heading, tag.kind);
        // The entry's own id is hashed, so two tags in one file that point to the same node still
        // have separate edges.
        build.appendStorygraphEdge(
            StorygraphEdge{u"tag-edge::" + sourceID + u"::" + nodeID + u"::" + digestPrefix(tag.id(), 10),
                           QStringLiteral("文本标签"),
                           sourceID,
                           nodeID,
                           tag.key,
                           QString(),
                           {evidence}});
    }
}

void addStorygraphReferenceSeeds(StorygraphBuild &build, const QList<ProjectReferenceEntry> &references)
{
    for (const ProjectReferenceEntry &reference : references) {
        const QString target = TextUnits::trimmed(reference.target);
        if (target.isEmpty())
            continue;
        StorygraphNode seed;
        seed.subtitle = reference.keyword;
        // An unresolved reference is not skipped: it gets its node and edge like a resolved one,
        // and only the wording of the two statuses tells them apart.
        seed.status = reference.resolved ? QStringLiteral("已匹配标签") : QStringLiteral("文本引用");
        seed.summary = reference.heading;
        seed.relativePath = reference.sourceRelativePath;
        // A reference has no tag kind to pass, so the keyword and the target decide. When name and
        // kind agree with a tag's, both reach the same node, and the seed that came first supplies
        // its fields.
        const QString nodeID =
            namedNodeOf(build, target, storygraphEntityKind(reference.keyword, QString(), target), seed);
        const StorygraphEvidenceRef evidence = StorygraphBuild::makeStorygraphEvidence(
            u"@" + reference.keyword, reference.sourceRelativePath, target, reference.heading);
        build.attachStorygraphEvidence(evidence, nodeID, reference.heading);
        const QString sourceID = build.ensureFileSeedNode(
            reference.sourceRelativePath,
            reference.heading.isEmpty() ? reference.sourceRelativePath : reference.heading, QStringLiteral("引用"));
        build.appendStorygraphEdge(
            StorygraphEdge{u"reference-edge::" + sourceID + u"::" + nodeID + u"::" + digestPrefix(reference.id(), 10),
                           QStringLiteral("文本引用"),
                           sourceID,
                           nodeID,
                           reference.keyword,
                           reference.resolved ? QStringLiteral("已解析") : QStringLiteral("未解析"),
                           {evidence}});
    }
}
