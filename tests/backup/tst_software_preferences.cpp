/*
 * Drives the preferences payload through encoding, decoding, application to a live model and
 * restart, and compares what comes out with what went in. One fully altered payload is the base
 * for nearly all cases: tests edit a field or a JSON key of it, so a mismatch points at that edit.
 * Applying goes through the backup topic, which spreads the values over the editor, chat, typst
 * and backup topics, and reading the payload back gathers them again. Comparison runs on the
 * encoded JSON first and on the structs last.
 */
#include <functional>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "backup/BackupTopic.h"
#include "backup/SoftwarePreferencesPayload.h"
#include "editor/EditorTopic.h"
#include "support/TestApp.h"
#include "typst/TypstTopic.h"
#include "vault/PreferencesTopic.h"

using namespace Qt::StringLiterals;

// The machine-wide preferences a migration package carries: their JSON form,
// how they are read from the live state, and how another machine takes them.
namespace {

using Payload = NORVELLESoftwarePreferencesPayload;
using Edit = std::function<void(Payload &)>;

// A payload where every value differs from a fresh start's.
Payload everythingChanged()
{
    Payload p;
    p.appearanceMode = NORVELLEAppearanceMode::dark;
    p.accentTheme = NORVELLEAccentTheme::teal;
    p.defaultAIChatScope = AIChatScope::projectSettings;
    p.selectedGenreProfile = NORVELLEGenreProfile::ancientPolitics;
    p.openLastFileOnLaunch = false;
    p.preserveAIBackups = false;
    p.preserveFullAIHistory = true;
    p.requireAIAcceptanceBeforeApply = false;
    p.isFocusModeEnabled = true;
    p.simplifiedBetaToolbar = false;
    // Differs from the Markdown format that a start sets, so the restart test can tell a reset
    // value from one that was kept.
    p.defaultNewDocumentFormat = NewDocumentFormat::typst;
    p.markdownPreviewMode = MarkdownPreviewMode::manual;
    p.typstCompileTrigger = TypstCompileTrigger::onSave;
    p.typstFailurePreviewPolicy = TypstFailurePreviewPolicy::clear;
    p.typstBookSettings.paper = TypstPaperSize::b6;
    p.typstBookSettings.fontFamily = u"Noto Sans CJK SC"_s;
    p.typstBookSettings.bodyFontSizePT = 12;
    p.typstBookSettings.chapterTitleAlignment = TypstHorizontalAlignment::left;
    // Already in the form applying leaves behind, with no surrounding spaces or slashes, so it
    // comes back unchanged.
    p.typstBookSettings.imageFolder = u"图片"_s;
    p.typstTemplateCode = u"#set page(paper: \"iso-b6\")\n"_s;
    // Has to be custom: applying a named preset replaces the book settings with the preset's own,
    // and the paper, font and margin values of this payload would be lost.
    p.typstBookPreset = TypstBookPreset::custom;
    // Not the family that applying swaps for an installed one, so the name is expected back as
    // written.
    p.richFontFamily = u"Kaiti SC"_s;
    // This size and the spacing and indent below are exact binary fractions, so comparing them
    // with == after a trip through JSON text is sound.
    p.richFontSize = 16.5;
    p.richLineSpacing = 2.25;
    p.richFirstLineIndent = 1.5;
    p.richTextAlignment = RichTextAlignment::left;
    p.automaticBackupsEnabled = false;
    // The backup numbers lie inside the ranges applying enforces (15 to 1440 minutes, 1000 to
    // 500000 characters, 1 to 100 backups). A value outside them would be clamped and break the
    // tests that expect this payload back untouched.
    p.backupIntervalMinutes = 120;
    p.backupChangedCharacterThreshold = 30000;
    p.backupRetentionCount = 25;
    p.includeResearchOriginalsInBackups = true;
    p.uploadBackupsToWebDAV = true;
    return p;
}

QJsonObject encoded(const Payload &payload)
{
    const Result<QJsonObject> object = json::toJsonObject(payload);
    // A failed encoding turns into an empty object instead of stopping the test. The key list
    // check then fails on it, and sameValues reports the first key as missing if only the actual
    // side failed.
    return object ? *object : QJsonObject();
}

// Key by key, so that a failure names the preference that differs.
bool sameValues(const Payload &actual, const Payload &expected)
{
    const QJsonObject a = encoded(actual);
    const QJsonObject e = encoded(expected);
    for (auto it = e.begin(); it != e.end(); ++it) {
        // value() gives Undefined for an absent key, which equals no encoded value, so a
        // preference missing from the actual side is reported here too.
        if (a.value(it.key()) != it.value()) {
            // QJsonDocument takes only an array or an object at the top, so the single value is
            // wrapped in an array to be printed: 25 shows as [25].
            qWarning("%s: %s instead of %s", qPrintable(it.key()),
                     QJsonDocument(QJsonArray{a.value(it.key())}).toJson(QJsonDocument::Compact).constData(),
                     QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact).constData());
            return false;
        }
    }
    // The loop sees only what the expected JSON holds; the struct comparison also covers a
    // difference that the encoding does not show.
    return actual == expected;
}

} // namespace

// The macro specialises a template in the global namespace, so it stands outside the unnamed one.
// It lets QFETCH carry these types through the test table.
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(TypstBookPreset)

class TestSoftwarePreferences : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theJsonFormRoundTrips_data()
    {
        QTest::addColumn<Payload>("payload");
        // The temporary app lives until the end of this statement, long enough for the row to
        // store its own copy of the payload.
        QTest::newRow("a fresh start") << TestApp()->backup().softwarePreferencesPayload();
        QTest::newRow("every value changed") << everythingChanged();
    }

    void theJsonFormRoundTrips()
    {
        QFETCH(Payload, payload);
        const QJsonObject object = encoded(payload);
        // QJsonObject returns its keys sorted, so this list must stay alphabetical. A preference
        // added to the payload needs its key here, or the comparison fails.
        const QStringList keys{u"accentTheme"_s,
                               u"appearanceMode"_s,
                               u"automaticBackupsEnabled"_s,
                               u"backupChangedCharacterThreshold"_s,
                               u"backupIntervalMinutes"_s,
                               u"backupRetentionCount"_s,
                               u"defaultAIChatScope"_s,
                               u"defaultNewDocumentFormat"_s,
                               u"includeResearchOriginalsInBackups"_s,
                               u"isFocusModeEnabled"_s,
                               u"markdownPreviewMode"_s,
                               u"openLastFileOnLaunch"_s,
                               u"preserveAIBackups"_s,
                               u"preserveFullAIHistory"_s,
                               u"requireAIAcceptanceBeforeApply"_s,
                               u"richFirstLineIndent"_s,
                               u"richFontFamily"_s,
                               u"richFontSize"_s,
                               u"richLineSpacing"_s,
                               u"richTextAlignment"_s,
                               u"selectedGenreProfile"_s,
                               u"simplifiedBetaToolbar"_s,
                               u"typstBookPreset"_s,
                               u"typstBookSettings"_s,
                               u"typstCompileTrigger"_s,
                               u"typstFailurePreviewPolicy"_s,
                               u"typstTemplateCode"_s,
                               u"uploadBackupsToWebDAV"_s};
        QCOMPARE(object.keys(), keys);
        QCOMPARE(object.value(u"typstBookSettings"_s).toObject().size(), 14);
        QCOMPARE(object.value(u"appearanceMode"_s).toString(), rawValue(payload.appearanceMode));
        // Numbers must be written as JSON numbers, not as text; the decoding test below refuses
        // text for a numeric key.
        QVERIFY(object.value(u"backupIntervalMinutes"_s).isDouble());

        const Result<Payload> back = json::fromJsonBytes<Payload>(json::format(object));
        QVERIFY(back);
        QVERIFY(*back == payload);
    }

    void decodingRefusesAnIncompleteOrForeignFile_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        // An undefined value removes the key.
        QTest::newRow("missing key") << u"backupRetentionCount"_s << QJsonValue(QJsonValue::Undefined);
        // Enums are stored by raw value, and the one for dark is 深色, so the C++ case name must not
        // decode.
        QTest::newRow("case name instead of raw value") << u"appearanceMode"_s << QJsonValue(u"dark"_s);
        QTest::newRow("number as text") << u"richFontSize"_s << QJsonValue(u"14"_s);
        QTest::newRow("switch as number") << u"uploadBackupsToWebDAV"_s << QJsonValue(1);
        // The outer key is present and holds an object; only a nested key is gone. A refusal
        // therefore shows that the check reaches into the book settings.
        QTest::newRow("book settings without their paper") << u"typstBookSettings"_s << QJsonValue([] {
            QJsonObject book = json::toJsonObject(TypstBookSettings::defaults()).valueOr(QJsonObject());
            book.remove(u"paper"_s);
            return book;
        }());
    }

    void decodingRefusesAnIncompleteOrForeignFile()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        // Starts from a payload that decodes, so the one altered key is the only reason for the
        // refusal.
        QJsonObject object = encoded(everythingChanged());
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
        QVERIFY(!json::fromJsonValue<Payload>(object));
    }

    void theLiveStateFillsIt()
    {
        TestApp app;
        const Payload wanted = everythingChanged();
        app->backup().applySoftwarePreferences(wanted);
        QVERIFY(sameValues(app->backup().softwarePreferencesPayload(), wanted));
        // Asks the topics themselves, so the payload cannot pass merely by handing back what was
        // applied.
        QVERIFY(app->editor().isFocusModeEnabled());
        QCOMPARE(app->typst().typstBookSettings().paper, TypstPaperSize::b6);
        QCOMPARE(app->backup().backupIntervalMinutes(), 120);
    }

    // What another machine ends up with after a later start.
    void anotherMachineKeepsThemAcrossARestart()
    {
        TestApp source;
        source->backup().applySoftwarePreferences(everythingChanged());
        // Takes the same route as a package: live state to payload, then JSON, then bytes. The
        // target sees nothing of the source but these bytes.
        const QByteArray file = json::format(encoded(source->backup().softwarePreferencesPayload()));

        TestApp target;
        const Result<Payload> read = json::fromJsonBytes<Payload>(file);
        QVERIFY(read);
        target->backup().applySoftwarePreferences(*read);
        QCOMPARE(target->chat().aiChatScope(), AIChatScope::projectSettings);
        QCOMPARE(target->editor().focusModeStatus(), u"专注模式已开启"_s);
        // Reads the stored settings before the restart: the appearance is kept as its raw value,
        // the retention count as a number.
        QCOMPARE(target.preferences().value(u"tovi.appearanceMode"_s).toString(), u"深色"_s);
        QCOMPARE(target.preferences().value(u"tovi.backup.retentionCount"_s).toInt(), 25);

        // Every value survives the start, except the new-document format,
        // which every start sets back to Markdown.
        Payload expected = everythingChanged();
        expected.defaultNewDocumentFormat = NewDocumentFormat::markdown;
        const std::unique_ptr<AppModel> later = target.restart();
        QVERIFY(sameValues(later->backup().softwarePreferencesPayload(), expected));
    }

    // The preset travels with its settings, so the preset shown on the other
    // machine is the layout compiled there; a package of an earlier version
    // (no preset in it) gets the preset its settings are.
    void thePresetTravelsWithItsSettings_data()
    {
        QTest::addColumn<QString>("preset"); // empty: a package without the key
        QTest::addColumn<TypstBookPreset>("settingsOf");
        QTest::addColumn<bool>("writersTemplate");
        QTest::addColumn<TypstBookPreset>("applied");
        QTest::newRow("a named preset") << u"紧凑校样"_s << TypstBookPreset::compactProof << false
                                        << TypstBookPreset::compactProof;
        // The name wins over the settings beside it: the custom settings in the package give way
        // to those of the reading copy.
        QTest::newRow("a named preset beside stale settings")
            << u"阅读本"_s << TypstBookPreset::custom << false << TypstBookPreset::readingCopy;
        QTest::newRow("an earlier package, a preset's settings")
            << QString() << TypstBookPreset::printA5 << false << TypstBookPreset::printA5;
        QTest::newRow("an earlier package, settings of no preset")
            << QString() << TypstBookPreset::custom << false << TypstBookPreset::custom;
        // The settings match the A5 preset, yet the template is not the one generated from them,
        // so the result is custom and not printA5.
        QTest::newRow("an earlier package, the writer's template")
            << QString() << TypstBookPreset::printA5 << true << TypstBookPreset::custom;
    }
    void thePresetTravelsWithItsSettings()
    {
        QFETCH(QString, preset);
        QFETCH(TypstBookPreset, settingsOf);
        QFETCH(bool, writersTemplate);
        QFETCH(TypstBookPreset, applied);
        Payload given = everythingChanged();
        given.typstBookSettings = presetSettings(settingsOf);
        given.typstTemplateCode = writersTemplate ? u"#set page(paper: \"iso-b6\")\n"_s
                                                  : managedTypstTemplate(given.typstBookSettings);
        // The preset key is edited in the JSON because a payload struct always holds some preset
        // and cannot express its absence. This key may be missing, unlike backupRetentionCount,
        // whose absence is refused.
        QJsonObject object = encoded(given);
        if (preset.isEmpty())
            object.remove(u"typstBookPreset"_s);
        else
            object.insert(u"typstBookPreset"_s, preset);
        const Result<Payload> read = json::fromJsonBytes<Payload>(json::format(object));
        QVERIFY(read);
        TestApp app;
        app->backup().applySoftwarePreferences(*read);
        const TypstTopic &typst = app->typst();
        QCOMPARE(typst.typstBookPreset(), applied);
        // A custom result is checked against the settings given, since in the writer's template
        // row those are the A5 preset's and not presetSettings(custom).
        if (applied != TypstBookPreset::custom)
            QCOMPARE(typst.typstBookSettings(), presetSettings(applied));
        else
            QCOMPARE(typst.typstBookSettings(), given.typstBookSettings);
        // Custom alone does not imply a template of the writer's: settings of no preset with the
        // generated template give custom and no writer's code.
        QCOMPARE(typst.writersTypstTemplateCode().has_value(), writersTemplate);
        // And so it stays after a start.
        const std::unique_ptr<AppModel> later = app.restart();
        QCOMPARE(later->typst().typstBookPreset(), applied);
        // Still reads the topic of the first model, so that model has to outlive restart().
        QCOMPARE(later->typst().typstBookSettings(), typst.typstBookSettings());
    }

    void applyingBringsValuesIntoRange_data()
    {
        // Each row is a pair of edits to the same base: what the package says, and what the live
        // state should hold after applying it.
        QTest::addColumn<Edit>("in");
        QTest::addColumn<Edit>("out");
        QTest::newRow("glass appearance") << Edit([](Payload &p) { p.appearanceMode = NORVELLEAppearanceMode::glass; })
                                          << Edit([](Payload &p) { p.appearanceMode = NORVELLEAppearanceMode::light; });
        QTest::newRow("line spacing below")
            << Edit([](Payload &p) { p.richLineSpacing = 0.5; }) << Edit([](Payload &p) { p.richLineSpacing = 1; });
        QTest::newRow("line spacing above")
            << Edit([](Payload &p) { p.richLineSpacing = 4; }) << Edit([](Payload &p) { p.richLineSpacing = 3; });
        QTest::newRow("negative indent") << Edit([](Payload &p) { p.richFirstLineIndent = -2; })
                                         << Edit([](Payload &p) { p.richFirstLineIndent = 0; });
        QTest::newRow("backup numbers below") << Edit([](Payload &p) {
            p.backupIntervalMinutes = 1;
            p.backupChangedCharacterThreshold = 10;
            p.backupRetentionCount = 0;
        }) << Edit([](Payload &p) {
            p.backupIntervalMinutes = 15;
            p.backupChangedCharacterThreshold = 1000;
            p.backupRetentionCount = 1;
        });
        QTest::newRow("backup numbers above") << Edit([](Payload &p) {
            p.backupIntervalMinutes = 100000;
            p.backupChangedCharacterThreshold = 9999999;
            p.backupRetentionCount = 1000;
        }) << Edit([](Payload &p) {
            p.backupIntervalMinutes = 1440;
            p.backupChangedCharacterThreshold = 500000;
            p.backupRetentionCount = 100;
        });
        // macOS's default family, from another machine, is the CJK serif installed here.
        QTest::newRow("macOS's default family")
            << Edit([](Payload &p) { p.richFontFamily = u"Songti SC"_s; })
            << Edit([](Payload &p) { p.richFontFamily = u"Noto Serif CJK SC"_s; });
        // The margin is capped, 40 to 4, and the folder loses its outer spaces and slashes.
        QTest::newRow("book margins and folder") << Edit([](Payload &p) {
            p.typstBookSettings.horizontalMarginCM = 40;
            p.typstBookSettings.imageFolder = u" /图片/ "_s;
        }) << Edit([](Payload &p) {
            p.typstBookSettings.horizontalMarginCM = 4;
            p.typstBookSettings.imageFolder = u"图片"_s;
        });
    }

    void applyingBringsValuesIntoRange()
    {
        QFETCH(Edit, in);
        QFETCH(Edit, out);
        Payload given = everythingChanged();
        in(given);
        // The expected payload starts from the same base, so the comparison also shows that
        // correcting one value leaves the others alone.
        Payload expected = everythingChanged();
        out(expected);
        TestApp app;
        app->backup().applySoftwarePreferences(given);
        QVERIFY(sameValues(app->backup().softwarePreferencesPayload(), expected));
    }
};

// Runs the slots under a QCoreApplication, without a GUI application. The moc include after it is
// needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSoftwarePreferences)
#include "tst_software_preferences.moc"
