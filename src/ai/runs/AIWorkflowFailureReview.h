#pragma once

// Failure reviews of AI work: when an action fails, a short Markdown review
// of its run is filed as a memory hard case of kind aiWorkflowFailure, from
// which skill growth later distils process rules (never canon). What a
// failure leaves in the vault passes through the redaction here first; the
// task center masks its records with the same rules.

#include <QString>

class AppModel;
struct AIWorkflowRun;

// How a hidden key-shaped "sk-" token reads: "sk-[已脱敏密钥]" in failure
// reviews, "sk-[已脱敏]" in the task center's records.
enum class KeyShapedRedaction { failureReview, taskCenter };

// The redaction of `text`: the configured AI and Brave Search keys (trimmed,
// as written or escaped) become "[已脱敏密钥]", a Bearer credential of 12 or
// more token characters "Bearer [已脱敏密钥]" and a free-standing "sk-" key
// of 12 or more the form's placeholder ("task-…" ids stay); then every other
// secret the process knows or recognises is hidden (Redactor::redact: a
// lower-case "bearer", another profile's key, a WebDAV password). Main
// thread: it reads the keys of `model`.
QString redactAIWorkflowSecrets(const AppModel &model, const QString &text,
                                KeyShapedRedaction form = KeyShapedRedaction::failureReview);

// The last six outcomes of the run's last action, oldest first, one line
// each ("- failed：title · detail"); "无" without an action or an execution,
// empty for an execution without outcomes.
QString aiWorkflowRecentResults(const AIWorkflowRun &run);

// The review of a failed outcome as it is filed, before redaction:
// "# AI Workflow 失败复盘", the run's id, status, action, handler, title and
// retry policy, then "## 失败细节", "## 最近结果" and "## 提炼目标".
QString aiWorkflowFailureReviewDocument(const AIWorkflowRun &run, const QString &handler, const QString &title,
                                        const QString &detail);

// Files the review of a failed outcome on `run` (as saved) as a hard case
// ("AI Workflow 失败 · " + title; detail the failure detail, else the title;
// the document as its excerpt; everything redacted), queued for skill
// growth. Nothing without an open vault; the run is not touched.
void fileAIWorkflowFailureReview(AppModel &model, const AIWorkflowRun &run, const QString &handler,
                                 const QString &title, const QString &detail);
