#pragma once

#include <QByteArray>
#include <QString>

#include "app/AppError.h"

struct PromptHistoryEntry;

// The pieces of the testers' diagnostics package that need no model state
// (the rest are members of BackupTopic). Plain functions, any thread.

// A URL as the package shows it: "未配置" when blank, "已填写但无法解析"
// when it does not parse, else without user name, password, query and fragment.
QString redactedURLForDiagnostics(const QString &text);

// "- <date> · <action> · <model> · <status> · <ms>ms", then
// " · 约<tokens>token · <tier>成本" when the run has a usage summary. The
// run's file path, prompt, input, output and error are never read.
QString diagnosticsAIRunLine(const PromptHistoryEntry &entry);

// "Norvelle-v<version>-内测诊断包-<yyyyMMdd_HHmmss>.zip".
QString betaDiagnosticsPackageFileName();

// The two fixed files of the package.
QString betaDiagnosticsFeedbackForm();
QString betaDiagnosticsPrivacyNote();

// Writes the four files into "Norvelle-内测诊断-<timestamp>" inside a new
// scratch folder and zips that folder into `destination`, which an earlier
// file keeps as it was until the new archive is complete. Returns the
// scratch folder (the caller removes it); on failure removes it itself and
// returns the first error. Off the main thread.
Result<QString> writeBetaDiagnosticsArchive(const QString &destination, const QString &timestamp,
                                            const QString &markdown, const QByteArray &json,
                                            const QString &feedbackForm, const QString &privacyNote);
