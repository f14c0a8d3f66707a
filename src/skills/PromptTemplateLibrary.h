#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "app/AppError.h"
#include "skills/SkillRecords.h"

// The "## Norvelle Prompt Templates" section of a rule pack's SKILL.md: how
// a block is found by its key, how placeholders are filled, and the blocks
// the built-in library gives the prompt modules. Pure but for
// appendMissingPromptTemplates; any thread.

inline constexpr QStringView kPromptTemplatesHeading = u"## Norvelle Prompt Templates";

// The template under "### <key>" of the section: the section starts at the
// first line "## Norvelle Prompt Templates" and ends at the next line
// starting "## " but not "### " (fences of other blocks are not tracked);
// the first heading of the key decides; a "### " or section-ending line
// before the opening fence means no template; the lines up to the next fence
// line (or the end of the text) are joined with "\n" and trimmed. Lines are
// tested with spaces and tabs trimmed. None when absent or blank.
std::optional<QString> promptTemplateBlock(QStringView text, QStringView key);

// The key of a prompt module ("chapter-outline" …); none for the five
// structure modules.
std::optional<QString> systemSkillModuleTemplateKey(SystemSkillModule module);

// The library block of a module: "### <key>", "```text", the template and
// "```", joined by line feeds without a final one; none for a structure module.
std::optional<QString> builtInPromptTemplateBlock(SystemSkillModule module);

// The section for a new main file: the blocks of the prompt modules among
// `modules` in catalog order, under the section heading and a blank line,
// separated by blank lines, with a final line feed; empty without a block.
QString promptTemplatesSectionText(const QList<SystemSkillModule> &modules);

// `text` with the blocks of `modules` whose "### <key>" it does not hold
// anywhere. They go at the end of the existing section, before the first
// later line that ends it for the reader (so the reader finds them), or at
// the end of the text under a new section heading. `added` receives the
// titles of the modules whose blocks were added (none: the text is returned
// unchanged).
QString withMissingPromptTemplates(const QString &text, const QList<SystemSkillModule> &modules, QStringList *added);

// `text` without its prompt-templates section (heading to the line that
// ends it for the reader, as promptTemplateBlock reads it); unchanged when it
// has none.
QString withoutPromptTemplates(const QString &text);

// The same on a main file, written atomically: the titles added. A file that
// is not UTF-8 fails ("文件不是 UTF-8 文本") and stays as it is; nothing is
// read or written without a prompt module.
Result<QStringList> appendMissingPromptTemplates(const QString &mainFile, const QList<SystemSkillModule> &modules);

// The fifteen placeholder names, in the order of their values.
const QStringList &promptTemplatePlaceholderNames();

// Fills, in one pass, every placeholder written "{{name}}" or "{{ name }}"
// (exactly one space inside each pair of braces) whose name is one of the
// fifteen: `value` is asked once per name present, by its index in
// promptTemplatePlaceholderNames(). Values are never scanned again, so a
// value holding placeholder text stays as it is; any other braces stay.
QString fillPromptTemplatePlaceholders(QStringView text, const std::function<QString(qsizetype)> &value);

// `text` when it has at most `limit` user-perceived characters, else its
// first `limit` followed by "\n\n[已截断]". Only the start of a long text is
// analysed, so the cost does not grow with the text.
QString cutAfterGraphemes(const QString &text, qsizetype limit);
