/*
 * Builds the Markdown texts about the book that go into the assistant's context, from records
 * handed in by the caller. Small functions each turn one issue, section, batch or artifact into a
 * bullet line; the larger ones pick and limit the records, join those lines and close with rules
 * for using them. A run picked by recentManuscriptWorkflowRun is meant for
 * manuscriptWorkflowRunText, whose result goes into manuscriptAssemblyContextText as finished
 * text. Nothing is loaded or saved here, and the sole lasting state is a constant word list.
 */
#include "manuscript/ManuscriptContext.h"

#include <algorithm>

#include <QSet>

#include "app/TextUnits.h"

namespace {

// Lower case is required, because the question is lowered before the lookup; an entry with a
// capital letter would never match. The list is built once, at the first call.
const QStringList &manuscriptBuildWords()
{
    static const QStringList words{
        QStringLiteral("成书"),     QStringLiteral("手稿"),         QStringLiteral("导出"),
        QStringLiteral("编排"),     QStringLiteral("出版"),         QStringLiteral("书稿"),
        QStringLiteral("全书"),     QStringLiteral("章节缺口"),     QStringLiteral("缺章"),
        QStringLiteral("缺交接"),   QStringLiteral("缺细纲"),       QStringLiteral("docx"),
        QStringLiteral("pdf"),      QStringLiteral("markdown"),     QStringLiteral("compile"),
        QStringLiteral("scrivener"), QStringLiteral("装订"),        QStringLiteral("目录"),
        QStringLiteral("卷"),       QStringLiteral("binder"),       QStringLiteral("binder order"),
        QStringLiteral("threadboard"), QStringLiteral("锁定顺序"),  QStringLiteral("章节顺序"),
        QStringLiteral("导出顺序"), QStringLiteral("排序"),         QStringLiteral("进书"),
        QStringLiteral("终稿"),     QStringLiteral("能不能发"),     QStringLiteral("能不能发布"),
    };
    return words;
}

bool isManuscriptArtifact(const AIWorkflowArtifact &artifact)
{
    return artifact.kind == AIWorkflowArtifactKind::manuscriptAssembly ||
           artifact.kind == AIWorkflowArtifactKind::manuscriptExport;
}

// Either sign is enough: a run whose build action left no artifact still counts, and so does one
// that holds a manuscript artifact without that action.
bool isManuscriptRun(const AIWorkflowRun &run)
{
    return std::any_of(run.actions.cbegin(), run.actions.cend(),
                       [](const AIWorkflowActionRecord &action) { return action.actionName == u"buildManuscript"; }) ||
           std::any_of(run.artifacts.cbegin(), run.artifacts.cend(), isManuscriptArtifact);
}

} // namespace

// A plain substring test without word boundaries, so one short entry decides: "第二卷写到哪了" matches
// through "卷". Blank text matches nothing.
bool matchesManuscriptBuildIntent(const QString &text)
{
    const QString lowered = TextUnits::trimmed(text).toLower();
    if (lowered.isEmpty())
        return false;
    const QStringList &words = manuscriptBuildWords();
    return std::any_of(words.cbegin(), words.cend(), [&lowered](const QString &w) { return lowered.contains(w); });
}

QString manuscriptIssueBulletLine(const ManuscriptAssemblyIssue &issue)
{
    QString line = QStringLiteral("- [") + issue.level + QStringLiteral("] ") + issue.title + u'：' + issue.detail;
    const QString path = TextUnits::trimmed(issue.relativePath);
    if (!path.isEmpty())
        line += QStringLiteral(" · ") + path;
    return line;
}

// The label depends on whether a number is present, not on its value: chapter 0 reads "第0章", while
// a section without a number shows its role instead.
QString manuscriptSectionLine(const ManuscriptAssemblySection &section)
{
    const QString label = section.chapterNumber
                              ? QStringLiteral("第") + QString::number(*section.chapterNumber) + QStringLiteral("章")
                              : section.role;
    const QString marks = (section.hasOutline ? QStringLiteral("有细纲") : QStringLiteral("缺细纲")) +
                          QStringLiteral(" / ") + (section.hasHandoff ? QStringLiteral("有交接") : QStringLiteral("缺交接"));
    return QStringLiteral("- ") + QString::number(section.order) + QStringLiteral(". ") + label + QStringLiteral(" · ") +
           section.title + QStringLiteral(" · ") + QString::number(section.wordCount) + QStringLiteral(" 字词 · ") +
           marks + QStringLiteral(" · ") + section.relativePath;
}

QString outlinerBatchRecordLine(const OutlinerBatchActionRecord &record)
{
    QString line = QStringLiteral("- ") + record.createdAt + u'：' + record.summaryLine() + QStringLiteral(" · 文件 ") +
                   QString::number(record.authorizedFileCount);
    // At most five paths are listed, but the file count before them comes from the record's own
    // field, so it can be larger than the number of paths seen.
    const QString paths = record.targetRelativePaths.mid(0, 5).join(QStringLiteral(" / "));
    if (!paths.isEmpty())
        line += QStringLiteral(" · ") + paths;
    return line;
}

QString recentOutlinerBatchText(const OutlinerBatchActionStore &store, int limit)
{
    // A negative limit counts as 0, and a limit above the size is cut to it, which keeps the loop
    // below inside the list.
    const qsizetype count = std::min<qsizetype>(store.actions.size(), std::max(limit, 0));
    if (count == 0)
        return {};
    QStringList lines;
    // Walks back from the end, where the newest record is expected: with 7 records and a limit of
    // 4 it takes indexes 6, 5, 4 and 3.
    for (qsizetype i = store.actions.size() - 1; i >= store.actions.size() - count; --i)
        lines.append(outlinerBatchRecordLine(store.actions.at(i)));
    return QStringLiteral("### 最近 Outliner 批处理（只读）\n来源：`.norvelle/outliner_batch_actions.json`\n") +
           lines.join(u'\n') +
           QStringLiteral("\n\n使用规则：这些记录只说明作者把某个筛选集交给 AI 整理过；不能据此直接写正文、Story Bible、"
                          "Memory 或 Storygraph canon。需要写入时仍走提案差异、Memory Delta 或章节工作流。");
}

QString manuscriptAssemblyContextText(const std::optional<ManuscriptAssemblyManifest> &manifest,
                                      const ManuscriptAssemblyContextLines &lines, int issueLimit, int sectionLimit,
                                      const QString &outlinerSection, const QString &workflowSection)
{
    // Added in both cases, so the Outliner and workflow texts reach the assistant even when no
    // manifest exists.
    const QString tail = outlinerSection + QStringLiteral("\n\n") + workflowSection;
    // Returns before `lines` is looked at, so a caller without a manifest may pass it with default
    // values.
    if (!manifest)
        return QStringLiteral("### 成书编排清单（只读）\n当前 vault 还没有生成 `.norvelle/manuscript_assembly.json`。\n"
                              "AI 使用规则：如果用户询问成书、导出或发布状态，先说明需要生成导出预览或执行导出前检查；"
                              "不要为了补清单直接改正文。\n\n") +
               tail;
    const ManuscriptAssemblyManifest &m = *manifest;
    QStringList issueLines;
    // The limit is raised to at least 0 because mid() takes a negative length as "everything to
    // the end", which would turn a negative limit into no limit.
    for (const ManuscriptAssemblyIssue &issue : m.issues.mid(0, std::max(issueLimit, 0)))
        issueLines.append(manuscriptIssueBulletLine(issue));
    QList<ManuscriptAssemblySection> included;
    // Counted from the manifest's section list and printed beside its stored excludedCount; the
    // two are separate figures and need not agree.
    qint64 excluded = 0;
    for (const ManuscriptAssemblySection &section : m.sections) {
        if (section.included)
            included.append(section);
        else
            ++excluded;
    }
    const int shown = std::max(sectionLimit, 0);
    QStringList sectionLines;
    for (const ManuscriptAssemblySection &section : included.mid(0, shown))
        sectionLines.append(manuscriptSectionLine(section));
    QString sectionText = sectionLines.isEmpty() ? QStringLiteral("- 暂无纳入导出的正文。") : sectionLines.join(u'\n');
    // Compares against all included sections, not the printed ones: 12 included with a limit of 8
    // print 8 lines and this notice, while exactly 8 print no notice.
    if (included.size() > shown)
        sectionText += QStringLiteral("\n- [已截断] 仅展示前 ") + QString::number(shown) +
                       QStringLiteral(" 个纳入章节，完整清单见 `.norvelle/manuscript_assembly.json`。");
    // The totals come from the manifest's own fields, so they describe the whole book even when
    // the limits shorten the issue and section lists below.
    const QStringList head{
        QStringLiteral("### 成书编排清单（只读）\n来源：`.norvelle/manuscript_assembly.json`"),
        QStringLiteral("项目：") + m.projectName,
        QStringLiteral("格式：") + rawValue(m.format),
        QStringLiteral("生成时间：") + m.generatedAt,
        QStringLiteral("成书判断：") + m.readinessLevel + u'｜' + m.readinessSummary,
        QStringLiteral("风险/提示：") + QString::number(m.blockingIssueCount) + QStringLiteral(" 项风险 · ") +
            QString::number(m.advisoryIssueCount) + QStringLiteral(" 项提示"),
        QStringLiteral("纳入：") + QString::number(m.includedCount) + QStringLiteral(" 个文档 · 排除：") +
            QString::number(m.excludedCount) + QStringLiteral(" 个文档（当前清单排除段落 ") +
            QString::number(excluded) + QStringLiteral(" 个）"),
        QStringLiteral("字词：") + QString::number(m.wordCount) + QStringLiteral(" · 字符：") +
            QString::number(m.characterCount),
        QStringLiteral("Compile 可信度：") + lines.binderOrderStatusLine,
        QStringLiteral("交稿新鲜度：") + lines.freshnessSummary,
        QStringLiteral("交稿动作：") + lines.actionHint.status + u'｜' + lines.actionHint.title + u'｜' +
            lines.actionHint.detail,
        QStringLiteral("Threadboard / Binder / Compile：") + lines.binderOrderExplanation,
        QStringLiteral("Binder 覆盖率：") + lines.includedPathCountLine,
        QStringLiteral("Binder Order：") + lines.binderOrderSummary,
        QStringLiteral("Binder 操作：") + lines.lastBinderOperationLine,
        QStringLiteral("章节身份：") + lines.chapterIdentityLine,
        lines.includedPathDigestLine,
    };
    return head.join(u'\n') + QStringLiteral("\n\n#### 编排提示\n") + issueLines.join(u'\n') +
           QStringLiteral("\n\n#### 纳入章节摘录\n") + sectionText +
           QStringLiteral("\n\nAI 使用规则：这是导出/成书前的只读投影，不是真源；你可以据此回答“哪里还不能成书、导出前缺什么、"
                          "哪些章节需要补细纲/交接/长度检查”，但任何正文、Memory 或 Storygraph 修改都必须走提案差异或对应 "
                          "Delta。\n\n") +
           tail;
}

std::optional<AIWorkflowRun> recentManuscriptWorkflowRun(const AIWorkflowRun &current,
                                                         const QList<AIWorkflowRun> &stored)
{
    // Pointers avoid copying whole runs while sorting. They stay valid because both `current` and
    // `stored` outlive the call, and the chosen run is copied on return.
    QList<const AIWorkflowRun *> runs;
    QSet<QString> seen;
    // An id is marked as seen only once its run has passed the tests. If the current run is turned
    // down, for example for a blank instruction, a stored run with the same id can still be taken.
    const auto consider = [&](const AIWorkflowRun &run) {
        if (TextUnits::isBlank(run.instruction) || !isManuscriptRun(run) || seen.contains(run.id))
            return;
        seen.insert(run.id);
        runs.append(&run);
    };
    // Must come before the stored runs: the first run with an id wins, so the live state is
    // preferred to its stored copy.
    consider(current);
    for (const AIWorkflowRun &run : stored)
        consider(run);
    if (runs.isEmpty())
        return std::nullopt;
    // The stamps are compared as they are written, so the order is right only while they share one
    // sortable format. Stability lets the current run win a tie, then the earlier stored one.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const AIWorkflowRun *a, const AIWorkflowRun *b) { return a->updatedAt > b->updatedAt; });
    return *runs.first();
}

QString workflowArtifactLine(const AIWorkflowArtifact &artifact)
{
    QString line = QStringLiteral("- ") + rawValue(artifact.kind) + u'：' + artifact.title + QStringLiteral(" · ") +
                   rawValue(artifact.status);
    const QString path = TextUnits::trimmed(artifact.relativePath);
    if (!path.isEmpty())
        line += QStringLiteral(" · ") + path;
    if (!artifact.summary.isEmpty())
        line += QStringLiteral(" · ") + artifact.summary;
    return line;
}

QString manuscriptWorkflowRunText(const AIWorkflowRun &run, int artifactLimit)
{
    QList<AIWorkflowArtifact> artifacts;
    for (const AIWorkflowArtifact &artifact : run.artifacts) {
        if (isManuscriptArtifact(artifact))
            artifacts.append(artifact);
    }
    // The last artifacts are kept, in their recorded order: of 6 with a limit of 4, mid(2) gives
    // indexes 2 to 5. A limit of 0 or less starts at the end and gives none.
    const qsizetype kept = std::min<qsizetype>(artifacts.size(), std::max(artifactLimit, 0));
    QStringList artifactLines;
    for (const AIWorkflowArtifact &artifact : artifacts.mid(artifacts.size() - kept))
        artifactLines.append(workflowArtifactLine(artifact));
    QStringList tasks;
    // Task ids are gathered from all the run's actions, not just the manuscript build. Actions
    // without an execution record or with a blank id are skipped, and an id shared by two actions
    // appears twice.
    for (const AIWorkflowActionRecord &action : run.actions) {
        if (!action.actionExecution)
            continue;
        const QString id = TextUnits::trimmed(action.actionExecution->taskCenterID);
        if (!id.isEmpty())
            tasks.append(id);
    }
    // Missing tasks, router source and artifacts are each spelled out as absent, so the assistant
    // has a stated answer in place of an empty field.
    return QStringLiteral("### 最近成书 Workflow（只读）\nWorkflow：") + run.id + QStringLiteral("\n状态：") +
           rawValue(run.status) + QStringLiteral("\n更新时间：") + run.updatedAt + QStringLiteral("\n任务：") +
           (tasks.isEmpty() ? QStringLiteral("未绑定任务中心") : tasks.join(QStringLiteral(" / "))) +
           QStringLiteral("\nRouter：") + (run.routerSource.isEmpty() ? QStringLiteral("未记录") : run.routerSource) +
           QStringLiteral("\n产物：\n") +
           (artifactLines.isEmpty() ? QStringLiteral("- 暂无成书产物记录。") : artifactLines.join(u'\n')) +
           QStringLiteral("\n\n使用规则：如果用户追问“上次导出/上次成书/导出文件在哪/当时有没有风险”，优先引用这段 Workflow "
                          "摘要；如果需要修改正文，仍回到提案差异或章节工作流。");
}
