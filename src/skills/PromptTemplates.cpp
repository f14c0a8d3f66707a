// The prompt templates a rule pack carries in its "## Norvelle Prompt
// Templates" section, their placeholders, and the built-in fallbacks.

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "prompts/BuiltInPrompts.h"
#include "prompts/BuiltInRuleTexts.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/SettingExtraction.h"
#include "skills/InspectionPrompts.h"
#include "skills/PromptTemplateLibrary.h"
#include "skills/SkillsTopic.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kSectionHeading = kPromptTemplatesHeading.toString();
const QString kNoFile = u"未打开文件"_s;
const QString kNoSummary = u"主纲要未找到本章详细定位，请根据项目大纲、当前细纲和前文顺序补出最稳妥的章节功能。"_s;
constexpr qsizetype kExcerptLimit = 3000;
const QString kNoTarget = u"总纲未写明本章字数/体量目标，请根据卷级目标、本章功能和场景密度补出稳妥字数范围。"_s;

} // namespace

// The order decides whose templates win: the book's own rules, then the selected pack, each only
// if it carries the section. The vault's rule pack comes last and is returned unchecked, so the
// result may have no section.
std::optional<SkillProfile> SkillsTopic::promptTemplateSourceProfile() const
{
    if (auto rules = bookRulesSkillProfile(); rules && rules->body.contains(kSectionHeading))
        return rules;
    if (auto selected = selectedSkillProfile(); selected && selected->body.contains(kSectionHeading))
        return selected;
    return vaultRulePackProfile();
}

// Looks in one source only. When that pack has the section but not this key, no other pack is
// tried and the caller falls back to its built-in prompt.
std::optional<QString> SkillsTopic::promptTemplateText(const QString &key) const
{
    const auto source = promptTemplateSourceProfile();
    // Needed again because the last choice of promptTemplateSourceProfile is not tested for the
    // section.
    if (!source || !source->body.contains(kSectionHeading))
        return std::nullopt;
    return promptTemplateBlock(source->body, key);
}

QString SkillsTopic::fillPromptTemplate(const QString &text, const std::optional<ChapterSpec> &spec) const
{
    return fillPromptTemplate(text, spec, model().novelSettings().selectedNovelSettingKind());
}

QString SkillsTopic::fillPromptTemplate(const QString &text, const std::optional<ChapterSpec> &given,
                                        NovelSettingKind kind) const
{
    AppModel &app = model();
    const ChapterSpec spec = given.value_or(currentChapterSpec());
    const QString open = app.editor().selectedURL();
    // Each value is worked out only when its placeholder is there.
    auto value = [&](qsizetype index) -> QString {
        // The numbers are positions in promptTemplatePlaceholderNames(); both must change
        // together, or a placeholder receives another one's value.
        switch (index) {
        case 0: // skill_name
            if (const auto pack = vaultRulePackProfile())
                return skillDisplayTitle(*pack);
            if (const auto selected = selectedSkillProfile())
                return skillDisplayTitle(*selected);
            return u"未选择"_s;
        case 1: // project_root
            return app.vault().projectRoot();
        case 2: // current_file
            return open.isEmpty() ? kNoFile : lastPathComponent(open);
        case 3: // current_file_path
            return open;
        case 4: { // relative_file_path
            const QString relative = open.isEmpty() ? QString() : app.vault().vaultRelativePath(open);
            return relative.isEmpty() ? kNoFile : relative;
        }
        case 5: // chapter_number
            return QString::number(spec.number);
        case 6: // chapter_title
            return spec.title;
        case 7: // chapter_label
            // An open file decides the label; the spec serves only when none is open.
            return open.isEmpty() ? ChapterText::numberedChapterTitle(spec.number, spec.title)
                                  : app.chapters().chapterDisplayTitle(open);
        case 8: // chapter_summary, as stored
            return spec.summary;
        case 9: // chapter_target_length
            return TextUnits::trimmed(spec.targetLength);
        case 10: // chapter_target_length_or_fallback
            return spec.hasTargetLength() ? TextUnits::trimmed(spec.targetLength) : kNoTarget;
        case 11: { // chapter_summary_or_fallback
            // The test also matches the longer name chapter_target_length_or_fallback. A template
            // that asks for the length itself gets the bare summary here, so the length is not
            // given twice; otherwise the spec's combined length and summary text is used.
            if (!text.contains(u"chapter_target_length"))
                return spec.targetLengthAndSummary(kNoSummary);
            const QString summary = TextUnits::trimmed(spec.summary);
            return summary.isEmpty() ? kNoSummary : summary;
        }
        case 12: { // current_text_excerpt
            // Only as far as the cut needs: a long chapter is never counted whole.
            return cutAfterGraphemes(TextUnits::trimmed(app.editor().currentEditorPlainText()), kExcerptLimit);
        }
        case 13: // setting_kind
            return rawValue(kind);
        case 14: // setting_hint
            return novelSettingExtractionFocus(kind);
        }
        return {};
    };
    // The rule packs write a chapter as 第{{chapter_number}}章《{{chapter_title}}》:
    // an untitled chapter is 第N章 there too, never 第N章《第N章》.
    QString source = text;
    // Done before filling, since afterwards the pattern is gone. Only this exact spelling without
    // spaces is matched. For untitled chapter 7 the line comes out as 第7章.
    if (ChapterText::isUntitledChapter(spec.number, spec.title))
        source.replace(u"第{{chapter_number}}章《{{chapter_title}}》"_s, u"第{{chapter_number}}章"_s);
    return fillPromptTemplatePlaceholders(source, value);
}

// Tries the rule pack's template first and returns the filled, trimmed text. `fallback` is a
// function so that the built-in prompt is built only when needed, and its text is returned as it
// is, without the additions made below.
QString SkillsTopic::promptTemplateTextWithFallback(const QString &key, const std::optional<ChapterSpec> &given,
                                                    const std::function<QString()> &fallback,
                                                    std::optional<NovelSettingKind> kind) const
{
    const auto found = promptTemplateText(key);
    if (!found)
        return fallback();
    // Fixed once here so that the filling and the length check below speak of the same chapter.
    const ChapterSpec spec = given.value_or(currentChapterSpec());
    QString text = TextUnits::trimmed(
        fillPromptTemplate(*found, spec, kind.value_or(model().novelSettings().selectedNovelSettingKind())));
    // A template that fills to nothing is no template: the built-in prompt
    // serves, with its own length line.
    if (text.isEmpty())
        return fallback();
    // Adds the target length when the template did not bring it in. With a target of "3000字", a
    // template holding {{chapter_target_length}} already contains it after filling and stays
    // unchanged; one without any mention gets the block appended.
    if ((key == u"chapter-outline" || key == u"chapter-draft") && spec.hasTargetLength() &&
        !text.contains(TextUnits::trimmed(spec.targetLength))) {
        text +=
            u"\n\n### Norvelle 本章硬性体量约束\n- "_s + spec.targetLengthPromptLine() +
            u"\n- 生成细纲或正文前先重新读取当前启用的 "
            u"Skills，并按这个体量拆场面链；不得把完整章节压成短样章，也不要用百科解释灌水。\n- "
            u"去 AI 化不得使用短句切片和说教式解释；主题、情绪和设定必须通过情节、对白、具体阻碍、选择和余波推进。"_s;
    }
    // A pack's own inspection template also goes through ensureDeepReviewChecklist; a fallback
    // returned above does not pass here.
    if (key == u"inspection")
        text = ensureDeepReviewChecklist(text);
    return text;
}

QString SkillsTopic::promptTemplateTextOr(const QString &key, const std::optional<ChapterSpec> &spec,
                                          const QString &fallback) const
{
    return promptTemplateTextWithFallback(key, spec, [&fallback] { return fallback; });
}

// A rule pack replaces this text with its block under "### revise-current". The text below is
// returned verbatim, so a placeholder written into it would not be filled.
QString SkillsTopic::promptTemplateTextOrRevision(const std::optional<ChapterSpec> &spec) const
{
    return promptTemplateTextOr(
        u"revise-current"_s, spec,
        u"使用当前本书规则包。\n\n任务：改写当前编辑区文本。\n\n改写目标：\n1. 降低解释感和AI味。\n2. "
        u"不写短句切片，不写说教式解释；把解释改成情节、对白、具体阻碍、选择和余波。\n3. "
        u"增加具体动作、制度提示、身体反应和场面钩子。\n4. 保留原有剧情信息，不擅自扩设定。\n5. "
        u"不把参考资料内容写进正文。\n6. 不让角色讲设定。\n7. "
        u"检查主张是否有证据、观点是否递进、段落是否跳逻辑、因果是否倒置、概念定义和使用是否断开；没有证据链的结论改成"
        u"场面证据、角色推测或删除。\n8. "
        u"补足长文逻辑链：本段/本章正在检验的问题、可见压力、规则例外、定义争夺和实际后果；不要只留下气氛和主题。\n9. "
        u"输出改写后的正文或细纲正文，不输出审稿说明。"_s);
}

QString SkillsTopic::promptTemplateTextOrSettingCheck(const std::optional<ChapterSpec> &spec) const
{
    return promptTemplateTextOr(
        u"setting-check"_s, spec,
        u"使用当前本书规则包。\n\n任务：对以下设定/章节安排做设定校验。\n\n"
        u"只检查常识可信度、科学边界、社会逻辑和大纲一致性。参考资料只用于排雷，不进入正文。\n\n请按以下格式输出：\n1. "
        u"可能的常识问题\n2. 需要补的限定\n3. 可以保持模糊的部分\n4. 不能继续扩写的部分\n5. 建议改法"_s);
}

QString SkillsTopic::promptTemplateTextOrInspection() const
{
    return promptTemplateTextWithFallback(u"inspection"_s, std::nullopt, [this] { return builtInInspectionPrompt(); });
}

// `templateID` selects the pack's template, and `spec` serves both that template and the built-in
// prompt. The length block is added only for the keys "chapter-outline" and "chapter-draft", so
// another id gets a template without it.
QString SkillsTopic::promptTemplateTextOrChapterOutline(const QString &templateID, const ChapterSpec &spec) const
{
    return promptTemplateTextWithFallback(templateID, spec, [this, &spec] {
        const auto pack = vaultRulePackProfile();
        // With no vault pack the builder receives an empty title.
        return chapterOutlineBuiltInPrompt(spec, pack ? skillDisplayTitle(*pack) : QString());
    });
}

QString SkillsTopic::promptTemplateTextOrChapterDraft(const QString &templateID, const ChapterSpec &spec) const
{
    return promptTemplateTextWithFallback(templateID, spec, [this, &spec] {
        const auto pack = vaultRulePackProfile();
        return chapterDraftBuiltInPrompt(spec, pack ? skillDisplayTitle(*pack) : QString());
    });
}

// No spec is given, so chapter placeholders in a pack's book template are filled from the current
// chapter.
QString SkillsTopic::promptTemplateTextOrBookOutline() const
{
    return promptTemplateTextWithFallback(u"book-outline"_s, std::nullopt, [this] {
        const auto pack = vaultRulePackProfile();
        return bookOutlineBuiltInPrompt(pack ? skillDisplayTitle(*pack) : QString());
    });
}

// Packs override this prompt under the key "humanize-current", not under a name like the method's.
QString SkillsTopic::promptTemplateTextOrDeAIRewrite() const
{
    return promptTemplateTextWithFallback(u"humanize-current"_s, std::nullopt, [this] {
        const auto pack = vaultRulePackProfile();
        return deAIRewriteBuiltInPrompt(pack ? skillDisplayTitle(*pack) : QString());
    });
}

// `kind` is handed on twice: to the built-in prompt and, as the last argument, to the filling,
// where it sets setting_kind and setting_hint. Left out there, the kind selected in the model
// would be used.
QString SkillsTopic::promptTemplateTextOrSettingExtraction(const std::optional<ChapterSpec> &spec,
                                                           NovelSettingKind kind) const
{
    return promptTemplateTextWithFallback(
        u"extract-novel-settings"_s, spec,
        [this, kind] {
            const auto pack = vaultRulePackProfile();
            return novelSettingExtractionPrompt(kind, pack ? skillDisplayTitle(*pack) : QString());
        },
        kind);
}

// `unitLabel` reaches only the built-in skeleton; a pack's template gets its label through
// {{chapter_label}}.
QString SkillsTopic::promptTemplateTextOrMemoryDelta(const QString &templateID, const std::optional<ChapterSpec> &spec,
                                                     const QString &unitLabel) const
{
    return promptTemplateTextWithFallback(templateID, spec, [&unitLabel] { return memoryDeltaSkeleton(unitLabel); });
}

QString SkillsTopic::memoryDeltaSkillPrompt() const
{
    AppModel &app = model();
    QString label = QStringLiteral("当前章节");
    // The label comes from the current chapter context, else from the open file, else it stays the
    // general 当前章节.
    if (const auto &context = app.chapters().currentChapterContext())
        label = context->chapterLabel;
    else if (const QString open = app.editor().selectedURL(); !open.isEmpty())
        label = app.chapters().chapterDisplayTitle(open);
    return promptTemplateTextOrMemoryDelta(u"memory-delta"_s, std::nullopt, label);
}

// Tests the loaded body, which includes the companion files, so a section in one of those counts
// as well.
bool SkillsTopic::selectedSkillHasPromptTemplates() const
{
    const auto selected = selectedSkillProfile();
    return selected && selected->body.contains(kSectionHeading);
}

// Appends the whole built-in section to the selected pack's file in a fixed order: backup, write,
// reload, check. A failed backup or write ends the work there, before the reload.
void SkillsTopic::installPromptTemplatesIntoSelectedSkill()
{
    AppModel &app = model();
    const auto selected = selectedSkillProfile();
    if (!selected) {
        skillStatus = u"请先选择规则包"_s;
        return;
    }
    if (selected->body.contains(kSectionHeading)) {
        skillStatus = u"当前规则包已包含 Norvelle 模板"_s;
        return;
    }
    auto fail = [this, &app](const QString &reason) {
        skillStatus = u"安装模板失败"_s;
        app.shell().promptText = reason;
    };
    const QString file = selected->url;
    // The file's own text: the loaded body also holds the companion files,
    // which must not be written into SKILL.md.
    const auto text = TextFile::readUtf8(file);
    if (!text)
        return fail(text.error().message);
    const QString backup = HistoryTopic::backupCopyURL(file, u"安装模板前"_s);
    // Must succeed before the write, as the file is about to be replaced.
    if (Status copied = TextFile::copyAtomically(file, backup); !copied)
        return fail(copied.error().message);
    const bool endsWithBreak = !text->isEmpty() && TextUnits::isLineBreak(text->back().unicode());
    // Puts a blank line before the heading: one break after a text that ends in a break, two
    // otherwise.
    const QString installed = *text + (endsWithBreak ? u"\n"_s : u"\n\n"_s) + builtInPromptTemplatesSection() + u'\n';
    if (auto written = TextFile::writeUtf8Atomically(file, installed); !written)
        return fail(written.error().message);
    // The loaded profile still holds the old body. Reloading picks up the new text, and selecting
    // by `file` brings the selection back to this pack for the test below.
    loadSkills();
    selectSkill(file);
    // Packs the application maintains itself (the de-AI base, the book-style
    // pack) are rewritten by the load: the templates did not stay.
    if (!selectedSkillHasPromptTemplates())
        return fail(
            u"这个规则包由 Norvelle 自动维护，重新加载时已恢复原文，模板没有保留；请把模板装入本书规则包。备份："_s +
            lastPathComponent(backup));
    skillStatus = u"已安装模板，备份："_s + lastPathComponent(backup);
}

QString SkillsTopic::ruleFileOverviewLine(const SkillProfile &profile) const
{
    QString label = u"外部兼容规则"_s;
    // The first matching label wins, so a book-style pack that lies inside the vault's skills
    // folder is called 当前书风格规则, not 当前书规则包.
    if (isBookStyleSkill(profile))
        label = u"当前书风格规则"_s;
    else if (isInsideVaultSkillsFolder(profile))
        label = u"当前书规则包"_s;
    else if (isAppManagedSkill(profile))
        label = u"App 通用规则"_s;
    const QString description = TextUnits::trimmed(profile.description);
    if (!description.isEmpty())
        return label + u"："_s + description;
    return label + u"："_s + skillDisplayTitle(profile) +
           u"。AI 会按规则优先级读取；文件位置可用“打开主规则文件”查看。"_s;
}
