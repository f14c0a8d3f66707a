/*
 * Checks the chain that decides whether a manuscript is ready to export: sections lead to issues,
 * issues to a verdict and a next step, and these together with the compile provenance to a
 * briefing text. Sections, issues and stores are written as short strings and built by the helpers
 * at the top, then results are flattened to lines so that a whole outcome is compared at once,
 * wording and order included. Most tests call the functions on values in memory; the Binder Order
 * reconciliation also builds a small vault on disk, because whether an entry is stale depends on
 * real files and links.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "chapters/BinderOrder.h"
#include "chapters/ChapterRecords.h"
#include "intelligence/ProjectIntelligenceService.h"
#include "intelligence/VaultSearchSources.h"
#include "manuscript/ManuscriptCandidates.h"
#include "manuscript/ManuscriptReadiness.h"
#include "support/ManuscriptOptions.h"

using namespace Qt::StringLiterals;
namespace PIS = ProjectIntelligenceService;

namespace {

// A section from "path [role=R] [out] [w=N] [title=T] [bare] [id=I] [reason=R]":
// by default an included 正文 of 1000 words with both companions, titled
// after its file.
ManuscriptAssemblySection section(const QString &spec)
{
    // Options are cut at blanks, so no path, title or reason in a spec may contain one.
    const QStringList parts = spec.split(u' ', Qt::SkipEmptyParts);
    ManuscriptAssemblySection s;
    s.relativePath = parts.first();
    s.chapterNumber = PIS::chapterNumber(s.relativePath);
    s.role = u"正文"_s;
    s.included = true;
    s.wordCount = 1000;
    s.title = s.relativePath.section(u'/', -1);
    // A file without a recognizable number gets neither companion: 后记.md starts with both flags
    // false, and the row on unnumbered bodies builds on that.
    s.hasOutline = s.hasHandoff = s.chapterNumber.has_value();
    for (const QString &part : parts.mid(1)) {
        // "out" and "bare" must match whole, the others by prefix; mid() then skips the key, five
        // characters for "role=". A word that matches nothing is ignored without notice, so a
        // misspelt option leaves the default standing.
        if (part == u"out")
            s.included = false;
        else if (part == u"bare")
            s.hasOutline = s.hasHandoff = false;
        else if (part.startsWith(u"role="))
            s.role = part.mid(5);
        else if (part.startsWith(u"w="))
            s.wordCount = part.mid(2).toLongLong();
        else if (part.startsWith(u"title="))
            s.title = part.mid(6);
        else if (part.startsWith(u"id="))
            s.chapterIdentityID = part.mid(3);
        else if (part.startsWith(u"reason="))
            s.reason = part.mid(7);
    }
    return s;
}

// The order field counts from 1 in the order the specs are given; the functions under test receive
// the list as it stands, unsorted.
QList<ManuscriptAssemblySection> sections(const QStringList &specs)
{
    QList<ManuscriptAssemblySection> list;
    for (const QString &spec : specs)
        list.append(section(spec));
    for (qsizetype i = 0; i < list.size(); ++i)
        list[i].order = i + 1;
    return list;
}

// "level|title|path|detail" per issue.
QStringList linesOf(const QList<ManuscriptAssemblyIssue> &issues)
{
    QStringList lines;
    for (const ManuscriptAssemblyIssue &issue : issues)
        lines.append(issue.level + u'|' + issue.title + u'|' + issue.relativePath + u'|' + issue.detail);
    return lines;
}

// The id and detail stay unset; verdicts, next steps and briefings are tested on level, title and
// path.
ManuscriptAssemblyIssue issue(const QString &level, const QString &title, const QString &path = {})
{
    ManuscriptAssemblyIssue i;
    i.level = level;
    i.title = title;
    i.relativePath = path;
    return i;
}

// The provenance fields the Binder Order reconciliation sets, on one line.
QString binderFieldsOf(const ManuscriptCompileProvenance &p)
{
    // The four texts go in with one arg() call, so a percent sign inside one is not taken for a
    // later placeholder. The second string numbers its own places from %1. With no inversion its
    // summary and path are empty, which leaves three blanks in "inversions=0   serial=0".
    return u"active=%1 status=%2 source=%3 updated=%4 entries=%5 matched=%6 missing=%7 stale=%8 duplicates=%9"_s
               .arg(p.binderOrderActive ? u"true"_s : u"false"_s, p.binderOrderStatus, p.binderOrderSource,
                    p.binderOrderUpdatedAt)
               .arg(p.binderOrderEntryCount)
               .arg(p.binderOrderMatchedIncludedCount)
               .arg(p.binderOrderMissingIncludedCount)
               .arg(p.binderOrderStaleEntryCount)
               .arg(p.binderOrderDuplicateEntryCount) +
           u" inversions=%1 %2 %3 serial=%4"_s.arg(p.binderOrderNumericMismatchCount)
               .arg(p.binderOrderNumericMismatchSummary, p.binderOrderNumericMismatchPath)
               .arg(p.binderOrderOperationSerial);
}

// binder_order.json with one entry per "id|path" (sortIndex its position
// from 1) and the given top-level members.
QByteArray storeJson(const QStringList &entries, const QByteArray &members = {})
{
    // The comma is added only when there are members, since JSON allows none before the first key.
    QByteArray json = "{" + members + (members.isEmpty() ? "" : ",") + "\"entries\": [";
    for (qsizetype i = 0; i < entries.size(); ++i) {
        json +=
            (i ? "," : "") +
            QStringLiteral(
                R"({"id": "%1", "relativePath": "%2", "sortIndex": %3, "role": "", "title": "", "parentRelativePath": ""})")
                .arg(entries.at(i).section(u'|', 0, 0), entries.at(i).section(u'|', 1))
                .arg(i + 1)
                .toUtf8();
    }
    return json + "]}";
}

const QString kGapTail = u"。导出前建议确认是否故意跳章。"_s;

} // namespace

// Readiness issues, the verdict, next steps and briefing, and the Binder
// Order reconciliation of an assembled book.
class TestManuscriptReadiness : public QObject
{
    Q_OBJECT

private slots:
    void issues_data()
    {
        QTest::addColumn<QStringList>("specs");
        // Letters for manuscriptOptionsWith; an empty string asks for no supplementary material.
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QStringList>("unreadable");
        QTest::addColumn<QStringList>("expected");

        const QString none = u"风险|没有可导出的文档||当前编排清单没有纳入任何文档。请先创建正文，或调整导出选项。"_s;
        // This notice follows from the options alone: it appears in the next but one row although
        // there is no section.
        const QString supplementary =
            u"提示|本次包含补充材料||成书交付通常只纳入正文；细纲、交接、设定和资料总汇更适合内部审阅版本。"_s;
        QTest::newRow("no sections") << QStringList() << QString() << QStringList() << QStringList{none};
        QTest::newRow("no sections, outlines asked for")
            << QStringList() << u"O"_s << QStringList() << QStringList{none, supplementary};
        // An outline and a handoff are there as well, yet the draft message wins over the one on
        // chapter files, and a single risk is reported.
        QTest::newRow("only a candidate draft beside chapter files")
            << QStringList{u"第1章_候选稿.md role=候选稿 out"_s, u"第1章_细纲.md role=细纲 out"_s,
                           u"第1章_交接记录.md role=交接记录 out"_s}
            << QString() << QStringList()
            << QStringList{
                   u"风险|只有候选稿，尚无正式正文||当前发现 1 个候选稿；候选稿不会进入成稿。请先在提案差异中接受候选并"
                   u"形成正式正文，或调整导出选项生成内部审阅稿。"_s};
        // The two counts in the message are taken by role, here two outlines and one handoff.
        QTest::newRow("only chapter files")
            << QStringList{u"第1章_细纲.md role=细纲 out"_s, u"第2章_细纲.md role=细纲 out"_s,
                           u"第1章_交接记录.md role=交接记录 out"_s}
            << QString() << QStringList()
            << QStringList{
                   u"风险|只有章节工程文件，尚无正式正文||当前有 2 个细纲、1 个交接记录，但没有纳入成稿的正文。请先生成"
                   u"或确认正式正文，或调整导出选项生成内部审阅稿。"_s};
        // One included file of whatever role is enough to avoid the "nothing to export" risk.
        QTest::newRow("an included outline is a deliverable")
            << QStringList{u"第1章_细纲.md role=细纲"_s} << u"O"_s << QStringList() << QStringList{supplementary};
        // Chapters 1, 2 and 5 are included, so 3 and 4 are missing. The gap is reported at the
        // folder's first chapter, the draft at its own path.
        QTest::newRow("draft beside a body, gap in a volume")
            << QStringList{u"01_正文卷/第1章.md"_s, u"01_正文卷/第2章.md"_s,
                           u"01_正文卷/第2章_候选稿.md role=候选稿 out"_s, u"01_正文卷/第5章.md"_s}
            << QString() << QStringList()
            << QStringList{
                   u"提示|同章存在未确认候选稿|01_正文卷/第2章_候选稿.md|第2章已有正式正文会进入成稿，但仍存在候选稿。"
                   u"导出前建议确认提案差异是否已处理，避免漏用最新候选。"_s,
                   u"风险|章节编号存在缺口|01_正文卷/第1章.md|01_正文卷：缺少：第3章 / 第4章"_s + kGapTail};
        // Chapters 16 to 30 are left out, fifteen in all; the message names 16 to 27 and drops the
        // last three.
        QStringList forty;
        for (int n = 1; n <= 40; ++n) {
            if (n < 16 || n > 30)
                forty.append(u"卷/第%1章.md"_s.arg(n));
        }
        QTest::newRow("a gap of fifteen lists twelve")
            << forty << QString() << QStringList()
            << QStringList{
                   u"风险|章节编号存在缺口|卷/第1章.md|卷：缺少：第16章 / 第17章 / 第18章 / 第19章 / 第20章 / 第21章 / "
                   u"第22章 / 第23章 / 第24章 / 第25章 / 第26章 / 第27章"_s +
                   kGapTail};
        // Folders sort by number, 卷2 before 卷10, where plain text order would reverse them; the
        // root comes first and has no folder prefix. A gap counts from the folder's own lowest
        // chapter: 卷2 starts at 2, so its missing chapter 1 is not reported. Chapters 1 and 4
        // occur in two folders each, and the notice carries the path that stands first in the
        // list.
        QTest::newRow("gap at the vault root, gaps of two folders in folder order")
            << QStringList{u"第1章.md"_s,      u"第3章.md"_s,     u"卷10/第1章.md"_s,
                           u"卷10/第4章.md"_s, u"卷2/第2章.md"_s, u"卷2/第4章.md"_s}
            << QString() << QStringList()
            << QStringList{
                   u"提示|跨卷重复章号|第1章.md|第1章在多个 Binder 容器中出现；导出会按容器路径再按章号排序。若这是"
                   u"卷内重启编号，可以保留；若不是，请改成全书唯一编号。"_s,
                   u"提示|跨卷重复章号|卷10/第4章.md|第4章在多个 Binder 容器中出现；导出会按容器路径再按章号排序。"
                   u"若这是卷内重启编号，可以保留；若不是，请改成全书唯一编号。"_s,
                   u"风险|章节编号存在缺口|第1章.md|缺少：第2章"_s + kGapTail,
                   u"风险|章节编号存在缺口|卷2/第2章.md|卷2：缺少：第3章"_s + kGapTail,
                   u"风险|章节编号存在缺口|卷10/第1章.md|卷10：缺少：第2章 / 第3章"_s + kGapTail};
        // Each volume has a single chapter, so there is no gap; the repeated number is a notice,
        // since numbering may restart in each volume.
        QTest::newRow("two volumes both numbered 1")
            << QStringList{u"第一卷/第1章_正文.md"_s, u"第二卷/第1章_正文.md"_s} << QString() << QStringList()
            << QStringList{
                   u"提示|跨卷重复章号|第一卷/第1章_正文.md|第1章在多个 Binder 容器中出现；导出会按容器路径再按章号"
                   u"排序。若这是卷内重启编号，可以保留；若不是，请改成全书唯一编号。"_s};
        // Both names read as chapter 3 in one folder. The included file is named as the preferred
        // one, while the excluded file also gets a notice of its own whose detail is the section's
        // reason.
        QTest::newRow("第003章 beside 第3章")
            << QStringList{u"01_正文卷/第003章_正文.md out reason=同章已有标准正文文件，已跳过重复文稿"_s,
                           u"01_正文卷/第3章_正文.md"_s}
            << QString() << QStringList()
            << QStringList{
                   u"提示|同一章节存在多份正式正文|01_正文卷/第3章_正文.md|同一 Binder "
                   u"容器里识别到多份正式正文。导出只会"
                   u"纳入当前优先稿：01_正文卷/第3章_正文.md；其余请确认是旧别名、备份还是需要改名的章节。全部路径："
                   u"01_正文卷/第003章_正文.md；01_正文卷/第3章_正文.md"_s,
                   u"提示|正文被排除|01_正文卷/第003章_正文.md|同章已有标准正文文件，已跳过重复文稿"_s};
        // Both files count as the same chapter, and neither is reported as unnumbered. Both are
        // included, so the level is 风险; in the row above one of the two was excluded and the level
        // was 提示.
        QTest::newRow("two prologues both in")
            << QStringList{u"01_正文卷/序章.md"_s, u"01_正文卷/楔子.md"_s} << QString() << QStringList()
            << QStringList{
                   u"风险|同一章节存在多份正式正文|01_正文卷/序章.md|同一 Binder 容器里识别到多份正式正文。导出只会纳入"
                   u"当前优先稿：01_正文卷/序章.md；其余请确认是旧别名、备份还是需要改名的章节。全部路径：01_正文卷/"
                   u"序章.md"
                   u"；01_正文卷/楔子.md"_s};
        // The limits themselves pass: 500 is not short and 25000 is not long, while 499 and 25001
        // are reported under their titles. The chapter with 0 words draws no remark on its length.
        QTest::newRow("lengths 499, 500, 25000, 25001")
            << QStringList{u"第1章.md w=499 title=第一章"_s, u"第2章.md w=500"_s, u"第3章.md w=25000"_s,
                           u"第4章.md w=25001 title=第四章"_s, u"第5章.md w=0"_s}
            << QString() << QStringList()
            << QStringList{u"提示|正文篇幅偏短|第1章.md|第一章 只有 499 词/字，可能是样章、占位或未完成章节。"_s,
                           u"提示|正文篇幅过长|第4章.md|第四章 超过 25000 词/字，导出和审稿前建议确认是否需要拆章。"_s};
        // With no number there is nothing to find an outline or handoff by, so three notices fall
        // on one file.
        QTest::newRow("an unnumbered body, companions never looked for")
            << QStringList{u"01_正文卷/后记.md"_s} << QString() << QStringList()
            << QStringList{
                   u"提示|正文缺少章节编号|01_正文卷/后记.md|这份正文没有可识别章号，导出会按 Binder "
                   u"路径排序。长项目交付"
                   u"前建议补上章节编号或明确改为序章/楔子。"_s,
                   u"提示|正文缺少配套细纲|01_正文卷/后记.md|AI 接管、章节复盘和后续修订会缺少本章结构依据。"_s,
                   u"提示|正文缺少定稿交接|01_正文卷/后记.md|Memory Delta 和 Storygraph 投影可能无法稳定追踪本章事实变化。"_s};
        const QString unreadableDetail = u"这份正文不是 UTF-8 文本，不会进入成稿；请另存为 UTF-8 后再刷新成书清单。"_s;
        // Unreadable files arrive as a separate list, not as sections. The one in the body folder
        // becomes a risk, the note in 00_设定 is passed over.
        QTest::newRow("an unreadable body is a risk, an unreadable note is not")
            << QStringList{u"01_正文卷/第1章.md"_s} << u"N"_s
            << QStringList{u"00_设定/人物.md"_s, u"01_正文卷/第2章.md"_s}
            << QStringList{u"风险|正文无法按 UTF-8 读取|01_正文卷/第2章.md|"_s + unreadableDetail, supplementary};
        // An unreadable body does not count as a document, so the risk that nothing can be
        // exported stands beside its own.
        QTest::newRow("an unreadable body beside nothing else")
            << QStringList() << QString() << QStringList{u"01_正文卷/第1章.md"_s}
            << QStringList{none, u"风险|正文无法按 UTF-8 读取|01_正文卷/第1章.md|"_s + unreadableDetail};
    }

    void issues()
    {
        QFETCH(QStringList, specs);
        QFETCH(QString, flags);
        QFETCH(QStringList, unreadable);
        QFETCH(QStringList, expected);
        const QList<ManuscriptAssemblyIssue> made =
            PIS::assemblyIssues(sections(specs), manuscriptOptionsWith(flags), unreadable);
        QCOMPARE(linesOf(made), expected);
        QSet<QString> ids;
        for (const ManuscriptAssemblyIssue &issue : made)
            ids.insert(issue.id);
        // Ids must differ within one result, even for issues that share a title or a path.
        QCOMPARE(ids.size(), made.size());
    }

    void onlyTheFirstEightExcludedBodiesAndAtMost120Issues()
    {
        QStringList twelve;
        // The single argument fills both places, so chapter 8 carries 理由8, by which the last issue
        // is recognized.
        for (int n = 1; n <= 12; ++n)
            twelve.append(u"卷/第%1章.md out reason=理由%1"_s.arg(n));
        const QList<ManuscriptAssemblyIssue> excluded = PIS::assemblyIssues(sections(twelve), {});
        QCOMPARE(excluded.size(), 1 + 8); // nothing included, then eight of the twelve
        QCOMPARE(excluded.last().detail, u"理由8"_s);

        QStringList many;
        // Each chapter is short and lacks both companions, three issues apiece, so about 300
        // candidates meet the limit of 120.
        for (int n = 1; n <= 100; ++n)
            many.append(u"卷/第%1章.md bare w=10"_s.arg(n));
        QCOMPARE(PIS::assemblyIssues(sections(many), {}).size(), 120);
        // One issue a chapter: the list is full at the 120th, whatever comes after.
        QStringList shortOnes;
        for (int n = 1; n <= 130; ++n)
            shortOnes.append(u"卷/第%1章.md w=10"_s.arg(n));
        // Its exclusion notice would come after the 130 short chapters, beyond the limit, and must
        // not push an earlier issue out.
        shortOnes.append(u"卷/第131章.md out reason=理由"_s);
        const QList<ManuscriptAssemblyIssue> full = PIS::assemblyIssues(sections(shortOnes), {});
        QCOMPARE(full.size(), 120);
        QCOMPARE(full.last().relativePath, u"卷/第120章.md"_s);
        QCOMPARE(full.last().title, u"正文篇幅偏短"_s);
    }

    // A dated note in a body folder reads as chapter 1,700,000,000: only the
    // gap's first twelve numbers are looked at.
    void theGapWalkStopsAtTheTwelfthMissingNumber()
    {
        // Counts the numbers the walk examined. A result of twelve alone would not show whether
        // the walk had gone on through the whole range.
        qint64 visited = 0;
        const QList<qint64> missing = PIS::firstMissingNumbers({1, 1700000000}, 12, &visited);
        QCOMPARE(missing, (QList<qint64>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
        QCOMPARE(visited, 12);
        // Set back so that the next count belongs to the second call alone.
        visited = 0;
        // The limit of 12 is not reached here. Present numbers are skipped without being counted:
        // 2, 4, 6, 7 and 8 make five visits.
        QCOMPARE(PIS::firstMissingNumbers({1, 3, 5, 9}, 12, &visited), (QList<qint64>{2, 4, 6, 7, 8}));
        QCOMPARE(visited, 5);
        // A single number has nothing between its ends, so nothing is missing; the visit counter
        // may be left out.
        QVERIFY(PIS::firstMissingNumbers({4}, 12).isEmpty());
    }

    void verdicts_data()
    {
        // The included count is its own input, so a verdict can be tried with counts and issues
        // that assemblyIssues would not produce together.
        QTest::addColumn<qint64>("included");
        QTest::addColumn<QStringList>("issues"); // "level|title"
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("verdict"); // "level|summary|blocking|advisory"
        QTest::newRow("only a candidate draft")
            << qint64(0) << QStringList{u"风险|只有候选稿，尚无正式正文"_s} << QString()
            << u"阻塞|已有候选稿但尚未接受为正式正文；成书导出仍阻塞。|1|0"_s;
        // The notice comes first in the list, but the wording is chosen by the title of the risk
        // behind it.
        QTest::newRow("only chapter files")
            << qint64(0) << QStringList{u"提示|本次包含补充材料"_s, u"风险|只有章节工程文件，尚无正式正文"_s} << u"O"_s
            << u"阻塞|已有细纲或交接记录，但尚无正式正文；需要先生成或确认正文。|1|1"_s;
        // Zero documents block by themselves: with no risk in the list the blocking count is still
        // 1.
        QTest::newRow("nothing included, no risk")
            << qint64(0) << QStringList() << QString()
            << u"阻塞|当前没有纳入任何可导出文档；需要先创建正文或调整导出范围。|1|0"_s;
        // Given three risks the count is 3, so the block for the empty book is not added on top of
        // them.
        QTest::newRow("nothing included, three risks")
            << qint64(0) << QStringList{u"风险|没有可导出的文档"_s, u"风险|a"_s, u"风险|b"_s} << QString()
            << u"阻塞|当前没有纳入任何可导出文档；需要先创建正文或调整导出范围。|3|0"_s;
        // Supplementary material is asked for, but the risk is judged first and sets both level
        // and wording; the notices only raise the advisory count.
        QTest::newRow("a gap and four notices")
            << qint64(3) << QStringList{u"提示|a"_s, u"风险|章节编号存在缺口"_s, u"提示|b"_s, u"提示|c"_s, u"提示|d"_s}
            << u"H"_s << u"需补齐|存在 1 项风险；导出前建议让 AI 按清单定位缺章、跳章或空稿问题。|1|4"_s;
        QTest::newRow("clean") << qint64(3) << QStringList() << QString()
                               << u"可导出成书|当前编排未发现阻塞风险；可以进入导出、审阅或交付检查。|0|0"_s;
        // Without a risk, the options choose the sentence on internal material in place of the one
        // that counts notices, as in the next row.
        QTest::newRow("handoffs included")
            << qint64(3) << QStringList{u"提示|本次包含补充材料"_s, u"提示|b"_s} << u"H"_s
            << u"可导出但建议复核|没有阻塞风险，但本次包含细纲、交接、设定或资料等内部材料；若要交付成书，建议确认是否只导出正文。|0|2"_s;
        QTest::newRow("two notices")
            << qint64(3) << QStringList{u"提示|a"_s, u"提示|b"_s} << QString()
            << u"可导出但建议复核|没有阻塞风险，但仍有 2 项提示；可让 AI 逐项判断是否影响成书质量。|0|2"_s;
    }

    void verdicts()
    {
        // QFETCH needs the exact type of the column, which is why the rows write qint64(0) and not
        // a plain 0.
        QFETCH(qint64, included);
        QFETCH(QStringList, issues);
        QFETCH(QString, flags);
        QFETCH(QString, verdict);
        QList<ManuscriptAssemblyIssue> list;
        // Split at the first bar: the level before it, the title after it. The path stays empty.
        for (const QString &line : issues)
            list.append(issue(line.section(u'|', 0, 0), line.section(u'|', 1)));
        const PIS::ReadinessVerdict made = PIS::readinessVerdict(included, list, manuscriptOptionsWith(flags));
        QCOMPARE(
            u"%1|%2|%3|%4"_s.arg(made.level, made.summary).arg(made.blockingIssueCount).arg(made.advisoryIssueCount),
            verdict);
    }

    void nextSteps_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("step");
        // The blanks and the line break around the path are trimmed before it goes into the
        // full-width brackets.
        QTest::newRow("long, with a path") << u"正文篇幅过长"_s << u" 01_正文卷/第9章_正文.md\n"_s
                                           << u"先确认是否需要拆章（01_正文卷/第9章_正文.md）。"_s;
        // Without a path the brackets go too, so no empty pair is left in the sentence.
        QTest::newRow("long, without a path") << u"正文篇幅过长"_s << QString() << u"先确认是否需要拆章。"_s;
        // A title that has no advice of its own is quoted in a general sentence.
        QTest::newRow("the generic row") << u"跨卷重复章号"_s << u"第二卷/第1章_正文.md"_s
                                         << u"先处理：跨卷重复章号（第二卷/第1章_正文.md），再刷新导出前检查。"_s;
        QTest::newRow("unreadable body takes the generic row")
            << u"正文无法按 UTF-8 读取"_s << u"01_正文卷/第2章.md"_s
            << u"先处理：正文无法按 UTF-8 读取（01_正文卷/第2章.md），再刷新导出前检查。"_s;
        // The title is trimmed before it is looked up, otherwise this row would end in the general
        // sentence.
        QTest::newRow("a title with blanks") << u" 没有可导出的文档 "_s << QString() << u"先创建正文或调整导出范围。"_s;
        QTest::newRow("several bodies") << u"同一章节存在多份正式正文"_s << u"a.md"_s
                                        << u"先确认正式稿（a.md），把旧别名、备份或废稿移出成书路径。"_s;
        // Advice on the order concerns the whole book, so the path given is left out.
        QTest::newRow("binder") << u"Binder Order 需校准"_s << u"a.md"_s
                                << u"回到 Threadboard / Outliner 锁定章节顺序，再刷新成书清单。"_s;
        // A blank title cannot be quoted; the step speaks of the first item on the list and drops
        // the path as well.
        QTest::newRow("empty title") << u"  "_s << u"a.md"_s << u"先处理清单首项，再刷新导出前检查。"_s;
    }

    void nextSteps()
    {
        QFETCH(QString, title);
        QFETCH(QString, path);
        QFETCH(QString, step);
        QCOMPARE(PIS::issueNextStep(issue(u"提示"_s, title, path)), step);
    }

    void briefingOfACleanMarkdownBuild()
    {
        // Filled in by hand: the briefing takes its figures from its arguments and needs no vault
        // on disk.
        ManuscriptCompileProvenance provenance;
        provenance.includedPathCount = 2;
        provenance.includedPathDigest = u"d1"_s;
        provenance.includedPathPreview = {u"第1章.md"_s, u"第2章.md"_s};
        // The options are the defaults, whose format prints as Markdown. A template snapshot is
        // passed all the same, to show that the briefing sets it aside for this format.
        const QString briefing = PIS::assemblyBriefing(
            u"星海"_s, {}, 2, 1, 6000, {}, u"可导出成书"_s, u"当前编排未发现阻塞风险；可以进入导出、审阅或交付检查。"_s,
            provenance, ManuscriptExportTemplateSnapshot{QString(), u"投稿"_s, QString(), QString(), u" "_s});
        // The whole text is compared, so a changed word, line or blank line in the briefing fails
        // here and has to be carried over on purpose.
        const QString expected =
            u"成书编排清单：星海\n"
            u"- 导出格式：Markdown\n"
            u"- 成书模板：当前格式不使用 PDF 模板\n"
            u"- 纳入文档：2\n"
            u"- 排除文档：1\n"
            u"- 预计总量：6000 词/字\n"
            u"- 风险：0 项风险，0 项提示/风险\n"
            u"- 成书判断：可导出成书｜当前编排未发现阻塞风险；可以进入导出、审阅或交付检查。\n"
            u"- 首要交付动作：可以导出正式手稿；导出只生成外部产物和收据，不修改正文真源。\n"
            u"- Compile 可信度：Binder Order 未启用 · 进书 2 项 · 路径摘要 d1 · 章节身份 0 项 · 无身份摘要\n"
            u"- Threadboard / Binder / Compile：Binder Order 未启用；Threadboard / Compile "
            u"使用同一卷/章推导顺序。终稿前建议"
            u"锁定 Binder Order。进书预览：第1章.md -> 第2章.md 共 2 项\n"
            u"- Binder Order：Binder Order 未启用；导出顺序按章节/路径推导，终稿前建议锁定顺序\n"
            u"- Binder 操作：最近 Binder 操作未记录\n"
            u"- Chapter Identity：章节身份 0 项 · 已匹配进书 0 项 · 身份摘要未生成\n"
            u"\n"
            u"AI 使用规则：\n"
            u"- 这是导出前的只读编排清单，不是真源。\n"
            u"- 如果用户问“能不能导出/成书/哪里缺”，优先引用本清单。\n"
            u"- 修复建议必须回到正文、细纲、交接记录、Memory Delta 或 Storygraph Delta；不要直接改清单来伪造完成度。\n"
            u"- 不新增按钮需求；由右侧 AI 判断是否需要补章、补交接、刷新 Storygraph 或导出。\n"
            u"\n"
            u"主要问题：\n"
            u"暂无明显问题。"_s;
        QCOMPARE(briefing, expected);
    }

    void briefingListsEightOfTwelveIssues()
    {
        QList<ManuscriptAssemblyIssue> issues{issue(u"提示"_s, u"本次包含补充材料"_s),
                                              issue(u"风险"_s, u"章节编号存在缺口"_s, u"卷/第1章.md"_s)};
        // Ten more after the first two make twelve issues, one of them a risk.
        for (int n = 2; n <= 11; ++n)
            issues.append(issue(u"提示"_s, u"正文缺少配套细纲"_s, u"卷/第%1章.md"_s.arg(n)));
        const QStringList lines = PIS::assemblyBriefing(u"星海"_s, manuscriptOptionsWith(u"O"_s), 11, 0, 11000, issues,
                                                        u"需补齐"_s, u"s"_s, ManuscriptCompileProvenance(),
                                                        ManuscriptExportTemplateSnapshot{u"标准投稿"_s, u"投稿"_s,
                                                                                         QString(), u"A5"_s, u"t"_s})
                                      .split(u'\n');
        // The fixed part is 22 lines, from the title down to the heading of the issues; the first
        // issue is therefore at index 22.
        QCOMPARE(lines.size(), 22 + 8);
        // Here the template does appear: its parts are joined by dots, and the empty one leaves no
        // dot behind.
        QCOMPARE(lines.at(2), u"- 成书模板：标准投稿 · 投稿 · A5"_s);
        // The first number counts the risks, the second the whole list of twelve, not just the
        // eight shown.
        QCOMPARE(lines.at(6), u"- 风险：1 项风险，12 项提示/风险"_s);
        // The risk supplies the action although a notice stands before it in the list.
        QCOMPARE(lines.at(8),
                 u"- 首要交付动作：先确认缺章是否故意跳过；若不是，补齐缺章或修正章节编号（卷/第1章.md）。"_s);
        QCOMPARE(lines.at(22), u"- 提示：本次包含补充材料"_s);
        QCOMPARE(lines.at(23), u"- 风险：章节编号存在缺口 · 卷/第1章.md"_s);
        // Eight lines are the two opening issues and chapters 2 to 7; chapters 8 to 11 are cut.
        QCOMPARE(lines.last(), u"- 提示：正文缺少配套细纲 · 卷/第7章.md"_s);
    }

    void binderOrderReconciliation_data()
    {
        QTest::addColumn<QByteArray>("store"); // empty: no file
        QTest::addColumn<QStringList>("specs");
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("issueTitle"); // empty: no issue
        QTest::addColumn<QString>("nextAction");

        const QStringList two{u"01_正文卷/第1章.md"_s, u"01_正文卷/第2章.md"_s};
        const QString calm = u"可以导出正式手稿；导出只生成外部产物和收据，不修改正文真源。"_s;
        // Without a store nothing is counted, not even the two included chapters as missing.
        const QString absent =
            u"active=false status=未写入 Binder Order source= updated= entries=0 matched=0 missing=0 "
            u"stale=0 duplicates=0 inversions=0   serial=0"_s;
        QTest::newRow("no store") << QByteArray() << two << absent << QString() << calm;
        // The text breaks off inside the array, so no store is decoded and the outcome equals that
        // of a missing file.
        QTest::newRow("not JSON") << QByteArray("{\"entries\": [") << two << absent << QString() << calm;
        // The entries count as 2 but name no path, so the order stays inactive and no issue is
        // raised. The two chapters do count as missing, and that alone makes the next action ask
        // for calibration. The top-level members are carried over even so.
        QTest::newRow("blank entries")
            << storeJson({u" | "_s, u"|"_s},
                         R"("source": "threadboard", "updatedAt": "2026-01-02 03:04", "operationSerial": 3)")
            << two
            << u"active=false status=未写入 Binder Order source=threadboard updated=2026-01-02 03:04 entries=2 "
               u"matched=0 "
               u"missing=2 stale=0 duplicates=0 inversions=0   serial=3"_s
            << QString() << u"先校准 Binder Order：缺纳入 2、陈旧 0、重复 0、章号错位 0，再刷新成书清单。"_s;
        // The second path equals the first once trimmed and counts as a duplicate, so three usable
        // entries match two chapters. Chapter 9 has no file and is stale.
        QTest::newRow("a duplicate and a stale entry")
            << storeJson({u"1|01_正文卷/第1章.md"_s, u"2| 01_正文卷/第1章.md "_s, u"3|01_正文卷/第2章.md"_s,
                          u"4|01_正文卷/第9章.md"_s})
            << two
            << u"active=true status=顺序待校准 source=manual updated= entries=4 matched=2 missing=0 stale=1 "
               u"duplicates=1 "
               u"inversions=0   serial=0"_s
            << u"Binder Order 需校准"_s
            << u"先校准 Binder Order：缺纳入 0、陈旧 1、重复 1、章号错位 0，再刷新成书清单。"_s;
        // The test does create this file, next to the vault; leaving the vault is what makes the
        // entry stale.
        QTest::newRow("an entry outside the vault is stale, though the file is there")
            << storeJson({u"1|01_正文卷/第1章.md"_s, u"2|01_正文卷/第2章.md"_s, u"3|../outside.md"_s}) << two
            << u"active=true status=顺序待校准 source=manual updated= entries=3 matched=2 missing=0 stale=1 "
               u"duplicates=0 "
               u"inversions=0   serial=0"_s
            << u"Binder Order 需校准"_s
            << u"先校准 Binder Order：缺纳入 0、陈旧 1、重复 0、章号错位 0，再刷新成书清单。"_s;
        // Stale means that no file is there, not that no chapter matches: the picture exists, so
        // the order remains locked with three entries and two matches.
        QTest::newRow("a file that is no text is there, unlisted by the walk")
            << storeJson({u"1|01_正文卷/第1章.md"_s, u"2|01_正文卷/第2章.md"_s, u"3|01_正文卷/封面.png"_s}) << two
            << u"active=true status=顺序已锁定 source=manual updated= entries=3 matched=2 missing=0 stale=0 "
               u"duplicates=0 "
               u"inversions=0   serial=0"_s
            << QString() << calm;
        QTest::newRow("a link to a file outside the vault is stale")
            << storeJson({u"1|01_正文卷/第1章.md"_s, u"2|01_正文卷/第2章.md"_s, u"3|01_正文卷/链接.md"_s}) << two
            << u"active=true status=顺序待校准 source=manual updated= entries=3 matched=2 missing=0 stale=1 "
               u"duplicates=0 "
               u"inversions=0   serial=0"_s
            << u"Binder Order 需校准"_s
            << u"先校准 Binder Order：缺纳入 0、陈旧 1、重复 0、章号错位 0，再刷新成书清单。"_s;
        // A hand-made order that differs from the numbering is allowed: the status stays locked
        // and the next action stays the export, while an issue with its own title points out the
        // first pair.
        QTest::newRow("第2章 before 第1章 under a clean order")
            << storeJson({u"1|01_正文卷/第2章.md"_s, u"2|01_正文卷/第1章.md"_s})
            << QStringList{u"01_正文卷/第2章.md"_s, u"01_正文卷/第1章.md"_s}
            << u"active=true status=顺序已锁定 source=manual updated= entries=2 matched=2 missing=0 stale=0 "
               u"duplicates=0 "
               u"inversions=1 第2章排在第1章前 01_正文卷/第2章.md -> 01_正文卷/第1章.md serial=0"_s
            << u"Binder Order 与章号顺序不同"_s << calm;
        // Chapter 5 before chapter 1 is no inversion here, since the two lie in different folders.
        // The store names one file, and of the three other included files two count as missing.
        QTest::newRow("two volumes are not compared, prologues and drafts take no part")
            << storeJson({u"1|卷一/第5章.md"_s})
            << QStringList{u"卷一/第5章.md"_s, u"卷二/第1章.md"_s, u"卷二/序章.md"_s, u"卷二/第1章_细纲.md role=细纲"_s}
            << u"active=true status=顺序待校准 source=manual updated= entries=1 matched=1 missing=2 stale=0 "
               u"duplicates=0 "
               u"inversions=0   serial=0"_s
            << u"Binder Order 需校准"_s
            << u"先校准 Binder Order：缺纳入 2、陈旧 0、重复 0、章号错位 0，再刷新成书清单。"_s;
    }

    void binderOrderReconciliation()
    {
        QFETCH(QByteArray, store);
        QFETCH(QStringList, specs);
        QFETCH(QString, fields);
        QFETCH(QString, issueTitle);
        QFETCH(QString, nextAction);
        QTemporaryDir dir;
        // The vault is a folder inside the temporary one, so outside.md can lie beside it and
        // still be cleaned up with it.
        const QString root = dir.filePath(u"书"_s);
        QVERIFY(QDir().mkpath(root + u"/01_正文卷"_s) && QDir().mkpath(root + u"/卷一"_s));
        // Files exist for what the rows expect to find; 第9章.md is left out on purpose so that its
        // entry is stale.
        for (const QString &path :
             {u"01_正文卷/第1章.md"_s, u"01_正文卷/第2章.md"_s, u"卷一/第5章.md"_s, u"01_正文卷/封面.png"_s}) {
            QFile file(root + u'/' + path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QFile outside(dir.filePath(u"outside.md"_s));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        // The link is inside the vault and its target exists, so a plain test for existence would
        // accept it.
        QVERIFY(QFile::link(dir.filePath(u"outside.md"_s), root + u"/01_正文卷/链接.md"_s));
        // An empty byte array stands for a vault without a store, so no file is written.
        if (!store.isEmpty()) {
            QVERIFY(QDir().mkpath(root + u"/.norvelle"_s));
            QFile file(root + u"/.norvelle/binder_order.json"_s);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(store) == store.size());
        }
        const std::optional<BinderOrderStore> decoded = loadBinderOrderStore(root);
        // The broken row opens with a brace but ends in "[", so the condition is false for it, as
        // it is for the empty one.
        QCOMPARE(decoded.has_value(), store.startsWith("{") && store.endsWith("}"));
        const ManuscriptCompileProvenance provenance =
            PIS::makeCompileProvenance(root, sections(specs), {}, decoded ? &*decoded : nullptr);
        QCOMPARE(binderFieldsOf(provenance), fields);
        // The same with the paths the build's walk lists standing for their files.
        QSet<QString> listed;
        for (const VaultSearchSources::StampedSearchableFile &file : PIS::scanVaultTextFiles(root))
            listed.insert(file.file.relativePath);
        // Makes sure the walk found something; with an empty set the comparison below would say
        // little about the listed paths.
        QVERIFY(listed.contains(u"01_正文卷/第1章.md"_s));
        // The listing may save looking at files but must not change the result. The picture is the
        // hard case: the walk does not list it, yet it must not become stale.
        QCOMPARE(binderFieldsOf(
                     PIS::makeCompileProvenance(root, sections(specs), {}, decoded ? &*decoded : nullptr, &listed)),
                 fields);
        // None of these stores records a last operation, so there is nothing to digest.
        QVERIFY(provenance.binderOrderOperationDigest.isEmpty());
        const QList<ManuscriptAssemblyIssue> issues = PIS::binderOrderIssues(provenance);
        QCOMPARE(issues.isEmpty() ? QString() : issues.first().title, issueTitle);
        if (!issues.isEmpty()) {
            QCOMPARE(issues.first().level, u"提示"_s);
            // The issue concerns the order as a whole and is attached to the first included path.
            QCOMPARE(issues.first().relativePath, provenance.includedPathPreview.first());
        }
        // The issue list is empty here, so the action comes from the provenance alone, even for a
        // level that allows export.
        QCOMPARE(PIS::firstNextAction({}, u"可导出成书"_s, provenance), nextAction);
    }

    void onlyInversionsAreNoBlock()
    {
        // Set by hand to have one inversion and no other difference, a state that must read as a
        // deliberate order.
        ManuscriptCompileProvenance provenance;
        provenance.binderOrderActive = true;
        provenance.binderOrderNumericMismatchCount = 1;
        provenance.binderOrderNumericMismatchSummary = u"第2章排在第1章前"_s;
        provenance.binderOrderNumericMismatchPath = u"a/第2章.md -> a/第1章.md"_s;
        provenance.includedPathPreview = {u"a/第2章.md"_s};
        const QList<ManuscriptAssemblyIssue> issues = PIS::binderOrderIssues(provenance);
        QCOMPARE(issues.size(), 1);
        QCOMPARE(issues.first().detail, u"Binder Order 已锁定，且手动顺序与章号顺序不同：章号差异 1 "
                                        u"项。第2章排在第1章前；第一处差异：a/第2章.md -> "
                                        u"a/第1章.md。这不是导出阻塞；Threadboard / Binder / Compile "
                                        u"会继续使用同一手动顺序。若这不是有意编排，可回 "
                                        u"Threadboard 按章号校准。"_s);
        // The same record with two chapters missing turns to the wording for an incomplete match;
        // the inversion is still told within it.
        provenance.binderOrderMissingIncludedCount = 2;
        QCOMPARE(PIS::binderOrderIssues(provenance).first().detail,
                 u"Binder Order 已启用，但和本次成稿清单不完全一致：缺纳入 2 项、陈旧 0 项、重复 0 项。章号差异 1 "
                 u"项。第2章排在第1章"
                 u"前；第一处差异：a/第2章.md -> a/第1章.md。手动顺序仍优先；Compile 会先按可匹配的 Binder Order "
                 u"排序，剩余章节再"
                 u"按同一卷/章推导补位。导出前建议回 Threadboard 按章号校准或重新锁定顺序（Threadboard "
                 u"锁定顺序），确保看到的顺序"
                 u"和导出的顺序同源。"_s);
        // The inversion is named with its first pair once calibration is due for another reason;
        // by itself it does not ask for calibration.
        QCOMPARE(
            PIS::firstNextAction({}, u"需补齐"_s, provenance),
            u"先校准 Binder Order：缺纳入 2、陈旧 0、重复 0、章号错位 1，第一处 a/第2章.md -> a/第1章.md，再刷新成书清单。"_s);
    }

    void pathsIdentitiesAndOperation()
    {
        QStringList thirty;
        // Chapters 1 and 2 share the identity c1, every other chapter has its own.
        for (int n = 1; n <= 30; ++n)
            thirty.append(u"卷/第%1章.md id=%2"_s.arg(n).arg(n == 2 ? u"c1"_s : u"c%1"_s.arg(n)));
        // Excluded, so neither its path nor its identity may enter the counts and digests below.
        thirty.append(u"卷/第31章.md out id=c31"_s);
        QList<ChapterIdentityRecord> records(3);
        // One record of three is marked as not present, which leaves a count of 2.
        records[2].isPresent = false;
        BinderOrderStore store;
        BinderOrderOperation operation;
        operation.kind = u"move"_s;
        operation.summary = u"上移"_s;
        operation.createdAt = u"2026-01-02 03:04"_s;
        // The store holds an operation but no entry: the order is inactive, and the operation must
        // be reported regardless.
        store.lastOperation = operation;
        store.operationSerial = 7;
        const QString root = QDir::tempPath() + u"/没有的书"_s;
        const ManuscriptCompileProvenance made = PIS::makeCompileProvenance(root, sections(thirty), records, &store);
        QCOMPARE(made.includedPathCount, 30);
        // The preview ends at twelve paths, whereas the count and the digest cover all thirty.
        QCOMPARE(made.includedPathPreview.size(), 12);
        QCOMPARE(made.includedPathPreview.last(), u"卷/第12章.md"_s);
        QStringList included;
        for (int n = 1; n <= 30; ++n)
            included.append(u"卷/第%1章.md"_s.arg(n));
        QCOMPARE(made.includedPathDigest, PIS::fingerprint(included));
        // c1 twice (chapters 1 and 2): once in the preview and the digest.
        QCOMPARE(made.chapterIdentityPreview.mid(0, 3), (QStringList{u"c1"_s, u"c3"_s, u"c4"_s}));
        // The expected digest is built from distinct identities, 29 of them: c1 once, then c3 to
        // c30.
        QStringList ids{u"c1"_s};
        for (int n = 3; n <= 30; ++n)
            ids.append(u"c%1"_s.arg(n));
        QCOMPARE(made.chapterIdentityDigest, PIS::fingerprint(ids));
        // This counts chapters that have an identity, not distinct ones, so the shared c1 counts
        // twice and the result is 30.
        QCOMPARE(made.chapterIdentityMatchedIncludedCount, 30);
        QCOMPARE(made.chapterIdentityCount, 2);
        QCOMPARE(made.binderOrderActive, false); // no entries
        // The parts that are empty keep their places in the digested list, and the "=>" stands
        // even with nothing on either side. The time of the operation is not among the parts.
        QCOMPARE(made.binderOrderOperationDigest,
                 PIS::fingerprint({u"move"_s, u"上移"_s, QString(), QString(), QString(), u"=>"_s}));
        // The line is put together from the serial, the summary, the time and the digest, in that
        // order.
        QCOMPARE(made.lastBinderOperationLine(),
                 u"第 7 次 · 上移 · 2026-01-02 03:04 · 操作摘要 "_s + made.binderOrderOperationDigest);

        const ManuscriptCompileProvenance empty = PIS::makeCompileProvenance(root, {}, {}, nullptr);
        // An empty list of paths still has a digest, while an empty list of identities gives an
        // empty string; the two must not be tested for emptiness in the same way.
        QCOMPARE(empty.includedPathDigest, u"cbf29ce484222325"_s);
        QVERIFY(empty.chapterIdentityDigest.isEmpty() && empty.includedPathPreview.isEmpty());
    }

    void firstNextActions_data()
    {
        QTest::addColumn<QStringList>("issues"); // "level|title"
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("action");
        const QString calm = u"可以导出正式手稿；导出只生成外部产物和收据，不修改正文真源。"_s;
        // The notice is first in the list, but a risk anywhere in it goes ahead.
        QTest::newRow("the first risk") << QStringList{u"提示|本次包含补充材料"_s, u"风险|正文篇幅过长"_s}
                                        << u"需补齐"_s << u"先确认是否需要拆章。"_s;
        // Neither issue is a risk, so the list order decides and the first one gives the step.
        QTest::newRow("review: the first issue")
            << QStringList{u"提示|本次包含补充材料"_s, u"提示|正文篇幅过长"_s} << u"可导出但建议复核"_s
            << u"确认这是内部审阅稿；正式交付通常只导出正文。"_s;
        // The level alone asks for nothing: with an empty list the export is offered.
        QTest::newRow("review without issues") << QStringList() << u"可导出但建议复核"_s << calm;
        // A level that is neither risk nor notice is passed over, so the second issue supplies the
        // step.
        QTest::newRow("the first notice")
            << QStringList{u"其他|x"_s, u"提示|正文篇幅过长"_s} << u"可导出成书"_s << u"先确认是否需要拆章。"_s;
        // An issue of such a level does not hold up the export when it stands alone.
        QTest::newRow("nothing to do") << QStringList{u"其他|x"_s} << u"可导出成书"_s << calm;
    }

    void firstNextActions()
    {
        QFETCH(QStringList, issues);
        QFETCH(QString, level);
        QFETCH(QString, action);
        QList<ManuscriptAssemblyIssue> list;
        for (const QString &line : issues)
            list.append(issue(line.section(u'|', 0, 0), line.section(u'|', 1)));
        // An untouched provenance has no order to calibrate, so the outcome depends on the issues
        // and the level alone.
        QCOMPARE(PIS::firstNextAction(list, level, ManuscriptCompileProvenance()), action);
    }
};

QTEST_GUILESS_MAIN(TestManuscriptReadiness)
#include "tst_manuscript_readiness.moc"
