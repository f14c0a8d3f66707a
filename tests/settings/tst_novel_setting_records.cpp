/*
 * Checks how a settings store is written, read back, refused when faulty, and sorted. Stores are
 * built in memory or as JSON that a row then damages, and file tests work in a temporary directory
 * of their own. Two pairs of routines are held to one result: the store's formatter against the
 * general JSON writer, and the quick reader against the standard one, including error messages.
 * Tests that depend on the time replace the clock first.
 */
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "app/Clock.h"
#include "app/JsonStore.h"
#include "settings/NovelSettingRecords.h"
#include "settings/NovelSettingsFormat.h"
#include "settings/StoryBibleOrder.h"
#include "support/StoreReadsBothWays.h"
#include "support/TestApp.h"
#include "vault/StoryBibleFileStore.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(NovelSettingItem)
Q_DECLARE_METATYPE(NovelSettingsStore)

namespace {

// Every text field holds its own key, every list two entries.
NovelSettingItem filledItem()
{
    // Used where a lost or swapped field must show up. Since each text is made from its own key,
    // two fields that trade places no longer compare equal.
    NovelSettingItem item;
    // Unpacks the field descriptors from jsonFields and calls fill on each in turn, so a new text
    // or list field is covered without a change here.
    std::apply(
        [&](const auto &...fields) {
            auto fill = [&](const auto &field) {
                auto &member = item.*(field.member);
                using F = std::remove_reference_t<decltype(member)>;
                const QString key = QString::fromLatin1(field.key);
                // The key notes gives the text "notes·值 ", whose trailing blank would reveal
                // trimming, and aliases gives "aliases甲" and "aliases乙". There is no final else: a
                // field of another type keeps its default, which is why the kind and the history
                // are set by hand below.
                if constexpr (std::is_same_v<F, QString>)
                    member = key + u"·值 "_s;
                else if constexpr (std::is_same_v<F, QStringList>)
                    member = {key + u"甲"_s, key + u"乙"_s};
            };
            (fill(fields), ...);
        },
        NovelSettingItem::jsonFields());
    item.kind = NovelSettingKind::world;
    item.stateHistory = {{u"第3章"_s, u"受伤"_s}, {u"第10章"_s, u"痊愈"_s}};
    return item;
}

// Starts from a blank item, so each call brings a new id and the current time. Two items made with
// the same arguments are therefore not equal, and the sorting tests compare titles instead.
NovelSettingItem item(const QString &title, const QString &status = u"已确认"_s,
                      NovelSettingKind kind = NovelSettingKind::foreshadows)
{
    NovelSettingItem entry = blankNovelSettingItem(kind);
    entry.title = title;
    entry.status = status;
    return entry;
}

QStringList titles(const QList<NovelSettingItem> &items)
{
    QStringList result;
    for (const NovelSettingItem &entry : items)
        result.append(entry.title);
    return result;
}

// A valid store of twelve characters as a JSON object the rows then break.
QJsonObject twelveItems()
{
    NovelSettingsStore store;
    for (int i = 1; i <= 12; ++i)
        store.items.append(item(u"人物%1"_s.arg(i), u"草稿"_s, NovelSettingKind::characters));
    // Index 2 is the third character. It gives the valid base one history step as well.
    store.items[2].stateHistory = {{u"第1章"_s, u"初登场"_s}};
    return json::toJsonValue(store)->toObject();
}

// Returns the bytes of the twelve-item store after one item has been changed. The number counts
// from one, like the numbers in the expected error messages, so 12 reaches index 11.
QByteArray withItem(int number, const std::function<void(QJsonObject &)> &change)
{
    QJsonObject store = twelveItems();
    QJsonArray items = store.value(u"items").toArray();
    QJsonObject entry = items.at(number - 1).toObject();
    change(entry);
    // The Qt JSON values above are copies, so the changed entry has to go back into the array, and
    // the array back into the store, or the change is lost.
    items[number - 1] = entry;
    store.insert(u"items"_s, items);
    return json::format(store);
}

} // namespace

// Each slot whose name ends in _data supplies the rows for the slot of the same name without that
// ending, which then runs once per row.
class TestNovelSettingRecords : public QObject
{
    Q_OBJECT

private slots:
    void everyFieldIsWrittenAndReadBack_data()
    {
        QTest::addColumn<NovelSettingItem>("entry");
        QTest::newRow("filled") << filledItem();
        NovelSettingItem empty; // empty texts and lists, a history step without its chapter
        empty.stateHistory = {{QString(), u"无章节"_s}};
        QTest::newRow("empty texts") << empty;
    }
    void everyFieldIsWrittenAndReadBack()
    {
        QFETCH(NovelSettingItem, entry);
        QTemporaryDir vault;
        const StoryBibleFileStore files{ProjectVaultPaths(vault.path())};
        const NovelSettingsStore store{7, {entry}};
        QVERIFY(files.writeNovelSettingsStore(store).hasValue());
        const QByteArray bytes = readTestFile(files.paths().novelSettingsFile());

        const QJsonObject written = json::parse(bytes)->toObject();
        // QJsonObject returns its keys sorted, so this checks which keys exist and not their order
        // in the file.
        QCOMPARE(written.keys(), (QStringList{u"items"_s, u"schemaVersion"_s}));
        const QJsonObject object = written.value(u"items").toArray().at(0).toObject();
        // Holds for the empty row as well: empty texts and lists are written out, not left off. A
        // field added to or dropped from the JSON changes this number.
        QCOMPARE(object.size(), 45);
        QCOMPARE(object.value(u"kind").toString(), rawValue(entry.kind));

        const auto read = readJsonStore<NovelSettingsStore>(files.paths().novelSettingsFile());
        QVERIFY2(read.loaded(), qPrintable(read.error.message));
        QCOMPARE(read.value, store); // schemaVersion as read, not reset to 2
        // Saving an unchanged store succeeds but reports that nothing was written, and the bytes
        // on disk stay as they were.
        auto again = files.writeNovelSettingsStore(read.value);
        QVERIFY(again.hasValue());
        QVERIFY(!again->written);
        QCOMPARE(readTestFile(files.paths().novelSettingsFile()), bytes);
    }

    // The store's own writer gives the bytes of the one JSON writer.
    void theStoreIsFormattedAsTheJSONWriterDoes_data()
    {
        QTest::addColumn<NovelSettingsStore>("store");
        QTest::newRow("empty") << NovelSettingsStore{};
        QTest::newRow("filled, then empty") << NovelSettingsStore{3, {filledItem(), NovelSettingItem{}}};
        NovelSettingItem odd;
        // Builds a text with a high surrogate followed by a letter and a low surrogate at the end.
        // Neither half forms a pair, so both writers must treat broken UTF-16 alike.
        QString lone = u"a"_s;
        lone.append(QChar(0xD800));
        lone.append(u"b"_s);
        lone.append(QChar(0xDC00));
        odd.title = lone;
        // Mixes the quote, the backslash, control characters with and without a short escape,
        // characters just past ASCII, the line separator and an emoji, which is a valid surrogate
        // pair.
        odd.summary = u"\"引号\" \\ / \b\f\n\r\t\u0001\u001f\u007f\u0080\u2028 😀"_s;
        odd.aliases = {u""_s, u"\u3000"_s};
        odd.stateHistory = {{u"\n"_s, QString()}};
        QTest::newRow("escapes, surrogates, emoji") << NovelSettingsStore{2, {odd}};
    }
    void theStoreIsFormattedAsTheJSONWriterDoes()
    {
        QFETCH(NovelSettingsStore, store);
        QCOMPARE(formatNovelSettingsStore(store), json::format(*json::toJsonValue(store)));
    }

    // Each row pairs faulty bytes with the reason the error message has to contain. Items and
    // history steps are counted from one there.
    void anyFaultMakesTheWholeFileUnreadableAndItIsKept_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing updatedAt") << withItem(12, [](QJsonObject &o) { o.remove(u"updatedAt"_s); })
                                           << u"第 12 条缺少字段 updatedAt"_s;
        QTest::newRow("history without summary") << withItem(3, [](QJsonObject &o) {
            o.insert(u"stateHistory"_s, QJsonArray{QJsonObject{{u"chapter"_s, u"第1章"_s}}});
        }) << u"第 3 条 stateHistory 第 1 项缺少字段 summary"_s;
        QTest::newRow("null") << withItem(5, [](QJsonObject &o) { o.insert(u"notes"_s, QJsonValue::Null); })
                              << u"第 5 条 notes 为 null，应为文本"_s;
        QTest::newRow("aliases as text") << withItem(3, [](QJsonObject &o) { o.insert(u"aliases"_s, u"阿照"_s); })
                                         << u"第 3 条 aliases 应为字符串数组"_s;
        QTest::newRow("alias not text") << withItem(2, [](QJsonObject &o) {
            o.insert(u"aliases"_s, QJsonArray{u"阿照"_s, 3});
        }) << u"第 2 条 aliases 应为字符串数组"_s;
        // The trailing blank is not trimmed away: a kind has to match its stored text exactly. The
        // next row shows that the name used in the code is no substitute.
        QTest::newRow("kind with a blank") << withItem(1, [](QJsonObject &o) { o.insert(u"kind"_s, u"人物 "_s); })
                                           << u"第 1 条 kind “人物 ”不是七种分类之一"_s;
        QTest::newRow("kind by case name")
            << withItem(4, [](QJsonObject &o) { o.insert(u"kind"_s, u"characters"_s); })
            << u"第 4 条 kind “characters”不是七种分类之一"_s;
        QTest::newRow("item not an object") << QByteArray(R"({"schemaVersion": 2, "items": [3]})")
                                            << u"第 1 条应为对象"_s;
        QTest::newRow("no items") << QByteArray(R"({"schemaVersion": 2})") << u"缺少字段 items"_s;
        QTest::newRow("version as text") << QByteArray(R"({"schemaVersion": "2", "items": []})")
                                         << u"schemaVersion 应为整数"_s;
        QTest::newRow("not JSON") << QByteArray("{\"schemaVersion\": 2, \"items\": [") << u"JSON 格式错误"_s;
    }
    void anyFaultMakesTheWholeFileUnreadableAndItIsKept()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QTemporaryDir vault;
        const StoryBibleFileStore files{ProjectVaultPaths(vault.path())};
        const QString path = files.paths().novelSettingsFile();
        writeTestFile(path, bytes);

        const auto read = readJsonStore<NovelSettingsStore>(path);
        QVERIFY(read.unreadable());
        // One fault among twelve items yields no items at all, so a caller never gets a partial
        // list.
        QVERIFY(read.value.items.isEmpty());
        QVERIFY2(read.error.message.contains(reason), qPrintable(read.error.message));
        QVERIFY(!read.error.message.contains(u"Decode"_s));
        const auto quick = readNovelSettingsFile(path);
        QVERIFY(quick.unreadable());
        // Both readers are given the same path, so their messages must match in full, with no file
        // name to adjust.
        QCOMPARE(quick.error.message, read.error.message);

        // The name of the kept copy holds the date and the minute, so the clock has to be fixed
        // before saving: 4 March 2025, 09:30 becomes 20250304-0930.
        const Clock::Override clock(QDateTime(QDate(2025, 3, 4), QTime(9, 30)));
        // Saving over an unreadable file succeeds. The old bytes move to the copy named in the
        // result, and the path then holds a store that loads.
        auto saved = files.writeNovelSettingsStore(NovelSettingsStore{});
        QVERIFY(saved.hasValue());
        QCOMPARE(saved->keptUnreadableCopy, path + u".unreadable-20250304-0930"_s);
        QCOMPARE(readTestFile(saved->keptUnreadableCopy), bytes);
        QVERIFY(readJsonStore<NovelSettingsStore>(path).loaded());
    }

    // The quick reader takes the writer's own files and leaves any other
    // form to the stores' decoder: either way the store reads the same.
    void theQuickReaderReadsAsTheStoresReaderReads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Tells whether the quick decoder returns a value. False does not mean the file is bad:
        // the row with the ignored key is declined here, yet it is there for the standard decoder
        // to read.
        QTest::addColumn<bool>("taken");
        NovelSettingItem odd = filledItem();
        odd.summary = u"\"引号\" \\ / \n\t\u0001 😀"_s;
        odd.aliases = {};
        const NovelSettingsStore filled{7, {filledItem(), odd, NovelSettingItem{}}};
        const QByteArray written = formatNovelSettingsStore(filled);
        QTest::newRow("written, three items") << written << true;
        QTest::newRow("written, empty") << formatNovelSettingsStore(NovelSettingsStore{}) << true;
        // The quick decoder accepts the two top-level keys in either order, but each exactly once,
        // as the rows with a repeated and a missing version show.
        QTest::newRow("version after the items") << QByteArray(R"({"items": [], "schemaVersion": 4})") << true;
        QTest::newRow("version first") << QByteArray(R"({"schemaVersion": 4, "items": []})") << true;
        QTest::newRow("a key the decoder ignores")
            << QByteArray(R"({"schemaVersion": 2, "note": 1, "items": []})") << false;
        QTest::newRow("version twice") << QByteArray(R"({"schemaVersion": 2, "items": [], "schemaVersion": 3})")
                                       << false;
        QTest::newRow("version null") << QByteArray(R"({"schemaVersion": null, "items": []})") << false;
        QTest::newRow("no version") << QByteArray(R"({"items": []})") << false;
        QTest::newRow("an item's key missing") << withItem(12, [](QJsonObject &o) { o.remove(u"updatedAt"_s); })
                                               << false;
        QTest::newRow("an item's extra key") << withItem(4, [](QJsonObject &o) { o.insert(u"extra"_s, 1); })
                                             << false;
        // Half of a valid file, so the quick decoder has to notice the early end and give up
        // without a result.
        QTest::newRow("cut") << written.left(written.size() / 2) << false;
    }
    void theQuickReaderReadsAsTheStoresReaderReads()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, taken);
        // Tests the quick decoder alone. The comparisons below use the whole file reader, which
        // must agree with the standard one whether or not the quick path took the bytes.
        QCOMPARE(decodeNovelSettingsQuickly(bytes).has_value(), taken);
        QTemporaryDir dir;
        const auto [quick, standard] = readStoreBothWays<NovelSettingsStore>(dir, bytes, readNovelSettingsFile);
        QCOMPARE(int(quick.state), int(standard.state));
        QCOMPARE(quick.value, standard.value);
        // The two results come from files with different names, so the name is replaced before the
        // messages are compared.
        QCOMPARE(QString(quick.error.message).replace(u"quick.json"_s, u"standard.json"_s), standard.error.message);
        if (taken)
            QCOMPARE(*decodeNovelSettingsQuickly(bytes), standard.value);
    }

    void blankItemsAreFreshDrafts()
    {
        // The 59 seconds show that the time is cut to the minute and not rounded: the expected
        // text ends in 09:30.
        const Clock::Override clock(QDateTime(QDate(2025, 3, 4), QTime(9, 30, 59)));
        const NovelSettingItem first = blankNovelSettingItem(NovelSettingKind::timeline);
        const NovelSettingItem second = blankNovelSettingItem(NovelSettingKind::timeline);
        QCOMPARE(first.status, u"草稿"_s);
        QCOMPARE(first.kind, NovelSettingKind::timeline);
        QCOMPARE(first.updatedAt, u"2025-03-04 09:30"_s);
        // 36 characters is the length of a UUID with hyphens and without braces. The next check
        // wants its letters in upper case.
        QCOMPARE(first.id.size(), 36);
        QCOMPARE(first.id, first.id.toUpper());
        QVERIFY(first.id != second.id);
        // Clears the fields a new draft is meant to fill and compares the rest with a default
        // item. Any further preset value makes this fail until it is cleared here too.
        NovelSettingItem rest = first;
        rest.id.clear();
        rest.status.clear();
        rest.updatedAt.clear();
        rest.kind = {};
        QCOMPARE(rest, NovelSettingItem{});
    }

    void kindListsFollowTheStoryBibleOrder_data()
    {
        QTest::addColumn<QList<NovelSettingItem>>("items");
        QTest::addColumn<QStringList>("expected");
        // Compared character by character, 第10章 would come before 第2章, because 1 is less than 2.
        // The numbers have to be compared as 10 and 2.
        QTest::newRow("digits by value") << QList{item(u"第10章伏笔"_s), item(u"第2章伏笔"_s)}
                                         << QStringList{u"第2章伏笔"_s, u"第10章伏笔"_s};
        // 待确认 (dai) sorts before 已确认 (yi); titles order only within a status.
        QTest::newRow("by status first") << QList{item(u"c"_s, u"已确认"_s), item(u"z"_s, u"待确认"_s),
                                                  item(u"a"_s, u"已确认"_s)}
                                         << QStringList{u"z"_s, u"a"_s, u"c"_s};
        // The titles and statuses are the same, so only the summaries can show which item came
        // first.
        NovelSettingItem first = item(u"同名"_s);
        first.summary = u"先"_s;
        NovelSettingItem second = item(u"同名"_s);
        second.summary = u"后"_s;
        QTest::newRow("equal keys keep the stored order") << QList{first, second} << QStringList{u"同名"_s, u"同名"_s};
        // If case counted at this stage, the three spellings would separate the items before their
        // titles were looked at. As a tie, they leave the order to a, b, c.
        QTest::newRow("statuses equal but for case tie on status")
            << QList{item(u"b"_s, u"Draft"_s), item(u"a"_s, u"draft"_s), item(u"c"_s, u"DRAFT"_s)}
            << QStringList{u"a"_s, u"b"_s, u"c"_s};
        QTest::newRow("other kinds left out")
            << QList{item(u"林照"_s, u"草稿"_s, NovelSettingKind::characters), item(u"钥匙"_s)}
            << QStringList{u"钥匙"_s};
        QTest::newRow("a kind without items") << QList{item(u"林照"_s, u"草稿"_s, NovelSettingKind::characters)}
                                              << QStringList{};
    }
    void kindListsFollowTheStoryBibleOrder()
    {
        QFETCH(QList<NovelSettingItem>, items);
        QFETCH(QStringList, expected);
        // Filters and sorts in one call. The rows use foreshadows because that is the default kind
        // of the item helper.
        const QList<NovelSettingItem> sorted = novelSettingItems(items, NovelSettingKind::foreshadows);
        QCOMPARE(titles(sorted), expected);
        // True only for the row with two equal titles, where the title list alone can't prove that
        // the stored order was kept.
        if (expected.size() == 2 && expected.at(0) == expected.at(1))
            QCOMPARE(sorted.at(0).summary, u"先"_s);
    }

    // Statuses and titles that differ only in case, digits and blanks: the
    // order is a strict weak order and the same whatever the input order.
    void theOrderIsOneStrictWeakOrder()
    {
        const QStringList statuses{u"草稿"_s, u"Draft"_s, u"draft"_s, u"DRAFT"_s, u"已确认"_s, u"待确认"_s};
        const QStringList stems{u"第%1章"_s, u"Ch%1"_s, u"ch%1"_s, u"ch %1"_s};
        QList<NovelSettingItem> items;
        for (int i = 0; i < 5000; ++i) {
            // Titles repeat every 148 items (4 stems by 37 numbers) and statuses every 42, so the
            // pair repeats every 3108. Items 0 and 3108 both get 第0章 with 草稿, which means the list
            // also holds full duplicates.
            NovelSettingItem entry = item(stems.at(i % stems.size()).arg(i % 37), statuses.at((i / 7) % statuses.size()));
            // The running number identifies an item after sorting, even among duplicates with the
            // same title and status.
            entry.summary = QString::number(i);
            items.append(entry);
        }
        QList<NovelSettingItem> sorted = items;
        sortNovelSettingItems(sorted);
        QList<NovelSettingItem> reversed(items.rbegin(), items.rend());
        sortNovelSettingItems(reversed);
        // Only titles are compared, since full duplicates may come out in a different order when
        // the input is reversed.
        QCOMPARE(titles(reversed), titles(sorted));
        for (qsizetype i = 1; i < sorted.size(); ++i) {
            // Puts two neighbours in the wrong order and sorts them alone. The earlier one has to
            // return to the front. If it doesn't, the two tied, which is accepted only when status
            // and title are identical, so Draft and draft under one title still need a fixed
            // order.
            QList<NovelSettingItem> pair{sorted.at(i), sorted.at(i - 1)};
            sortNovelSettingItems(pair);
            // The later one never sorts before the earlier one; they tie only when equal.
            const NovelSettingItem &earlier = sorted.at(i - 1);
            const NovelSettingItem &later = sorted.at(i);
            QVERIFY2(pair.at(0).summary == earlier.summary ||
                         (earlier.status == later.status && earlier.title == later.title),
                     qPrintable(earlier.status + earlier.title + u" / "_s + later.status + later.title));
        }
    }
};

// Starts a QCoreApplication without any GUI, so tests added here can't create windows or widgets.
QTEST_GUILESS_MAIN(TestNovelSettingRecords)
#include "tst_novel_setting_records.moc"
