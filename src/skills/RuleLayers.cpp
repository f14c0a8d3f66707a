// The rule layers and the instruction priority that prose prompts carry.

#include "skills/RuleLayers.h"

#include "app/AppModel.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "prompts/BuiltInRuleTexts.h"
#include "skills/InspectionPrompts.h"
#include "skills/SkillFileReads.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillsTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Compared with both the stored name and the display title of a pack. The priority text in
// instructionPriorityPromptBlock spells the same name out literally, so changing it here means
// changing it there too.
const QString kDeAICoreName = u"norvelle-deai-core"_s;

} // namespace

// The first match in the order of skills() wins. Having no match is a normal result:
// appDeAIBaseLayerBlock then falls back to the built-in rules text.
std::optional<SkillProfile> SkillsTopic::appDeAICoreSkillProfile() const
{
    for (const SkillProfile &profile : skills()) {
        if (profile.name == kDeAICoreName || skillDisplayTitle(profile) == kDeAICoreName)
            return profile;
    }
    return std::nullopt;
}

// The selected pack forms a layer of its own only when it does not already fill one of the three
// fixed roles. Without this check its text could enter the prompt twice, the second time under a
// heading that ranks it as mere assistance.
std::optional<SkillProfile> SkillsTopic::auxiliaryRuleSkillProfile() const
{
    const auto selected = selectedSkillProfile();
    if (!selected)
        return std::nullopt;
    // The three lookups all run before the first comparison, because the list is built first. A
    // role without a pack is skipped, and packs are compared by id rather than by name.
    for (const auto &role : {bookRulesSkillProfile(), bookStyleSkillProfile(), appDeAICoreSkillProfile()}) {
        if (role && role->id == selected->id)
            return std::nullopt;
    }
    return selected;
}

namespace {

// Heading, name, source and rank note of a present layer.
QString layerHeader(const SkillsTopic &skills, const QString &heading, const SkillProfile &profile, const QString &note)
{
    // A pack of the vault is shown by its vault-relative path, which stays true when the vault
    // moves; a pack from elsewhere keeps its full path.
    const QString source =
        skills.isInsideVaultSkillsFolder(profile) ? skills.model().vault().vaultRelativePath(profile.url) : profile.url;
    return heading + u"\n名称："_s + skillDisplayTitle(profile) + u"\n来源："_s + source + note;
}

} // namespace

// A missing pack yields a notice that tells the model to work from the general templates for now,
// so the layer is never silently absent. The tail share is a third of the limit, held between 1200
// and 3000: a limit of 6000 gives 2000, 3000 gives 1200 and 12000 gives 3000.
QString SkillsTopic::bookRulesLayerBlock(const std::optional<SkillProfile> &profile, qsizetype limit) const
{
    if (!profile)
        return u"### 本书最高约束规则包\n当前 vault "
               u"还没有本书规则包。此时通用模板可用于创建主纲要和项目结构；一旦从主纲要生成本书规则包，它就会成为最高写作约束。"_s;
    return layerHeader(
               *this, u"### 本书最高约束规则包"_s, *profile,
               u"\n说明：这是本书主纲要与 vault 项目规则的承载层。它优先于通用规则、本书风格规则包和系统模板。\n\n"_s) +
           TextUnits::headTailExcerpt(profile->body, limit, clampLength(limit / 3, 1200, 3000));
}

// Unlike the other layers, this one does not quote the body of its pack. The profile supplies the
// header, and the text comes from the separate style files through bookStyleFilesDigest.
QString SkillsTopic::bookStyleLayerBlock(const std::optional<SkillProfile> &profile, qsizetype limit) const
{
    if (!profile)
        return u"### 本书风格规则包\n当前 vault 还没有本书风格规则包；记录人工版本或同步项目风格后会创建 `skills/"_s +
               bookStylePackName() + u"`。"_s;
    return layerHeader(
               *this, u"### 本书风格规则包"_s, *profile,
               u"\n说明：这是当前小说的写作风格、人工样本和本书去 AI 规则。它随 vault 迁移，不进入 App 通用层。\n\n"_s) +
           bookStyleFilesDigest(limit);
}

// Both branches cut their text to head and tail. The tail is half the limit and at most 5000; a
// loaded pack also gets at least 2000. ruleLayersPromptBlock passes 6000 or more, where half is
// already 3000, so that lower bound matters just for smaller limits.
QString SkillsTopic::appDeAIBaseLayerBlock(const std::optional<SkillProfile> &profile, qsizetype limit) const
{
    if (!profile)
        return u"### App 通用去 AI 底座\n说明：当前未加载 app-managed skill "
               u"文件，使用内置通用去 AI 规则兜底；它不得覆盖本书项目规则和本书风格规则。\n\n"_s +
               TextUnits::headTailExcerpt(deAIBaseRulesText(), limit, std::min<qsizetype>(limit / 2, 5000));
    return layerHeader(
               *this, u"### App 通用去 AI 底座"_s, *profile,
               u"\n说明：这是题材中立的通用去 AI 分层雷达。它必须参与写作审查，但不得覆盖本书项目规则和本书风格规则。\n\n"_s) +
           TextUnits::headTailExcerpt(profile->body, limit, clampLength(limit / 2, 2000, 5000));
}

// Keeps the beginning of the body alone, with no tail excerpt, so rules near the end of a long
// auxiliary pack drop out first.
QString SkillsTopic::auxiliaryRuleLayerBlock(const std::optional<SkillProfile> &profile, qsizetype limit) const
{
    if (!profile)
        return u"### 当前选择的辅助 / 通用规则\n无额外辅助规则包；当前有效写作规则以本书规则包或默认通用底座为准。"_s;
    return layerHeader(
               *this, u"### 当前选择的辅助 / 通用规则"_s, *profile,
               u"\n说明：此层只提供方法、风格或审阅辅助；不得覆盖主纲要、Story Bible、本书规则包和当前章节约束。\n\n"_s) +
           TextUnits::graphemePrefix(profile->body, limit);
}

// styleLimit steers single sections and is no cap on the whole digest. With 6000, the de-AI rules
// still get a head of 9000, the writing style a tail of 6000 and the long-form text a head of
// 6000, while the samples stay at 1500 and 1500.
QString SkillsTopic::bookStyleFilesDigest(qsizetype styleLimit) const
{
    const SkillGrowthTopic &growth = model().skillGrowth();
    auto excerpt = [&growth](const QString &name, qsizetype head, qsizetype tail) {
        return growth.bookStyleFileExcerpt(name, head, tail).value_or(QString());
    };
    const qsizetype longFormHead = clampLength(styleLimit, 4000, 7000);
    // A long-form file that gives no excerpt is replaced by the default text, cut to the same
    // lengths. The other three files have no such default: their heading stays and the section
    // under it is empty.
    const QString longForm = growth.bookStyleFileExcerpt(u"长文风格与逻辑.md"_s, longFormHead, 2500)
                                 .value_or(TextUnits::headTailExcerpt(defaultLongFormStyleText(), longFormHead, 2500));
    return u"## 本书去 AI 分层雷达\n"_s + excerpt(u"去AI化规则.md"_s, std::max<qsizetype>(styleLimit, 9000), 2500) +
           u"\n\n## 本书写作风格\n"_s + excerpt(u"用户写作风格.md"_s, 3000, clampLength(styleLimit, 4500, 9000)) +
           u"\n\n## 本书长文风格与逻辑\n"_s + longForm + u"\n\n## 本书风格样本\n"_s +
           excerpt(u"用户写作风格样本.md"_s, 1500, 1500);
}

// Joins the layers from the book's own rules down to the auxiliary pack, the order their notes
// claim. The style and de-AI layers get at least 6000 even when otherLayersLimit is smaller; the
// auxiliary layer gets otherLayersLimit as it is. Feedback gets half of that, held between 1200
// and 2400: 3000 gives 1500, 2000 gives 1200. Blank feedback adds nothing.
QString SkillsTopic::ruleLayersPromptBlock(qsizetype bookRulesLimit, qsizetype otherLayersLimit,
                                           bool withPriority) const
{
    const qsizetype styleLimit = std::max<qsizetype>(otherLayersLimit, 6000);
    const QString feedback =
        model().skillGrowth().skillOptimizerSlowLayerBlock(clampLength(otherLayersLimit / 2, 1200, 2400));
    QString block;
    if (withPriority)
        block += instructionPriorityPromptBlock() + u"\n\n"_s;
    block += bookRulesLayerBlock(bookRulesSkillProfile(), bookRulesLimit);
    block += u"\n\n"_s + bookStyleLayerBlock(bookStyleSkillProfile(), styleLimit);
    block += u"\n\n"_s + appDeAIBaseLayerBlock(appDeAICoreSkillProfile(), styleLimit) + u"\n\n"_s;
    if (!TextUnits::isBlank(feedback))
        block += u"\n\n"_s + feedback;
    block += u"\n\n"_s + auxiliaryRuleLayerBlock(auxiliaryRuleSkillProfile(), otherLayersLimit);
    return block;
}

// States in words the ranking that the layer notes repeat one by one, so a change of rank has to
// be made in both. The style pack's name is filled in at call time.
QString SkillsTopic::instructionPriorityPromptBlock() const
{
    return QStringList{
        u"### Norvelle 指令优先级"_s,
        u"1. 用户本轮明确要求可以提出修订，但若会改变 canon，必须标出冲突并等待作者确认。"_s,
        u"2. 当前文件、当前选区、当前章节细纲和交接记录，是本轮任务的直接边界。"_s,
        u"3. 主纲要、vault 内本书规则包列出的设定入口、Story Bible、章节索引和交接记录，是本书 canon 与最高项目约束。"_s,
        u"4. vault 内 `"_s + bookStylePackName() + u"` 是本书风格与本书去 AI 规则，只在当前小说生效。"_s,
        u"5. `norvelle-deai-core`、系统模板和其他通用规则，只提供题材中立的方法、审阅、排雷和去 AI 辅助。"_s,
        u"6. 外部助手运行环境的 Skills，例如 Codex 的 `~/.codex/skills`，不是 Norvelle 规则来源；除非规则已经写入 App "
        u"通用规则或当前 vault，否则不能当成项目资产。"_s,
        u"7. 当通用规则、本书风格规则包或外部资料与主纲要 / 本书规则包 / Story Bible "
        u"冲突时，一律以本书项目规则为准；通用层只能提出审阅意见，不能覆盖本书设定。"_s,
    }
        .join(u'\n');
}

// Without a rule pack in the vault the prompt still gets a name, the text for "not selected".
QString SkillsTopic::builtInInspectionPrompt() const
{
    const auto pack = vaultRulePackProfile();
    return builtInInspectionPromptFor(pack ? skillDisplayTitle(*pack) : u"未选择"_s);
}
