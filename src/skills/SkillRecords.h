#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/Clock.h"
#include "app/Json.h"

// One few-shot example of the vault (.norvelle/few_shot_examples.json).
struct FewShotExample {
    QString id;
    QString title;
    QString input;
    QString output;
    friend bool operator==(const FewShotExample &, const FewShotExample &) = default;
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

struct SkillGrowthQueue {
    int schemaVersion = 3;
    friend bool operator==(const SkillGrowthQueue &, const SkillGrowthQueue &) = default;
};

struct SkillOptimizationStore {
    int schemaVersion = 1;
    QString summary;
    QString updatedAt = displayTimestampNow();
    friend bool operator==(const SkillOptimizationStore &, const SkillOptimizationStore &) = default;
};

// The identifiers of all twenty modules (the initial selection of a scaffold).
QSet<QString> allSystemSkillModuleIDs();
