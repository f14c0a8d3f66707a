#pragma once

// The writing editor's page and the literals the host hands to it. Pure; any thread.

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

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

// One completion list as the page takes it, made once per change of the
// list (off the main thread): the scripts that hand the page the whole
// list, and those of the one splice that turns the list before it
// (revision - 1; revision 0 is the empty list a page starts with) into it,
// so a page that holds that list is handed only what changed. Each is run
// in its order, one a turn: a list longer than a part goes in parts, which
// the page stages and takes with the last, so until then it offers the list
// it held. A splice that keeps nothing of the list before is the whole
// list's scripts.
struct ReferenceCompletionsPayload {
    int revision = 0;
    bool empty = true;
    QStringList wholeList;
    QStringList splice;
};
inline constexpr qsizetype kReferenceCompletionsPartEntries = 1000;
// The payload of `list` after `previous` (the list of `previousRevision`):
// the splice keeps the longest common beginning and end of the two.
ReferenceCompletionsPayload referenceCompletionsPayload(const QList<ProjectReferenceCompletion> &list,
                                                        const QList<ProjectReferenceCompletion> &previous,
                                                        int previousRevision);
QString referenceSourceKindLabel(ProjectContextSearchSource kind);
QString novelSettingKindLabel(const std::optional<NovelSettingKind> &kind);
// The shortest literal that reads back as `value`, always with a fraction part ("0.0", "0.25", "1.0").
QString javaScriptNumberLiteral(double value);
