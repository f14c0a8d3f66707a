/*
 * Runs table-driven Qt tests over the functions that cut JSON out of a model's answer, read a
 * chapter length from digits or Chinese numerals, build a chapter contract, and turn checks and
 * answers into a gate report. Most tests are a pair of slots: the `_data` slot fills rows and the
 * slot of the same name runs once for each row. Helpers in the unnamed namespace build the
 * contracts, candidates and sources, and many expected values rest on their numbers and strings.
 * The class has no fields, so no test depends on another having run first.
 */
#include <optional>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "ai/review/ChapterCandidateParsing.h"
#include "app/TextUnits.h"
#include "support/GoldenText.h"

using namespace Qt::StringLiterals;

using Range = std::optional<TargetLengthRange>;
// Lets the optional serve as a column type in addColumn and QFETCH. The macro has to stand at
// global scope, ahead of the first use of the type as a column.
Q_DECLARE_METATYPE(Range)

namespace {

// Returns the optional so that a row can hold either a range or an empty Range(), which means that
// no length was found. Both ends are inclusive: with 2700-3300, 3300 characters fit and 3301 do
// not.
Range range(qint64 lower, qint64 upper)
{
    return TargetLengthRange{lower, upper};
}

// The range comes from parsing `targetLength`, so tests built on this helper also depend on the
// length parser. Text without a length leaves the range empty.
ChapterCandidateContract contractWith(const QString &targetLength, qint64 chapter = 3)
{
    ChapterCandidateContract contract;
    contract.chapterLabel = u"第"_s + QString::number(chapter) + u"章"_s;
    contract.chapterTitle = u"雨夜"_s;
    contract.targetLength = targetLength;
    contract.targetLengthRange = targetLengthRange(targetLength);
    return contract;
}

// A candidate of exactly `count` non-blank characters that trips no other check.
QString plainText(qsizetype count)
{
    return QString(count, u'字');
}

// Leaves the detail out, so tests that use it do not depend on message wording. Order and
// duplicates are kept, so a row must list a key as often as it is reported.
QStringList issueKeys(const QList<ChapterCandidateGateIssue> &issues)
{
    QStringList keys;
    for (const ChapterCandidateGateIssue &issue : issues)
        keys.append(issue.level + u'|' + issue.category);
    return keys;
}

// The level is always "fail", which is what lets such an issue overrule a passing verdict from the
// model.
ChapterCandidateGateIssue localIssue(const QString &category, const QString &detail)
{
    ChapterCandidateGateIssue issue;
    issue.level = u"fail"_s;
    issue.category = category;
    issue.detail = detail;
    return issue;
}

// These strings feed the golden Markdown, so changing one also changes the expected file. The
// outline's 3000 字 gives the range 2700-3300, its third line holds both 不得 and 必须, and the fixed
// `createdAt` keeps the output independent of the clock.
ChapterContractSources smallSources()
{
    ChapterContractSources sources;
    sources.chapterNumber = 3;
    sources.chapterTitle = u"雨夜"_s;
    sources.chapterSummary = u"本章必须让林舟做出选择。"_s;
    sources.outlineText = u"本章约 3000 字\n林舟必须推进调查。\n不得让主角死亡，必须保留伏笔。"_s;
    sources.storyBibleText = u"### 结构化 Story Bible 摘要\n- 无"_s;
    sources.canonText = u"规则：禁止解释主题。"_s;
    sources.fewShotBlock = u"暂无可用 few-shot 示例。"_s;
    sources.prompt = u"  写完整章节  "_s;
    sources.createdAt = u"2026-01-01 10:00"_s;
    return sources;
}

} // namespace

// Qt Test finds the slots by name through the meta-object. A `_data` slot must be named exactly
// like its test plus the suffix, or the test would run without its rows and QFETCH would find no
// data.
class TestChapterCandidateParsing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The JSON part of an answer: an array before an object, the whole text trimmed without either.
    void jsonSpan_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("span");
        QTest::newRow("prose around an object") << u"好的：{\"a\":1} 完"_s << u"{\"a\":1}"_s;
        // The square brackets are taken even though they stand inside a string value, so the span
        // can be a mere fragment of the object around it.
        QTest::newRow("a bracket pair inside the object wins")
            << u"{\"reason\":\"见[细纲]\"}"_s << u"[细纲]"_s;
        QTest::newRow("an array") << u"```\n[1, {\"a\":2}]\n```"_s << u"[1, {\"a\":2}]"_s;
        // The closing bracket comes first, so the two enclose nothing and the search moves on to
        // the braces.
        QTest::newRow("a ] before the [ falls to the object") << u"] {\"a\":1} ["_s << u"{\"a\":1}"_s;
        QTest::newRow("a } before the {") << u" } 没有 { \n"_s << u"} 没有 {"_s;
        QTest::newRow("neither") << u"\n  只是文字 \n"_s << u"只是文字"_s;
    }
    void jsonSpan()
    {
        QFETCH(QString, answer);
        QFETCH(QString, span);
        QCOMPARE(extractJSONSpan(answer), span);
    }

    void lengthRange_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Range>("expected");
        // A single figure is widened by a tenth each way: 3000 gives 2700 to 3300.
        QTest::newRow("左右") << u"3000字左右"_s << range(2700, 3300);
        QTest::newRow("Chinese range") << u"三千到四千字"_s << range(3000, 4000);
        QTest::newRow("k range") << u"2.5k-3k 字"_s << range(2500, 3000);
        // "Not less than" does not leave the top open. 5000 is treated as a target like any other
        // and becomes 4500-5500.
        QTest::newRow("lower bound as target") << u"不少于五千字"_s << range(4500, 5500);
        // The 12 is too small to be a length and is passed over, so it does not pair up with 3000
        // as a range.
        QTest::newRow("chapter number below the floor") << u"第12章写3000字"_s << range(2700, 3300);
        QTest::newRow("two values") << u"本章 4000 字，最多 5000 字"_s << range(4000, 5000);
        // A unit written on one side applies to both: 5 and 8 with one 千 become 5000 and 8000. The
        // next row has the unit on the other figure.
        QTest::newRow("shared unit on the right") << u"5-8千字"_s << range(5000, 8000);
        QTest::newRow("shared unit on the left") << u"5千-8"_s << range(5000, 8000);
        QTest::newRow("bare range") << u"500-800"_s << range(500, 800);
        // 200 is too small to count, so the pair is not used as a range. The remaining 400 becomes
        // a target of its own: 360-440.
        QTest::newRow("range below the floor") << u"200-400字"_s << range(360, 440);
        QTest::newRow("二十万字") << u"二十万字"_s << range(180000, 220000);
        QTest::newRow("十万") << u"十万"_s << range(90000, 110000);
        QTest::newRow("bare number") << u"3000"_s << range(2700, 3300);
        // Both ends are rounded down: 299.7 becomes 299 and 366.3 becomes 366.
        QTest::newRow("333") << u"333字"_s << range(299, 366);
        // A number with no unit or length wording counts in short text alone. This text has 116 +
        // 4 = 120 characters and gives nothing, while the next has 56 + 4 = 60 and gives a range.
        QTest::newRow("long paragraph without wording") << QString(116, u'甲') + u"3000"_s << Range();
        QTest::newRow("short text without wording") << QString(56, u'甲') + u"3000"_s << range(2700, 3300);
        // Chinese numerals compose every place, in every pattern.
        QTest::newRow("一千五百字") << u"一千五百字"_s << range(1350, 1650);
        QTest::newRow("三千五百字") << u"三千五百字"_s << range(3150, 3850);
        QTest::newRow("两千五") << u"两千五"_s << range(2250, 2750);
        QTest::newRow("一万二千字") << u"一万二千字"_s << range(10800, 13200);
        QTest::newRow("三千五百到四千字") << u"三千五百到四千字"_s << range(3500, 4000);
        QTest::newRow("十字路口 is no length") << u"十字路口"_s << Range();
        // Too large for a length: no value, never a crash or an overflow.
        QTest::newRow("beyond 64 bits") << u"99999999999999999999字"_s << Range();
        // This value still fits in a qint64, so it is the limit on size that refuses it and not an
        // overflow.
        QTest::newRow("2^53") << u"9007199254740992字"_s << Range();
        // The digits alone stay below 2^53. It is the multiplication by 10000 that goes past it,
        // so the bound has to hold for the product as well.
        QTest::newRow("huge with unit") << u"9999999999999万字"_s << Range();
        QTest::newRow("万 repeated past 2^53") << u"一万万万万万字"_s << Range();
        // Two figures in a row, "three or four thousand", are read by the first: 3000, then
        // widened to 2700-3300.
        QTest::newRow("three to four thousand as one numeral") << u"三四千字"_s << range(2700, 3300);
        QTest::newRow("malformed places") << u"十十五万字"_s << Range();
        QTest::newRow("nothing") << u"写一章"_s << Range();
        QTest::newRow("blank") << u" \n"_s << Range();
    }

    void lengthRange()
    {
        QFETCH(QString, text);
        QFETCH(Range, expected);
        QCOMPARE(targetLengthRange(text), expected);
    }

    void chineseNumerals_data()
    {
        QTest::addColumn<QString>("numeral");
        QTest::addColumn<qint64>("value");
        QTest::newRow("十") << u"十"_s << qint64(10);
        QTest::newRow("三十五") << u"三十五"_s << qint64(35);
        QTest::newRow("三千") << u"三千"_s << qint64(3000);
        QTest::newRow("两万") << u"两万"_s << qint64(20000);
        QTest::newRow("十五万") << u"十五万"_s << qint64(150000);
        QTest::newRow("三千五百") << u"三千五百"_s << qint64(3500);
        // A last figure without a unit takes the place just below the one before it: after 千 the 五
        // means 500. The 零 in 三千零五 prevents that, so there it stays 5.
        QTest::newRow("两千五") << u"两千五"_s << qint64(2500);
        QTest::newRow("一万二千") << u"一万二千"_s << qint64(12000);
        QTest::newRow("三千零五") << u"三千零五"_s << qint64(3005);
        QTest::newRow("三四千 takes its first figure") << u"三四千"_s << qint64(3000);
        QTest::newRow("二三十 takes its first figure") << u"二三十"_s << qint64(20);
        // Each further 万 multiplies what has been read so far: 1 × 10^4 × 10^4 = 10^8.
        QTest::newRow("一万万") << u"一万万"_s << qint64(100'000'000);
        // Zero is the answer for a numeral that cannot be read, so callers must treat 0 as "no
        // value". Here 十 occurs twice; in the next row the places rise from 百 to 千 instead of
        // falling.
        QTest::newRow("十十五 names no number") << u"十十五"_s << qint64(0);
        QTest::newRow("五百三千 names no number") << u"五百三千"_s << qint64(0);
        // Past 2^53 no value, and no signed overflow on the way.
        QTest::newRow("一万万万万万") << u"一万万万万万"_s << qint64(0);
        // 9000 × 10^16 is 9 × 10^19, more than a qint64 can hold. The next row has one 万 less and
        // gives 9 × 10^15, just under 2^53 (9007199254740992), so it must still be accepted.
        QTest::newRow("九千万万万万") << u"九千万万万万"_s << qint64(0);
        QTest::newRow("九千万万万") << u"九千万万万"_s << qint64(9'000'000'000'000'000);
    }

    void chineseNumerals()
    {
        QFETCH(QString, numeral);
        QFETCH(qint64, value);
        QCOMPARE(chineseNumeralValue(numeral), value);
    }

    void targetText_data()
    {
        QTest::addColumn<QString>("spec");
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<QString>("outline");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Range>("stated");
        QTest::newRow("user") << QString() << u"写3000字左右的正文"_s << QString()
                              << u"用户指定体量：目标 3000 字；允许 2700-3300 个非空白字符。"_s << range(2700, 3300);
        // For a range from the user, the target named is the first figure, 3000, and not the
        // middle. Ranges from the outline are named by their middle instead, as in the row with
        // 3000-3600 and target 3300.
        QTest::newRow("user range, first inside value")
            << QString() << u"写3000-4000字"_s << QString()
            << u"用户指定体量：目标 3000 字；允许 3000-4000 个非空白字符。"_s << range(3000, 4000);
        // The wording that defers to the outline outranks the 5000 in the same instruction, so the
        // outline's 3000 is used.
        QTest::newRow("deferring to the outline")
            << QString() << u"按细纲字数写，写 5000 字"_s << u"本章约 3000 字"_s
            << u"当前细纲指定体量：目标约 3000 字；允许 2700-3300 个非空白字符。"_s << range(2700, 3300);
        // The target shown is the middle of the range, (299 + 366) / 2 = 332.5, rounded down to
        // 332. It therefore differs from the 333 that was written.
        QTest::newRow("odd outline keeps its stated range")
            << QString() << u"写下去"_s << u"本章约 333 字"_s
            << u"当前细纲指定体量：目标约 332 字；允许 299-366 个非空白字符。"_s << range(299, 366);
        // The scene figures add up to the same 3000. They must neither replace the chapter's
        // figure nor widen its range, even without a sentence break between them.
        QTest::newRow("outline target, then its scenes in the same clause")
            << QString() << u"写下去"_s << u"## 体量目标\n全章约 3000 字，开场 500 字、对峙 1500 字、余波 1000 字。"_s
            << u"当前细纲指定体量：目标约 3000 字；允许 2700-3300 个非空白字符。"_s << range(2700, 3300);
        QTest::newRow("outline target before a scene's range")
            << QString() << u"写下去"_s << u"本章字数/体量目标：3000字\n\n## 场景一\n- 篇幅：1500-2000 字"_s
            << u"当前细纲指定体量：目标约 3000 字；允许 2700-3300 个非空白字符。"_s << range(2700, 3300);
        // Position does not decide here: the line labelled 体量目标 wins over the two scene figures
        // that come before it.
        QTest::newRow("the chapter's figure named after the scenes")
            << QString() << u"写下去"_s << u"场景一约 800 字。\n场景二约 1200 字。\n体量目标：3000-3600 字"_s
            << u"当前细纲指定体量：目标约 3300 字；允许 3000-3600 个非空白字符。"_s << range(3000, 3600);
        // The instruction repeats a line in the format this function itself produces. Had it
        // counted as the user's wish, the text would begin with 用户指定体量; the expected text still
        // names the outline as its source.
        QTest::newRow("the program's own target line is no instruction")
            << QString() << u"本章字数 / 体量目标：\n当前细纲指定体量：目标约 3300 字；允许 3000-3600 个非空白字符。"_s
            << u"体量目标：3000-3600 字"_s << u"当前细纲指定体量：目标约 3300 字；允许 3000-3600 个非空白字符。"_s
            << range(3000, 3600);
        QTest::newRow("spec word for word")
            << u" 3500字 "_s << u"写完整章节"_s << QString() << u"3500字"_s << range(3150, 3850);
        // With no figure anywhere the text turns into advice for the model and the range stays
        // empty, so callers cannot take a non-empty text as a sign that a length exists.
        QTest::newRow("advice")
            << QString() << u"写完整章节"_s << QString()
            << u"总纲和当前细纲均未写明本章字数/体量目标，请根据卷级目标、本章功能和场景密度补出稳妥字数范围。"_s
            << Range();
    }

    void targetText()
    {
        QFETCH(QString, spec);
        QFETCH(QString, instruction);
        QFETCH(QString, outline);
        QFETCH(QString, text);
        QFETCH(Range, stated);
        // The spec is trimmed here before the call, so the " 3500字 " row shows that a trimmed spec
        // is passed on unchanged, not that the function trims.
        const TargetLengthText target = chapterTargetLengthText(TextUnits::trimmed(spec), instruction, outline);
        QCOMPARE(target.text, text);
        QCOMPARE(target.range, stated);
    }

    // The contract's length check reads the range its text states, so a
    // candidate the text allows is never failed by a range parsed again.
    void statedRangeDecidesTheLengthCheck_data()
    {
        // The counts sit on both edges of 299-366. Parsing the displayed target of 332 again would
        // give 298-365, which would let 298 through and fail 366.
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<bool>("lengthIssue");
        QTest::newRow("298") << qsizetype(298) << true;
        QTest::newRow("299") << qsizetype(299) << false;
        QTest::newRow("366") << qsizetype(366) << false;
        QTest::newRow("367") << qsizetype(367) << true;
    }

    void statedRangeDecidesTheLengthCheck()
    {
        QFETCH(qsizetype, count);
        QFETCH(bool, lengthIssue);
        const TargetLengthText target = chapterTargetLengthText(QString(), QString(), u"本章约 333 字"_s);
        ChapterCandidateContract contract = contractWith(QString());
        // Text and range are set together from the same result, because the length check reads the
        // range while its message quotes the text.
        contract.targetLength = target.text;
        contract.targetLengthRange = target.range;
        const QStringList keys = issueKeys(chapterCandidateHardChecks(plainText(count), contract));
        QCOMPARE(keys.contains(u"fail|字数"_s), lengthIssue);
    }

    void hardChecks_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<qint64>("chapter");
        QTest::addColumn<QStringList>("issues");
        const QString longLine = QString(40, u'雨');
        // An ideographic space counts as blank too. A blank candidate gets this one issue and no
        // length issue on top.
        QTest::newRow("blank") << u" \n\u3000"_s << qint64(3) << QStringList{u"fail|格式"_s};
        QTest::newRow("3300 fits") << plainText(3300) << qint64(3) << QStringList();
        QTest::newRow("3301 too long") << plainText(3301) << qint64(3) << QStringList{u"fail|字数"_s};
        // Each of the three patterns reports its own issue under the same key, so the key is
        // expected three times. The additions keep the text well under 3300 characters, so no
        // length issue joins them.
        QTest::newRow("fence, TODO and a bracket note")
            << plainText(3000) + u"\n```\n[TODO 待补]"_s << qint64(3)
            << QStringList{u"fail|格式/AI味"_s, u"fail|格式/AI味"_s, u"fail|格式/AI味"_s};
        QTest::newRow("placeholder line indented with U+3000")
            << plainText(3000) + u"\n\u3000\u3000待补：打斗"_s << qint64(3) << QStringList{u"fail|格式/AI味"_s};
        // The heading is compared with the contract's own label, 第3章. The next row has the same
        // text under a contract for chapter 4 and raises nothing.
        QTest::newRow("heading of its own chapter")
            << u"第3章 雨夜\n"_s + plainText(3000) << qint64(3) << QStringList{u"fail|格式"_s};
        QTest::newRow("another chapter's label") << u"第3章 雨夜\n"_s + plainText(3000) << qint64(4) << QStringList();
        // Three short lines in a row are still allowed; the fourth in the next row raises the
        // issue.
        QTest::newRow("three short lines")
            << u"他走了。\n门关了。\n灯灭了。\n"_s + plainText(3000) << qint64(3) << QStringList();
        QTest::newRow("four short lines") << u"他走了。\n门关了。\n灯灭了。\n雨停了。\n"_s + plainText(3000)
                                          << qint64(3) << QStringList{u"fail|去AI"_s};
        const QString shortOne = u"他走了。"_s;
        const QString longOne = QString(12, u'长') + u"。"_s;
        // The long opening sentence counts as well: 1 + 10 + 9 = 20 sentences, 10 of them short.
        // Half is enough for the issue, while 9 of 20 is not. There are no line breaks, so the
        // check on short lines stays out of it.
        QTest::newRow("10 of 20 short sentences")
            << plainText(2900) + u"。"_s + shortOne.repeated(10) + longOne.repeated(9) << qint64(3)
            << QStringList{u"fail|去AI"_s};
        QTest::newRow("9 of 20 short sentences")
            << plainText(2900) + u"。"_s + shortOne.repeated(9) + longOne.repeated(10) << qint64(3) << QStringList();
        // Different phrases are counted, not occurrences: five times 命运 plus 象征着 makes two. With
        // 这意味着 there are three, which gives a warning and not a failure.
        QTest::newRow("two phrases, however often")
            << plainText(3000) + u"命运命运命运命运命运象征着"_s << qint64(3) << QStringList();
        QTest::newRow("three explanatory phrases")
            << plainText(3000) + u"这意味着命运象征着"_s << qint64(3) << QStringList{u"warn|表达"_s};
        Q_UNUSED(longLine);
    }

    void hardChecks()
    {
        QFETCH(QString, candidate);
        QFETCH(qint64, chapter);
        QFETCH(QStringList, issues);
        // All rows share the range 2700-3300, so a candidate meant to test something else needs
        // roughly 3000 characters to avoid a length issue.
        const ChapterCandidateContract contract = contractWith(u"3000字左右"_s, chapter);
        QCOMPARE(issueKeys(chapterCandidateHardChecks(candidate, contract)), issues);
    }

    void lengthIssueNamesTheWholeTarget()
    {
        const ChapterCandidateContract contract = contractWith(u"3000字左右"_s);
        const QList<ChapterCandidateGateIssue> issues = chapterCandidateHardChecks(plainText(3301), contract);
        QCOMPARE(issues.size(), 1);
        QCOMPARE(issues[0].detail,
                 u"候选约 3301 个非空白字符，目标 3000字左右 允许 2700-3300；当前没有遵循目标设定。"_s);
        // Scalars, not graphemes: an accent written as its own scalar counts.
        QCOMPARE(chapterCandidateHardChecks(plainText(3299) + u"e\u0301"_s, contract).size(), 1);
        // The emoji takes two UTF-16 units but is one scalar, so the count is 3300 and still fits.
        // Counting with QString::size() would give 3301.
        QCOMPARE(chapterCandidateHardChecks(plainText(3299) + u"👍"_s, contract).size(), 0);
        // Without a range there is nothing to measure against, so the check warns instead of
        // failing.
        const QList<ChapterCandidateGateIssue> vague =
            chapterCandidateHardChecks(plainText(3000), contractWith(u"写完整"_s));
        QCOMPARE(issueKeys(vague), QStringList{u"warn|字数"_s});
    }

    void validatorAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("passed");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("issues"); // level|category|detail of the model's issues
        QTest::newRow("fenced with prose")
            << u"好的，结果如下：\n```json\n{\"passed\": true, \"summary\": \"可以交付\", \"issues\": []}\n```\n以上。"_s
            << true << u"可以交付"_s << QStringList();
        // A brace inside a string must not end the object, and an escaped quote must not end the
        // string.
        QTest::newRow("brace and quote inside strings")
            << u"{\"passed\": true, \"summary\": \"含 } 与 \\\"引号\\\"\", \"issues\": []}"_s << true
            << u"含 } 与 \"引号\""_s << QStringList();
        // The verdict must be a JSON boolean. With the string "true" the answer counts as
        // unreadable: it fails, gets a substitute issue, and its raw text becomes the summary.
        QTest::newRow("passed as a string")
            << u"{\"passed\": \"true\", \"summary\": \"好\"}"_s << false
            << u"{\"passed\": \"true\", \"summary\": \"好\"}"_s << QStringList{u"fail|验收门|验收器回答无法解析"_s};
        // The level is compared without regard to case and overrules `passed`, yet the issue keeps
        // its original spelling. As the answer has no summary, the raw text stands in for it.
        QTest::newRow("FAIL in capitals")
            << u"{\"passed\": true, \"issues\": [{\"level\": \"FAIL\", \"category\": \"canon\", \"detail\": \"改了设定\"}]}"_s
            << false
            << u"{\"passed\": true, \"issues\": [{\"level\": \"FAIL\", \"category\": \"canon\", \"detail\": \"改了设定\"}]}"_s
            << QStringList{u"FAIL|canon|改了设定"_s};
        QTest::newRow("阻断 level")
            << u"{\"passed\": true, \"summary\": \"s\", \"issues\": [{\"level\": \"阻断性问题\", \"category\": \"格式\", \"detail\": \"d\"}]}"_s
            << false << u"s"_s << QStringList{u"阻断性问题|格式|d"_s};
        QTest::newRow("warnings only")
            << u"{\"passed\": true, \"summary\": \"s\", \"issues\": [{\"level\": \"warn\", \"category\": \"风格\", \"detail\": \"d\"}]}"_s
            << true << u"s"_s << QStringList{u"warn|风格|d"_s};
        // Missing fields get defaults: level warn, category 验收, and the detail is taken from
        // `message`.
        QTest::newRow("message only")
            << u"{\"passed\": false, \"summary\": \"s\", \"issues\": [{\"message\": \"太短\"}]}"_s << false << u"s"_s
            << QStringList{u"warn|验收|太短"_s};
        QTest::newRow("empty answer") << QString() << false << u"自动验收未通过。"_s
                                      << QStringList{u"fail|验收门|验收器回答无法解析"_s};
        // A readable `passed: true` at the start is not enough; an object that never closes gives
        // no verdict, and its partial issue is dropped.
        QTest::newRow("cut at the token limit")
            << u"{\"passed\": true, \"issues\": [{\"level\":\"fail\", \"category\": \"字数\", \"detail\": \"差"_s
            << false
            << u"{\"passed\": true, \"issues\": [{\"level\":\"fail\", \"category\": \"字数\", \"detail\": \"差"_s
            << QStringList{u"fail|验收门|验收器回答无法解析"_s};
        QTest::newRow("prose brace before a false verdict")
            << u"先说明 {这一段不是 JSON}，然后：{\"passed\": false, \"summary\": \"缺节点\", \"issues\": []}"_s
            << false << u"缺节点"_s << QStringList();
        // Both objects are readable verdicts, and the second one decides. Taking the first would
        // turn a failure into a pass.
        QTest::newRow("echoed schema, then the verdict")
            << u"{\"passed\": true, \"summary\": \"一句话说明\"}\n{\"passed\": false, \"summary\": \"偏题\", \"issues\": [{\"level\": \"fail\", \"category\": \"章节任务\", \"detail\": \"偏题\"}]}"_s
            << false << u"偏题"_s << QStringList{u"fail|章节任务|偏题"_s};
        QTest::newRow("prose only") << u"看起来不错，\"passed\": true"_s << false << u"看起来不错，\"passed\": true"_s
                                    << QStringList{u"fail|验收门|验收器回答无法解析"_s};
    }

    void validatorAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(bool, passed);
        QFETCH(QString, summary);
        QFETCH(QStringList, issues);
        // No local issues are passed in, so what the report lists comes from the answer or from
        // the failure to read it.
        const ChapterCandidateGateReport report = parseChapterCandidateValidatorAnswer(answer, {}, false);
        QCOMPARE(report.passed, passed);
        QCOMPARE(report.summary, summary);
        QStringList got;
        for (const ChapterCandidateGateIssue &issue : report.issues)
            got.append(issue.level + u'|' + issue.category + u'|' + issue.detail);
        QCOMPARE(got, issues);
        QCOMPARE(report.rawValidatorOutput, answer);
        QVERIFY(!report.repairedOnce);
    }

    void verdictDetails()
    {
        // Local issues come first and a failure builds the repair list from all issues.
        const QList<ChapterCandidateGateIssue> local = {localIssue(u"字数"_s, u"太短"_s)};
        ChapterCandidateGateReport report = parseChapterCandidateValidatorAnswer(
            u"{\"passed\": false, \"summary\": \"\", \"repair_instructions\": \" \", \"issues\": [{\"level\": \"warn\", \"category\": \"风格\", \"detail\": \"平\"}]}"_s,
            local, true);
        QCOMPARE(report.issues.size(), 2);
        QCOMPARE(report.issues[0], local[0]);
        // The model's repair text is a single space and counts as missing. The list is then joined
        // from category and detail of each issue, warnings included.
        QCOMPARE(report.repairInstructions, u"字数：太短；风格：平"_s);
        // A summary that is present but empty gets this fixed sentence, unlike an absent one, for
        // which the raw answer is used.
        QCOMPARE(report.summary, u"自动验收未通过。"_s);
        QVERIFY(report.repairedOnce);

        // A model that passes while a local check failed does not pass.
        report = parseChapterCandidateValidatorAnswer(u"{\"passed\": true, \"summary\": \"好\"}"_s, local, false);
        QVERIFY(!report.passed);
        QCOMPARE(report.repairInstructions, u"字数：太短"_s);

        // Summaries are cut at 500 characters.
        const QString longSummary(800, u'长');
        report = parseChapterCandidateValidatorAnswer(u"{\"passed\": true, \"summary\": \""_s + longSummary + u"\"}"_s,
                                                      {}, false);
        QCOMPARE(report.summary, QString(500, u'长'));
    }

    void contractMarkdown()
    {
        const ChapterCandidateContract contract = buildChapterCandidateContract(smallSources());
        QCOMPARE_GOLDEN(contract.promptMarkdown(), u"chapter_gate/contract_prompt.md"_s);
        QCOMPARE(contract.targetLengthRange, range(2700, 3300));
        QCOMPARE(contract.chapterDisplayLabel(), u"第3章《雨夜》"_s);
        // A line with both kinds of keyword is in both lists.
        QVERIFY(contract.requiredBeats.contains(u"不得让主角死亡，必须保留伏笔。"_s));
        QVERIFY(contract.forbiddenMoves.contains(u"不得让主角死亡，必须保留伏笔。"_s));
    }

    void contractCuts()
    {
        ChapterContractSources sources = smallSources();
        // The summary contains 必须 and could add a beat of its own, so it is emptied to let the
        // outline alone determine the count below.
        sources.chapterSummary.clear();
        QStringList outline;
        // 2 + 298 = 300 characters, so this beat has to be cut to 220. Together with the 14 lines
        // from the loop there are 15 candidates, of which the first 12 are kept.
        outline.append(u"必须"_s + QString(298, u'长'));
        for (int i = 2; i <= 15; ++i)
            outline.append(u"第%1条必须出现"_s.arg(i));
        sources.outlineText = outline.join(u'\n');
        // A prohibition past the 6000 characters kept of the rules still counts.
        sources.canonText = QString(7000, u'规') + u"\n红线：不向读者解释设定"_s;
        sources.chapterTitle = u"  "_s;
        // The two halves use different characters to show which end survives: the excerpt keeps
        // the last 3000 characters, whereas the style text below keeps its first 9000.
        sources.currentText = QString(5000, u'前') + QString(3000, u'后');
        sources.styleMemoryText = QString(9500, u'风');
        const ChapterCandidateContract contract = buildChapterCandidateContract(sources);
        QCOMPARE(contract.requiredBeats.size(), 12);
        QCOMPARE(TextUnits::graphemeCount(contract.requiredBeats.first()), 220);
        QCOMPARE(contract.requiredBeats.last(), u"第12条必须出现"_s);
        QVERIFY(contract.forbiddenMoves.contains(u"红线：不向读者解释设定"_s));
        QCOMPARE(TextUnits::graphemeCount(contract.canonSnapshot), 6000);
        QCOMPARE(contract.currentExcerpt, QString(3000, u'后'));
        QCOMPARE(contract.styleSnapshot, QString(9000, u'风'));
        QCOMPARE(contract.chapterDisplayLabel(), u"第3章"_s);
        QVERIFY(contract.promptMarkdown().contains(u"- 章节：第3章\n"_s));
        // Blank current text and no length anywhere.
        sources = smallSources();
        sources.outlineText.clear();
        sources.currentText = u" \n "_s;
        const ChapterCandidateContract bare = buildChapterCandidateContract(sources);
        QCOMPARE(bare.currentExcerpt, u"当前正文为空。"_s);
        QVERIFY(!bare.targetLengthRange);
        QVERIFY(bare.targetLength.startsWith(u"总纲和当前细纲均未写明"_s));
    }

    void deepReview()
    {
        QJsonArray items;
        // Nine items go in and seven lines are expected, so the list is capped. Item 2 has a blank
        // problem; it still yields a line and uses up one of the seven places.
        for (int i = 1; i <= 9; ++i) {
            items.append(QJsonObject{{u"type"_s, u"逻辑跳跃"_s},
                                     {u"status"_s, u"warn"_s},
                                     {u"problem"_s, i == 2 ? u" "_s : u"第%1处"_s.arg(i)},
                                     {u"quote"_s, i == 1 ? u"原句"_s : QString()},
                                     {u"fix"_s, i == 1 ? u"改"_s : QString()}});
        }
        const QString answer = QString::fromUtf8(
            QJsonDocument(QJsonObject{{u"passed"_s, true}, {u"logic_deep_review"_s, items}}).toJson());
        const ChapterCandidateGateReport report = parseChapterCandidateValidatorAnswer(answer, {}, false);
        // A missing summary becomes an empty string, which splits into one element. The size check
        // then reports a failure, where reading an empty optional would be undefined.
        const QStringList lines = report.logicDeepReviewSummary.value_or(QString()).split(u'\n');
        QCOMPARE(lines.size(), 7);
        // The quote and 改法 parts appear when they have content; the next line shows an item
        // without either.
        QCOMPARE(lines[0], u"[warn] 逻辑跳跃：第1处｜原句：原句｜改法：改"_s);
        QCOMPARE(lines[1], u"[warn] 逻辑跳跃："_s);
        QCOMPARE(logicDeepReviewSummaryText(QJsonValue(u"  一段话  "_s)), u"一段话"_s);
        // A lone object is accepted without an array around it. `title` stands in for the missing
        // `type`, and the status defaults to warn.
        QCOMPARE(logicDeepReviewSummaryText(QJsonObject{{u"title"_s, u"因果倒置"_s}}), u"[warn] 因果倒置："_s);
    }
};

// Creates a QCoreApplication, so the tests run without a display. The .moc include that follows is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestChapterCandidateParsing)
#include "tst_chapter_candidate_parsing.moc"
