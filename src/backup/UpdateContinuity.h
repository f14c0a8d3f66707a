#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/AppError.h"
#include "app/Json.h"

// The trace an update of the application leaves in the application's folder
// (update_continuity/continuity_log.jsonl and latest.json).

struct NORVELLEUpdateContinuityFileSnapshot {
    QString label;
    QString path;
    bool exists = false;
    bool isDirectory = false;
    std::optional<qint64> byteSize;
    std::optional<QString> modifiedAt;

    friend bool operator==(const NORVELLEUpdateContinuityFileSnapshot &,
                           const NORVELLEUpdateContinuityFileSnapshot &) = default;

    template <typename R = NORVELLEUpdateContinuityFileSnapshot>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("label", &R::label),       json::field("path", &R::path),
                          json::field("exists", &R::exists),     json::field("isDirectory", &R::isDirectory),
                          json::field("byteSize", &R::byteSize), json::field("modifiedAt", &R::modifiedAt)};
    }
};

struct NORVELLEUpdateContinuityRecord {
    int schemaVersion = 1;
    QString eventType = QStringLiteral("norvelle-update-continuity");
    QString previousAppVersion;
    QString previousBuild;
    QString currentAppVersion;
    QString currentBuild;
    QString checkedAt;
    QString projectRootPath;
    bool projectRootExists = false;
    QList<NORVELLEUpdateContinuityFileSnapshot> capturedFiles;
    QStringList preservedStores;
    QStringList notes;

    friend bool operator==(const NORVELLEUpdateContinuityRecord &, const NORVELLEUpdateContinuityRecord &) = default;

    template <typename R = NORVELLEUpdateContinuityRecord>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("eventType", &R::eventType),
                          json::field("previousAppVersion", &R::previousAppVersion),
                          json::field("previousBuild", &R::previousBuild),
                          json::field("currentAppVersion", &R::currentAppVersion),
                          json::field("currentBuild", &R::currentBuild),
                          json::field("checkedAt", &R::checkedAt),
                          json::field("projectRootPath", &R::projectRootPath),
                          json::field("projectRootExists", &R::projectRootExists),
                          json::field("capturedFiles", &R::capturedFiles),
                          json::field("preservedStores", &R::preservedStores),
                          json::field("notes", &R::notes)};
    }
};

// The running version ("0.1.0") and build (major × 10000 + minor × 100 + patch).
QString appShortVersionString();
QString appBuildString();

// One captured location as it is on disk now; never fails.
NORVELLEUpdateContinuityFileSnapshot continuityFileSnapshot(const QString &label, const QString &path);
