/*
 * Turns a failed run into a redacted memory hard case. fileAIWorkflowFailureReview drives the
 * rest: the document builder assembles plain text from the run, asking aiWorkflowRecentResults for
 * the last outcomes, and the free-text fields then pass through redactAIWorkflowSecrets before the
 * report is recorded. Masking happens only at that final stage, so code that uses the document or
 * the recent results directly holds unmasked text.
 */
#include "ai/runs/AIWorkflowFailureReview.h"

#include <QRegularExpression>
#include <QStringList>

#include "ai/provider/AIProviderTopic.h"
#include "ai/runs/AIWorkflowOutcomes.h"
#include "ai/runs/AIWorkflowRecords.h"
#include "app/AppModel.h"
#include "app/Redactor.h"
#include "app/TextUnits.h"
#include "memory/MemoryHardCases.h"
#include "vault/VaultTopic.h"

namespace {

constexpr qsizetype kRecentResults = 6;

} // namespace

QString redactAIWorkflowSecrets(const AppModel &model, const QString &text, KeyShapedRedaction form)
{
    if (text.isEmpty())
        return text;
    // Static, so each pattern is compiled once and reused by later calls. The match is
    // case-sensitive, and a token of fewer than 12 characters is left to the shared redactor at
    // the end.
    static const QRegularExpression bearer(QStringLiteral(R"(Bearer\s+[A-Za-z0-9_\-\.=]{12,})"));
    // Not inside a word: "task-" + a UUID is an id, not a key.
    static const QRegularExpression keyShaped(QStringLiteral(R"((?<![A-Za-z0-9])sk-[A-Za-z0-9_\-]{12,})"));
    const QString placeholder = QStringLiteral("[已脱敏密钥]");
    const AIProviderTopic &provider = model.aiProvider();
    QString redacted = text;
    // Whole configured keys go before the patterns. A key holding a character outside the sk- set,
    // such as a dot, would otherwise be masked only up to that character, and the exact search
    // could no longer find the rest.
    for (const QString &key : {provider.apiKey(), provider.braveSearchAPIKey()})
        redacted = Redactor::replaceSecret(redacted, key, placeholder);
    // The placeholder opens with a bracket, which neither token set accepts, so masked text is not
    // matched again: "Bearer sk-abcdefghijkl" becomes "Bearer " plus the placeholder and leaves
    // nothing for the sk- step.
    redacted.replace(bearer, QStringLiteral("Bearer ") + placeholder);
    redacted.replace(keyShaped, form == KeyShapedRedaction::taskCenter ? QStringLiteral("sk-[已脱敏]")
                                                                       : QStringLiteral("sk-") + placeholder);
    // The named placeholders first, so that the review keeps its own words;
    // the shared redactor then hides what the steps above do not know.
    return Redactor::redact(redacted);
}

QString aiWorkflowRecentResults(const AIWorkflowRun &run)
{
    // The emptiness test must come first, because constLast() requires a non-empty list.
    if (run.actions.isEmpty() || !run.actions.constLast().actionExecution)
        return QStringLiteral("无");
    const QList<AIWorkflowActionOutcome> &outcomes = run.actions.constLast().actionExecution->outcomes;
    QStringList lines;
    // With 9 outcomes k starts at 3 and six lines follow; with 4 the difference is -2 and is
    // raised to 0. This relies on qsizetype being signed.
    for (qsizetype k = std::max<qsizetype>(0, outcomes.size() - kRecentResults); k < outcomes.size(); ++k) {
        const AIWorkflowActionOutcome &outcome = outcomes.at(k);
        lines.append(QStringLiteral("- ") + rawValue(outcome.status) + QStringLiteral("：") + outcome.title +
                     (outcome.detail.isEmpty() ? QString() : QStringLiteral(" · ") + outcome.detail));
    }
    return lines.join(u'\n');
}

QString aiWorkflowFailureReviewDocument(const AIWorkflowRun &run, const QString &handler, const QString &title,
                                        const QString &detail)
{
    const QString action = run.actions.isEmpty() ? QStringLiteral("未知") : run.actions.constLast().actionName;
    const QString handlerName = handler.isEmpty() ? QStringLiteral("未记录") : handler;
    // Empty entries become blank lines after the join. The detail goes in as given, so a blank one
    // leaves its section empty here, while the filed report falls back to the title.
    return QStringList{QStringLiteral("# AI Workflow 失败复盘"),
                       QString(),
                       QStringLiteral("- Workflow：") + run.id,
                       QStringLiteral("- 状态：") + rawValue(run.status),
                       QStringLiteral("- 动作：") + action,
                       QStringLiteral("- 动作处理器：") + handlerName,
                       QStringLiteral("- 标题：") + title,
                       QStringLiteral("- 重试策略：") + aiWorkflowRetryPolicy(run),
                       QString(),
                       QStringLiteral("## 失败细节"),
                       detail,
                       QString(),
                       QStringLiteral("## 最近结果"),
                       aiWorkflowRecentResults(run),
                       QString(),
                       QStringLiteral("## 提炼目标"),
                       QStringLiteral("请只提炼为本项目 AI Workflow / 动作重试策略的改进建议：如何更稳地判断意图、准备上下文、"
                                      "选择工具、生成受控产物、进入提案差异、触发重试或进入人工确认。不要新增按钮需求，"
                                      "不要写入正文 canon。")}
        .join(u'\n');
}

void fileAIWorkflowFailureReview(AppModel &model, const AIWorkflowRun &run, const QString &handler,
                                 const QString &title, const QString &detail)
{
    if (!model.vault().hasProjectRootConfigured())
        return;
    MemoryHardCaseReport report;
    report.kind = ProjectMemoryHardCaseKind::aiWorkflowFailure;
    // The title too: a key in an outcome title would otherwise reach the
    // hard-case store and the growth queue.
    report.title = redactAIWorkflowSecrets(model, QStringLiteral("AI Workflow 失败 · ") + title);
    report.sourceLabel = QStringLiteral(".norvelle/ai_workflows.json");
    report.detail = redactAIWorkflowSecrets(model, TextUnits::isBlank(detail) ? title : detail);
    // Redacting the assembled document also covers the handler, the action name and earlier
    // outcomes, which are not masked separately.
    report.excerpt = redactAIWorkflowSecrets(model, aiWorkflowFailureReviewDocument(run, handler, title, detail));
    report.queueForSkillGrowth = true;
    recordMemoryHardCase(model, report);
}
