#pragma once

// The writing editor's page and the literals the host hands to it. Pure; any thread.

#include <optional>

#include <QList>
#include <QString>

#include "intelligence/IntelligenceRecords.h"

// The page around the editor script: its head, an error prelude that shows
// script errors in the page, the script inside a try block, every
// "</script>" written as "<\/script>".
QString sourceEditorPage(const QString &bundleText);
// The page shown when the editor script is missing or unreadable.
QString sourceEditorResourceErrorPage();
// The editor script among the program's resources (MarkdownEditor/editor.bundle.js
// or Resources/MarkdownEditor/editor.bundle.js under each resource root);
// none when no candidate exists or it is not UTF-8.
std::optional<QString> readSourceEditorBundle(const QStringList &roots);
std::optional<QString> readSourceEditorBundle();

// A JavaScript string literal of `text` (JSON's escaping, "/" as "\/").
QString javaScriptStringLiteral(const QString &text);
// The completion list as the page takes it: one compact JSON array of objects
// with eight string members.
QString referenceCompletionsJSON(const QList<ProjectReferenceCompletion> &completions);
QString referenceSourceKindLabel(ProjectContextSearchSource kind);
QString novelSettingKindLabel(const std::optional<NovelSettingKind> &kind);
// The shortest literal that reads back as `value`, always with a fraction part ("0.0", "0.25", "1.0").
QString javaScriptNumberLiteral(double value);
