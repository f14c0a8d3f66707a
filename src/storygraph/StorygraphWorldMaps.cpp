/*
 * Lists the map images in the vault's maps folder and makes a record of each, using the JSON
 * sidecar beside it where one can be read. storygraphWorldMaps filters, sorts and caps the files,
 * and worldMapRecord fills in defaults and links the hotspots to world nodes by title. The other
 * two public entry points, for a single record and for bare hotspots, run through the same
 * helpers, so hotspots get the same cap, links and ranges on each path.
 */
#include "storygraph/StorygraphWorldMaps.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <QSet>

#include "app/DirectoryListing.h"
#include "app/Hashing.h"
#include "app/JsonWriter.h"
#include "app/NaturalOrder.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"

namespace {

// Lower case, without the dot. "tif" is absent because copyWorldMapIntoVault turns it into "tiff"
// before it checks this list.
constexpr std::initializer_list<const char16_t *> kImageExtensions = {u"png",  u"jpg",  u"jpeg", u"heic",
                                                                      u"webp", u"tiff", u"gif"};
// Applied after the natural sort, so the first 12 names are kept. The hotspot cap below counts per
// map, in sidecar order.
constexpr qsizetype kMaxMaps = 12;
constexpr qsizetype kMaxHotspots = 80;

} // namespace

// Relative to the project root. It is also the start of each listed map's relativePath, which the
// map's id is hashed from, so changing it changes those ids.
const QString storygraphMapsFolder = QStringLiteral(".norvelle/assets/maps");

QStringList storygraphMapImageExtensions()
{
    // A new list on each call, so a caller may append to its own copy, as the import panel does.
    QStringList extensions;
    for (const char16_t *extension : kImageExtensions)
        extensions.append(QString::fromUtf16(extension));
    return extensions;
}

bool isStorygraphMapImageName(const QString &name)
{
    const QString extension = lowerPathExtension(name);
    return std::any_of(kImageExtensions.begin(), kImageExtensions.end(),
                       [&](const char16_t *known) { return extension == QStringView(known); });
}

namespace {

// The name without its last extension ("长安.png" → "长安").
QString withoutExtension(const QString &name)
{
    // A dot in first place does not count: ".png" stays whole, while "a.b.png" becomes "a.b".
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

// A sidecar that is no regular file, not UTF-8 or not of the sidecar's form counts as none.
std::optional<StorygraphWorldMapSidecar> readSidecar(const QString &path)
{
    const auto text = TextFile::readUtf8(path);
    if (!text)
        return std::nullopt;
    auto sidecar = json::fromJsonBytes<StorygraphWorldMapSidecar>(text->toUtf8());
    if (!sidecar)
        return std::nullopt;
    return std::move(sidecar).value();
}

double clamped(double value, double low, double high)
{
    // Comparisons with NaN are false, so std::clamp would hand it back unchanged. Infinities need
    // no case of their own; they land on a bound.
    if (std::isnan(value))
        return low;
    return std::clamp(value, low, high);
}

QString trimmedOrEmpty(const std::optional<QString> &text)
{
    return text ? TextUnits::trimmed(*text) : QString();
}

// The first world node of each trimmed title.
QHash<QString, QString> worldNodesByTitle(const QList<StorygraphNode> &nodes)
{
    QHash<QString, QString> worldNodeByTitle;
    for (const StorygraphNode &node : nodes) {
        if (node.kind != StorygraphNodeKind::world)
            continue;
        const QString title = TextUnits::trimmed(node.title);
        // insert() would replace an earlier entry, so the check is what lets the first node keep a
        // shared title.
        if (!title.isEmpty() && !worldNodeByTitle.contains(title))
            worldNodeByTitle.insert(title, node.id);
    }
    return worldNodeByTitle;
}

QList<StorygraphWorldMapHotspot> linkedHotspots(const QList<StorygraphWorldMapHotspot> &hotspots,
                                                const QHash<QString, QString> &worldNodeByTitle)
{
    QList<StorygraphWorldMapHotspot> linked;
    for (const StorygraphWorldMapHotspot &hotspot : hotspots.mid(0, kMaxHotspots))
        linked.append(normalizedWorldMapHotspot(hotspot, worldNodeByTitle));
    return linked;
}

// The map record with the world nodes' titles at hand (looked up once for
// all maps of a projection, only when a sidecar has hotspots).
StorygraphWorldMap worldMapRecord(const QString &relativePath, const std::optional<StorygraphWorldMapSidecar> &sidecar,
                                  const std::function<const QHash<QString, QString> &()> &worldNodeByTitle)
{
    StorygraphWorldMap map;
    // Hashing the path keeps the id the same across rebuilds, while a renamed file gets a new one.
    // The 14 hex digits carry 56 bits of the hash.
    map.id = QStringLiteral("world-map::") + Hashing::sha256Hex(relativePath).left(14);
    map.title = sidecar ? trimmedOrEmpty(sidecar->title) : QString();
    // "old_city-map.png" becomes "old city map". A name made only of separators, such as "__.png",
    // trims to nothing and takes the fixed title.
    if (map.title.isEmpty()) {
        QString fromName = withoutExtension(lastPathComponent(relativePath));
        fromName.replace(u'_', u' ');
        fromName.replace(u'-', u' ');
        map.title = TextUnits::trimmed(fromName);
        if (map.title.isEmpty())
            map.title = QStringLiteral("世界观地图");
    }
    map.subtitle = sidecar ? trimmedOrEmpty(sidecar->subtitle) : QString();
    if (map.subtitle.isEmpty())
        map.subtitle = QStringLiteral("地图图片");
    // Unlike title and subtitle, a summary that is present but blank stays empty; the default text
    // is only for an absent one.
    map.summary = sidecar && sidecar->summary
                      ? TextUnits::trimmed(*sidecar->summary)
                      : QStringLiteral("世界观地图资产，原图保存在当前 vault 的 .norvelle/assets/maps。");
    map.relativePath = relativePath;
    map.source = QStringLiteral("地图资产");
    // The titles are asked for only here, so maps without a hotspot list never cause the nodes to
    // be scanned.
    if (sidecar && sidecar->hotspots)
        map.hotspots = linkedHotspots(*sidecar->hotspots, worldNodeByTitle());
    return map;
}

} // namespace

QList<StorygraphWorldMap> storygraphWorldMaps(const QString &projectRoot, const QList<StorygraphNode> &nodes)
{
    // The folder itself must not lead out of the vault either.
    const QString folder = resolveStoredVaultPath(projectRoot, storygraphMapsFolder);
    if (folder.isEmpty())
        return {};
    const auto listing = DirectoryListing::list(folder);
    if (!listing)
        return {};
    // Only entries that are regular files themselves count, maps and sidecars
    // alike: a link, a FIFO or a folder named like an image is neither.
    QStringList images;
    // Holds every regular file's name, so a sidecar can be checked without another look at the
    // disk.
    QSet<QString> regularFiles;
    for (const DirectoryListing::Entry &entry : *listing) {
        if (!entry.isRegularFile)
            continue;
        regularFiles.insert(entry.name);
        if (isStorygraphMapImageName(entry.name))
            images.append(entry.name);
    }
    NaturalOrder::sort(images);
    std::optional<QHash<QString, QString>> worldNodeByTitle;
    // The written return type matters: without it the lambda would return a copy, and the
    // reference passed on through std::function would dangle. The map is built on the first call
    // and shared by the later ones.
    const auto titles = [&]() -> const QHash<QString, QString> & {
        if (!worldNodeByTitle)
            worldNodeByTitle = worldNodesByTitle(nodes);
        return *worldNodeByTitle;
    };
    QList<StorygraphWorldMap> maps;
    for (const QString &name : images.mid(0, kMaxMaps)) {
        // Images that differ only in extension share a sidecar: "长安.png" and "长安.jpg" both read
        // "长安.json".
        const QString sidecarName = withoutExtension(name) + QStringLiteral(".json");
        const auto sidecar =
            regularFiles.contains(sidecarName) ? readSidecar(folder + u'/' + sidecarName) : std::nullopt;
        // The path is built from the constant, not from the resolved folder, so it stays relative
        // to the vault.
        maps.append(worldMapRecord(storygraphMapsFolder + u'/' + name, sidecar, titles));
    }
    return maps;
}

StorygraphWorldMap storygraphWorldMapRecord(const QString &relativePath,
                                            const std::optional<StorygraphWorldMapSidecar> &sidecar,
                                            const QList<StorygraphNode> &nodes)
{
    std::optional<QHash<QString, QString>> worldNodeByTitle;
    // The path is taken as given and not looked up on disk; only its text goes into the id and the
    // default title.
    return worldMapRecord(relativePath, sidecar, [&]() -> const QHash<QString, QString> & {
        if (!worldNodeByTitle)
            worldNodeByTitle = worldNodesByTitle(nodes);
        return *worldNodeByTitle;
    });
}

QList<StorygraphWorldMapHotspot> linkedWorldMapHotspots(const QList<StorygraphWorldMapHotspot> &hotspots,
                                                        const QList<StorygraphNode> &nodes)
{
    return linkedHotspots(hotspots, worldNodesByTitle(nodes));
}

StorygraphWorldMapHotspot normalizedWorldMapHotspot(StorygraphWorldMapHotspot hotspot,
                                                    const QHash<QString, QString> &worldNodeByTitle)
{
    // A node id that is already set is kept, without checking that such a node exists. When no
    // title matches, the id stays blank.
    if (TextUnits::isBlank(hotspot.nodeID)) {
        const auto found = worldNodeByTitle.constFind(TextUnits::trimmed(hotspot.title));
        if (found != worldNodeByTitle.constEnd())
            hotspot.nodeID = *found;
    }
    // Position and size are fractions, each limited on its own: an x of 1.4 becomes 1, and a width
    // of 0 or NaN becomes 0.02.
    hotspot.x = clamped(hotspot.x, 0, 1);
    hotspot.y = clamped(hotspot.y, 0, 1);
    hotspot.width = clamped(hotspot.width, 0.02, 0.8);
    hotspot.height = clamped(hotspot.height, 0.02, 0.8);
    return hotspot;
}

NV_JSON_CODEC_INSTANCE(StorygraphWorldMapSidecar);
