#pragma once

// The twenty route actions a request to the assistant can end in, and the
// verdict that names one. Stored and sent by raw value (the case name).

#include <optional>

#include <QString>
#include <QStringView>

#include "ai/chat/AIChatScope.h"
#include "ai/runs/AIWorkflowRecords.h"

enum class AISupervisorRouteAction {
    chat,
    bootstrapNovelFromIdea,
    editSelection,
    editCurrentFile,
    superviseChapter,
    planProject,
    generateChapterDraft,
    openChapterOutline,
    openChapterDraft,
    openChapterHandoff,
    finalizeChapter,
    extractChapterMemory,
    prepareNextChapter,
    openChapterResearch,
    openNovelSettings,
    captureSkillFeedback,
    previewProjectEngineering,
    updateStorygraph,
    inspectManuscriptReadiness,
    exportManuscript,
};

template <>
struct json::EnumTraits<AISupervisorRouteAction> {
    using A = AISupervisorRouteAction;
    static constexpr std::array cases{
        EnumCase{A::chat, u"chat"},
        EnumCase{A::bootstrapNovelFromIdea, u"bootstrapNovelFromIdea"},
        EnumCase{A::editSelection, u"editSelection"},
        EnumCase{A::editCurrentFile, u"editCurrentFile"},
        EnumCase{A::superviseChapter, u"superviseChapter"},
        EnumCase{A::planProject, u"planProject"},
        EnumCase{A::generateChapterDraft, u"generateChapterDraft"},
        EnumCase{A::openChapterOutline, u"openChapterOutline"},
        EnumCase{A::openChapterDraft, u"openChapterDraft"},
        EnumCase{A::openChapterHandoff, u"openChapterHandoff"},
        EnumCase{A::finalizeChapter, u"finalizeChapter"},
        EnumCase{A::extractChapterMemory, u"extractChapterMemory"},
        EnumCase{A::prepareNextChapter, u"prepareNextChapter"},
        EnumCase{A::openChapterResearch, u"openChapterResearch"},
        EnumCase{A::openNovelSettings, u"openNovelSettings"},
        EnumCase{A::captureSkillFeedback, u"captureSkillFeedback"},
        EnumCase{A::previewProjectEngineering, u"previewProjectEngineering"},
        EnumCase{A::updateStorygraph, u"updateStorygraph"},
        EnumCase{A::inspectManuscriptReadiness, u"inspectManuscriptReadiness"},
        EnumCase{A::exportManuscript, u"exportManuscript"},
    };
};

// The action a raw value names: exact and case-sensitive; none otherwise.
inline std::optional<AISupervisorRouteAction> parseRouteAction(QStringView raw)
{
    return enumFromRawValue<AISupervisorRouteAction>(raw);
}

// The ten actions that write or end in a proposal; only these are corrected
// by the safety layers of a verdict.
constexpr bool isWriteClassAction(AISupervisorRouteAction action)
{
    using A = AISupervisorRouteAction;
    switch (action) {
    case A::bootstrapNovelFromIdea:
    case A::editSelection:
    case A::editCurrentFile:
    case A::superviseChapter:
    case A::generateChapterDraft:
    case A::finalizeChapter:
    case A::extractChapterMemory:
    case A::prepareNextChapter:
    case A::updateStorygraph:
    case A::exportManuscript:
        return true;
    default:
        return false;
    }
}

// One routed request: what kind of turn it is, what it reads, what it does,
// how sure the judge was and why. A local verdict has the source "本地兜底".
struct AISupervisorRouteDecision {
    AISupervisorMode mode = AISupervisorMode::ask;
    AIChatScope scope = AIChatScope::none;
    AISupervisorRouteAction action = AISupervisorRouteAction::chat;
    double confidence = 0;
    QString reason;
    QString source;
    friend bool operator==(const AISupervisorRouteDecision &, const AISupervisorRouteDecision &) = default;
};
