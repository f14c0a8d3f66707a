/*
 * Gives each prompt kind its button title and template id, and fixes the order of the buttons. The
 * draft panel pairs buttons with kinds by their position in that order, so the list must be the
 * same on each call.
 */
#include "prompts/PromptKind.h"

QString promptKindTitle(PromptKind kind)
{
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // without a title. The return after the switch covers values outside the enum.
    switch (kind) {
    case PromptKind::bookOutline:
        return QStringLiteral("本书纲要");
    case PromptKind::chapterOneOutline:
        return QStringLiteral("当前章细纲");
    case PromptKind::chapterOneDraft:
        return QStringLiteral("当前章正文");
    case PromptKind::reviseCurrentText:
        return QStringLiteral("改写当前");
    case PromptKind::memoryDelta:
        return QStringLiteral("记忆增量");
    case PromptKind::settingCheck:
        return QStringLiteral("设定校验");
    case PromptKind::contextPack:
        return QStringLiteral("上下文包");
    case PromptKind::handoff:
        return QStringLiteral("交接记录");
    }
    return {};
}

QString promptKindTemplateID(PromptKind kind)
{
    switch (kind) {
    case PromptKind::bookOutline:
        return QStringLiteral("book-outline");
    case PromptKind::chapterOneOutline:
        return QStringLiteral("chapter-outline");
    case PromptKind::chapterOneDraft:
        return QStringLiteral("chapter-draft");
    case PromptKind::reviseCurrentText:
        return QStringLiteral("revise-current");
    case PromptKind::memoryDelta:
        return QStringLiteral("memory-delta");
    case PromptKind::settingCheck:
        return QStringLiteral("setting-check");
    // Listed explicitly so that an empty id reads as a deliberate answer for these two kinds, not
    // as a forgotten case.
    case PromptKind::contextPack:
    case PromptKind::handoff:
        return {};
    }
    return {};
}

QList<PromptKind> promptKindsInPanelOrder()
{
    // A new kind gets a button only once it is added here; the enum alone does not bring it into
    // the panel.
    return {PromptKind::bookOutline,       PromptKind::chapterOneOutline, PromptKind::chapterOneDraft,
            PromptKind::reviseCurrentText, PromptKind::memoryDelta,       PromptKind::settingCheck,
            PromptKind::handoff,           PromptKind::contextPack};
}
