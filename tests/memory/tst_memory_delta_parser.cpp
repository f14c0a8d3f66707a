/*
 * Feeds Memory Delta texts to parseMemoryDeltaText and checks what comes out: the filled sections,
 * the one-line summary, and the hard case reported when the JSON is missing or unusable. Most
 * checks are table rows of input and expected text, and sectionsText flattens a whole delta into
 * one string so that a row can state all of it. The parser itself needs no vault. The last test
 * goes through parseMemoryDelta with a model instead, where the hard case also reaches an observer
 * and a file in the vault.
 */
#include <QTest>

#include "memory/MemoryDeltaParser.h"
#include "memory/MemoryHardCases.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// "label=text" per section in label order, " | " between, line feeds as "⏎".
QString sectionsText(const MemoryDelta &delta)
{
    QStringList parts;
    // QMap iterates in QString order, by code unit and not by meaning. The "__" keys therefore
    // come first, then 下, 人, 关, 单, 已 and 明, and the expected strings in parse_data must be written
    // in that order.
    const QMap<QString, QString> sections = delta.sectionsByLabel();
    for (auto it = sections.cbegin(); it != sections.cend(); ++it)
        parts.append(it.key() + u'=' + QString(it.value()).replace(u'\n', u'⏎'));
    return parts.join(u" | "_s);
}

QString fenced(const QString &opening, const QString &json)
{
    // The opening follows the backticks directly, so an empty one gives a bare fence.
    return u"```"_s + opening + u'\n' + json + u"\n```"_s;
}

} // namespace

// The Memory Delta parser: fences, roots, operations, sections, the bullet
// form and the hard case of a fallback.
class TestMemoryDeltaParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The one line a commit and a director checkpoint keep of an answer.
    void summaryLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        // Three sections are filled but the line shows two. Canon comes first although the
        // character operation precedes it in the JSON, and the hook is left out.
        QTest::newRow("Markdown around a fenced block")
            << u"## Memory Delta\n\n下面是本章增量：\n\n"_s +
                   fenced(u"json"_s, uR"({"memory_delta":{"unit":"第12章","operations":[
{"operation":"INSERT","memory_class":"character_state","statement":"林岚左臂受伤"},
{"operation":"INSERT","memory_class":"canon","statement":"旧信出自父亲之手"},
{"operation":"INSERT","memory_class":"hook","statement":"灯塔熄灭"}]}})"_s)
            << u"第12章 · 已确认 canon：旧信出自父亲之手；人物状态：林岚左臂受伤"_s;
        // The nested "- " before 林舟受伤 is a list marker of the answer and not part of the value.
        QTest::newRow("bullets, list markers dropped")
            << u"- 人物状态：\n  - 林舟受伤\n- 下一章钩子：灯"_s << u"人物状态：林舟受伤；下一章钩子：灯"_s;
        QTest::newRow("a unit alone is no summary") << uR"({"memory_delta":{"unit":"第5章"}})"_s << QString();
        QTest::newRow("no delta at all") << u"好的，我来看看。"_s << QString();
        // The label "已确认 canon：" takes 10 characters, so 150 of the 300 remain within 160. No
        // ellipsis is added.
        QTest::newRow("cut at 160 characters")
            << u"{\"statement\":\""_s + u"长"_s.repeated(300) + u"\"}"_s << u"已确认 canon："_s + u"长"_s.repeated(150);
    }
    void summaryLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, line);
        QCOMPARE(memoryDeltaSummaryLine(parseMemoryDeltaText(text, std::nullopt).delta), line);
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sections");
        QTest::addColumn<QString>("hardCase"); // raw value of the kind, "" for none

        // JSON and bullets are merged per section. 人物状态 keeps the JSON value over the bullet's
        // 林舟受伤, while 下一章钩子, which the JSON lacks, comes from the bullet. The skipped
        // weak_inference statement is still filed, under confirmed canon.
        QTest::newRow("summary and a wrapped block, INSERT and skip")
            << fenced(u"json"_s,
                      uR"({"memory_delta":{"unit":"第3章","operations":[
{"operation":"INSERT","memory_key":"character_state:林舟","memory_class":"character_state","statement":"林舟左臂受伤"},
{"operation":"skip","memory_class":"weak_inference","statement":"可能是内鬼"}]}})"_s) +
                   u"\n\n本章摘要\n- 人物状态：林舟受伤\n- 下一章钩子：灯"_s
            << u"__memory_key=character_state:林舟 | __operation=INSERT | 下一章钩子=灯 | 人物状态=林舟左臂受伤 | "
               u"单元=第3章 | 已确认 canon=可能是内鬼"_s
            << QString();
        QTest::newRow("memory-delta-json fence")
            << fenced(u"memory-delta-json"_s, uR"({"operation":"UPDATE","statement":"旧城改名"})"_s)
            << u"__operation=UPDATE | 已确认 canon=旧城改名"_s << QString();
        // The first word of the fence line decides, in any case. A statement without an operation
        // counts as INSERT.
        QTest::newRow("JSONC fence counts") << fenced(u"JSONC trailing words"_s, uR"({"statement":"x"})"_s)
                                            << u"__operation=INSERT | 已确认 canon=x"_s << QString();
        QTest::newRow("bare fence is no candidate")
            << fenced(QString(), uR"({"operation":"UPDATE","statement":"x"})"_s) << QString() << QString();
        // A fence with another language is not a failed JSON block, so the hard case is the milder
        // legacy_fallback.
        QTest::newRow("yaml fence ignored, bullets used")
            << fenced(u"yaml"_s, u"statement: x"_s) + u"\n- 已确认 canon：雨夜"_s << u"已确认 canon=雨夜"_s
            << u"legacy_fallback"_s;
        // An unreadable block does not end the search. The second one supplies the delta, and no
        // hard case remains.
        QTest::newRow("two blocks, the first invalid")
            << fenced(u"json"_s, u"{bad"_s) + u'\n' +
                   fenced(u"json"_s, uR"({"operations":[{"operation":"DELETE","memory_key":"hook:灯","next_hook":"灯灭"}]})"_s)
            << u"__memory_key=hook:灯 | __operation=DELETE | 下一章钩子=灯灭"_s << QString();
        QTest::newRow("bare object") << uR"(  {"operations":[{"operation":"insert","confirmed_canon":"a"}]}  )"_s
                                     << u"__operation=INSERT | 已确认 canon=a"_s << QString();
        // A memory_delta that is not an object cannot serve as root, so the operations beside it
        // are read.
        QTest::newRow("memory_delta string keeps the outer root")
            << uR"({"memory_delta":"x","operations":[{"statement":"s"}]})"_s << u"__operation=INSERT | 已确认 canon=s"_s
            << QString();
        QTest::newRow("flat root") << uR"({"statement":"林舟离开","memory_class":"Character"})"_s
                                   << u"__operation=INSERT | 人物状态=林舟离开"_s << QString();
        // A unit counts as a usable result even with no operation, hence no hard case and no
        // __operation key.
        QTest::newRow("unit only") << uR"({"memory_delta":{"unit":"第5章"}})"_s << u"单元=第5章"_s << QString();
        // Once an operations array is present, fields at the root are not read, even if the array
        // is empty. Nothing usable is left and the JSON counts as failed.
        QTest::newRow("empty operations, root canon not read")
            << uR"({"operations":[],"confirmed_canon":"不读"})"_s << QString() << u"structured_json_failed"_s;
        QTest::newRow("operations without objects")
            << uR"({"operations":[1,"a"],"statement":"不读"})"_s << QString() << u"structured_json_failed"_s;
        // character_relationship lands in 人物状态, so the character class wins over the relationship
        // class. In the last operation the explicit confirmed_canon goes in ahead of the
        // statement, which gives s6, c7, s7.
        QTest::newRow("class filing order")
            << fenced(u"json"_s, uR"({"operations":[
{"memory_class":"character_relationship","statement":"s1"},
{"memory_class":"relationship","statement":"s2"},
{"memory_class":"foreshadowing","statement":"s3"},
{"memory_class":"next_constraint","statement":"s4"},
{"memory_class":"canon_change","statement":"s5"},
{"memory_class":"project_canon","statement":"s6"},
{"statement":"s7","confirmed_canon":"c7"}]})"_s)
            << u"__operation=INSERT | 下一章约束=s4 | 下一章钩子=s3 | 人物状态=s1 | 关系状态=s2 | 已变更 canon=s5 | "
               u"已确认 canon=s6⏎c7⏎s7"_s
            << QString();
        // Operation words are trimmed and compared without case. One conflict among several
        // operations marks the whole delta, while the statements of all of them are still
        // collected.
        QTest::newRow("Conflict in mixed case wins")
            << uR"({"operations":[{"operation":"update","statement":"a"},{"operation":" Conflict ","statement":"b"},{"operation":"插入"}]})"_s
            << u"__operation=CONFLICT | 已确认 canon=a⏎b"_s << QString();
        QTest::newRow("update beats insert")
            << uR"({"operations":[{"operation":"INSERT","statement":"a"},{"operation":"Update"}]})"_s
            << u"__operation=UPDATE | 已确认 canon=a"_s << QString();
        // Neither 新增 nor MERGE is taken as an operation word, so the default INSERT applies.
        QTest::newRow("Chinese words only")
            << uR"({"operations":[{"operation":"新增","statement":"a"},{"operation":"MERGE"}]})"_s
            << u"__operation=INSERT | 已确认 canon=a"_s << QString();
        // Values of other JSON types become text: the empty array element is dropped, 3 turns into
        // "3", true into "1", and an object into compact JSON with sorted keys. The first
        // memory_key, 12, stays in place over "later".
        QTest::newRow("array statement, numeric key, boolean and object values")
            << uR"({"operations":[{"memory_key":12,"statement":["甲","",3,"乙"],"next_hook":true,"character_state":{"b":1,"a":"/x 路"}},{"memory_key":"later"}]})"_s
            << u"__memory_key=12 | __operation=INSERT | 下一章钩子=1 | 人物状态={\"a\":\"/x 路\",\"b\":1} | 已确认 canon=甲⏎3⏎乙"_s
            << QString();
        // A bullet opens a section only under a known label. 单元 and 证据权重 are not such labels here,
        // so their lines continue 人物状态, with the blank line and the indentation dropped.
        QTest::newRow("ASCII-colon bullet with a continuation")
            << u"前言被忽略\n- 人物状态:林舟受伤\n  仍在旧城\n\n- 单元：第3章\n- 证据权重：1.00"_s
            << u"人物状态=林舟受伤⏎仍在旧城⏎- 单元：第3章⏎- 证据权重：1.00"_s << u"legacy_fallback"_s;
        // The empty last bullet does not clear the value set before it.
        QTest::newRow("a later bullet of the same label replaces")
            << u"- 人物状态：林舟受伤\n- 关系状态：疏远\n- 人物状态：林舟痊愈\n- 人物状态："_s
            << u"人物状态=林舟痊愈 | 关系状态=疏远"_s << u"legacy_fallback"_s;
        // The last bullet section runs to the end of the text, fence lines included. The same
        // block is still read as JSON, so its content shows up twice.
        QTest::newRow("trailing 明确排除项 swallows the JSON lines")
            << u"- 明确排除项：不写推测\n"_s +
                   fenced(u"json"_s, uR"({"operations":[{"operation":"INSERT","confirmed_canon":"c"}]})"_s)
            << u"__operation=INSERT | 已确认 canon=c | 明确排除项=不写推测⏎```json⏎{\"operations\":[{\"operation\":"
               u"\"INSERT\",\"confirmed_canon\":\"c\"}]}⏎```"_s
            << QString();
        // Without a closing fence the block is no JSON candidate, which makes this a fallback and
        // not a failed parse.
        QTest::newRow("unclosed block after bullets")
            << u"- 已确认 canon：a\n```json\n{\"operations\":[]"_s
            << u"已确认 canon=a⏎```json⏎{\"operations\":[]"_s << u"legacy_fallback"_s;
        // A closed json block is a candidate whatever it holds. An array is no usable root, so the
        // failure is reported even though the bullets fill a section.
        QTest::newRow("top-level array in a block, with bullets")
            << u"- 人物状态：x\n"_s + fenced(u"json"_s, u"[1,2]"_s) << u"人物状态=x⏎```json⏎[1,2]⏎```"_s
            << u"structured_json_failed"_s;
        // An opening brace is enough to count as an attempt at JSON, unlike the plain prose of the
        // next row.
        QTest::newRow("invalid bare object") << u"{not json"_s << QString() << u"structured_json_failed"_s;
        QTest::newRow("neither JSON nor bullets") << u"随便写点"_s << QString() << QString();
        QTest::newRow("empty text") << QString() << QString() << QString();
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, sections);
        QFETCH(QString, hardCase);
        const MemoryDeltaParse parse = parseMemoryDeltaText(text, u"/书/01_正文卷/第3章.md"_s);
        QCOMPARE(sectionsText(parse.delta), sections);
        QCOMPARE(parse.hardCase ? rawValue(parse.hardCase->kind) : QString(), hardCase);
        if (parse.hardCase) {
            QCOMPARE(parse.hardCase->sourceURL, std::optional<QString>(u"/书/01_正文卷/第3章.md"_s));
            QCOMPARE(parse.hardCase->excerpt, text);
            QVERIFY(parse.hardCase->queueForSkillGrowth);
            QVERIFY(!parse.hardCase->sourceLabel);
        }
        // Without a source file no hard case, the same delta.
        const MemoryDeltaParse unsourced = parseMemoryDeltaText(text, std::nullopt);
        QVERIFY(!unsourced.hardCase);
        QCOMPARE(unsourced.delta, parse.delta);
    }

    void hardCaseTexts()
    {
        const auto legacy = parseMemoryDeltaText(u"- 人物状态：x"_s, u"/书/a.md"_s).hardCase;
        QVERIFY(legacy);
        QCOMPARE(legacy->title, u"Memory Delta 使用旧版 bullet 回退"_s);
        QCOMPARE(legacy->detail, u"本次记忆增量没有可用的 fenced `json` 机读块，系统使用旧版 bullet 段落回填。"_s);
        // The kind and title are the same with or without bullets; the detail text tells whether a
        // bullet section stepped in.
        const auto failedWithBullets =
            parseMemoryDeltaText(u"- 人物状态：x\n```json\n[]\n```"_s, u"/书/a.md"_s).hardCase;
        QCOMPARE(failedWithBullets->title, u"结构化 Memory Delta 解析失败"_s);
        QCOMPARE(failedWithBullets->detail,
                 u"检测到 JSON 机读块或 JSON 根对象，但结构化解析失败；系统已回退到旧版 bullet 段落。"_s);
        // An empty object is valid JSON but yields no operation, and there is no bullet to fall
        // back on.
        const auto failedAlone = parseMemoryDeltaText(u"{}"_s, u"/书/a.md"_s).hardCase;
        QCOMPARE(failedAlone->detail,
                 u"检测到 JSON 机读块或 JSON 根对象，但没有解析出可用的 memory_delta.operations。"_s);
    }

    void theModelParseFilesItsHardCase()
    {
        VaultFixture vault;
        QList<MemoryHardCaseReport> reports;
        // The observer is process-wide and captures the local list by reference, so it has to be
        // cleared before this function returns.
        setMemoryHardCaseObserver([&reports](const MemoryHardCaseReport &report) { reports.append(report); });
        const MemoryDelta delta = parseMemoryDelta(vault.model(), u"- 下一章钩子：灯"_s, vault.path(u"01_正文卷/第1章.md"_s));
        setMemoryHardCaseObserver({});
        QCOMPARE(delta.nextHook, std::optional<QString>(u"灯"_s));
        QCOMPARE(reports.size(), 1);
        // The caller passes an absolute path, but the file stores it relative to the vault root.
        QVERIFY(QString::fromUtf8(vault.read(u".norvelle/memory/hard_cases.json"_s))
                    .contains(u"\"source\": \"01_正文卷/第1章.md\""_s));
    }
};

QTEST_MAIN(TestMemoryDeltaParser)
#include "tst_memory_delta_parser.moc"
