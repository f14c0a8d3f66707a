#pragma once

#include <QString>
#include <QStringList>

#include "app/AppError.h"

class AppModel;

// The project rule sync's three small steps: a managed block in a Markdown
// text, the copy of one rule file into a pack with a backup, and the first
// existing of several spellings of a source.
namespace ProjectRuleFileSync {

// The marker of the project-rule index block in a rule pack's SKILL.md.
inline constexpr QStringView kProjectRulesMarker = u"norvelle-project-rules";

// `text` with the block "<!-- marker:start -->", the trimmed content and
// "<!-- marker:end -->" in place of the first such block, or appended after
// one empty line. Markers count only as whole lines (a marker quoted inside
// a line is text); a start without an end after it counts as absent. Two
// start lines refuse the update: "规则包索引块标记重复，未同步".
Result<QString> upsertManagedBlock(const QString &text, QStringView marker, const QString &content);

// Copies the rule file `source` to the vault-relative `target`: nothing when
// the source is missing or both texts are equal once trimmed; otherwise the
// existing target is backed up first ("同步项目规则前"), the source's text is
// written atomically and `target` appended to `changed`.
Status syncProjectRuleFile(AppModel &model, const QString &source, const QString &target, QStringList &changed);

// The first of `candidates` (vault-relative) that exists is synced to `target`; none: nothing.
Status syncFirstExistingProjectRuleSource(AppModel &model, const QStringList &candidates, const QString &target,
                                          QStringList &changed);

} // namespace ProjectRuleFileSync
