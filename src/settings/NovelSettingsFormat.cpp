#include "settings/NovelSettingsFormat.h"

#include "app/JsonWriter.h"

QByteArray formatNovelSettingsStore(const NovelSettingsStore &store)
{
    // The store's codec is written by hand (for its reasons on decoding); its
    // object holds the two keys in this order.
    json::WriteContext context;
    QByteArray out;
    out.reserve(64 + store.items.size() * 2048);
    out += "{\n    \"items\": ";
    json::writeValue(out, store.items, 1, context);
    out += ",\n    \"schemaVersion\": ";
    json::appendInteger(out, store.schemaVersion);
    out += "\n}\n";
    return out;
}
