#pragma once

// World maps of the projection: the images of .norvelle/assets/maps (regular
// files only, up to twelve in natural order of their names) with the title,
// subtitle, summary and hotspots of an optional sidecar beside each
// («长安.png» → «长安.json»). Hotspots without a node link take the first
// world node of their title. Nothing here writes; any thread.

#include <optional>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "storygraph/StorygraphRecords.h"

// The optional sidecar of a map image. A key that is missing or null is
// none; a value of the wrong type, or a hotspot that lacks a key, makes the
// whole sidecar count as absent.
struct StorygraphWorldMapSidecar {
    std::optional<QString> title;
    std::optional<QString> subtitle;
    std::optional<QString> summary;
    std::optional<QList<StorygraphWorldMapHotspot>> hotspots;

    friend bool operator==(const StorygraphWorldMapSidecar &, const StorygraphWorldMapSidecar &) = default;

    static constexpr json::Decoding jsonDecoding = json::Decoding::Lenient;
    template <typename R = StorygraphWorldMapSidecar>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("title", &R::title), json::field("subtitle", &R::subtitle),
                          json::field("summary", &R::summary), json::field("hotspots", &R::hotspots)};
    }
};

// The vault-relative maps folder, the image extensions a map may have (lower
// case, no dot) and the test of a file name against them.
extern const QString storygraphMapsFolder;
QStringList storygraphMapImageExtensions();
bool isStorygraphMapImageName(const QString &name);

// The maps of the vault at `projectRoot` for a projection whose nodes are `nodes`.
QList<StorygraphWorldMap> storygraphWorldMaps(const QString &projectRoot, const QList<StorygraphNode> &nodes);

// The map record of one image (`relativePath` below the vault) and its sidecar.
StorygraphWorldMap storygraphWorldMapRecord(const QString &relativePath,
                                            const std::optional<StorygraphWorldMapSidecar> &sidecar,
                                            const QList<StorygraphNode> &nodes);

// The first 80 hotspots, linked and normalised.
QList<StorygraphWorldMapHotspot> linkedWorldMapHotspots(const QList<StorygraphWorldMapHotspot> &hotspots,
                                                        const QList<StorygraphNode> &nodes);

// A blank node link takes the world node of the hotspot's trimmed title
// (from `worldNodeByTitle`); x and y clamped to 0…1, width and height to
// 0.02…0.8, a value that is not a number to the lower bound.
StorygraphWorldMapHotspot normalizedWorldMapHotspot(StorygraphWorldMapHotspot hotspot,
                                                    const QHash<QString, QString> &worldNodeByTitle);

// Codecs compiled once, in StorygraphWorldMaps.cpp.
NV_JSON_CODEC(StorygraphWorldMapSidecar);
