#pragma once

// Failure reviews of AI work: what a failure leaves in the vault passes
// through the redaction here first. The task center masks its records with
// the same rules.

#include <QString>

class AppModel;

// How a hidden key-shaped "sk-" token reads: "sk-[已脱敏密钥]" in failure
// reviews, "sk-[已脱敏]" in the task center's records.
enum class KeyShapedRedaction { failureReview, taskCenter };

// The redaction of `text`: the configured AI and Brave Search keys (trimmed,
// as written or escaped) become "[已脱敏密钥]", a Bearer credential of 12 or
// more token characters "Bearer [已脱敏密钥]" and a free-standing "sk-" key
// of 12 or more the form's placeholder ("task-…" ids stay); then every other
// secret the process knows or recognises is hidden (Redactor::redact). Main
// thread: it reads the keys of `model`.
QString redactAIWorkflowSecrets(const AppModel &model, const QString &text,
                                KeyShapedRedaction form = KeyShapedRedaction::failureReview);
