#include "memory/AITrustSummary.h"

#include <algorithm>

#include "ai/chat/AssistantContextRelevance.h"
#include "ai/chat/ChatTopic.h"
#include "ai/review/AIReviewTopic.h"
#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "ai/director/ChapterPostAcceptLoop.h"
#include "chapters/ChapterCandidateStatus.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "manuscript/ManuscriptDelivery.h"
#include "manuscript/ManuscriptTopic.h"
#include "memory/HierarchyIds.h"
#include "settings/NovelSettingsTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kCompactLimit = 56;
constexpr qsizetype kCompactTail = 54;
constexpr qsizetype kPathLimit = 34;
constexpr qsizetype kPathTail = 32;
constexpr qsizetype kEvidenceItems = 4;

QString countText(qint64 value)
{
    return QString::number(value);
}

QString firstTextLine(const QString &text)
{
    for (const QString &line : TextUnits::splitLines(text)) {
        const QString trimmed = TextUnits::trimmed(line);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return {};
}

} // namespace

QString manuscriptCandidateIsolationLine(AppModel &model)
{
    ManuscriptTopic &manuscript = model.manuscript();
    const std::optional<ManuscriptAssemblyManifest> manifest = manuscript.loadManuscriptAssemblyManifest();
    const ManuscriptAssemblyManifest shown = manifest.value_or(ManuscriptAssemblyManifest{});
    if (shown.sections.isEmpty() && shown.includedCount < 1 && manuscript.manuscriptBuildPreview().items.size() < 1)
        return u"成书清单待生成"_s;
    const qint64 n = isolatedCandidateCount(model, shown);
    if (n >= 1)
        return u"成书候选隔离 "_s + countText(n);
    if (shown.blockingIssueCount >= 1)
        return u"成书阻塞 "_s + countText(shown.blockingIssueCount);
    if (shown.advisoryIssueCount >= 1)
        return u"成书提示 "_s + countText(shown.advisoryIssueCount);
    return u"成书进书 "_s + countText(shown.includedCount);
}

QString compactTrustLine(const QString &line, const QString &label)
{
    QString text = TextUnits::trimmed(line);
    if (!label.isEmpty() && text.startsWith(label))
        text = TextUnits::trimmed(QStringView(text).mid(label.size()));
    if (TextUnits::graphemeCount(text) > kCompactLimit)
        return u"..."_s + TextUnits::graphemeSuffix(text, kCompactTail);
    return text;
}

AITrustSummaryInputs aiTrustSummaryInputs(AppModel &model, int relatedSettingCount)
{
    AITrustSummaryInputs inputs;
    inputs.writeState = model.aiReview().aiWriteState();
    inputs.chapterWorkActive = isChapterWorkContextActive(model);
    const AIGenerationReviewStore &review = model.aiReview().aiReview();
    inputs.chapterDraftCandidatePending =
        review.editingSession && review.editingSession->kind == AIEditingSessionKind::chapterDraftCandidate;
    if (inputs.chapterWorkActive) {
        inputs.hasCurrentChapterCommit = currentChapterCommit(model).has_value();
        inputs.chapterGateNote = chapterCandidateGateStatusNote(model);
    }
    const std::optional<CurrentChapterContext> &chapter = model.chapters().currentChapterContext();
    if (chapter)
        inputs.chapterDisplayLabel = chapter->chapterDisplayLabel();
    if (const QString open = model.editor().selectedURL(); !open.isEmpty())
        inputs.openFileRelative = model.vault().vaultRelativePath(open);
    inputs.storyBibleRelevant = isNovelSettingsContextRelevant(model);
    const NovelSettingsStore &settings = model.novelSettings().novelSettings();
    inputs.pendingSettingExtractions = int(model.novelSettings().pendingNovelSettingExtractions().size());
    inputs.settingCount = int(settings.items.size());
    inputs.relatedSettingCount = relatedSettingCount;
    inputs.storyBibleStatusLine = model.novelSettings().storyBibleStatusLine();
    inputs.memoryRelevant = isMemoryContextRelevant(model);
    inputs.manuscriptIntent = isManuscriptDeliveryIntent(model);
    if (inputs.manuscriptIntent) {
        const ManuscriptDeliveryStatus delivery = manuscriptDeliveryStatus(model);
        inputs.manuscriptBlocked = delivery.isBlocked;
        inputs.manuscriptNeedsAttention = delivery.needsAttention;
        inputs.manuscriptStatusLabel = delivery.statusLabel;
        inputs.manuscriptSummaryLine = delivery.summaryLine;
        inputs.manuscriptIsolationNote = delivery.nextStepLine;
        inputs.manuscriptIsolationLine = manuscriptCandidateIsolationLine(model);
    }
    inputs.readScopeLine = model.chat().aiChatReadScopeLine();
    inputs.writeScopeLine = model.chat().aiChatWriteScopeLine();
    return inputs;
}

QStringList aiTrustBasisAreas(const AITrustSummaryInputs &inputs)
{
    QStringList areas;
    if (inputs.chapterWorkActive)
        areas.append(u"章节候选"_s);
    if (inputs.storyBibleRelevant)
        areas.append(u"Story Bible"_s);
    if (inputs.memoryRelevant)
        areas.append(u"Memory"_s);
    if (inputs.manuscriptIntent)
        areas.append(u"成书导出"_s);
    return areas;
}

QStringList aiTrustAttentionItems(const AITrustSummaryInputs &inputs, const MemoryTrustInspectorPresentation &memory)
{
    QStringList items;
    if (inputs.writeState.needsAttention)
        items.append(inputs.writeState.label);
    if (inputs.chapterWorkActive) {
        if (inputs.chapterDraftCandidatePending)
            items.append(u"章节候选待审"_s);
        else if (inputs.hasCurrentChapterCommit)
            items.append(u"章节接受后闭环待完成"_s);
    }
    if (inputs.storyBibleRelevant && inputs.pendingSettingExtractions > 0)
        items.append(u"Story Bible 候选 "_s + countText(inputs.pendingSettingExtractions));
    if (inputs.memoryRelevant && memory.needsAttention)
        items.append(u"Memory "_s + memory.statusLabel);
    if (inputs.manuscriptIntent) {
        if (inputs.manuscriptBlocked)
            items.append(u"成书导出 "_s + inputs.manuscriptStatusLabel);
        else if (inputs.manuscriptNeedsAttention)
            items.append(u"成书导出需复核"_s);
    }
    return items;
}

QString aiTrustBoundaryLine(const AITrustSummaryInputs &inputs, const MemoryTrustInspectorPresentation &memory)
{
    const QStringList areas = aiTrustBasisAreas(inputs);
    return u"依据："_s + (areas.isEmpty() ? u"暂无自动依据"_s : areas.join(u" / "_s)) + u" · "_s +
           inputs.writeState.label + u" · "_s +
           (inputs.memoryRelevant ? u"Memory "_s + memory.statusLabel : u"Memory 按需召回"_s) + u" · "_s +
           compactTrustLine(inputs.readScopeLine, u"读取："_s) + u" · "_s +
           compactTrustLine(inputs.writeScopeLine, u"写入："_s);
}

QString aiTrustEvidenceLine(const AITrustSummaryInputs &inputs, const MemoryTrustInspectorPresentation &memory)
{
    QStringList items;
    if (inputs.chapterWorkActive) {
        items.append(u"章节候选链路"_s);
    } else if (!inputs.chapterDisplayLabel.isEmpty()) {
        items.append(u"当前章 "_s + inputs.chapterDisplayLabel);
    } else if (!inputs.openFileRelative.isEmpty()) {
        const QString path = inputs.openFileRelative;
        items.append(TextUnits::graphemeCount(path) > kPathLimit ? u"..."_s + TextUnits::graphemeSuffix(path, kPathTail)
                                                                 : path);
    }
    if (inputs.storyBibleRelevant) {
        if (inputs.relatedSettingCount > 0)
            items.append(u"Story Bible 关联 "_s + countText(inputs.relatedSettingCount));
        else if (inputs.settingCount == 0)
            items.append(u"Story Bible 待建立"_s);
        else
            items.append(u"Story Bible 已确认 "_s + countText(inputs.settingCount));
        if (inputs.pendingSettingExtractions > 0)
            items.append(u"设定候选 "_s + countText(inputs.pendingSettingExtractions));
    }
    if (inputs.memoryRelevant)
        items.append(firstTextLine(memory.evidence));
    if (inputs.manuscriptIntent)
        items.append(inputs.manuscriptIsolationLine);
    const QStringList kept = normalizedUniqueStrings(items).mid(0, kEvidenceItems);
    if (kept.isEmpty())
        return u"关键证据：暂无稳定上下文；AI 应先询问或只做只读说明。"_s;
    return u"关键证据："_s + kept.join(u" · "_s);
}

QString aiTrustNextActionLine(const AITrustSummaryInputs &inputs, const MemoryTrustInspectorPresentation &memory,
                              const QStringList &attention)
{
    if (inputs.writeState.needsAttention)
        return u"下一步：先处理 "_s + inputs.writeState.label +
               u"；确认前 AI 输出不能进入正文、Story Bible、Memory 或章节顺序。"_s;
    if (inputs.chapterWorkActive && inputs.chapterDraftCandidatePending)
        return u"下一步：在提案差异中审阅章节候选，接受后再补交接、Memory 和 Storygraph。"_s;
    if (inputs.chapterWorkActive && inputs.hasCurrentChapterCommit)
        return u"下一步：补齐章节接受后的交接、Memory Delta、Storygraph 投影和导出 readiness。"_s;
    if (inputs.storyBibleRelevant && inputs.pendingSettingExtractions > 0)
        return u"下一步：先确认或拒绝 Story Bible 候选；确认前它们不是 canon。"_s;
    if (inputs.memoryRelevant && memory.needsAttention)
        return u"下一步："_s + memory.nextAction;
    if (inputs.manuscriptIntent && inputs.manuscriptNeedsAttention)
        return u"下一步："_s + inputs.manuscriptIsolationNote;
    if (!attention.isEmpty())
        return u"下一步：先处理 "_s + attention.join(u" / "_s);
    return u"下一步：可以继续写当前章；AI 保持只读或候选制，作者接受前不改真源。"_s;
}

AITrustSummaryPresentation aiTrustSummaryPresentation(const AITrustSummaryInputs &inputs,
                                                      const MemoryTrustInspectorPresentation &memory)
{
    AITrustSummaryPresentation shown;
    const QStringList areas = aiTrustBasisAreas(inputs);
    const QStringList attention = aiTrustAttentionItems(inputs, memory);
    shown.needsAttention = !attention.isEmpty();
    if (shown.needsAttention) {
        shown.headline = u"AI 当前依据："_s + countText(attention.size()) + u" 项需要注意"_s;
        shown.statusLabel = u"待审"_s;
    } else {
        shown.headline = u"AI 当前依据："_s + countText(areas.size()) + u" 条可信边界已就绪"_s;
        shown.statusLabel = u"可信"_s;
    }
    shown.boundary = aiTrustBoundaryLine(inputs, memory);
    shown.evidence = aiTrustEvidenceLine(inputs, memory);
    shown.nextAction = aiTrustNextActionLine(inputs, memory, attention);

    QStringList detail{u"写入状态："_s + inputs.writeState.statusLine + u"；"_s + inputs.writeState.detailLine,
                       shown.evidence, shown.nextAction};
    if (inputs.chapterWorkActive)
        detail.append(u"章节："_s + inputs.chapterGateNote);
    if (inputs.storyBibleRelevant)
        detail.append(
            u"Story Bible："_s +
            inputs.storyBibleStatusLine +
            u"；Story Bible 是已确认设定真源；AI 提取、资料摘要和 Storygraph 只能生成候选或投影，确认前不改 canon。"_s);
    if (inputs.memoryRelevant)
        detail.append(u"Memory："_s + memory.boundary);
    if (inputs.manuscriptIntent)
        detail.append(u"成书："_s + inputs.manuscriptSummaryLine);
    detail.append(attention.isEmpty() ? u"门禁：只读回答、待审提案、已接受写入三种状态保持分离。"_s
                                      : u"待处理："_s + attention.join(u" / "_s));
    shown.detail = detail.join(u'\n');
    return shown;
}
