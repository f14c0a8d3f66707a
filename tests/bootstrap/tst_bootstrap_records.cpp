// The JSON forms of a legacy import session with its chapter candidates and
// of a novel template manifest: strict reading, the optional keys, equality.

#include <algorithm>

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include "app/JsonWriter.h"
#include "bootstrap/BootstrapRecords.h"

using namespace Qt::StringLiterals;

namespace {

// Carries the optional detectedChapterNumber as well, so a row can spoil or drop one key and leave
// the rest valid. The order 2 and the number 3 differ on purpose for the byte comparison in
// roundTrip: writing one under the key of the other would show there.
QJsonObject validCandidate()
{
    return QJsonObject{{u"id"_s, u"C1"_s},      {u"sourceHeading"_s, u"第三章 雨夜"_s},
                       {u"title"_s, u"雨夜"_s}, {u"body"_s, u"正文"_s},
                       {u"originalOrder"_s, 2}, {u"detectedChapterNumber"_s, 3},
                       {u"include"_s, true}};
}

// Holds exactly one chapter, and roundTrip depends on that: it calls first() on the chapter list,
// which must not be empty. The note and the split pattern are empty strings but present, so the
// plain session row also shows that empty text is accepted.
QJsonObject validSession()
{
    return QJsonObject{{u"sourcePath"_s, u"/旧稿/长夜.docx"_s},
                       {u"sourceDisplayName"_s, u"长夜.docx"_s},
                       {u"sourceType"_s, u"docx"_s},
                       {u"extractionNote"_s, u""_s},
                       {u"manualSplitPattern"_s, u""_s},
                       {u"chapters"_s, QJsonArray{validCandidate()}},
                       {u"warnings"_s, QJsonArray{u"第7章重复"_s}}};
}

// Includes the optional genreAliases and leaves several lists empty, which still has to read. The
// availability is the stored label, not the name of an enum case. The two tags must stay different
// from each other, because equality reverses them and expects a change.
QJsonObject validManifest()
{
    return QJsonObject{{u"schemaVersion"_s, 1},
                       {u"id"_s, u"xianxia"_s},
                       {u"version"_s, u"1.0"_s},
                       {u"displayName"_s, u"仙侠星球"_s},
                       {u"planetName"_s, u"青云"_s},
                       {u"publisher"_s, u"Norvelle"_s},
                       {u"genre"_s, u"仙侠"_s},
                       {u"genreAliases"_s, QJsonArray{u"修真"_s}},
                       {u"summary"_s, u"s"_s},
                       {u"longDescription"_s, u"l"_s},
                       {u"tags"_s, QJsonArray{u"修仙"_s, u"宗门"_s}},
                       {u"includedAssets"_s, QJsonArray{u"主纲"_s}},
                       {u"recommendedFor"_s, QJsonArray{}},
                       {u"activationHint"_s, u"h"_s},
                       {u"availability"_s, u"内置可用"_s},
                       {u"commonRuleLayers"_s, QJsonArray{}},
                       {u"sharedOutlineLogic"_s, QJsonArray{}},
                       {u"templateRuleLayers"_s, QJsonArray{}},
                       {u"requiredUserInputs"_s, QJsonArray{u"主角"_s}},
                       {u"enrichmentPrompts"_s, QJsonArray{}}};
}

// Works on its own copy, so calls can be nested. insert() replaces the value of an existing key
// and adds a new one otherwise; the rows use it both for wrong values and for the unknown key "x".
QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
{
    object.insert(key, value);
    return object;
}

// Removing a key that is not there does nothing, so a mistyped key gives back the object unchanged
// and the row then tests the plain fixture.
QJsonObject without(QJsonObject object, const QString &key)
{
    object.remove(key);
    return object;
}

// The record type is a template argument of the reader, which a data row cannot carry. This value
// stands in the row instead and picks the type at run time.
enum class Form { session, manifest };

// Reduces the read to whether it succeeded; the value is dropped. roundTrip looks at the values.
bool reads(Form form, const QJsonObject &object)
{
    return form == Form::session ? bool(json::fromJsonValue<LegacyImportSession>(object))
                                 : bool(json::fromJsonValue<NovelTemplateManifest>(object));
}

// Puts the candidate in as the sole chapter, so a row shows whether one bad candidate makes the
// whole session unreadable.
QJsonObject sessionWithCandidate(const QJsonObject &candidate)
{
    return with(validSession(), u"chapters"_s, QJsonArray{candidate});
}

} // namespace

// addColumn and QFETCH need Form as a meta type. The macro specialises a template of the global
// namespace, so it has to stand after the unnamed namespace is closed and before the first use in
// the test class.
Q_DECLARE_METATYPE(Form)

class TestBootstrapRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Rows start from a valid fixture and change one thing, apart from the row that empties both
    // lists. Together they fix the rule: a required key must be present with the right type, an
    // optional one may be missing or null, and an unknown key is ignored.
    void strictness_data()
    {
        QTest::addColumn<Form>("form");
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("readable");
        QTest::newRow("session") << Form::session << validSession() << true;
        QTest::newRow("no chapters, no warnings")
            << Form::session << with(with(validSession(), u"chapters"_s, QJsonArray{}), u"warnings"_s, QJsonArray{})
            << true;
        // An empty warnings list reads, as the row above shows, but a missing one does not: the
        // reader does not fill in an empty list.
        QTest::newRow("session without warnings") << Form::session << without(validSession(), u"warnings"_s) << false;
        QTest::newRow("session extra key") << Form::session << with(validSession(), u"x"_s, 1) << true;
        QTest::newRow("candidate without a number")
            << Form::session << sessionWithCandidate(without(validCandidate(), u"detectedChapterNumber"_s)) << true;
        QTest::newRow("candidate number null")
            << Form::session
            << sessionWithCandidate(with(validCandidate(), u"detectedChapterNumber"_s, QJsonValue::Null)) << true;
        // Optional covers missing and null, not a wrong type. The text "3" is neither converted to
        // 3 nor taken as no number; the session is refused.
        QTest::newRow("candidate number as text")
            << Form::session << sessionWithCandidate(with(validCandidate(), u"detectedChapterNumber"_s, u"3"_s))
            << false;
        QTest::newRow("candidate without include")
            << Form::session << sessionWithCandidate(without(validCandidate(), u"include"_s)) << false;
        QTest::newRow("candidate order as text")
            << Form::session << sessionWithCandidate(with(validCandidate(), u"originalOrder"_s, u"3"_s)) << false;
        QTest::newRow("candidate title null")
            << Form::session << sessionWithCandidate(with(validCandidate(), u"title"_s, QJsonValue::Null)) << false;

        QTest::newRow("manifest") << Form::manifest << validManifest() << true;
        QTest::newRow("manifest without aliases")
            << Form::manifest << without(validManifest(), u"genreAliases"_s) << true;
        QTest::newRow("manifest aliases null")
            << Form::manifest << with(validManifest(), u"genreAliases"_s, QJsonValue::Null) << true;
        // tags is a list of texts like genreAliases but required, so the same two changes that
        // pass for the aliases fail here.
        QTest::newRow("manifest without tags") << Form::manifest << without(validManifest(), u"tags"_s) << false;
        QTest::newRow("manifest tags null")
            << Form::manifest << with(validManifest(), u"tags"_s, QJsonValue::Null) << false;
        QTest::newRow("coming soon") << Form::manifest << with(validManifest(), u"availability"_s, u"即将加入"_s)
                                     << true;
        // Availability is matched by its stored label. A text outside the known labels fails the
        // read instead of falling back to a default.
        QTest::newRow("availability by case name")
            << Form::manifest << with(validManifest(), u"availability"_s, u"comingSoon"_s) << false;
        QTest::newRow("manifest extra key") << Form::manifest << with(validManifest(), u"x"_s, 1) << true;
    }
    // QTEST fetches the expected value from the "readable" column itself, so that name has to
    // match the one in the data function.
    void strictness()
    {
        QFETCH(Form, form);
        QFETCH(QJsonObject, json);
        QTEST(reads(form, json), "readable");
    }

    // Read and written back to the same bytes; an absent number or alias
    // list leaves its key out.
    void roundTrip_data()
    {
        // absentKey names the key that must be missing from the written bytes; it is empty when
        // the whole input comes back. The unnumbered candidate goes in with an explicit null, so
        // its row also shows that null is not written back.
        QTest::addColumn<Form>("form");
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QString>("absentKey");
        QTest::newRow("session") << Form::session << validSession() << QString();
        QTest::newRow("session, candidate without a number")
            << Form::session
            << sessionWithCandidate(with(validCandidate(), u"detectedChapterNumber"_s, QJsonValue::Null))
            << u"detectedChapterNumber"_s;
        QTest::newRow("manifest") << Form::manifest << validManifest() << QString();
        QTest::newRow("manifest without aliases")
            << Form::manifest << without(validManifest(), u"genreAliases"_s) << u"genreAliases"_s;
    }
    void roundTrip()
    {
        QFETCH(Form, form);
        QFETCH(QJsonObject, json);
        QFETCH(QString, absentKey);
        QByteArray written;
        if (form == Form::session) {
            const LegacyImportSession session = json::fromJsonValue<LegacyImportSession>(json).value();
            // An empty absentKey means the number was given: the plain session has 3 and expects
            // true, the null row expects false.
            QCOMPARE(session.chapters.first().detectedChapterNumber.has_value(), absentKey.isEmpty());
            written = json::toJsonBytes(session).value();
            QCOMPARE(json::fromJsonBytes<LegacyImportSession>(written).value(), session);
        } else {
            const NovelTemplateManifest manifest = json::fromJsonValue<NovelTemplateManifest>(json).value();
            QCOMPARE(manifest.genreAliases.has_value(), absentKey.isEmpty());
            written = json::toJsonBytes(manifest).value();
            QCOMPARE(json::fromJsonBytes<NovelTemplateManifest>(written).value(), manifest);
        }
        // The input cannot serve as the expected output directly, since it may hold a null that
        // the writer leaves out.
        QJsonObject expected = json;
        if (!absentKey.isEmpty()) {
            expected.remove(absentKey);
            // For a session the remove() above finds nothing, because the number sits inside the
            // candidate and has to be taken out here. A manifest has no "chapters", so toArray()
            // gives an empty array and the block is skipped.
            QJsonArray chapters = expected.value(u"chapters"_s).toArray();
            if (!chapters.isEmpty()) {
                chapters[0] = without(chapters[0].toObject(), absentKey);
                // The array is a copy, so the changed chapter reaches expected only through this
                // insert.
                expected.insert(u"chapters"_s, chapters);
            }
        }
        QCOMPARE(written, json::format(expected));
    }

    // Checks that fields easily left out of a comparison take part in it: the tick, the optional
    // number and the order of a list.
    void equality()
    {
        const LegacyImportChapterCandidate ticked =
            json::fromJsonValue<LegacyImportChapterCandidate>(validCandidate()).value();
        LegacyImportChapterCandidate unticked = ticked;
        unticked.include = false;
        QVERIFY(ticked != unticked);
        // Unequal values may share a hash in general; this asks for more, namely that include is
        // mixed into it.
        QVERIFY(qHash(ticked) != qHash(unticked));
        LegacyImportChapterCandidate unnumbered = ticked;
        unnumbered.detectedChapterNumber.reset();
        QVERIFY(ticked != unnumbered);
        // Two candidates without a number are equal; an empty number must not count as different
        // from another empty one.
        QCOMPARE(unnumbered, LegacyImportChapterCandidate(unnumbered));

        const NovelTemplateManifest manifest = json::fromJsonValue<NovelTemplateManifest>(validManifest()).value();
        NovelTemplateManifest reordered = manifest;
        std::reverse(reordered.tags.begin(), reordered.tags.end());
        QVERIFY(manifest != reordered);
    }

    // Being readable and being available are separate: the "coming soon" label is accepted by
    // strictness, yet isAvailable() is false for it.
    void availability_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("available");
        QTest::newRow("built in") << u"内置可用"_s << true;
        QTest::newRow("personal") << u"个人模板"_s << true;
        QTest::newRow("coming soon") << u"即将加入"_s << false;
    }
    void availability()
    {
        QFETCH(QString, raw);
        const NovelTemplateManifest manifest =
            json::fromJsonValue<NovelTemplateManifest>(with(validManifest(), u"availability"_s, raw)).value();
        QTEST(manifest.isAvailable(), "available");
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestBootstrapRecords)
#include "tst_bootstrap_records.moc"
