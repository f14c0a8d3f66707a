/*
 * Creates blank setting items, lists an item's searchable texts, and converts the whole store to
 * and from JSON. Reading has two ways in: a quick reader, and a strict decoder that fails with a
 * Chinese reason naming the entry and key. That reason is built from the path at which the entry's
 * decoder stopped, by looking at the JSON value there again. Both ways fill a local store and hand
 * it over only on success.
 */
#include "settings/NovelSettingRecords.h"

#include "app/Clock.h"
#include "app/JsonQuickReader.h"
#include "app/JsonStore.h"
#include "app/JsonWriter.h"
#include "app/Uuid.h"

namespace {

// What a key of a setting entry holds, as the reasons name it.
QString expectedType(QStringView key)
{
    if (key == u"aliases" || key == u"participants" || key == u"affectedCharacters")
        return QStringLiteral("字符串数组");
    if (key == u"stateHistory")
        return QStringLiteral("对象数组");
    if (key == u"schemaVersion")
        return QStringLiteral("整数");
    if (key == u"items")
        return QStringLiteral("数组");
    // Answers for every other key, so a new field that is not a text needs its own case above, or
    // its reason would ask for 文本.
    return QStringLiteral("文本");
}

bool isIndex(const QString &step)
{
    return step.startsWith(u'[') && step.endsWith(u']');
}

// Expects a step that passed isIndex: "[12]" has size 4, so mid(1, 2) gives "12" and the result is
// 12, still counted from 0.
qsizetype indexOf(const QString &step)
{
    return step.mid(1, step.size() - 2).toLongLong();
}

// The reason for a value `key` of `object` that did not decode.
QString keyFailure(const QJsonObject &object, const QString &key)
{
    // A missing key must be caught before the iterator is read, and null before the type, so that
    // each gets its own wording. A kind that is a string is quoted; a kind of 5 falls to the last
    // line as 应为文本.
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return QStringLiteral("缺少字段 ") + key;
    if (it->isNull())
        return key + QStringLiteral(" 为 null，应为") + expectedType(key);
    if (key == u"kind" && it->isString())
        return QStringLiteral("kind “") + it->toString() + QStringLiteral("”不是七种分类之一");
    return key + QStringLiteral(" 应为") + expectedType(key);
}

} // namespace

QStringList novelSettingItemTextFields(const NovelSettingItem &item)
{
    QStringList history;
    history.reserve(item.stateHistory.size());
    // An entry with both texts empty still adds a single space, so the joined history is then not
    // an empty string.
    for (const NovelStateHistoryEntry &entry : item.stateHistory)
        history.append(entry.chapter + u' ' + entry.summary);
    // The 45 stored fields less id, kind and updatedAt. The list is kept by hand, so a field added
    // to the record is missing from these texts until it is added here too.
    return QStringList{
        item.title,
        item.subtitle,
        item.status,
        item.links,
        item.startChapter,
        item.endChapter,
        item.summary,
        item.notes,
        item.aliases.join(u' '),
        item.identity,
        item.worldview,
        item.values,
        item.desire,
        item.fear,
        item.weakness,
        item.habit,
        item.stressResponse,
        item.backgroundDetail,
        item.currentState,
        history.join(u'\n'),
        item.fromCharacter,
        item.toCharacter,
        item.relationType,
        item.publicState,
        item.privateTension,
        item.relationHistory,
        item.updatedInChapter,
        item.hookType,
        item.lastMentionedIn,
        item.payoffTarget,
        item.seedText,
        item.resolutionNote,
        item.participants.join(u' '),
        item.cause,
        item.outcome,
        item.downstreamConstraint,
        item.entityKind,
        item.boundary,
        item.cost,
        item.taboo,
        item.affectedCharacters.join(u' '),
        item.sourceOfTruth,
    };
}

QString novelSettingDefaultTitle(NovelSettingKind kind)
{
    switch (kind) {
    case NovelSettingKind::characters:
        return QStringLiteral("新人物");
    case NovelSettingKind::relationships:
        return QStringLiteral("新关系");
    case NovelSettingKind::foreshadows:
        return QStringLiteral("新埋点");
    case NovelSettingKind::mainArcs:
        return QStringLiteral("新主线");
    case NovelSettingKind::subArcs:
        return QStringLiteral("新支线");
    case NovelSettingKind::timeline:
        return QStringLiteral("新事件");
    case NovelSettingKind::world:
        return QStringLiteral("新设定");
    }
    return {};
}

NovelSettingItem blankNovelSettingItem(NovelSettingKind kind)
{
    NovelSettingItem item;
    item.id = newUpperUuidString();
    item.kind = kind;
    item.status = QStringLiteral("草稿");
    item.updatedAt = displayTimestampNow();
    return item;
}

QString novelSettingEntryFailure(qsizetype index, const QJsonValue &entry, const QStringList &failedPath)
{
    const QString prefix = QStringLiteral("第 %1 条").arg(index + 1);
    if (!entry.isObject())
        return prefix + QStringLiteral("应为对象");
    const QJsonObject item = entry.toObject();
    if (failedPath.isEmpty())
        return prefix + QStringLiteral("无法读取");
    const QString &key = failedPath.first();
    // A one-step path means the entry's own key failed. A missing key joins without a space, a
    // present one with it: index 11 without updatedAt gives "第 12 条缺少字段 updatedAt", index 2 with a
    // wrong aliases gives "第 3 条 aliases 应为字符串数组".
    if (failedPath.size() == 1)
        return prefix + (item.contains(key) ? QStringLiteral(" ") : QString()) + keyFailure(item, key);
    // Inside a list: a text list's element, or a state-history entry and its keys.
    const QString listReason = prefix + QStringLiteral(" ") + key + QStringLiteral(" 应为") + expectedType(key);
    const QJsonArray list = item.value(key).toArray();
    if (!isIndex(failedPath.at(1)) || key != u"stateHistory")
        return listReason;
    const qsizetype at = indexOf(failedPath.at(1));
    const QString step = prefix + QStringLiteral(" stateHistory 第 %1 项").arg(at + 1);
    // An index past the end gives an undefined value, which the next test answers as not being an
    // object.
    const QJsonValue history = list.at(at);
    if (!history.isObject() || failedPath.size() < 3)
        return step + QStringLiteral("应为对象");
    const QString &inner = failedPath.at(2);
    const QJsonObject object = history.toObject();
    // Example: index 0 with the path stateHistory, [1], summary, where summary is null, gives "第 1
    // 条 stateHistory 第 2 项 summary 为 null，应为文本".
    return step + (object.contains(inner) ? QStringLiteral(" ") : QString()) + keyFailure(object, inner);
}

QJsonValue json::Codec<NovelSettingsStore>::encode(const NovelSettingsStore &store, EncodeContext &c)
{
    QJsonObject object;
    object.insert(QLatin1StringView("schemaVersion"), Codec<int>::encode(store.schemaVersion, c));
    c.path.pushField("items");
    // QJsonObject sorts its keys, so items comes before schemaVersion whatever the insertion
    // order; formatNovelSettingsStore writes that same order by hand.
    object.insert(QLatin1StringView("items"), Codec<QList<NovelSettingItem>>::encode(store.items, c));
    c.path.pop();
    return object;
}

bool json::Codec<NovelSettingsStore>::decode(const QJsonValue &j, NovelSettingsStore &out, DecodeContext &c)
{
    auto fail = [&](const QString &reason) {
        c.error = AppError{AppError::Code::Decode, reason};
        return false;
    };
    if (!j.isObject())
        return fail(QStringLiteral("顶层应为对象"));
    const QJsonObject object = j.toObject();
    NovelSettingsStore store;
    // Presence of both keys is settled before either value is decoded, so a file without items is
    // reported for that even when schemaVersion has the wrong type.
    for (const QString &key : {QStringLiteral("schemaVersion"), QStringLiteral("items")}) {
        const auto it = object.constFind(key);
        if (it == object.constEnd() || it->isNull())
            return fail(keyFailure(object, key));
    }
    DecodeContext version;
    if (!Codec<int>::decode(object.value(u"schemaVersion"), store.schemaVersion, version))
        return fail(keyFailure(object, QStringLiteral("schemaVersion")));
    const QJsonValue items = object.value(u"items");
    if (!items.isArray())
        return fail(keyFailure(object, QStringLiteral("items")));
    // On failure c.error already holds the entry's reason, which a call of fail would overwrite.
    if (!decodeNovelSettingEntries(items.toArray(), store.items, c))
        return false;
    out = std::move(store);
    return true;
}

NV_JSON_CODEC_INSTANCE(NovelSettingsStore);

// Both keys once each, none other (a key the stores' decoder ignores is left
// to it), neither null; the items as strict records.
template <>
struct json::QuickCodec<NovelSettingsStore> {
    static bool read(json::QuickReader &in, NovelSettingsStore &out)
    {
        if (!in.take('{'))
            return false;
        NovelSettingsStore store;
        bool version = false;
        bool items = false;
        do {
            QByteArrayView key;
            if (!in.plainKey(key))
                return false;
            // The flags leave the order of the keys free but send a repeated key to the last
            // branch, where it is refused.
            if (key == "items" && !items) {
                items = true;
                if (!json::readQuickly(in, store.items))
                    return false;
            } else if (key == "schemaVersion" && !version) {
                version = true;
                if (!json::readQuickly(in, store.schemaVersion))
                    return false;
            } else {
                return false;
            }
        } while (in.take(','));
        // Without the flags, a file lacking schemaVersion would pass with the default 2 of a fresh
        // store.
        if (!in.take('}') || !version || !items)
            return false;
        out = std::move(store);
        return true;
    }
};

// Has to stay below the QuickCodec specialisation, which must be declared before the first use
// that would instantiate it.
StoreRead<NovelSettingsStore> readNovelSettingsFile(const QString &path)
{
    return readJsonStoreQuickly<NovelSettingsStore>(path);
}

std::optional<NovelSettingsStore> decodeNovelSettingsQuickly(QByteArrayView bytes)
{
    return json::decodeQuickly<NovelSettingsStore>(bytes);
}
