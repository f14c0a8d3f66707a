#pragma once

#include <QString>
#include <QStringList>

// The texts the application writes into its own rule packs and into a new
// book's style files. Each is the whole file, without a final line break.

// norvelle-deai-core: SKILL.md and the base de-AI rules beside it (also the
// rule layers' fallback when no app-managed pack is loaded).
QString deAICoreSkillSheet();
QString deAIBaseRulesText();
// norvelle-common-growth: SKILL.md and the initial common growth rules.
QString commonGrowthSkillSheet();
QString commonGrowthRulesText();

// The defaults of a book's style files in 00_大纲与设定: 用户写作风格.md,
// 去AI化规则.md and 长文风格与逻辑.md.
QString defaultUserWritingStyleText();
QString defaultBookDeAIRulesText();
QString defaultLongFormStyleText();
// The fixed part of the book-style pack's SKILL.md, after its heading.
QString bookStyleSkillFixedLines();

// The "## Norvelle Prompt Templates" section with one fenced block per
// template key, as the installer appends it to a rule pack.
QString builtInPromptTemplatesSection();

// The starting texts of a new rule pack's companion files (no final line
// break): the book outline skeleton, the workflow for the pack `packTitle`,
// the prompt library listing the pack's prompt modules (their titles), the
// checklist and the references.
QString scaffoldBookOutlineText();
QString scaffoldWorkflowText(const QString &packTitle);
QString scaffoldPromptLibraryText(const QStringList &promptModuleTitles);
QString scaffoldChecklistText();
QString scaffoldReferencesText();
