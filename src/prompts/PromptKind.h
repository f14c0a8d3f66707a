#pragma once

#include <QList>
#include <QString>

// The instruction templates the prompt box offers.
enum class PromptKind {
    bookOutline,
    chapterOneOutline,
    chapterOneDraft,
    reviseCurrentText,
    memoryDelta,
    settingCheck,
    contextPack,
    handoff,
};

// The title on the template's button.
QString promptKindTitle(PromptKind kind);
// The template id a rule pack may define for the kind; empty for the two
// kinds that have none (context pack, handoff).
QString promptKindTemplateID(PromptKind kind);
// The order of the template buttons: the cases in order, except that the
// handoff comes before the context pack.
QList<PromptKind> promptKindsInPanelOrder();
