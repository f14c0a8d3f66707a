#pragma once

#include <memory>

#include <QList>

#include "app/JsonStore.h"
#include "settings/NovelSettingsTopic.h"
#include "settings/StoryBibleFollowUps.h"
#include "support/VaultFixture.h"

// A throw-away vault whose Story Bible holds `items` (written to its file and
// loaded), with the refreshes after a save (Storygraph sync, backup) muted.
//
//     StoryBibleFixture h({hero, city});
//     NovelSettingsPanel panel(h.vault.model());
struct StoryBibleFixture {
    static inline const QString storePath = QStringLiteral(".norvelle/settings/novel_settings.json");

    struct QuietFollowUps final : StoryBibleFollowUps {
        void syncStorygraphFromSources() override {}
        void runAutomaticBackupIfDue() override {}
    };

    VaultFixture vault;
    NovelSettingsTopic &settings = vault.model().novelSettings();

    explicit StoryBibleFixture(const QList<NovelSettingItem> &items = {})
    {
        settings.followUps = std::make_shared<QuietFollowUps>();
        if (!items.isEmpty())
            vault.write(storePath, json::format(*json::toJsonValue(NovelSettingsStore{2, items})));
        settings.loadNovelSettings(false);
    }
    QByteArray file() const { return vault.read(storePath); }
};
