// The relationship and timeline drafts of the Story Bible on the main
// thread: generated from the settings, written back into them.

#include <algorithm>

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/TextUnits.h"
#include "platform/UserPrompt.h"
#include "settings/NovelSettingsTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "storygraph/StructureGraphDrafts.h"
#include "vault/HistoryTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

namespace {

struct WriteBackTexts {
    QString removalQuestion; // with %1 for the count
    QString done;            // with %1 for the count
};

// Asks before items go, keeps the settings file as it stands, then saves the
// merged items; only the draft that was written back is generated again, so
// edits of the other one stay.
void writeBackDraft(StorygraphTopic &topic, const StructureDraftMerge &merge, const WriteBackTexts &texts,
                           Published<QString> &draft, QString (*draftOf)(const QList<NovelSettingItem> &))
{
    AppModel &app = topic.model();
    NovelSettingsTopic &settings = app.novelSettings();
    if (merge.removedCount > 0) {
        const int answer = app.userPrompt().alert(UserPrompt::Alert{
            texts.removalQuestion.arg(merge.removedCount),
            QStringLiteral("草稿里没有的条目会从 Story Bible 移除；写回前会先为设定文件保存快照。"),
            {QStringLiteral("移除并写回"), QStringLiteral("取消")}, UserPrompt::AlertStyle::Warning});
        if (answer != 0)
            return;
    }

    const QString file = ProjectVaultPaths(app.vault().projectRoot()).novelSettingsFile();
    QString snapshot;
    if (QFileInfo::exists(file)) {
        const Result<QString> kept = app.history().snapshotFileAsStored(file, QStringLiteral("草稿写回前"),
                                                                        QStringLiteral("structure-graph-draft"));
        if (!kept) {
            topic.structureGraphStatus = QStringLiteral("写回前快照失败，Story Bible 未改动：") + kept.error().message;
            return;
        }
        snapshot = *kept;
    }

    const QString draftID = settings.novelSettingDraft().id;
    const auto holds = [&draftID](const QList<NovelSettingItem> &items) {
        return std::any_of(items.cbegin(), items.cend(),
                           [&draftID](const NovelSettingItem &item) { return item.id == draftID; });
    };
    const NovelSettingsStore before = settings.novelSettings();
    const bool draftWasStored = holds(before.items);
    settings.novelSettings.modify([&merge](NovelSettingsStore &store) { store.items = merge.items; });
    const bool saved = settings.saveNovelSettings();
    // Where the file was not replaced (a failed save, or one that found the
    // same bytes there) the snapshot gets a copy of its own. Without it there
    // is no snapshot: the write-back stops as if the snapshot had failed, the
    // file as it was and the items in memory as before.
    if (const Status detached = app.history().detachSnapshot(file, snapshot); !detached) {
        settings.novelSettings = before;
        topic.structureGraphStatus = QStringLiteral("写回前快照失败，Story Bible 未改动：") + detached.error().message;
        return;
    }
    // An item the write-back removed is no longer the one being edited: a
    // later save of it would store it again as a new item.
    if (draftWasStored && !holds(merge.items))
        settings.restoreNovelSettingSelection(std::nullopt);
    draft = draftOf(settings.novelSettings().items);
    // The settings stay in memory; the next save writes them.
    topic.structureGraphStatus = saved ? texts.done.arg(merge.lineCount)
                                       : QStringLiteral("已写回内存，但设定保存失败：") + settings.novelSettingsSaveError;
}

} // namespace

void StorygraphTopic::generateStructureGraphDrafts()
{
    const QList<NovelSettingItem> &items = model().novelSettings().novelSettings().items;
    relationshipGraphDraft = relationshipGraphDraftText(items);
    timelineDraft = timelineDraftText(items);
    structureGraphStatus = QStringLiteral("已生成关系图与时间线草稿");
}

bool StorygraphTopic::ensureStructureGraphDrafts()
{
    if (!TextUnits::isBlank(relationshipGraphDraft()) || !TextUnits::isBlank(timelineDraft()))
        return false;
    generateStructureGraphDrafts();
    return true;
}

void StorygraphTopic::writeBackRelationshipGraphDraft()
{
    const StructureDraftMerge merge = mergeRelationshipDraft(model().novelSettings().novelSettings().items,
                                                             relationshipGraphDraft(), displayTimestampNow());
    writeBackDraft(*this, merge,
                   {QStringLiteral("写回将移除 %1 条关系，是否继续？"), QStringLiteral("已把关系图写回 Story Bible（%1 条关系）")},
                   relationshipGraphDraft, relationshipGraphDraftText);
}

void StorygraphTopic::writeBackTimelineDraft()
{
    const StructureDraftMerge merge = mergeTimelineDraft(model().novelSettings().novelSettings().items, timelineDraft(),
                                                         displayTimestampNow());
    writeBackDraft(*this, merge,
                   {QStringLiteral("写回将移除 %1 条事件，是否继续？"), QStringLiteral("已把时间线写回 Story Bible（%1 条事件）")},
                   timelineDraft, timelineDraftText);
}
