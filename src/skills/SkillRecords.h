#pragma once

#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/Clock.h"
#include "app/Json.h"
#include "app/Uuid.h"

// One few-shot example of the vault (.norvelle/few_shot_examples.json).
// Every key is required when decoding.
struct FewShotExample {
    QString id;
    QString name = QStringLiteral("示例");
    QString input;
    QString output;
    friend bool operator==(const FewShotExample &, const FewShotExample &) = default;

    template <typename R = FewShotExample>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id), json::field("name", &R::name), json::field("input", &R::input),
                          json::field("output", &R::output)};
    }
};

// The twenty built-in modules a scaffolded rule pack can contain.
enum class SystemSkillModule {
    bookOutlineDoc,
    workflowDoc,
    promptLibraryDoc,
    checklistDoc,
    referencesDoc,
    bookOutlinePrompt,
    chapterOutlinePrompt,
    chapterDraftPrompt,
    revisePrompt,
    humanizePrompt,
    inspectionPrompt,
    memoryDeltaPrompt,
    settingCheckPrompt,
    extractNovelSettingsPrompt,
    originalAnalysisPrompt,
    rewriteOutlinePrompt,
    characterBioPrompt,
    rewritePlanPrompt,
    rewriteDraftPrompt,
    worldbuildingProsePrompt,
};

template <>
struct json::EnumTraits<SystemSkillModule> {
    static constexpr std::array cases{
        EnumCase{SystemSkillModule::bookOutlineDoc, u"book_outline_doc"},
        EnumCase{SystemSkillModule::workflowDoc, u"workflow_doc"},
        EnumCase{SystemSkillModule::promptLibraryDoc, u"prompt_library_doc"},
        EnumCase{SystemSkillModule::checklistDoc, u"checklist_doc"},
        EnumCase{SystemSkillModule::referencesDoc, u"references_doc"},
        EnumCase{SystemSkillModule::bookOutlinePrompt, u"book_outline_prompt"},
        EnumCase{SystemSkillModule::chapterOutlinePrompt, u"chapter_outline_prompt"},
        EnumCase{SystemSkillModule::chapterDraftPrompt, u"chapter_draft_prompt"},
        EnumCase{SystemSkillModule::revisePrompt, u"revise_prompt"},
        EnumCase{SystemSkillModule::humanizePrompt, u"humanize_prompt"},
        EnumCase{SystemSkillModule::inspectionPrompt, u"inspection_prompt"},
        EnumCase{SystemSkillModule::memoryDeltaPrompt, u"memory_delta_prompt"},
        EnumCase{SystemSkillModule::settingCheckPrompt, u"setting_check_prompt"},
        EnumCase{SystemSkillModule::extractNovelSettingsPrompt, u"extract_novel_settings_prompt"},
        EnumCase{SystemSkillModule::originalAnalysisPrompt, u"original_analysis_prompt"},
        EnumCase{SystemSkillModule::rewriteOutlinePrompt, u"rewrite_outline_prompt"},
        EnumCase{SystemSkillModule::characterBioPrompt, u"character_bio_prompt"},
        EnumCase{SystemSkillModule::rewritePlanPrompt, u"rewrite_plan_prompt"},
        EnumCase{SystemSkillModule::rewriteDraftPrompt, u"rewrite_draft_prompt"},
        EnumCase{SystemSkillModule::worldbuildingProsePrompt, u"worldbuilding_prose_prompt"},
    };
};

// Where a growth candidate is published. Reading is lenient: the older
// labels still read, and any other text means the book's memory.
enum class SkillGrowthDestination { commonSkill, personalStyle, deAIRules, projectSkill, projectMemory };

template <>
struct json::EnumTraits<SkillGrowthDestination> {
    static constexpr std::array cases{
        EnumCase{SkillGrowthDestination::commonSkill, u"通用规则"},
        EnumCase{SkillGrowthDestination::personalStyle, u"本书风格"},
        EnumCase{SkillGrowthDestination::deAIRules, u"去 AI 化"},
        EnumCase{SkillGrowthDestination::projectSkill, u"本书规则"},
        EnumCase{SkillGrowthDestination::projectMemory, u"本书记忆"},
    };
};

template <>
struct json::Codec<SkillGrowthDestination> {
    static QJsonValue encode(SkillGrowthDestination v, EncodeContext &) { return rawValue(v); }
    static bool decode(const QJsonValue &j, SkillGrowthDestination &out, DecodeContext &c)
    {
        if (!j.isString())
            return c.typeMismatch(u"文本");
        const QString text = j.toString();
        if (text == u"个人风格")
            out = SkillGrowthDestination::personalStyle;
        else if (text == u"通用 Skill")
            out = SkillGrowthDestination::commonSkill;
        else if (text == u"本书 Skill")
            out = SkillGrowthDestination::projectSkill;
        else
            out = enumFromRawValue<SkillGrowthDestination>(text).value_or(SkillGrowthDestination::projectMemory);
        return true;
    }
};

enum class SkillGrowthStatus { pendingAI, candidate, published, archived };

template <>
struct json::EnumTraits<SkillGrowthStatus> {
    static constexpr std::array cases{
        EnumCase{SkillGrowthStatus::pendingAI, u"待 AI 提炼"}, EnumCase{SkillGrowthStatus::candidate, u"候选待发布"},
        EnumCase{SkillGrowthStatus::published, u"已发布"},     EnumCase{SkillGrowthStatus::archived, u"已归档"},
    };
};

enum class SkillGrowthEvidenceKind { humanSample, humanRevision, projectCanon, researchReference, aiOutput, systemObservation };

template <>
struct json::EnumTraits<SkillGrowthEvidenceKind> {
    static constexpr std::array cases{
        EnumCase{SkillGrowthEvidenceKind::humanSample, u"人工样本"},
        EnumCase{SkillGrowthEvidenceKind::humanRevision, u"人工修订"},
        EnumCase{SkillGrowthEvidenceKind::projectCanon, u"本书 canon"},
        EnumCase{SkillGrowthEvidenceKind::researchReference, u"资料参考"},
        EnumCase{SkillGrowthEvidenceKind::aiOutput, u"AI 输出"},
        EnumCase{SkillGrowthEvidenceKind::systemObservation, u"系统记录"},
    };
};

// The gates and policies that apply to one growth entry.
struct SkillGrowthTrustManifest {
    int schemaVersion = 1;
    QString collectionGate;
    QString publicationGate;
    QString reviewGate = QStringLiteral("证据 -> AI 提炼候选 -> 作者确认 -> 发布 / 归档");
    QString rollbackPolicy = QStringLiteral("发布前创建备份，发布记录写入可回滚版本。");
    QString evidenceSummary;
    QStringList riskFlags;
    QString generatedAt = displayTimestampNow();
    friend bool operator==(const SkillGrowthTrustManifest &, const SkillGrowthTrustManifest &) = default;

    template <typename R = SkillGrowthTrustManifest>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("collectionGate", &R::collectionGate),
                          json::field("publicationGate", &R::publicationGate),
                          json::field("reviewGate", &R::reviewGate),
                          json::field("rollbackPolicy", &R::rollbackPolicy),
                          json::field("evidenceSummary", &R::evidenceSummary),
                          json::field("riskFlags", &R::riskFlags),
                          json::field("generatedAt", &R::generatedAt)};
    }
};

// One piece of growth evidence or one candidate rule.
struct SkillGrowthItem {
    QString id = newUpperUuidString();
    SkillGrowthDestination destination = SkillGrowthDestination::projectSkill;
    SkillGrowthStatus status = SkillGrowthStatus::pendingAI;
    QString title;
    QString source;
    QString content;
    QString aiSummary;
    std::optional<SkillGrowthEvidenceKind> evidenceKind;
    std::optional<double> evidenceWeight;
    std::optional<QStringList> evidenceRefs;
    std::optional<QString> sourceExcerpt;
    std::optional<QString> sourceChecksum;
    std::optional<QString> driftAudit;
    std::optional<QString> publishedVersionID;
    std::optional<QString> skillPatchID;
    std::optional<QString> workflowRunID;
    std::optional<QString> validationSummary;
    std::optional<SkillGrowthTrustManifest> trustManifest;
    QString createdAt = displayTimestampNow();
    QString updatedAt = createdAt;
    friend bool operator==(const SkillGrowthItem &, const SkillGrowthItem &) = default;
    // Every non-optional key is required, so a decoded item never keeps a fresh
    // id or the stamps of "now": a queue of thousands decodes without them.
    static SkillGrowthItem jsonDecodingBase() { return SkillGrowthItem{.id = QString(), .createdAt = QString()}; }

    template <typename R = SkillGrowthItem>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("destination", &R::destination),
                          json::field("status", &R::status),
                          json::field("title", &R::title),
                          json::field("source", &R::source),
                          json::field("content", &R::content),
                          json::field("aiSummary", &R::aiSummary),
                          json::field("evidenceKind", &R::evidenceKind),
                          json::field("evidenceWeight", &R::evidenceWeight),
                          json::field("evidenceRefs", &R::evidenceRefs),
                          json::field("sourceExcerpt", &R::sourceExcerpt),
                          json::field("sourceChecksum", &R::sourceChecksum),
                          json::field("driftAudit", &R::driftAudit),
                          json::field("publishedVersionID", &R::publishedVersionID),
                          json::field("skillPatchID", &R::skillPatchID),
                          json::field("workflowRunID", &R::workflowRunID),
                          json::field("validationSummary", &R::validationSummary),
                          json::field("trustManifest", &R::trustManifest),
                          json::field("createdAt", &R::createdAt),
                          json::field("updatedAt", &R::updatedAt)};
    }
};

// One skill growth queue file (the vault's, or the application's for the general rules).
struct SkillGrowthQueue {
    int schemaVersion = 3;
    QList<SkillGrowthItem> items;
    friend bool operator==(const SkillGrowthQueue &, const SkillGrowthQueue &) = default;

    template <typename R = SkillGrowthQueue>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("items", &R::items)};
    }
};

struct SkillOptimizationStore {
    int schemaVersion = 1;
    QString summary;
    QString updatedAt = displayTimestampNow();
    friend bool operator==(const SkillOptimizationStore &, const SkillOptimizationStore &) = default;
};

// The identifiers of all twenty modules (the initial selection of a scaffold).
QSet<QString> allSystemSkillModuleIDs();

// The two kinds of module: the files a pack may hold and its prompt modules.
// The raw value is also the label shown.
enum class SystemSkillModuleCategory { structure, prompt };

template <>
struct json::EnumTraits<SystemSkillModuleCategory> {
    static constexpr std::array cases{
        EnumCase{SystemSkillModuleCategory::structure, u"结构文件"},
        EnumCase{SystemSkillModuleCategory::prompt, u"提示模块"},
    };
};

// The module's title and one-line description as the skills page shows them.
QString systemSkillModuleTitle(SystemSkillModule module);
QString systemSkillModuleDetail(SystemSkillModule module);
// The first five modules are structure files, the others prompt modules.
SystemSkillModuleCategory systemSkillModuleCategory(SystemSkillModule module);
// The module with exactly this id; none for any other text.
std::optional<SystemSkillModule> systemSkillModuleFromID(const QString &id);

// Codecs compiled once, in SkillRecords.cpp.
NV_JSON_CODEC(SkillGrowthItem);
NV_JSON_CODEC(SkillGrowthQueue);
