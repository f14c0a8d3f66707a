/*
 * Defines the records in which the program keeps what it learns about the writer's wishes, with
 * the JSON keys and enum texts that store them. A SkillPatch holds evidence, its edits and a gate
 * report; it lives in a SkillOptimizationStore beside rejected patches and slow guidance, while
 * growth candidates live in a SkillGrowthQueue. Destinations are the thread common to patches,
 * candidates, rejections and guidance. Records list their keys in jsonFields, enums list their
 * texts in EnumTraits, and most stamped records offer jsonDecodingBase as a cheap starting value
 * for reading. Keys and texts are a file format: renaming one cuts off data already saved.
 */
#pragma once

#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/Clock.h"
#include "app/Json.h"
#include "app/SharedRecords.h"
#include "app/Uuid.h"

// One few-shot example of the vault (.norvelle/few_shot_examples.json).
// Every key is required when decoding.
struct FewShotExample {
    // Starts empty, unlike the ids of the other records here, so the code that creates an example
    // has to supply one.
    QString id;
    // The default serves examples created in code; a stored example without a name fails to decode
    // instead of receiving it.
    QString name = QStringLiteral("示例");
    QString input;
    QString output;
    friend bool operator==(const FewShotExample &, const FewShotExample &) = default;

    // Pairs each JSON key with its member, and a member left out of the tuple is neither written
    // nor read. Being a template, the body is compiled only where something uses it. The other
    // records follow the same pattern.
    template <typename R = FewShotExample>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id), json::field("name", &R::name), json::field("input", &R::input),
                          json::field("output", &R::output)};
    }
};

// The twenty built-in modules a scaffolded rule pack can contain.
enum class SystemSkillModule {
    // The order matters: systemSkillModuleCategory treats everything up to referencesDoc as a
    // structure file, so a new document module belongs within this first group.
    bookOutlineDoc,
    workflowDoc,
    promptLibraryDoc,
    checklistDoc,
    referencesDoc,
    // The prompt modules begin here, at value 5; new ones can go anywhere from this point on
    // without disturbing the categories.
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

// These texts are the ids that allSystemSkillModuleIDs collects and systemSkillModuleFromID
// matches. Each enumerator needs a row, otherwise it has no id to be found by.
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

// The labels do three jobs: they are stored in JSON, put into patch titles and messages, and
// hashed into the evidence ID of a remembered preference. Rewording one therefore affects reading
// old files as well as spotting repeated preferences.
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

// Replaces the general enum codec for this type so that old or unknown labels do not make a whole
// file unreadable. It has to be declared before any use that would instantiate the general one,
// which is why it sits ahead of the records.
template <>
struct json::Codec<SkillGrowthDestination> {
    // Writes the current label only, so a record read with an older label is stored under the new
    // one at its next save.
    static QJsonValue encode(SkillGrowthDestination v, EncodeContext &) { return rawValue(v); }
    static bool decode(const QJsonValue &j, SkillGrowthDestination &out, DecodeContext &c)
    {
        // Leniency covers unknown texts, not other JSON types: a number or null is still reported
        // as a mismatch.
        if (!j.isString())
            return c.typeMismatch(u"文本");
        const QString text = j.toString();
        // The older labels are checked first because the table does not know them. 个人风格 becomes
        // personalStyle and is later written as 本书风格; without this branch it would fall through to
        // projectMemory.
        if (text == u"个人风格")
            out = SkillGrowthDestination::personalStyle;
        else if (text == u"通用 Skill")
            out = SkillGrowthDestination::commonSkill;
        else if (text == u"本书 Skill")
            out = SkillGrowthDestination::projectSkill;
        else
            out = enumFromRawValue<SkillGrowthDestination>(text).value_or(SkillGrowthDestination::projectMemory);
        // Succeeds for any string, so a misspelt label raises no error and shows up only as a
        // record filed under the book's memory.
        return true;
    }
};

// A new SkillGrowthItem starts as pendingAI, the state before a rule has been distilled from the
// evidence.
enum class SkillGrowthStatus { pendingAI, candidate, published, archived };

// The Chinese texts are the stored values too. Unlike the destination, this enum has no table of
// older labels here, so rewording one needs a plan for files already written.
template <>
struct json::EnumTraits<SkillGrowthStatus> {
    static constexpr std::array cases{
        EnumCase{SkillGrowthStatus::pendingAI, u"待 AI 提炼"}, EnumCase{SkillGrowthStatus::candidate, u"候选待发布"},
        EnumCase{SkillGrowthStatus::published, u"已发布"},     EnumCase{SkillGrowthStatus::archived, u"已归档"},
    };
};

// Says where a piece of evidence came from. SkillGrowthItem holds it as an optional, so an entry
// with no known kind stays distinct from one marked as systemObservation.
enum class SkillGrowthEvidenceKind { humanSample, humanRevision, projectCanon, researchReference, aiOutput, systemObservation };

// Each kind has one text, used both for writing and for reading back, so the texts must stay
// distinct.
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
    // Describes the layout of this manifest alone; the queue and the optimizer store carry version
    // numbers of their own.
    int schemaVersion = 1;
    // The gates and policies are plain text for a reader. Setting or changing them here does not
    // enforce anything.
    QString collectionGate;
    QString publicationGate;
    QString reviewGate = QStringLiteral("证据 -> AI 提炼候选 -> 作者确认 -> 发布 / 归档");
    QString rollbackPolicy = QStringLiteral("发布前创建备份，发布记录写入可回滚版本。");
    QString evidenceSummary;
    QStringList riskFlags;
    // The initializer runs for each manifest created without an explicit value, so two manifests
    // built at different times can differ in this field alone and then compare unequal.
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
    // Each item built in code gets its own fresh id, so copying an item copies the id as well; a
    // copy meant as a new entry needs a new one.
    QString id = newUpperUuidString();
    SkillGrowthDestination destination = SkillGrowthDestination::projectSkill;
    SkillGrowthStatus status = SkillGrowthStatus::pendingAI;
    QString title;
    QString source;
    QString content;
    QString aiSummary;
    // From here to trustManifest the fields are optional, so their keys may be absent from a file.
    // An absent value stays nullopt and can be told apart from an empty text or list.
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
    // Must stay declared above updatedAt, whose initializer reads it; members are initialized in
    // declaration order.
    QString createdAt = displayTimestampNow();
    // Copies the creation stamp instead of asking for the time again, so both agree on a new item.
    // It also means that jsonDecodingBase, by giving an empty createdAt, leaves this one empty
    // too.
    QString updatedAt = createdAt;
    // Compares every member, including id and stamps, so two items created separately with the
    // same content are not equal.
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
    // The version given to a queue created in code; a decoded queue takes the number found in its
    // file.
    int schemaVersion = 3;
    QList<SkillGrowthItem> items;
    friend bool operator==(const SkillGrowthQueue &, const SkillGrowthQueue &) = default;

    template <typename R = SkillGrowthQueue>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion), json::field("items", &R::items)};
    }
};

// --- The skill optimizer's records (.norvelle/skill_optimizer.json).
// Every non-optional key is required on reading; a decoded record never keeps
// a fresh id or the stamps of "now".

// What an edit of a skill patch would do to its destination's text. No code
// applies an edit: an accepted patch reaches a skill only through its growth
// candidate, which the writer publishes from the growth queue.
enum class SkillPatchOperation { append, insertAfter, replace, remove };

// The enumerator is called remove because delete is a C++ keyword; the stored text is still
// "delete". The stored text of insertAfter likewise uses an underscore.
template <>
struct json::EnumTraits<SkillPatchOperation> {
    static constexpr std::array cases{
        EnumCase{SkillPatchOperation::append, u"append"},
        EnumCase{SkillPatchOperation::insertAfter, u"insert_after"},
        EnumCase{SkillPatchOperation::replace, u"replace"},
        EnumCase{SkillPatchOperation::remove, u"delete"},
    };
};

// Used twice for each patch, once on the SkillPatch and once inside its validation report; both
// start as waitingReview.
enum class SkillPatchGateDecision { accepted, waitingReview, rejected };

template <>
struct json::EnumTraits<SkillPatchGateDecision> {
    static constexpr std::array cases{
        EnumCase{SkillPatchGateDecision::accepted, u"accepted"},
        EnumCase{SkillPatchGateDecision::waitingReview, u"waiting_review"},
        EnumCase{SkillPatchGateDecision::rejected, u"rejected"},
    };
};

// Records what gave rise to a patch, and appears on the patch and on each of its edits. A
// remembered preference sets userInstruction on both, since both default to acceptedReview.
enum class SkillPatchSourceType { acceptedReview, rejectedReview, userInstruction, deAIQuality, workflowOutcome, slowUpdate };

// The stored texts are in snake case and so cannot be derived by copying the enumerator's name:
// deAIQuality is kept as "de_ai_quality".
template <>
struct json::EnumTraits<SkillPatchSourceType> {
    static constexpr std::array cases{
        EnumCase{SkillPatchSourceType::acceptedReview, u"accepted_review"},
        EnumCase{SkillPatchSourceType::rejectedReview, u"rejected_review"},
        EnumCase{SkillPatchSourceType::userInstruction, u"user_instruction"},
        EnumCase{SkillPatchSourceType::deAIQuality, u"de_ai_quality"},
        EnumCase{SkillPatchSourceType::workflowOutcome, u"workflow_outcome"},
        EnumCase{SkillPatchSourceType::slowUpdate, u"slow_update"},
    };
};

// One proposed edit. `target` is inert text: it names a part of the
// destination's text and is never read as a path.
struct SkillPatchEdit {
    // An edit has an identity separate from the patch that contains it.
    QString id = newUpperUuidString();
    SkillPatchOperation op = SkillPatchOperation::append;
    QString target;
    QString content;
    QString rationale;
    // Starts at zero, so code that creates an edit from evidence sets it; a remembered preference
    // counts as 1.
    int supportCount = 0;
    SkillPatchSourceType sourceType = SkillPatchSourceType::acceptedReview;
    friend bool operator==(const SkillPatchEdit &, const SkillPatchEdit &) = default;
    // Naming a member in the braces replaces its default initializer, so no UUID is generated only
    // to be overwritten by the file. The syntax needs the struct to remain an aggregate: adding a
    // constructor would break it.
    static SkillPatchEdit jsonDecodingBase() { return SkillPatchEdit{.id = QString()}; }

    template <typename R = SkillPatchEdit>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),           json::field("op", &R::op),
                          json::field("target", &R::target),   json::field("content", &R::content),
                          json::field("rationale", &R::rationale), json::field("supportCount", &R::supportCount),
                          json::field("sourceType", &R::sourceType)};
    }
};

// The patch gate's report; a fresh one reads as waiting for review.
struct SkillPatchValidationReport {
    SkillPatchGateDecision decision = SkillPatchGateDecision::waitingReview;
    int baseScore = 0;
    int candidateScore = 0;
    // Stored as its own number and not derived from the two scores, so whoever fills the report
    // keeps them consistent, as with 50, 92 and 42 for a remembered preference.
    int delta = 0;
    QStringList checks;
    QString summary;
    QString validatedAt = displayTimestampNow();
    friend bool operator==(const SkillPatchValidationReport &, const SkillPatchValidationReport &) = default;
    // Gives an empty stamp so that the clock is not read; the remaining members keep their
    // ordinary defaults until the file's values replace them.
    static SkillPatchValidationReport jsonDecodingBase() { return SkillPatchValidationReport{.validatedAt = QString()}; }

    template <typename R = SkillPatchValidationReport>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("decision", &R::decision),       json::field("baseScore", &R::baseScore),
                          json::field("candidateScore", &R::candidateScore), json::field("delta", &R::delta),
                          json::field("checks", &R::checks),           json::field("summary", &R::summary),
                          json::field("validatedAt", &R::validatedAt)};
    }
};

// One learned patch (a trajectory): the evidence, its edits and the gate's report.
struct SkillPatch {
    // Marks this one record, while evidenceID marks what it was learned from; duplicates are found
    // through the latter.
    QString id = newUpperUuidString();
    SkillGrowthDestination destination = SkillGrowthDestination::projectSkill;
    QString title;
    SkillPatchSourceType sourceType = SkillPatchSourceType::acceptedReview;
    // Separate from validation.decision, and nothing in this struct keeps the two in step. Code
    // that changes one has to change the other.
    SkillPatchGateDecision gateDecision = SkillPatchGateDecision::waitingReview;
    // This and the next texts are plain strings, not optionals: an unknown value is left empty,
    // yet its key must still be present in the file.
    QString workflowRunID;
    QString editingSessionID;
    QString artifactID;
    QString sourceAction;
    QString targetFilePath;
    // The key by which captureSkillPreference recognises a repeat. It is compared as exact text,
    // so the way it is computed cannot change without older patches ceasing to match.
    QString evidenceID;
    QStringList evidenceRefs;
    QString beforeExcerpt;
    QString afterExcerpt;
    QList<SkillPatchEdit> edits;
    SkillPatchValidationReport validation;
    // The one optional member of the patch, so its key alone may be missing when a patch is read.
    std::optional<DeAIQualityReport> deAIQualityReport;
    QString createdAt = displayTimestampNow();
    // Relies on createdAt being declared just above, and so starts equal to it, or empty when
    // decoding starts from jsonDecodingBase.
    QString updatedAt = createdAt;
    friend bool operator==(const SkillPatch &, const SkillPatch &) = default;
    // The nested report needs its own base here: with its default initializer, each decoded patch
    // would still ask for the current time once. The designators must follow the order in which
    // the members are declared.
    static SkillPatch jsonDecodingBase()
    {
        return SkillPatch{.id = QString(), .validation = SkillPatchValidationReport::jsonDecodingBase(), .createdAt = QString()};
    }

    template <typename R = SkillPatch>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("destination", &R::destination),
                          json::field("title", &R::title),
                          json::field("sourceType", &R::sourceType),
                          json::field("gateDecision", &R::gateDecision),
                          json::field("workflowRunID", &R::workflowRunID),
                          json::field("editingSessionID", &R::editingSessionID),
                          json::field("artifactID", &R::artifactID),
                          json::field("sourceAction", &R::sourceAction),
                          json::field("targetFilePath", &R::targetFilePath),
                          json::field("evidenceID", &R::evidenceID),
                          json::field("evidenceRefs", &R::evidenceRefs),
                          json::field("beforeExcerpt", &R::beforeExcerpt),
                          json::field("afterExcerpt", &R::afterExcerpt),
                          json::field("edits", &R::edits),
                          json::field("validation", &R::validation),
                          json::field("deAIQualityReport", &R::deAIQualityReport),
                          json::field("createdAt", &R::createdAt),
                          json::field("updatedAt", &R::updatedAt)};
    }
};

// One entry of the rejected-edit buffer.
struct RejectedSkillPatch {
    QString id = newUpperUuidString();
    // Kept apart from id, which belongs to the buffer entry itself and not to the patch it refers
    // to.
    QString patchID;
    SkillGrowthDestination destination = SkillGrowthDestination::projectSkill;
    QString workflowRunID;
    QString evidenceID;
    QString reason;
    int scoreDelta = 0;
    QString summary;
    QString createdAt = displayTimestampNow();
    friend bool operator==(const RejectedSkillPatch &, const RejectedSkillPatch &) = default;
    // Leaves id and stamp empty for the decoder to fill, so reading a long buffer creates no
    // UUIDs.
    static RejectedSkillPatch jsonDecodingBase() { return RejectedSkillPatch{.id = QString(), .createdAt = QString()}; }

    template <typename R = RejectedSkillPatch>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("patchID", &R::patchID),
                          json::field("destination", &R::destination),
                          json::field("workflowRunID", &R::workflowRunID),
                          json::field("evidenceID", &R::evidenceID),
                          json::field("reason", &R::reason),
                          json::field("scoreDelta", &R::scoreDelta),
                          json::field("summary", &R::summary),
                          json::field("createdAt", &R::createdAt)};
    }
};

// A pointer to UTF-16 text ending in a null character, which is what lets QString::fromUtf16 find
// its length without being told. Being inline, it can sit in a header included by many sources.
inline constexpr auto kSlowSkillGuidanceFieldName = u"NORVELLE_SLOW_SKILL_GUIDANCE";

// One destination's slow-layer guidance.
struct SlowSkillGuidance {
    QString id = newUpperUuidString();
    SkillGrowthDestination destination = SkillGrowthDestination::projectSkill;
    // Each guidance carries the field name as data. New entries get the constant, while decoded
    // ones keep the name in the file, so changing the constant does not rename stored entries.
    QString protectedFieldName = QString::fromUtf16(kSlowSkillGuidanceFieldName);
    QString content;
    // Holds ids only, not patches, so the text in content stands on its own even if a listed patch
    // is no longer in the store.
    QStringList sourcePatchIDs;
    QString updatedAt = displayTimestampNow();
    friend bool operator==(const SlowSkillGuidance &, const SlowSkillGuidance &) = default;
    static SlowSkillGuidance jsonDecodingBase() { return SlowSkillGuidance{.id = QString(), .updatedAt = QString()}; }

    template <typename R = SlowSkillGuidance>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("destination", &R::destination),
                          json::field("protectedFieldName", &R::protectedFieldName),
                          json::field("content", &R::content),
                          json::field("sourcePatchIDs", &R::sourcePatchIDs),
                          json::field("updatedAt", &R::updatedAt)};
    }
};

// The optimizer's whole store; lists newest first.
struct SkillOptimizationStore {
    int schemaVersion = 1;
    // New patches go in at the front, as captureSkillPreference does with prepend; appending would
    // break the newest-first order.
    QList<SkillPatch> patches;
    QList<RejectedSkillPatch> rejectedPatchBuffer;
    QList<SlowSkillGuidance> slowGuidance;
    // A single text that each later result overwrites, not a log; a remembered preference puts its
    // validation summary here.
    QString latestSummary;
    QString updatedAt = displayTimestampNow();
    friend bool operator==(const SkillOptimizationStore &, const SkillOptimizationStore &) = default;
    // Only the stamp needs an override, because the lists start empty and the store has no id.
    static SkillOptimizationStore jsonDecodingBase() { return SkillOptimizationStore{.updatedAt = QString()}; }

    template <typename R = SkillOptimizationStore>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("patches", &R::patches),
                          json::field("rejectedPatchBuffer", &R::rejectedPatchBuffer),
                          json::field("slowGuidance", &R::slowGuidance),
                          json::field("latestSummary", &R::latestSummary),
                          json::field("updatedAt", &R::updatedAt)};
    }
};

// The identifiers of all twenty modules (the initial selection of a scaffold).
QSet<QString> allSystemSkillModuleIDs();

// The two kinds of module: the files a pack may hold and its prompt modules.
// The raw value is also the label shown.
enum class SystemSkillModuleCategory { structure, prompt };

// The two labels are distinct from the module titles: they name the group, and
// systemSkillModuleCategory decides which group a module falls into.
template <>
struct json::EnumTraits<SystemSkillModuleCategory> {
    static constexpr std::array cases{
        EnumCase{SystemSkillModuleCategory::structure, u"结构文件"},
        EnumCase{SystemSkillModuleCategory::prompt, u"提示模块"},
    };
};

// The module's title and one-line description as the skills page shows them.
QString systemSkillModuleTitle(SystemSkillModule module);
// Gives an empty text for a value outside the enum, as the title function does.
QString systemSkillModuleDetail(SystemSkillModule module);
// The first five modules are structure files, the others prompt modules.
SystemSkillModuleCategory systemSkillModuleCategory(SystemSkillModule module);
// The module with exactly this id; none for any other text.
std::optional<SystemSkillModule> systemSkillModuleFromID(const QString &id);

// Codecs compiled once, in SkillRecords.cpp.
NV_JSON_CODEC(SkillGrowthItem);
// A record declared here also needs its NV_JSON_CODEC_INSTANCE line in the source file, so add or
// remove the two together.
NV_JSON_CODEC(SkillGrowthQueue);
NV_JSON_CODEC(SkillPatch);
NV_JSON_CODEC(SkillOptimizationStore);
