/*
 * Checks the text that tells an AI assistant about the state of the book: the assembly manifest,
 * the latest Outliner batches and the latest manuscript workflow run. Small builders make
 * manifests, records and runs with predictable values, and the first tests pass them to the
 * functions that turn them into text. The last two go through ManuscriptTopic over a VaultFixture,
 * where the same parts come from JSON files and from the session's state. A separate table covers
 * which questions count as being about the manuscript.
 */
#include <QTest>

#include "ai/runs/AIRunsTopic.h"
#include "app/JsonStore.h"
#include "manuscript/ManuscriptContext.h"
#include "manuscript/ManuscriptTopic.h"
#include "support/GoldenText.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

// The values follow from n, so a line in the output can be traced to its section: n = 3 gives
// 第3章.md, 3003 words and, being odd, an outline. The handoff flag is left at its default.
ManuscriptAssemblySection includedSection(int n)
{
    ManuscriptAssemblySection s;
    s.order = n;
    s.chapterNumber = n;
    s.relativePath = u"01_正文卷/第%1章.md"_s.arg(n);
    s.title = u"章%1"_s.arg(n);
    s.role = u"正文"_s;
    s.included = true;
    s.wordCount = 3000 + n;
    s.hasOutline = n % 2 == 1;
    return s;
}

// Builds a manifest with the given number of included sections, one more that is not included, and
// the given number of issues. The extra section is there even when included is 0, so the sections
// list is not empty.
ManuscriptAssemblyManifest manifestWith(int included, int issues)
{
    ManuscriptAssemblyManifest m;
    m.generatedAt = u"2026-12-17 09:30"_s;
    m.projectName = u"雨夜"_s;
    m.format = ManuscriptExportFormat::docx;
    m.readinessLevel = u"需复核"_s;
    m.readinessSummary = u"两章缺交接"_s;
    m.blockingIssueCount = 1;
    m.advisoryIssueCount = issues - 1;
    m.includedCount = included;
    // The totals are fixed and not worked out from the sections. This one says 2 while the list
    // holds one excluded section, so text that counts the sections can be told from text that
    // prints the field.
    m.excludedCount = 2;
    m.wordCount = 36000;
    m.characterCount = 40000;
    for (int i = 1; i <= included; ++i)
        m.sections.append(includedSection(i));
    ManuscriptAssemblySection notes;
    notes.order = included + 1;
    notes.relativePath = u"00_设定/人物.md"_s;
    notes.title = u"人物"_s;
    notes.role = u"设定"_s;
    m.sections.append(notes);
    // The first issue is a risk and has a path with spaces around it; the others are hints with an
    // empty path. Two issues are thus enough to cover both shapes.
    for (int i = 1; i <= issues; ++i)
        m.issues.append({u"issue-%1"_s.arg(i), i == 1 ? u"风险"_s : u"提示"_s, u"问题%1"_s.arg(i), u"说明%1"_s.arg(i),
                         i == 1 ? u" 01_正文卷/第1章.md "_s : QString()});
    return m;
}

// The status lines reach the assembly text ready-made, so it can be tested without working out a
// binder order or the age of an export.
ManuscriptAssemblyContextLines someLines()
{
    ManuscriptAssemblyContextLines lines;
    lines.binderOrderStatusLine = u"Binder Order 可信"_s;
    lines.freshnessSummary = u"无收据：尚无导出收据"_s;
    lines.actionHint = {u"可导出"_s, u"可以导出"_s, u"先导出一次"_s};
    lines.binderOrderExplanation = u"按 Binder 顺序编排"_s;
    lines.includedPathCountLine = u"纳入 3 / 3"_s;
    lines.binderOrderSummary = u"第1章 → 第3章"_s;
    lines.lastBinderOperationLine = u"暂无 Binder 操作"_s;
    lines.chapterIdentityLine = u"章节身份 3 个"_s;
    lines.includedPathDigestLine = u"纳入路径摘要 abc123"_s;
    return lines;
}

// n becomes the last digit of the day, so it must be a single digit, and a greater n means a later
// record. The two counts and the path list all follow from paths, so they agree.
OutlinerBatchActionRecord outlinerRecord(int n, int paths)
{
    OutlinerBatchActionRecord r;
    r.id = u"R%1"_s.arg(n);
    r.createdAt = u"2026-12-1%1 10:00"_s.arg(n);
    r.summary = u"整理%1"_s.arg(n);
    r.filter = u"缺细纲"_s;
    r.targetCount = paths;
    r.authorizedFileCount = paths;
    for (int i = 1; i <= paths; ++i)
        r.targetRelativePaths.append(u"卷/第%1章.md"_s.arg(i));
    r.promptDigest = u"d%1"_s.arg(n);
    return r;
}

// Path and summary are empty unless given, which lets a test check that missing parts leave no
// stray separator in the line.
AIWorkflowArtifact artifact(AIWorkflowArtifactKind kind, const QString &title, const QString &path = {},
                            const QString &summary = {})
{
    AIWorkflowArtifact a;
    a.kind = kind;
    a.status = AIWorkflowArtifactStatus::ready;
    a.title = title;
    a.relativePath = path;
    a.summary = summary;
    return a;
}

// A completed run with no actions or artifacts. On its own it has no link to the manuscript; the
// tests add the build action or artifact that gives it one.
AIWorkflowRun run(const QString &id, const QString &updatedAt, const QString &instruction = u"导出全书"_s)
{
    AIWorkflowRun r;
    r.id = id;
    r.instruction = instruction;
    r.status = AIWorkflowRunStatus::completed;
    r.updatedAt = updatedAt;
    return r;
}

// The task ID sits in the nested execution, which has to be assigned to the action after it is
// filled, since the action is given the value as it then stands.
AIWorkflowActionRecord buildAction(const QString &taskID)
{
    AIWorkflowActionRecord action;
    action.actionName = u"buildManuscript"_s;
    AIWorkflowActionExecution execution;
    execution.taskCenterID = taskID;
    action.actionExecution = execution;
    return action;
}

} // namespace

// Goes from the matching of questions, through the text functions fed with built values, to the
// topic that gathers the same parts from a vault. A failure in the last group alone points to
// loading or joining, not to the wording.
class TestManuscriptContext : public QObject
{
    Q_OBJECT

private slots:
    void manuscriptWords_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("matches");
        QTest::newRow("DOCX in capitals") << u"能导出成 DOCX 吗"_s << true;
        // The single character for a volume is enough to match, with no mention of export or
        // build.
        QTest::newRow("卷 alone") << u"第二卷怎么排"_s << true;
        QTest::newRow("Binder Order mixed case") << u"BiNdEr OrDeR 对吗"_s << true;
        QTest::newRow("能不能发布") << u"现在能不能发布"_s << true;
        // A question about the next step does not match by itself. The row after it asks the same
        // and adds a word about exporting, and that makes it match.
        QTest::newRow("next step only") << u"下一步写什么？"_s << false;
        QTest::newRow("next step and export") << u"下一步写什么？导出前还缺什么"_s << true;
        // U+3000 is the full-width space of Chinese text; it has to count as blank like the plain
        // space and the newline.
        QTest::newRow("blank") << u" \n\u3000"_s << false;
        QTest::newRow("empty") << QString() << false;
    }

    void manuscriptWords()
    {
        QFETCH(QString, question);
        QFETCH(bool, matches);
        QCOMPARE(matchesManuscriptBuildIntent(question), matches);
    }

    void assemblyGolden()
    {
        // The two numbers are the limits for issues and for sections, in that order. The bracketed
        // markers take the place of the Outliner and workflow texts, so the golden file shows
        // where these land.
        const QString text = manuscriptAssemblyContextText(manifestWith(3, 2), someLines(), 8, 12, u"[O]"_s, u"[W]"_s);
        QCOMPARE_GOLDEN(text, u"context_prompts/manuscript_assembly.txt"_s);
    }

    void sectionsAndIssuesAreCapped_data()
    {
        QTest::addColumn<int>("included");
        QTest::addColumn<int>("issues");
        QTest::addColumn<int>("sectionLines");
        QTest::addColumn<bool>("note");
        QTest::addColumn<int>("issueLines");
        // Both lists go over their limits: 13 sections are cut to 12 and the cut is announced, 10
        // issues are cut to 8.
        QTest::newRow("13 included, 10 issues") << 13 << 10 << 12 << true << 8;
        // Exactly 12 sections fit, so there must be no notice of a cut. This row catches a
        // comparison that is off by one.
        QTest::newRow("12 included, 1 issue") << 12 << 1 << 12 << false << 1;
    }

    void sectionsAndIssuesAreCapped()
    {
        QFETCH(int, included);
        QFETCH(int, issues);
        QFETCH(int, sectionLines);
        QFETCH(bool, note);
        QFETCH(int, issueLines);
        const QString text =
            manuscriptAssemblyContextText(manifestWith(included, issues), someLines(), 8, 12, {}, {});
        // Both level labels are counted, because the first issue is a risk and the rest are hints.
        // Starting the pattern at the line break counts bullets and not mentions within a
        // sentence.
        QCOMPARE(text.count(u"\n- [提示] "_s) + text.count(u"\n- [风险] "_s), issueLines);
        QCOMPARE(text.count(u" 字词 · "_s), sectionLines);
        QCOMPARE(text.contains(u"\n- [已截断] 仅展示前 12 个纳入章节，完整清单见 `.norvelle/manuscript_assembly.json`。\n\n"_s),
                 note);
        // The figure is 1 although excludedCount is 2: it comes from the sections in the list that
        // are not included.
        QVERIFY(text.contains(u"（当前清单排除段落 1 个）"_s));
    }

    void manifestWithoutIncludedSectionsOrIssues()
    {
        // One excluded section is still present, so the fallback line must depend on there being
        // no included section, not on an empty list.
        ManuscriptAssemblyManifest m = manifestWith(0, 0);
        const QString text = manuscriptAssemblyContextText(m, someLines(), 8, 12, {}, {});
        QVERIFY(text.contains(u"\n\n#### 编排提示\n\n\n#### 纳入章节摘录\n- 暂无纳入导出的正文。\n\n"_s));
        // The two empty texts passed at the end add nothing but their separators, hence the run of
        // line breaks.
        QVERIFY(text.endsWith(u"Delta。\n\n\n\n"_s));
    }

    void sectionLineWithoutNumberShowsItsRole()
    {
        // With no chapter number the role takes its place at the start of the line. The two flags
        // left false show up as the missing outline and handoff.
        ManuscriptAssemblySection s;
        s.order = 4;
        s.title = u"后记"_s;
        s.role = u"附录"_s;
        s.relativePath = u"03_附录/后记.md"_s;
        QCOMPARE(manuscriptSectionLine(s), u"- 4. 附录 · 后记 · 0 字词 · 缺细纲 / 缺交接 · 03_附录/后记.md"_s);
    }

    void outlinerRecords()
    {
        OutlinerBatchActionStore store;
        // An empty store gives an empty string, without a heading over nothing.
        QCOMPARE(recentOutlinerBatchText(store, 4), QString());
        // The records are stored oldest first and shown newest first. With a limit of 4 out of 5,
        // record 1 falls away.
        store.actions = {outlinerRecord(1, 1), outlinerRecord(2, 7), outlinerRecord(3, 0), outlinerRecord(4, 2),
                         outlinerRecord(5, 1)};
        const QString text = recentOutlinerBatchText(store, 4);
        const QStringList lines = text.split(u'\n');
        QCOMPARE(lines.mid(0, 2), (QStringList{u"### 最近 Outliner 批处理（只读）"_s,
                                               u"来源：`.norvelle/outliner_batch_actions.json`"_s}));
        QCOMPARE(lines.at(2), u"- 2026-12-15 10:00：整理5 · 缺细纲 · 1 章 · 摘要 d5 · 文件 1 · 卷/第1章.md"_s);
        QVERIFY(lines.at(4).endsWith(u"· 文件 0"_s));
        // The count gives the full 7 files while the list stops after five paths. A record without
        // paths, as on the line before, ends right after its count.
        QVERIFY(lines.at(5).endsWith(u"· 文件 7 · 卷/第1章.md / 卷/第2章.md / 卷/第3章.md / 卷/第4章.md / 卷/第5章.md"_s));
        QCOMPARE(lines.at(6), QString());
        QVERIFY(lines.at(7).startsWith(u"使用规则："_s));
        QVERIFY(!text.contains(u"整理1"_s));
    }

    void workflowRunChoice()
    {
        AIWorkflowRun current = run(u"A"_s, u"2026-12-10 08:00"_s);
        current.actions = {buildAction(u" T-1 "_s), buildAction(u" "_s)};
        // A saved copy of the current run with a later time and another instruction. Despite the
        // later time the session's own run must win, which the check of the instruction proves.
        AIWorkflowRun storedCopy = run(u"A"_s, u"2026-12-20 08:00"_s, u"旧副本"_s);
        storedCopy.actions = current.actions;
        // An export receipt alone does not make a run a manuscript run, even though this one is
        // newer than the current run.
        AIWorkflowRun receiptOnly = run(u"B"_s, u"2026-12-30 08:00"_s);
        receiptOnly.artifacts = {artifact(AIWorkflowArtifactKind::manuscriptExportReceipt, u"收据"_s)};
        // The newest run, and it has a build action, but its instruction is blank, which rules it
        // out.
        AIWorkflowRun blank = run(u"C"_s, u"2026-12-31 08:00"_s, u" \n"_s);
        blank.actions = {buildAction(u"T-9"_s)};
        AIWorkflowRun older = run(u"D"_s, u"2026-12-01 08:00"_s);
        older.artifacts = {artifact(AIWorkflowArtifactKind::manuscriptAssembly, u"清单"_s)};

        const std::optional<AIWorkflowRun> chosen =
            recentManuscriptWorkflowRun(current, {older, storedCopy, receiptOnly, blank});
        QVERIFY(chosen);
        QCOMPARE(chosen->id, u"A"_s);
        QCOMPARE(chosen->instruction, u"导出全书"_s);
        // A default run has no instruction either, so with the two unfit runs there is nothing to
        // choose and the result is empty.
        QVERIFY(!recentManuscriptWorkflowRun(AIWorkflowRun{}, {receiptOnly, blank}));

        // Of the task IDs " T-1 " and " ", the first is trimmed and the second dropped, leaving
        // T-1. An empty router source is written as 未记录, and no artifacts gives a placeholder
        // line.
        QCOMPARE(manuscriptWorkflowRunText(*chosen, 4),
                 u"### 最近成书 Workflow（只读）\nWorkflow：A\n状态：已完成\n更新时间：2026-12-10 08:00\n任务：T-1\n"
                 "Router：未记录\n产物：\n- 暂无成书产物记录。\n\n使用规则：如果用户追问“上次导出/上次成书/导出文件在哪/当时有没有风险”，"
                 "优先引用这段 Workflow 摘要；如果需要修改正文，仍回到提案差异或章节工作流。"_s);
    }

    void workflowArtifacts()
    {
        AIWorkflowRun r = run(u"E"_s, u"2026-12-10 08:00"_s);
        // Two spaces are not an empty string, so they are printed as they are and not replaced by
        // the text for a missing router.
        r.routerSource = u"  "_s;
        for (int i = 1; i <= 6; ++i)
            r.artifacts.append(artifact(i % 2 ? AIWorkflowArtifactKind::manuscriptAssembly
                                              : AIWorkflowArtifactKind::manuscriptExport,
                                        u"产物%1"_s.arg(i), i == 6 ? u" 导出/雨夜.docx "_s : u" "_s,
                                        i == 6 ? u"含 2 项提示"_s : QString()));
        // The receipt stands between artifacts 3 and 4 and is filtered out before the limit
        // applies. From the six left the last four are 3 to 6; had it been counted, it would have
        // pushed out artifact 3.
        r.artifacts.insert(3, artifact(AIWorkflowArtifactKind::manuscriptExportReceipt, u"收据"_s));
        const QString text = manuscriptWorkflowRunText(r, 4);
        QVERIFY(text.contains(u"\n任务：未绑定任务中心\nRouter：  \n产物：\n"
                              "- 成书编排清单：产物3 · 已就绪\n- 手稿导出产物：产物4 · 已就绪\n"
                              "- 成书编排清单：产物5 · 已就绪\n- 手稿导出产物：产物6 · 已就绪 · 导出/雨夜.docx · 含 2 项提示\n\n"_s));
    }

    // Without a build in the session the vault's last manifest is read;
    // a file that does not decode gives none and is left as it is.
    void manifestOfTheVault_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // empty: a build's manifest
        QTest::addColumn<bool>("present");
        QTest::newRow("a build's manifest") << QByteArray() << true;
        // docx is the name of the enumerator in C++, not the value stored in the file. An unknown
        // format makes the whole manifest fail to decode; there is no fallback format.
        QTest::newRow("case name of a format") << QByteArray("{\"format\": \"docx\"}") << false;
        // A null where a string is required fails the whole file, not just that one issue. The
        // next row does the same for a number given as text.
        QTest::newRow("null issue id")
            << QByteArray("{\"issues\": [{\"id\": null, \"level\": \"风险\", \"title\": \"t\", \"detail\": \"\", \"relativePath\": \"\"}]}")
            << false;
        QTest::newRow("count as text") << QByteArray("{\"includedCount\": \"3\"}") << false;
        QTest::newRow("not JSON") << QByteArray("{ not json") << false;
    }
    void manifestOfTheVault()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, present);
        VaultFixture vault;
        ManuscriptTopic &manuscript = vault.model().manuscript();
        // With neither a file nor a build in the session there is no manifest. Asking this early
        // also shows that an empty answer is not kept once the file appears.
        QVERIFY(!manuscript.loadManuscriptAssemblyManifest());
        const QString path = ProjectVaultPaths(vault.root()).manuscriptAssemblyFile();
        const ManuscriptAssemblyManifest built = manifestWith(3, 2);
        if (bytes.isEmpty())
            QVERIFY(writeJSONFile(built, path));
        else
            vault.write(u".norvelle/manuscript_assembly.json"_s, bytes);
        // The bytes are taken before loading and compared afterwards, so a load that repaired,
        // rewrote or removed the file would be caught, also for the rows that do not decode.
        const QByteArray before = vault.read(u".norvelle/manuscript_assembly.json"_s);
        const std::optional<ManuscriptAssemblyManifest> loaded = manuscript.loadManuscriptAssemblyManifest();
        QCOMPARE(loaded.has_value(), present);
        if (present) {
            QCOMPARE(*loaded, built);
            QVERIFY(manuscript.manuscriptAssemblyContextSection(8, 12).contains(u"第3章"_s));
        }
        QCOMPARE(vault.read(u".norvelle/manuscript_assembly.json"_s), before);
        // A later build's file is read again.
        QVERIFY(writeJSONFile(manifestWith(1, 0), path));
        QCOMPARE(manuscript.loadManuscriptAssemblyManifest(), std::optional(manifestWith(1, 0)));

        // A preview that holds a build answers before the file.
        ManuscriptBuildPreview preview = emptyManuscriptBuildPreview();
        // One item is what makes the preview hold a build. Its manifest is left as the empty
        // preview made it, which differs from the one in the file, so the check can tell the two
        // sources apart.
        preview.items = {ManuscriptBuildPreviewItem{u"a.md"_s, u"甲"_s, u"正文"_s, 1, 1, true, u"正文默认纳入"_s}};
        manuscript.manuscriptBuildPreview = preview;
        QCOMPARE(manuscript.loadManuscriptAssemblyManifest(), std::optional(preview.assemblyManifest));
        // The file's copy let go with that build is read again once the
        // preview holds none, also when the file did not change meanwhile.
        manuscript.manuscriptBuildPreview = emptyManuscriptBuildPreview();
        QCOMPARE(manuscript.loadManuscriptAssemblyManifest(), std::optional(manifestWith(1, 0)));
    }

    void topicSectionsOverTheVault()
    {
        VaultFixture vault;
        ManuscriptTopic &manuscript = vault.model().manuscript();
        const QString noManifest = u"### 成书编排清单（只读）\n当前 vault 还没有生成 `.norvelle/manuscript_assembly.json`。\n"
                                   "AI 使用规则：如果用户询问成书、导出或发布状态，先说明需要生成导出预览或执行导出前检查；"
                                   "不要为了补清单直接改正文。\n\n"_s;
        // With no manifest, Outliner records or workflow run, the section is the notice followed
        // by the separators of the two empty parts.
        QCOMPARE(manuscript.manuscriptAssemblyContextSection(8, 12), noManifest + u"\n\n"_s);

        OutlinerBatchActionStore store;
        // Five records against the topic's own limit, so the later count of 4 proves that the
        // limit is applied here too.
        for (int i = 1; i <= 5; ++i)
            store.actions.append(outlinerRecord(i, 1));
        const QString storePath = ProjectVaultPaths(vault.root()).outlinerBatchActionsFile();
        QVERIFY(writeJSONFile(store, storePath));
        AIWorkflowRun current = run(u"A"_s, u"2026-12-10 08:00"_s);
        current.actions = {buildAction(u"T-1"_s)};
        // The run is placed in the session's state and not in a file; the section takes it from
        // there, beside the Outliner records read from disk.
        vault.model().aiRuns().aiWorkflowRun = current;
        const QString section = manuscript.manuscriptAssemblyContextSection(8, 12);
        QVERIFY(section.startsWith(noManifest + u"### 最近 Outliner 批处理（只读）\n"_s));
        QCOMPARE(section.count(u"\n- 2026-12-1"_s), 4);
        // Together with the checks before it this fixes the order: manifest notice, Outliner
        // records, workflow run.
        QVERIFY(section.endsWith(u"\n\n"_s + manuscriptWorkflowRunText(current, 4)));

        // A damaged store reads as the empty one: no Outliner part.
        vault.write(u".norvelle/outliner_batch_actions.json"_s, "{ not json");
        QCOMPARE(manuscript.recentOutlinerBatchSection(4), QString());
        // The workflow part is still there after the Outliner part has dropped out, so one damaged
        // file does not cost the assistant the rest of the section.
        QVERIFY(manuscript.manuscriptAssemblyContextSection(8, 12).startsWith(noManifest + u"\n\n### 最近成书 Workflow"_s));
    }
};

// No widgets are used, so a QCoreApplication is enough and the tests run without a display.
QTEST_GUILESS_MAIN(TestManuscriptContext)
#include "tst_manuscript_context.moc"
