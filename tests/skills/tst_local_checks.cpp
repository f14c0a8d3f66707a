/*
 * Tests the rule-based checks that run on local text, namely the de-AI radar with its scores and
 * before/after reports and the alarm with line numbers, and also the choice of document kind and
 * the search for the user manual. The radar tests pass strings to free functions and compare exact
 * scores and sentences, so a changed weight, cap or wording shows up here. Tests that need a vault
 * build a VaultFixture and read the outcome from its topics. The tests that open the manual
 * replace the document opener with one that records paths, and must reset it before they end.
 */
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "editor/EditorTopic.h"
#include "platform/DocumentOpener.h"
#include "skills/DeAIRadar.h"
#include "skills/LocalAlarm.h"
#include "skills/LocalCheckTopic.h"
#include "skills/SkillsTopic.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// Lets the enum travel through the QVariant-based test table of documentFormat(). The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(EditorDocumentKind)

namespace {

// The result points into the list passed in, so that list must outlive it; callers keep the score
// or report in a local variable. It is nullptr if no issue has the code, which callers check
// before they read from it.
const DeAIIssueReport *issueOf(const QList<DeAIIssueReport> &issues, const QString &code)
{
    for (const DeAIIssueReport &issue : issues) {
        if (issue.code == code)
            return &issue;
    }
    return nullptr;
}

// Keeps the order of the issues, so comparing the result also checks how they were sorted.
QStringList codes(const QList<DeAIIssueReport> &issues)
{
    QStringList result;
    for (const DeAIIssueReport &issue : issues)
        result.append(issue.code);
    return result;
}

// Tests rely on there being six different phrases in this order: they join the first five or all
// six and expect the first three as examples.
const QStringList kMeta{u"需要指出的是"_s, u"值得注意的是"_s, u"这并不意味着"_s,
                        u"严格来说"_s,     u"换句话说"_s,     u"由此可见"_s};

} // namespace

class TestLocalChecks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---------------------------------------------------------------- de-AI radar

    void blankTextScoresFull_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        // Contains U+3000 as well as LF and CR LF, which must count as blank just like an empty
        // string.
        QTest::newRow("ideographic spaces and breaks") << u"　\n　\r\n "_s;
    }
    void blankTextScoresFull()
    {
        QFETCH(QString, text);
        const DeAIQualityScore scanned = localDeAIQualityScore(text);
        QCOMPARE(scanned.score, 100);
        QVERIFY(scanned.issues.isEmpty());
        QCOMPARE(
            localDeAIRadarText(text),
            u"本地去 AI 雷达：当前文本没有扫出明显高频模板痕迹；仍需检查角色声口、场面压力、体量和结尾是否自然。"_s);
        // With a blank text on the "before" side there is nothing to compare, so no report comes
        // back.
        QVERIFY(!deAIQualityReportIfComparable(text, u"正文"_s));
    }

    void snippetsCountOnce_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("snippets");
        QTest::newRow("same phrase five times")
            << u"值得注意的是，值得注意的是。值得注意的是值得注意的是值得注意的是"_s << QStringList{u"值得注意的是"_s};
        // The three spellings differ only in their white space and leave a single snippet.
        QTest::newRow("inner white space folded, U+3000 too")
            << u"甲 乙丙。甲　　乙丙！ 甲\t乙丙"_s << QStringList{u"甲 乙丙"_s};
        // The first hit includes the brackets; once they are trimmed it equals the second, so only
        // one is left.
        QTest::newRow("punctuation trimmed at both ends") << u"「甲乙丙」，甲乙丙"_s << QStringList{u"甲乙丙"_s};
    }
    void snippetsCountOnce()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, snippets);
        // The last pattern is an invalid regular expression on purpose: it must be passed over
        // without losing the hits of the others.
        QCOMPARE(deAIRadarSnippets(text, {u"[「]?甲\\s*乙丙[」]?"_s, u"值得注意的是"_s, u"(unclosed"_s}), snippets);
    }

    void penaltiesAreCappedAndIssuesOrdered()
    {
        // Five distinct meta phrases: 35 points capped at 28.
        const QString meta = kMeta.mid(0, 5).join(u"。"_s) + u"。"_s;
        const DeAIQualityScore scanned = localDeAIQualityScore(meta);
        const DeAIIssueReport *issue = issueOf(scanned.issues, u"meta_explanation"_s);
        QVERIFY(issue);
        QCOMPARE(issue->count, 5);
        QCOMPARE(issue->penalty, 28);
        // Examples stop at three, in text order, although the count goes on to five.
        QCOMPARE(issue->examples, kMeta.mid(0, 3));

        // Equal penalties order by count, then label.
        const DeAIQualityScore tags = localDeAIQualityScore(u"他低声道。她冷声道。天下雨还在下。"_s);
        QCOMPARE(codes(tags.issues), (QStringList{u"dialogue_tags"_s, u"weather_mood"_s}));
        // The two dialogue tags cost 4 each and the weather phrase 4, which leaves 88.
        QCOMPARE(tags.score, 100 - 8 - 4);
        QCOMPARE(
            deAIIssueLine(tags.issues.first()),
            u"- 对白标签堆叠：2 处。多数时候用“说”和动作即可，对白要承担试探、拒绝、误听、让步或权力变化。 例：低声道 / 冷声道"_s);
    }

    void formatLeaksAndShortSlices_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("count");
        QTest::newRow("lower-case 作为ai") << u"我作为ai不能写。"_s << u"format_leak"_s << 1;
        // The heading, the bullet and the numbered line are one hit each; the plain line between
        // them adds none.
        QTest::newRow("heading, bullet and numbered lines")
            << u"# 第一章\n正文一段。\n- 要点\n1. 步骤\n"_s << u"format_leak"_s << 3;
        // The run of three short lines is one hit, not three.
        QTest::newRow("three short lines") << u"他走了。\n门关上。\n灯灭了！\n"_s << u"short_slice"_s << 1;
    }
    void formatLeaksAndShortSlices()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QFETCH(int, count);
        const DeAIQualityScore score = localDeAIQualityScore(text);
        const DeAIIssueReport *issue = issueOf(score.issues, code);
        // A missing issue reads as 0, so a failing row reports two numbers instead of reading
        // through a null pointer.
        QCOMPARE(issue ? issue->count : 0, count);
    }

    void radarSectionIsAppendedOnce()
    {
        // This text already has a score line, so no section is added and only the outer white
        // space goes.
        const QString already = u"  提示\n\n本地去 AI 雷达评分：80/100。\n"_s;
        QCOMPARE(appendLocalDeAIRadar(already, u"值得注意的是"_s), TextUnits::trimmed(already));
        const QString quiet = appendLocalDeAIRadar(u"提示"_s, u"平常的一句话"_s);
        QCOMPARE(quiet, u"提示\n\n## Norvelle 本地去 AI 质量雷达\n\n"_s + localDeAIRadarText(u"平常的一句话"_s));
        // The heading alone does not stop another section: a quiet text gets no score line, so a
        // second call adds the heading again.
        QCOMPARE(appendLocalDeAIRadar(quiet, u"平常的一句话"_s).count(u"## Norvelle 本地去 AI 质量雷达"_s), 2);
        // One meta phrase costs 7 points, hence 93.
        QVERIFY(appendLocalDeAIRadar(u"提示"_s, u"值得注意的是"_s)
                    .endsWith(
                        u"本地去 AI 雷达评分：93/100。先处理扣分最重的问题，不要无差别洗稿。\n- 元评论和解释腔：1 处。"
                        u"改成文件字段、对话冲突、动作后果或可见证据。 例：值得注意的是"_s));
    }

    void comparisonListsWhatWasFixed()
    {
        // Six meta hits before, five after: both at the cap, one fewer hit.
        const QString before = kMeta.join(u"。"_s) + u"。他低声道。"_s;
        const QString after = kMeta.mid(0, 5).join(u"。"_s) + u"。雨还在下。"_s;
        const DeAIQualityReport report = makeDeAIQualityReport(before, after);
        QCOMPARE(report.beforeScore, 100 - 28 - 4);
        QCOMPARE(report.afterScore, 100 - 28 - 4);
        QCOMPARE(report.delta, 0);
        QCOMPARE(report.fixedIssues.size(), 2);
        const DeAIIssueReport *meta = issueOf(report.fixedIssues, u"meta_explanation"_s);
        QVERIFY(meta);
        // Entries in fixedIssues hold differences: 6 - 5 = 1 hit and 28 - 28 = 0 points. Fewer
        // hits are enough to be listed, even if the penalty did not fall.
        QCOMPARE(meta->count, 1);
        QCOMPARE(meta->penalty, 0);
        QVERIFY(!issueOf(report.fixedIssues, u"weather_mood"_s)); // only in the candidate
        // With equal scores the summary names what is left in the candidate, not what was fixed.
        QCOMPARE(report.summary, u"去 AI 本地评分保持 68，没有明显恶化；仍需人工看 元评论和解释腔、天气氛围替情绪。"_s);
        QVERIFY(report.riskNotes.isEmpty());

        // One meta phrase (7) and one dialogue tag (4) make 89; the candidate has neither.
        const DeAIQualityReport better = makeDeAIQualityReport(u"值得注意的是，他低声道。"_s, u"他说完就走。"_s);
        QCOMPARE(better.summary, u"去 AI 本地评分 89 -> 100，主要压掉了 元评论和解释腔、对白标签堆叠。"_s);
        // The added heading costs 8 points. It brings both risk notes, one for the format residue
        // and one for the lower score.
        const DeAIQualityReport worse = makeDeAIQualityReport(u"他说完就走。"_s, u"# 标题\n他说完就走了。"_s);
        QCOMPARE(worse.summary, u"去 AI 本地评分 100 -> 92，候选可能引入了 正文格式残留，接受前建议复核。"_s);
        QCOMPARE(worse.riskNotes, (QStringList{u"候选里仍有疑似提示词、标题或说明格式残留。"_s,
                                               u"本地雷达分数下降，优先看新增高频问题。"_s}));
    }

    void shorterCandidateGetsALengthNote_data()
    {
        QTest::addColumn<int>("afterLength");
        QTest::addColumn<bool>("noted");
        // The two rows sit on either side of the limit: 72 characters pass, 71 get the note.
        QTest::newRow("72 of 100") << 72 << false;
        QTest::newRow("71 of 100") << 71 << true;
    }
    void shorterCandidateGetsALengthNote()
    {
        QFETCH(int, afterLength);
        QFETCH(bool, noted);
        // The rows take the old length as 100, leaving out the two leading spaces.
        const auto report =
            deAIQualityReportIfComparable(u"  "_s + u"字"_s.repeated(100), u"字"_s.repeated(afterLength));
        QVERIFY(report);
        QCOMPARE(report->riskNotes.contains(u"候选字数明显变短，检查是否把完整章节压成短样章。"_s), noted);
    }

    void whichResultsGetAComparison_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("attached");
        // Contains "proposal", which would attach a comparison by itself; the memory delta
        // exclusion has to win.
        QTest::newRow("memory delta beats proposal") << u"Memory Delta proposal"_s << false;
        QTest::newRow("snapshot restore") << u"快照恢复：第1章"_s << false;
        QTest::newRow("AI 选区") << u"AI 选区改写"_s << true;
        QTest::newRow("proposal in any case") << u"Quick PROPOSAL"_s << true;
        QTest::newRow("humanize") << u"Humanize current"_s << true;
        QTest::newRow("other") << u"生成细纲"_s << false;
    }
    void whichResultsGetAComparison()
    {
        QFETCH(QString, action);
        QFETCH(bool, attached);
        QCOMPARE(shouldAttachDeAIQualityReport(action, u"前"_s, u"后"_s), attached);
        // A candidate of only an ideographic space gets no comparison, whatever the action of the
        // row.
        QVERIFY(!shouldAttachDeAIQualityReport(action, u"前"_s, u"　"_s));
    }

    // ---------------------------------------------------------------- local alarm

    void alarmLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::newRow("start of the text") << u"设定在前"_s << 1;
        QTest::newRow("third line, LF") << u"一\n二\n设定"_s << 3;
        QTest::newRow("third line, CR LF") << u"一\r\n二\r\n设定"_s << 3;
        QTest::newRow("third line, CR") << u"一\r二\r设定"_s << 3;
        QTest::newRow("blank lines count") << u"\r\n\n\r设定"_s << 4;
    }
    void alarmLines()
    {
        QFETCH(QString, text);
        QFETCH(int, line);
        const QList<CheckIssue> issues = localAlarmIssues(text);
        QCOMPARE(issues.size(), 1);
        QCOMPARE(issues.first().line, line);
        QCOMPARE(issues.first().match, u"设定"_s);
        QCOMPARE(issues.first().level, u"中"_s);
        QCOMPARE(issues.first().title, u"可能在正文里讲设定"_s);
    }

    void alarmRules()
    {
        // Ten hits are cut to eight issues.
        QCOMPARE(localAlarmIssues(u"世界观"_s.repeated(10)).size(), 8);
        // Two rules hit the same phrase and both report it, so overlapping matches are not merged.
        const QList<CheckIssue> both = localAlarmIssues(u"从某种意义上"_s);
        QCOMPARE(both.size(), 2);
        QCOMPARE(both.at(0).title, u"疑似 AI 味或套话"_s);
        QCOMPARE(both.at(0).match, u"某种"_s);
        QCOMPARE(both.at(1).title, u"疑似元评论或防御性写法"_s);
        // The simile has to stay within one line; the break after "像" prevents a match.
        QVERIFY(localAlarmIssues(u"像\n平静湖面"_s).isEmpty());
        QCOMPARE(localAlarmIssues(u"她像一片平静湖面"_s).first().match, u"像一片平静湖面"_s);
    }

    void runningTheCheckReportsOnTheOpenText()
    {
        VaultFixture vault;
        LocalCheckTopic &check = vault.model().localCheck();
        // Running with no document open is allowed: it finds nothing but still counts as a run.
        check.runLocalCheck();
        QVERIFY(check.issues().isEmpty());
        QVERIFY(check.localCheckHasRun());
        QCOMPARE(check.localCheckStatus(), u"本地报警完成：0 项；AI 深审仍需按固定 7 项判断"_s);
        QCOMPARE(vault.model().shell().statusText(), check.localCheckStatus());

        QVERIFY(vault.openDocument(u"笔记.txt"_s, u"第一行\r\n世界观与设定"_s));
        // Opening a document clears the flag, so an earlier result is not shown as if it belonged
        // to the new text.
        QVERIFY(!check.localCheckHasRun());
        check.runLocalCheck();
        QCOMPARE(check.issues().size(), 2);
        QCOMPARE(check.issues().at(1).line, 2);
        QCOMPARE(check.localCheckStatus(), u"本地报警完成：2 项；AI 深审仍需按固定 7 项判断"_s);
    }

    // ---------------------------------------------------------------- document format

    void documentFormat_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<EditorDocumentKind>("kind");
        // None of these paths is created by the test, so the kind has to come from the name; the
        // extension is matched in any case.
        QTest::newRow("upper-case md") << u"/书/Chapter.MD"_s << EditorDocumentKind::markdown;
        QTest::newRow("rtfd package") << u"/书/notes.rtfd"_s << EditorDocumentKind::plain;
        QTest::newRow("no extension") << u"/书/README"_s << EditorDocumentKind::plain;
        QTest::newRow("typst") << u"/书/book.typst"_s << EditorDocumentKind::typst;
        QTest::newRow("source text") << u"/书/data.json"_s << EditorDocumentKind::markdown;
        QTest::newRow("none") << QString() << EditorDocumentKind::plain;
    }
    void documentFormat()
    {
        QFETCH(QString, file);
        QFETCH(EditorDocumentKind, kind);
        VaultFixture vault;
        QCOMPARE(vault.vault().documentFormat(file), kind);
    }

    // Resource folders without a manual: the command says so and opens nothing.
    void userManualMissing()
    {
        VaultFixture vault;
        QTemporaryDir resources;
        // The first root has a Beta folder without a manual, and the second root does not exist at
        // all.
        QVERIFY(QDir().mkpath(resources.filePath(u"Beta"_s)));
        QStringList opened;
        setDocumentOpener([&opened](const QString &path) { opened.append(path); });
        vault.model().skills().openUserManual({resources.path(), resources.filePath(u"Resources"_s)});
        // The lambda refers to the local list, so it is dropped before the checks, which may leave
        // the function early on a failure.
        setDocumentOpener({});
        QCOMPARE(vault.model().shell().statusText(), u"没有找到用户手册"_s);
        QVERIFY(opened.isEmpty());
    }

    // The program ships its manual: the command opens it and says so.
    void theShippedManualOpens()
    {
        VaultFixture vault;
        QStringList opened;
        setDocumentOpener([&opened](const QString &path) { opened.append(path); });
        // Without arguments the command uses its default folders, so this depends on the manual
        // being in place where the test runs.
        vault.model().skills().openUserManual();
        setDocumentOpener({});
        QCOMPARE(vault.model().shell().statusText(), u"已打开用户手册"_s);
        QCOMPARE(opened.size(), 1);
        QVERIFY(opened.first().endsWith(u"/Beta/用户手册.md"_s));
        // Reading the heading shows that the opened path leads to a real file with the manual's
        // text.
        QVERIFY(readTestFile(opened.first()).startsWith("# Norvelle 用户手册"));
    }

    // In each root the "Beta" copy comes before "Resources/Beta" and the root
    // itself; an earlier root wins over a later one's Beta copy.
    void theBetaCopyOfTheManualIsPreferred_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("Beta over the root") << QStringList{u"a/用户手册.md"_s, u"a/Beta/用户手册.md"_s}
                                            << u"a/Beta/用户手册.md"_s;
        QTest::newRow("Resources/Beta over the root")
            << QStringList{u"a/用户手册.md"_s, u"a/Resources/Beta/用户手册.md"_s} << u"a/Resources/Beta/用户手册.md"_s;
        QTest::newRow("Beta over Resources/Beta")
            << QStringList{u"a/Resources/Beta/用户手册.md"_s, u"a/Beta/用户手册.md"_s} << u"a/Beta/用户手册.md"_s;
        QTest::newRow("the first root first")
            << QStringList{u"a/用户手册.md"_s, u"b/Beta/用户手册.md"_s} << u"a/用户手册.md"_s;
        // Writing "x" below it turns 用户手册.md into a folder, so checking that the path exists is
        // not enough; it must be a file.
        QTest::newRow("a folder of that name is no manual")
            << QStringList{u"a/Beta/用户手册.md/x"_s, u"a/用户手册.md"_s} << u"a/用户手册.md"_s;
        QTest::newRow("none") << QStringList{u"a/其他.md"_s} << QString();
    }
    void theBetaCopyOfTheManualIsPreferred()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, chosen);
        QTemporaryDir dir;
        for (const QString &file : files)
            writeTestFile(dir.filePath(file), "# 手册");
        // In the "none" row root b does not exist, so the search must cope with an absent folder
        // and return an empty string.
        const QString found = SkillsTopic::userManualFile({dir.filePath(u"a"_s), dir.filePath(u"b"_s)});
        // An empty choice is handled apart because filePath() would turn it into a path that is
        // not empty.
        QCOMPARE(found, chosen.isEmpty() ? QString() : dir.filePath(chosen));
    }
};

QTEST_GUILESS_MAIN(TestLocalChecks)
#include "tst_local_checks.moc"
