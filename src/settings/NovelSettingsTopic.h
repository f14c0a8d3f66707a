#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "app/Published.h"
#include "settings/NovelSettingRecords.h"

// The book's setting items (the Story Bible) and the setting editor.
class NovelSettingsTopic final : public Topic
{
    Q_OBJECT

public:
    explicit NovelSettingsTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(NovelSettingsTopic)

    void loadNovelSettings(bool reportStatus);
    // Writes novelSettings to .norvelle/settings/novel_settings.json; true
    // when the store stands on disk, else novelSettingsSaveError says why.
    bool saveNovelSettings();
    // Whether the setting draft differs from the stored item of selectedNovelSettingID.
    bool hasUnsavedNovelSettingDraftChanges() const;
    // Stores the setting draft into the novel settings.
    void saveNovelSettingDraft();

    NV_PUBLISHED(NovelSettingsStore, novelSettings);
    NV_PUBLISHED(NovelSettingKind, selectedNovelSettingKind, NovelSettingKind::characters);
    NV_PUBLISHED(std::optional<QString>, selectedNovelSettingID);
    NV_PUBLISHED(NovelSettingItem, novelSettingDraft);
    NV_PUBLISHED(QString, novelSettingsStatus, QStringLiteral("未加载小说设定"));
    NV_PUBLISHED(QList<NovelSettingItem>, pendingNovelSettingExtractions);
    NV_PUBLISHED(std::optional<NovelSettingKind>, pendingNovelSettingExtractionKind);

    // Plain working state: caches, signatures, counters and task handles.
    QString novelSettingsLoadSignature{};
    // The reason of the last failed save; empty once a save succeeded.
    QString novelSettingsSaveError{};
};
