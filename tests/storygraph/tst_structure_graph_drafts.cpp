/*
 * Tests the editable text form of relationships and timeline events in both directions. Items
 * become one line each, an edited text is parsed into entries, and a merge applies the lines to
 * the old items. The merge updates items that a line matches and keeps their fields that a line
 * does not show, appends items for new lines, and removes items of its kind that no line names;
 * items of other kinds pass through. The describe and ids helpers flatten lists into strings, so
 * one comparison covers both content and order.
 */
#include <QTest>

#include "storygraph/StructureGraphDrafts.h"

using namespace Qt::StringLiterals;

namespace {

// Passed to the merges as the current time. It differs from the 2024 stamp set by the builders, so
// updatedAt tells whether an item was touched.
const QString kNow = u"2025-05-01 12:00"_s;

// Notes and history contain the id, so a merge that moved them to another item, or lost them,
// would be noticed.
NovelSettingItem relation(const QString &id, const QString &from, const QString &type, const QString &to,
                          const QString &status = u"进行中"_s)
{
    NovelSettingItem item;
    item.id = id;
    item.kind = NovelSettingKind::relationships;
    item.title = from + u'-' + to;
    item.status = status;
    item.fromCharacter = from;
    item.relationType = type;
    item.toCharacter = to;
    item.notes = u"备注 "_s + id;
    item.relationHistory = u"历史 "_s + id;
    item.updatedAt = u"2024-01-01 08:00"_s;
    return item;
}

// The cause has no place in a draft line. It carries the id so that a test can see it survive a
// merge on the right item.
NovelSettingItem timelineEvent(const QString &id, const QString &chapter, const QString &title, const QString &summary,
                       const QString &subtitle = QString())
{
    NovelSettingItem item;
    item.id = id;
    item.kind = NovelSettingKind::timeline;
    item.startChapter = chapter;
    item.title = title;
    item.summary = summary;
    item.subtitle = subtitle;
    item.status = u"已确认"_s;
    item.cause = u"起因 "_s + id;
    item.updatedAt = u"2024-01-01 08:00"_s;
    return item;
}

NovelSettingItem character(const QString &id, const QString &title)
{
    NovelSettingItem item;
    item.id = id;
    item.kind = NovelSettingKind::characters;
    item.title = title;
    return item;
}

QString ids(const QList<NovelSettingItem> &items)
{
    QStringList list;
    for (const NovelSettingItem &item : items)
        list.append(item.id);
    return list.join(u' ');
}

// Empty fields stay visible as adjacent slashes: an entry with all three empty reads "//", while
// no entry at all gives an empty string.
QString describe(const QList<RelationshipDraftEntry> &entries)
{
    QStringList list;
    for (const RelationshipDraftEntry &e : entries)
        list.append(e.from + u'/' + e.type + u'/' + e.to);
    return list.join(u" | "_s);
}

QString describe(const QList<TimelineDraftEntry> &entries)
{
    QStringList list;
    for (const TimelineDraftEntry &e : entries)
        list.append(e.chapter + u'/' + e.title + u'/' + e.text);
    return list.join(u" | "_s);
}

} // namespace

class TestStructureGraphDrafts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lines()
    {
        // The ends are trimmed, and empty fields are written as placeholders, so a line has all
        // its parts. The parser later reads the placeholders back as empty.
        QCOMPARE(relationshipDraftLine(relation(u"r"_s, u" 张三 "_s, QString(), QString())),
                 u"张三 -- 关系 --> 未命名B"_s);
        QCOMPARE(relationshipDraftLine(relation(u"r"_s, QString(), u"同门"_s, u"李四"_s)), u"未命名A -- 同门 --> 李四"_s);
        // With an empty summary the third column shows the subtitle; if both are set, as in the
        // next check, the summary wins.
        QCOMPARE(timelineDraftLine(timelineEvent(u"t"_s, QString(), QString(), QString(), u"副题"_s)),
                 u"未标记章节 | 未命名事件 | 副题"_s);
        QCOMPARE(timelineDraftLine(timelineEvent(u"t"_s, u"第3章"_s, u"夜袭"_s, u"摘要"_s, u"副题"_s)), u"第3章 | 夜袭 | 摘要"_s);
    }

    // The Story Bible order (status, then title in the natural order: 进行中
    // before 已确认, 第2章 before 第10章); other kinds left out.
    void draftTexts()
    {
        // Keeps locale-dependent comparing from following the machine's settings. The default is
        // process-wide, so it also holds for the slots that run later.
        QLocale::setDefault(QLocale::c());
        // Both timeline items and their chapters are given in the wrong order on purpose; a plain
        // text comparison would leave 第10章 first, because '1' sorts before '2'.
        const QList<NovelSettingItem> items{relation(u"a"_s, u"乙"_s, u"师徒"_s, u"丙"_s, u"进行中"_s), character(u"c"_s, u"甲"_s),
                                            timelineEvent(u"t10"_s, u"第10章"_s, u"第10章事"_s, u"十"_s),
                                            timelineEvent(u"t2"_s, u"第2章"_s, u"第2章事"_s, u"二"_s),
                                            relation(u"b"_s, u"甲"_s, u"同门"_s, u"乙"_s, u"已确认"_s)};
        QCOMPARE(relationshipGraphDraftText(items),
                 u"# 人物关系图（可编辑）\n\n每行格式：人物A -- 关系类型 --> 人物B\n\n乙 -- 师徒 --> 丙\n甲 -- 同门 --> 乙"_s);
        QCOMPARE(timelineDraftText(items),
                 u"# 时间线（可编辑）\n\n每行格式：章节/时间 | 事件标题 | 摘要\n\n第2章 | 第2章事 | 二\n第10章 | 第10章事 | 十"_s);
        // Without items the text is exactly the header, with no extra line break at its end.
        QCOMPARE(relationshipGraphDraftText({}), kRelationshipDraftHeader.toString());
    }

    void parseRelationships_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("entries");
        QTest::newRow("a line") << u"张三 -- 同门 --> 李四"_s << u"张三/同门/李四"_s;
        QTest::newRow("header lines and blanks skipped")
            << u"# 人物关系图（可编辑）\n\n每行格式：人物A -- 关系类型 --> 人物B\n\n  \n张三--同门-->李四\r\n"_s
            << u"张三/同门/李四"_s;
        // The arrow --> itself contains --, so the first separator must be searched for ahead of
        // the arrow. Otherwise this line would pass as one with an empty type.
        QTest::newRow("no -- before -->") << u"张三 --> 李四"_s << QString();
        QTest::newRow("no -->") << u"张三 -- 同门 -- 李四"_s << QString();
        // A line with more than one possible split is dropped, not guessed at; the next row does
        // the same for a second --.
        QTest::newRow("two -->") << u"张三 -- 同门 --> 李四 --> 王五"_s << QString();
        QTest::newRow("two -- before -->") << u"张三 -- 同门 -- 师徒 --> 李四"_s << QString();
        QTest::newRow("empty from") << u" -- 同门 --> 李四"_s << QString();
        QTest::newRow("empty to") << u"张三 -- 同门 -->  "_s << QString();
        // A blank type is allowed and gives an entry, while a blank end drops the line, as the two
        // rows above show.
        QTest::newRow("blank type") << u"张三 --   --> 李四"_s << u"张三//李四"_s;
        // Placeholders differ from blank ends: the line is kept, and all three fields become
        // empty.
        QTest::newRow("placeholders read as empty") << u"未命名A -- 关系 --> 未命名B"_s << u"//"_s;
        // U+2028 ends a line just as \n does, so two entries result.
        QTest::newRow("other line breaks") << u"甲 -- 友 --> 乙\u2028丙 -- 敌 --> 丁"_s << u"甲/友/乙 | 丙/敌/丁"_s;
    }
    void parseRelationships()
    {
        QFETCH(QString, draft);
        QFETCH(QString, entries);
        QCOMPARE(describe(parseRelationshipGraphDraft(draft)), entries);
    }

    void parseTimeline_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("entries");
        QTest::newRow("three columns") << u"第3章 | 夜袭 | 林雪出逃"_s << u"第3章/夜袭/林雪出逃"_s;
        QTest::newRow("four columns: the fourth dropped") << u"第3章|夜袭|出逃|多余"_s << u"第3章/夜袭/出逃"_s;
        QTest::newRow("two columns") << u"第3章 | 夜袭"_s << u"第3章/夜袭/"_s;
        QTest::newRow("one column") << u"第3章 夜袭"_s << QString();
        // One separator is enough for an entry, even if all its columns are empty; the row above
        // has none and is dropped.
        QTest::newRow("empty columns kept") << u" | "_s << u"//"_s;
        // The format line contains separators and would parse as an event if it were not
        // recognised as part of the header.
        QTest::newRow("header lines") << u"# 时间线（可编辑）\n每行格式：章节/时间 | 事件标题 | 摘要"_s << QString();
        QTest::newRow("placeholders") << u"未标记章节 | 未命名事件 | 文"_s << u"//文"_s;
    }
    void parseTimeline()
    {
        QFETCH(QString, draft);
        QFETCH(QString, entries);
        QCOMPARE(describe(parseTimelineDraft(draft)), entries);
    }

    // Written back unchanged, a generated draft changes nothing: same items,
    // ids, fields and order, also for texts the line format cannot carry.
    void anUnchangedDraftChangesNothing()
    {
        // Two lines here do not survive parsing. The summary 一|二 splits into a fourth column that
        // is dropped, and 王--五 brings a second --, which rejects the line. The merge therefore has
        // to recognise an unchanged line by its generated text.
        const QList<NovelSettingItem> items{
            character(u"c1"_s, u"甲"_s),
            relation(u"r1"_s, u"张三"_s, u"同门"_s, u"李四"_s),
            timelineEvent(u"t1"_s, u"第3章"_s, u"夜袭"_s, u"一|二"_s),
            relation(u"r2"_s, u"王--五"_s, QString(), QString()),
            timelineEvent(u"t2"_s, QString(), QString(), QString(), u"只有副题"_s),
            character(u"c2"_s, u"乙"_s),
        };
        const StructureDraftMerge relations = mergeRelationshipDraft(items, relationshipGraphDraftText(items), kNow);
        // Compares whole items, so updatedAt must also keep its old value. The count of 2 includes
        // the line the parser alone would reject.
        QCOMPARE(relations.items, items);
        QCOMPARE(relations.lineCount, 2);
        QCOMPARE(relations.removedCount, 0);
        const StructureDraftMerge timeline = mergeTimelineDraft(items, timelineDraftText(items), kNow);
        QCOMPARE(timeline.items, items);
        QCOMPARE(timeline.lineCount, 2);
    }

    void relationshipLinesMeetTheirItems()
    {
        const QList<NovelSettingItem> items{relation(u"r1"_s, u"张三"_s, u"同门"_s, u"李四"_s), character(u"c"_s, u"甲"_s),
                                            relation(u"r2"_s, u"张三"_s, u"师徒"_s, u"李四"_s),
                                            relation(u"r3"_s, u"王五"_s, u"宿敌"_s, u"赵六"_s)};
        // r2 unchanged by its full line, r1 by its ends with a new type, a new
        // line, r3 named by no line.
        const QString draft = u"# 人物关系图（可编辑）\n张三 -- 反目 --> 李四\n张三 -- 师徒 --> 李四\n林雪 -- 旧识 --> 周行"_s;
        const StructureDraftMerge merge = mergeRelationshipDraft(items, draft, kNow);
        QCOMPARE(merge.lineCount, 3);
        QCOMPARE(merge.removedCount, 1);
        // Four items, less r3, plus the new one. Kept items hold their places, the character
        // between them included, and the new one goes to the end.
        QCOMPARE(merge.items.size(), 4);
        QCOMPARE(ids(merge.items.mid(0, 3)), u"r1 c r2"_s);
        const NovelSettingItem &r1 = merge.items[0];
        QCOMPARE(r1.relationType, u"反目"_s);
        QCOMPARE(r1.notes, u"备注 r1"_s);
        QCOMPARE(r1.relationHistory, u"历史 r1"_s);
        QCOMPARE(r1.status, u"进行中"_s);
        QCOMPARE(r1.updatedAt, kNow);
        // An exact match leaves the item as it was, with its old time stamp, unlike r1 above.
        QCOMPARE(merge.items[2], items[2]);
        const NovelSettingItem &added = merge.items[3];
        // The id is generated for a new line, so its length is checked and not its value.
        QCOMPARE(added.id.size(), 36);
        // A line supplies two ends and a type; the title and subtitle are built from the ends, and
        // the summary repeats the type.
        QCOMPARE(added.title, u"林雪-周行"_s);
        QCOMPARE(added.subtitle, u"林雪 与 周行 的关系"_s);
        QCOMPARE(added.summary, u"旧识"_s);
        QCOMPARE(added.relationType, u"旧识"_s);
        QCOMPARE(added.status, u"进行中"_s);
        QCOMPARE(added.updatedAt, kNow);
        // The new item takes over nothing from r3, which was removed in the same merge.
        QVERIFY(added.notes.isEmpty());
    }

    void timelineLinesMeetTheirItems()
    {
        const QList<NovelSettingItem> items{timelineEvent(u"t1"_s, u"第3章"_s, u"夜袭"_s, u"旧摘要"_s),
                                            timelineEvent(u"t2"_s, u"第4章"_s, u"离城"_s, QString(), u"副题"_s),
                                            timelineEvent(u"t3"_s, u"第5章"_s, u"回山"_s, u"归来"_s)};
        // In order: t1 with a new summary, t2 with a new text, a new event, and a new event
        // without a third column. No line names t3, so it is removed.
        const QString draft = u"第3章 | 夜袭 | 新摘要\n第4章 | 离城 | 新副题\n第6章 | 决战 | 胜\n第7章 | 余波"_s;
        const StructureDraftMerge merge = mergeTimelineDraft(items, draft, kNow);
        QCOMPARE(merge.lineCount, 4);
        QCOMPARE(merge.removedCount, 1);
        QCOMPARE(merge.items[0].summary, u"新摘要"_s);
        QCOMPARE(merge.items[0].cause, u"起因 t1"_s);
        QCOMPARE(merge.items[1].subtitle, u"新副题"_s); // shown from the subtitle, written back there
        // Had the text gone to the summary, it would from then on hide the subtitle in the draft.
        QVERIFY(merge.items[1].summary.isEmpty());
        // With t3 gone, the new events follow t2 directly, in the order of their lines.
        QCOMPARE(merge.items[2].title, u"决战"_s);
        QCOMPARE(merge.items[2].startChapter, u"第6章"_s);
        // A new event has no earlier field to write back to, so its text fills both summary and
        // subtitle; without a third column both stay empty.
        QCOMPARE(merge.items[2].summary, u"胜"_s);
        QCOMPARE(merge.items[2].subtitle, u"胜"_s);
        QCOMPARE(merge.items[3].title, u"余波"_s);
        QVERIFY(merge.items[3].summary.isEmpty() && merge.items[3].subtitle.isEmpty());
    }

    // A draft of header lines only names no item: every item of its kind would go.
    void headerLinesOnlyRemoveEveryItem()
    {
        const QList<NovelSettingItem> items{relation(u"r1"_s, u"张三"_s, u"同门"_s, u"李四"_s), character(u"c"_s, u"甲"_s)};
        const StructureDraftMerge merge = mergeRelationshipDraft(items, kRelationshipDraftHeader.toString(), kNow);
        // The merge does not refuse such a draft. A lineCount of 0 beside a removedCount of 1 lets
        // a caller see what applying it would do. The character stays, being of another kind.
        QCOMPARE(merge.lineCount, 0);
        QCOMPARE(merge.removedCount, 1);
        QCOMPARE(ids(merge.items), u"c"_s);
    }
};

// Runs under a QCoreApplication; the code tested here works on texts and items alone.
QTEST_GUILESS_MAIN(TestStructureGraphDrafts)
#include "tst_structure_graph_drafts.moc"
