/*
 * Starts the application model on prepared preferences and checks what it loads, what it migrates
 * and what it saves. Most tests pass storing() to TestApp, which puts the values into the store
 * ahead of the first load, and then look at two sides: the model's topics through app-> and the
 * stored values through app.preferences(), because a load may also write. The Typst settings
 * loader and the removal of leftover save copies are tested on a bare PreferenceStore in a
 * temporary folder as well. Tests of a later start build a second model on the values the first
 * one left behind.
 */
#include <optional>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLockFile>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "support/TestApp.h"
#include "typst/TypstBookPreferences.h"
#include "typst/TypstTemplate.h"
#include "typst/TypstTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// Lets the preset travel through QTest's data columns, which handle their values by meta type. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(TypstBookPreset)

namespace {

using Stored = QList<QPair<QString, QVariant>>;

// Builds the callback that fills a store, in list order, before the model reads it. The list is
// captured by value, so the callback does not depend on how long the caller's temporary lives. An
// empty list stores nothing and stands for a first start.
TestApp::Prepare storing(const Stored &values)
{
    return [values](PreferenceStore &p) {
        for (const auto &[key, value] : values)
            p.setValue(key, value);
    };
}

// The vault-relative path of every file and folder under `root`, sorted.
QStringList vaultEntries(const QString &root)
{
    QStringList entries;
    // Hidden entries are listed too, so a dot file or dot folder written into a vault also shows
    // up when two vaults are compared. A folder that does not exist gives an empty list.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(QDir(root).relativeFilePath(it.next()));
    // QDirIterator promises no order, and two folders with the same content have to give equal
    // lists.
    entries.sort();
    return entries;
}

// The working folder set for a scope, and set back after it.
class WorkingFolder
{
public:
    // The working folder belongs to the whole process, so objects of this class have to end in the
    // reverse order of their start, or the wrong folder is left set. The old path is read in the
    // initializer list, before the body changes it.
    explicit WorkingFolder(const QString &folder)
        : m_previous(QDir::currentPath())
    {
        QDir::setCurrent(folder);
    }
    ~WorkingFolder() { QDir::setCurrent(m_previous); }
    // A copy would set the folder back a second time, at the end of its own life.
    Q_DISABLE_COPY_MOVE(WorkingFolder)

private:
    QString m_previous;
};

// Keys that every load writes, whatever was stored.
const QString kLayoutVersion = u"tovi.editor.defaultLayoutVersion"_s;

} // namespace

class TestPreferences : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void appearanceMode_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<NORVELLEAppearanceMode>("loaded");
        QTest::addColumn<QString>("storedAfterwards");
        QTest::newRow("retired glass reads as light and is rewritten") << u"浅色玻璃"_s << NORVELLEAppearanceMode::light
                                                                      << u"浅色"_s;
        QTest::newRow("system stays") << u"跟随系统"_s << NORVELLEAppearanceMode::system << u"跟随系统"_s;
        // A name that matches no mode changes neither side: the model stays at light and 夜间 stays
        // in the store.
        QTest::newRow("unknown keeps the initial value") << u"夜间"_s << NORVELLEAppearanceMode::light << u"夜间"_s;
    }
    void appearanceMode()
    {
        QFETCH(QString, stored);
        QFETCH(NORVELLEAppearanceMode, loaded);
        QFETCH(QString, storedAfterwards);
        TestApp app(storing({{u"tovi.appearanceMode"_s, stored}}));
        QCOMPARE(app->preferences().appearanceMode(), loaded);
        QCOMPARE(app.preferences().string(u"tovi.appearanceMode"_s), storedAfterwards);
    }

    void accentMigration_data()
    {
        QTest::addColumn<QVariant>("storedAccent");
        QTest::addColumn<QVariant>("migrated");
        QTest::addColumn<NORVELLEAccentTheme>("loaded");
        QTest::addColumn<QString>("storedAfterwards");
        // An invalid QVariant in a column means that the key is not stored at all, which is a
        // different case from storing an empty or false value.
        const QVariant none;
        QTest::newRow("first start without accent") << none << none << NORVELLEAccentTheme::orange << u"暖橙"_s;
        // Without the migration marker a stored blue counts as the old default and becomes 暖橙.
        // With the marker set, as in the row for blue chosen after migration, the same stored text
        // is a choice and stays.
        QTest::newRow("old default blue moves to orange")
            << QVariant(u"蓝色"_s) << none << NORVELLEAccentTheme::orange << u"暖橙"_s;
        QTest::newRow("another choice is kept before migration")
            << QVariant(u"紫色"_s) << none << NORVELLEAccentTheme::purple << u"紫色"_s;
        QTest::newRow("blue chosen after migration stays")
            << QVariant(u"蓝色"_s) << QVariant(true) << NORVELLEAccentTheme::blue << u"蓝色"_s;
        QTest::newRow("unknown after migration keeps initial")
            << QVariant(u"粉色"_s) << QVariant(true) << NORVELLEAccentTheme::orange << u"粉色"_s;
    }
    void accentMigration()
    {
        QFETCH(QVariant, storedAccent);
        QFETCH(QVariant, migrated);
        QFETCH(NORVELLEAccentTheme, loaded);
        QFETCH(QString, storedAfterwards);
        Stored stored;
        // Keys without a value are left out of the list, so the load finds them missing and not
        // empty.
        if (storedAccent.isValid())
            stored.append({u"tovi.accentTheme"_s, storedAccent});
        if (migrated.isValid())
            stored.append({u"tovi.ui.accentPaletteMigration"_s, migrated});
        TestApp app(storing(stored));
        QCOMPARE(app->preferences().accentTheme(), loaded);
        QCOMPARE(app.preferences().string(u"tovi.accentTheme"_s), storedAfterwards);
        // The marker is set after the start in each row, so the move from blue to orange cannot
        // catch a blue that is chosen later.
        QCOMPARE(app.preferences().boolean(u"tovi.ui.accentPaletteMigration"_s), true);
    }

    void switchesApplyOnlyWhenStored()
    {
        // The baseline for the second half: with nothing stored, the fields keep their initial
        // values.
        TestApp untouched;
        QVERIFY(untouched->preferences().openLastFileOnLaunch());
        QVERIFY(!untouched->editor().isFocusModeEnabled());
        QCOMPARE(untouched->editor().focusModeStatus(), u"未开启专注模式"_s);

        TestApp app(storing({{u"tovi.openLastFileOnLaunch"_s, false},
                             {u"tovi.preserveAIBackups"_s, u"false"_s},
                             {u"tovi.preserveFullAIHistory"_s, true},
                             {u"tovi.ai.onlineAIEnabled"_s, false},
                             {u"tovi.focusModeEnabled"_s, true},
                             {u"tovi.ui.rightPanelCollapsed"_s, true},
                             {u"tovi.defaultAIChatScope"_s, u"当前选区"_s},
                             {u"tovi.genreProfile"_s, u"悬疑 / 犯罪"_s},
                             {u"tovi.editor.markdownPreviewMode"_s, u"手动"_s},
                             {u"tovi.editor.typstCompileTrigger"_s, u"每秒"_s}}));
        QVERIFY(!app->preferences().openLastFileOnLaunch());
        // This switch was stored as the text "false", not as a boolean, and still has to read as
        // off.
        QVERIFY(!app->preferences().preserveAIBackups());
        QVERIFY(app->preferences().preserveFullAIHistory());
        QVERIFY(!app->aiProvider().onlineAIEnabled());
        QVERIFY(app->editor().isFocusModeEnabled());
        QCOMPARE(app->editor().focusModeStatus(), u"专注模式已开启"_s);
        QVERIFY(app->shell().isRightPanelCollapsed());
        QCOMPARE(app->preferences().defaultAIChatScope(), AIChatScope::currentSelection);
        // The stored default scope also becomes the scope of the chat itself, so a new start
        // begins with it.
        QCOMPARE(app->chat().aiChatScope(), AIChatScope::currentSelection);
        QCOMPARE(app->preferences().selectedGenreProfile(), NORVELLEGenreProfile::suspenseCrime);
        QCOMPARE(app->preferences().markdownPreviewMode(), MarkdownPreviewMode::manual);
        QCOMPARE(app->preferences().typstCompileTrigger(), TypstCompileTrigger::realtime);
    }

    void storedTypstDocumentFormatIsRewrittenAsMarkdown()
    {
        TestApp app(storing({{u"tovi.editor.defaultNewDocumentFormat"_s, u"Typst"_s}}));
        QCOMPARE(app->preferences().defaultNewDocumentFormat(), NewDocumentFormat::markdown);
        // The store is rewritten along with the model, so a later start finds Markdown and has
        // nothing left to convert.
        QCOMPARE(app.preferences().string(u"tovi.editor.defaultNewDocumentFormat"_s), u"Markdown"_s);
    }

    void editorLayoutResetRunsOnce()
    {
        // No layout version is stored, so this start counts as one with an older layout: Kai and
        // 2.5 give way to the defaults, the defaults are written back, and the version becomes 3.
        TestApp app(storing({{u"tovi.editor.fontFamily"_s, u"Kai"_s}, {u"tovi.editor.lineSpacing"_s, 2.5}}));
        const PreferencesTopic &p = app->preferences();
        QCOMPARE(p.richFontFamily(), u"Noto Serif CJK SC"_s);
        QCOMPARE(p.richFontSize(), 14.0);
        QCOMPARE(p.richLineSpacing(), 1.5);
        QCOMPARE(p.richFirstLineIndent(), 0.0);
        QCOMPARE(p.richTextAlignment(), RichTextAlignment::justified);
        // Set on the start that resets the layout; the later start below has to find it false, or
        // the window frame would be reset again.
        QVERIFY(app->shell().shouldResetWindowFrameForLayoutMigration);
        QCOMPARE(app.preferences().integer(kLayoutVersion), 3);
        QCOMPARE(app.preferences().string(u"tovi.editor.fontFamily"_s), u"Noto Serif CJK SC"_s);
        QCOMPARE(app.preferences().real(u"tovi.editor.lineSpacing"_s), 1.5);
        // Alignment is stored as a single Chinese character: 齐 for justified here, 左 for left
        // further down.
        QCOMPARE(app.preferences().string(u"tovi.editor.alignment"_s), u"齐"_s);

        // A later start with the marker reads the stored layout; macOS's
        // default family, stored by an older layout, is read as the CJK serif
        // installed here.
        app.preferences().setValue(u"tovi.editor.fontFamily"_s, u"Songti SC"_s);
        // 5 lies above the upper limit, so the later start reads 3.0, while the indent of 2 is in
        // range and comes back unchanged.
        app.preferences().setValue(u"tovi.editor.lineSpacing"_s, 5);
        app.preferences().setValue(u"tovi.editor.firstLineIndent"_s, 2);
        app.preferences().setValue(u"tovi.editor.alignment"_s, u"左"_s);
        // Version 3 is now in the store, so this start reads the four values just written and does
        // not put the defaults back.
        auto later = app.restart();
        QCOMPARE(later->preferences().richLineSpacing(), 3.0);
        QCOMPARE(later->preferences().richFirstLineIndent(), 2.0);
        QCOMPARE(later->preferences().richTextAlignment(), RichTextAlignment::left);
        QCOMPARE(later->preferences().richFontFamily(), u"Noto Serif CJK SC"_s);
        QVERIFY(!later->shell().shouldResetWindowFrameForLayoutMigration);
    }

    void layoutValuesOutOfRange_data()
    {
        // Before the load the fields hold 20 / 2 / 1; the row's key is then stored.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("fontSize");
        QTest::addColumn<double>("lineSpacing");
        QTest::addColumn<double>("indent");
        // A spacing of 0 counts as not set and leaves the 2.0 in place, while 0.5 is a real value
        // and is raised to the lower limit of 1. The two cases must not be merged into one clamp,
        // which would turn 0 into 1.
        QTest::newRow("line spacing 0 is ignored") << u"tovi.editor.lineSpacing"_s << QVariant(0) << 20.0 << 2.0 << 1.0;
        QTest::newRow("line spacing 5 falls to 3") << u"tovi.editor.lineSpacing"_s << QVariant(5) << 20.0 << 3.0 << 1.0;
        QTest::newRow("line spacing 0.5 rises to 1") << u"tovi.editor.lineSpacing"_s << QVariant(0.5) << 20.0 << 1.0
                                                     << 1.0;
        QTest::newRow("font size 0 is ignored") << u"tovi.editor.fontSize"_s << QVariant(0) << 20.0 << 2.0 << 1.0;
        QTest::newRow("negative indent is ignored") << u"tovi.editor.firstLineIndent"_s << QVariant(-1) << 20.0 << 2.0
                                                    << 1.0;
        // An indent of 0 is a real choice, unlike a spacing or font size of 0, so only the
        // negative value above is ignored.
        QTest::newRow("indent 0 is applied") << u"tovi.editor.firstLineIndent"_s << QVariant(0) << 20.0 << 2.0 << 0.0;
    }
    void layoutValuesOutOfRange()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(double, fontSize);
        QFETCH(double, lineSpacing);
        QFETCH(double, indent);
        // The stored version keeps the layout reset from running. Without it the start would store
        // the default layout, such as line spacing 1.5, and the load below would read that over
        // the 2 set here.
        TestApp app(storing({{kLayoutVersion, 3}}));
        PreferencesTopic &p = app->preferences();
        // These three values differ from the defaults 14, 1.5 and 0, so a value that was ignored
        // can be told from one that was reset.
        p.richFontSize = 20;
        p.richLineSpacing = 2;
        p.richFirstLineIndent = 1;
        // Stored only after the start, because the fields need their known values before the load
        // under test runs.
        app.preferences().setValue(key, stored);
        p.loadPreferences();
        QCOMPARE(p.richFontSize(), fontSize);
        QCOMPARE(p.richLineSpacing(), lineSpacing);
        QCOMPARE(p.richFirstLineIndent(), indent);
    }

    void typstTemplateCodeFollowsLoadedBookSettings()
    {
        // The preset 自定义 is what lets the stored size of 12 count; the reading copy would put its
        // own 11 in its place. No template is stored, so the code has to be generated from the
        // loaded settings and not from the defaults.
        TestApp generated(storing({{u"tovi.typst.book.bodyFontSizePT"_s, 12.0}, {u"tovi.typst.bookPreset"_s, u"自定义"_s}}));
        QCOMPARE(generated->typst().typstBookPreset(), TypstBookPreset::custom);
        QCOMPARE(generated->typst().typstBookSettings().bodyFontSizePT, 12.0);
        QCOMPARE(generated->typst().typstTemplateCode(), managedTypstTemplate(generated->typst().typstBookSettings()));

        // A stored template that the writer made is taken as it stands, with nothing generated
        // over it.
        TestApp stored(storing({{u"tovi.typst.templateCode"_s, u"#set page(width: 10cm)"_s}}));
        QCOMPARE(stored->typst().typstTemplateCode(), u"#set page(width: 10cm)"_s);
    }

    // The preset shown, the settings compiled and the receipt's layout line
    // are one record at every start.
    void thePresetShownIsTheLayoutCompiled_data()
    {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<TypstBookPreset>("preset");
        QTest::addColumn<double>("bodySize");
        QTest::addColumn<double>("leading");
        QTest::addColumn<QString>("writersTemplate"); // null: the template the settings generate
        const QString key = u"tovi.typst.book."_s;
        QTest::newRow("a fresh install is the reading copy")
            << Stored{} << TypstBookPreset::readingCopy << 11.0 << 14.5 << QString();
        // The stored sizes of 10.5 and 10.5 lose to the preset's own 11 and 14.5. The stored
        // template is a generated one, so it does not count as the writer's and is generated anew
        // from the preset.
        QTest::newRow("the reading copy over settings stored before it brought its own")
            << Stored{{u"tovi.typst.bookPreset"_s, u"阅读本"_s},
                      {key + u"bodyFontSizePT"_s, 10.5},
                      {key + u"lineLeadingPT"_s, 10.5},
                      {u"tovi.typst.templateCode"_s, managedTypstTemplate(TypstBookSettings::defaults())}}
            << TypstBookPreset::readingCopy << 11.0 << 14.5 << QString();
        QTest::newRow("another preset with its settings")
            << Stored{{u"tovi.typst.bookPreset"_s, u"紧凑校样"_s},
                      {key + u"bodyFontSizePT"_s, 9.5},
                      {key + u"lineLeadingPT"_s, 11.5},
                      {u"tovi.typst.templateCode"_s,
                       managedTypstTemplate(presetSettings(TypstBookPreset::compactProof))}}
            << TypstBookPreset::compactProof << 9.5 << 11.5 << QString();
        // The writer's own template outranks the stored preset name: 阅读本 turns into 自定义, and with
        // it the stored size of 12 is kept. No leading is stored, so it is the default 10.5 and
        // not the reading copy's 14.5.
        QTest::newRow("a template the writer wrote is 自定义")
            << Stored{{u"tovi.typst.bookPreset"_s, u"阅读本"_s},
                      {key + u"bodyFontSizePT"_s, 12.0},
                      {u"tovi.typst.templateCode"_s, u"#set page(width: 10cm)"_s}}
            << TypstBookPreset::custom << 12.0 << 10.5 << u"#set page(width: 10cm)"_s;
        QTest::newRow("自定义 keeps its own settings")
            << Stored{{u"tovi.typst.bookPreset"_s, u"自定义"_s}, {key + u"bodyFontSizePT"_s, 12.0}}
            << TypstBookPreset::custom << 12.0 << 10.5 << QString();
        // The block an earlier version generated, whose indent left out the
        // paragraph after a quote, a list or a scene break, gives way.
        const auto earlierBlock = [](const TypstBookSettings &settings) {
            // Makes the old block by swapping one line of the generated one. QString::replace
            // changes nothing when the text is not found, so the search text has to follow the
            // indent line that managedTypstTemplate() writes.
            return managedTypstTemplate(settings).replace(u"first-line-indent: (amount: 2em, all: true),"_s,
                                                          u"first-line-indent: 2em,"_s);
        };
        QTest::newRow("the reading copy's earlier block")
            << Stored{{u"tovi.typst.bookPreset"_s, u"阅读本"_s},
                      {u"tovi.typst.templateCode"_s, earlierBlock(presetSettings(TypstBookPreset::readingCopy))}}
            << TypstBookPreset::readingCopy << 11.0 << 14.5 << QString();
        // The block is built from the same settings that the row stores: size 12 and the rest at
        // their defaults.
        TypstBookSettings larger = TypstBookSettings::defaults();
        larger.bodyFontSizePT = 12;
        QTest::newRow("自定义's earlier block")
            << Stored{{u"tovi.typst.bookPreset"_s, u"自定义"_s},
                      {key + u"bodyFontSizePT"_s, 12.0},
                      {u"tovi.typst.templateCode"_s, earlierBlock(larger)}}
            << TypstBookPreset::custom << 12.0 << 10.5 << QString();
    }
    void thePresetShownIsTheLayoutCompiled()
    {
        QFETCH(Stored, stored);
        QFETCH(TypstBookPreset, preset);
        QFETCH(double, bodySize);
        QFETCH(double, leading);
        QFETCH(QString, writersTemplate);
        TestApp app(storing(stored));
        const TypstTopic &typst = app->typst();
        QCOMPARE(typst.typstBookPreset(), preset);
        QCOMPARE(typst.typstBookSettings().bodyFontSizePT, bodySize);
        QCOMPARE(typst.typstBookSettings().lineLeadingPT, leading);
        // A named preset has to bring all of its settings, not only the two sizes in the row. 自定义
        // is left out because its settings come from the store.
        if (preset != TypstBookPreset::custom)
            QCOMPARE(typst.typstBookSettings(), presetSettings(preset));
        // A null column marks a row with a generated template. The template code, the absent
        // writer's template and the layout line in the PDF snapshot then all have to follow from
        // the same settings.
        if (writersTemplate.isNull()) {
            QCOMPARE(typst.typstTemplateCode(), managedTypstTemplate(typst.typstBookSettings()));
            QCOMPARE(typst.writersTypstTemplateCode(), std::nullopt);
            QCOMPARE(app->manuscript().currentManuscriptTemplateSnapshot(ManuscriptExportFormat::pdf).layoutLine,
                     typstBookSettingsSummaryLine(typst.typstBookSettings()));
        } else {
            QCOMPARE(typst.writersTypstTemplateCode(), std::optional<QString>(writersTemplate));
        }
    }

    void typstBookSettingsLoader_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("loaded");
        // The body size is kept between 9 and 18: 0 rises to 9, and the 40 further down falls to
        // 18.
        QTest::newRow("body size 0 rises to 9") << u"bodyFontSizePT"_s << QVariant(0) << QVariant(9.0);
        // Text that is no number reads as 0 first and is then raised to 9 like a stored 0.
        QTest::newRow("body size not a number reads 0") << u"bodyFontSizePT"_s << QVariant(u"大"_s) << QVariant(9.0);
        // Comparisons with nan are false, so a plain clamp could let it through; it has to end at
        // the lower limit like any other unusable size.
        QTest::newRow("body size nan rises to 9") << u"bodyFontSizePT"_s << QVariant(u"nan"_s) << QVariant(9.0);
        QTest::newRow("image width infinity falls to 100")
            << u"defaultImageWidthPercent"_s << QVariant(u"inf"_s) << QVariant(100.0);
        QTest::newRow("body size 40 falls to 18") << u"bodyFontSizePT"_s << QVariant(40) << QVariant(18.0);
        QTest::newRow("leading 4 rises to 6") << u"lineLeadingPT"_s << QVariant(4) << QVariant(6.0);
        // Paper names have to match exactly, case included; one that does not match leaves the
        // default A5.
        QTest::newRow("lower-case paper ignored") << u"paper"_s << QVariant(u"a5"_s) << QVariant(u"A5"_s);
        QTest::newRow("unknown paper ignored") << u"paper"_s << QVariant(u"A3"_s) << QVariant(u"A5"_s);
        QTest::newRow("known paper taken") << u"paper"_s << QVariant(u"B6"_s) << QVariant(u"B6"_s);
        // 齐 is a valid alignment for rich text but not for titles, so the title keeps its default
        // 中.
        QTest::newRow("rich-text alignment is not a title alignment")
            << u"chapterTitleAlignment"_s << QVariant(u"齐"_s) << QVariant(u"中"_s);
        QTest::newRow("blank font family") << u"fontFamily"_s << QVariant(u"   "_s) << QVariant(u"Noto Serif SC"_s);
        // Spaces are trimmed, each of the three digits is doubled and the result is in lower case.
        // The next row shows that the leading # may be missing: abc becomes #aabbcc.
        QTest::newRow("short page fill") << u"pageFillHex"_s << QVariant(u" #FFF "_s) << QVariant(u"#ffffff"_s);
        QTest::newRow("three digits doubled") << u"pageFillHex"_s << QVariant(u"abc"_s) << QVariant(u"#aabbcc"_s);
        // A colour with a wrong digit or a wrong number of digits is not repaired; the default
        // white stays.
        QTest::newRow("non-hex digit") << u"pageFillHex"_s << QVariant(u"#12345g"_s) << QVariant(u"#ffffff"_s);
        QTest::newRow("four digits") << u"pageFillHex"_s << QVariant(u"#1234"_s) << QVariant(u"#ffffff"_s);
        QTest::newRow("upper-case fill") << u"pageFillHex"_s << QVariant(u"#A0B1C2"_s) << QVariant(u"#a0b1c2"_s);
        // The space has to go before the slashes: it follows the last slash, so stripping slashes
        // first would leave images/book/ behind.
        QTest::newRow("image folder slashes") << u"imageFolder"_s << QVariant(u"/images/book/ "_s)
                                              << QVariant(u"images/book"_s);
        // A lone slash strips to nothing. The null QString expected here also matches an empty
        // one, since the two compare equal.
        QTest::newRow("image folder of one slash") << u"imageFolder"_s << QVariant(u"/"_s) << QVariant(QString());
        QTest::newRow("justify switch") << u"bodyJustify"_s << QVariant(false) << QVariant(false);
    }
    void typstBookSettingsLoader()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, loaded);
        QTemporaryDir dir;
        PreferenceStore store(dir.filePath(u"p.ini"_s));
        store.setValue(u"tovi.typst.book."_s + field, stored);
        const TypstBookSettings settings = loadTypstBookSettings(store);
        // Reading the result as JSON lets one test body check a field of any type by its name.
        // This needs the JSON key of a field to equal the last part of its preference key.
        const QJsonObject object = json::toJsonObject(settings).value();
        QCOMPARE(object.value(field).toVariant(), loaded);
        // Every other field keeps its default.
        QJsonObject defaults = json::toJsonObject(TypstBookSettings::defaults()).value();
        QJsonObject rest = object;
        // With the row's field taken out of both objects, what is left shows whether one stored
        // key has touched another field.
        rest.remove(field);
        defaults.remove(field);
        QCOMPARE(rest, defaults);
    }

    // A save of the preferences killed between writing its new copy and the
    // rename leaves "<name>.XXXXXX" beside the file; the next start removes
    // those and nothing else.
    // A vault remembered by a relative path is opened by its absolute one,
    // which is remembered in its place: the open writes inside it exactly
    // what an open of the absolute path writes into the same book, and a
    // later start from another working folder opens that book again instead
    // of making an empty vault where it was started.
    void aRelativeVaultPathIsTakenAbsolute()
    {
        // Both opens see the same time, so names made from the time cannot make the two books
        // differ.
        const Clock::Override clock(QDateTime(QDate(2025, 6, 1), QTime(8, 30, 0)));
        QTemporaryDir parent;
        // Two copies of one book (the style pack is named after its folder).
        const QString relativeBook = QDir(parent.path()).filePath(u"相对/长夜"_s);
        const QString absoluteBook = QDir(parent.path()).filePath(u"绝对/长夜"_s);
        for (const QString &root : {relativeBook, absoluteBook}) {
            writeTestFile(root + u"/00_大纲与设定/主纲.md"_s, "# 主纲\n\n第1章 开端\n");
            writeTestFile(root + u"/01_正文卷/第1章_开端.md"_s, "# 第1章 开端\n\n雨落下来。\n");
        }
        QTemporaryDir elsewhere;
        std::optional<QString> remembered;
        {
            // Held in an optional so that it can end before the app does: the app starts in 相对,
            // and its remaining work runs with another working folder.
            std::optional<WorkingFolder> working(std::in_place, parent.path() + u"/相对"_s);
            // The detour through .. means that the path has to be cleaned as well as made
            // absolute; putting the working folder in front of it is not enough.
            TestApp app(storing({{u"tovi.projectRoot"_s, u"./长夜/../长夜"_s}}));
            QCOMPARE(app->vault().projectRoot(), QDir::cleanPath(relativeBook));
            remembered = app.preferences().string(u"tovi.projectRoot"_s);
            // Work the open left for later runs in another working folder.
            working.reset();
            // If any of the pending work still used a relative path, it would now write into this
            // unrelated folder, and the check that elsewhere is empty would fail.
            WorkingFolder moved(elsewhere.path());
            // Waits for the work that the open started; without this the listings compared below
            // could miss entries written late.
            QVERIFY(backgroundWorkSettled());
        }
        QCOMPARE(remembered, QDir::cleanPath(relativeBook));
        {
            // The reference run: the same book, opened by its absolute path from the start.
            TestApp app(storing({{u"tovi.projectRoot"_s, absoluteBook}}));
            QVERIFY(backgroundWorkSettled());
        }
        QCOMPARE(vaultEntries(relativeBook), vaultEntries(absoluteBook));
        // A relative path applied inside the vault would have made a second 长夜 folder there.
        QVERIFY(vaultEntries(relativeBook + u"/长夜"_s).isEmpty());
        // The next start, from elsewhere, opens the same book.
        {
            WorkingFolder moved(elsewhere.path());
            // The comparison above has already shown that remembered holds a value, so it can be
            // dereferenced here.
            TestApp app(storing({{u"tovi.projectRoot"_s, *remembered}}));
            QCOMPARE(app->vault().projectRoot(), QDir::cleanPath(relativeBook));
            QVERIFY(backgroundWorkSettled());
        }
        QVERIFY(vaultEntries(elsewhere.path()).isEmpty());
    }

    void aStartRemovesCopiesOfACutOffSave()
    {
        // A leftover is the file's own name, a dot and exactly six letters or digits.
        const QStringList leftovers{u"preferences.ini.Ab12Cd"_s, u"preferences.ini.zz9XY0"_s};
        // Each of these names misses that pattern in some way: a suffix of three, five or seven
        // characters, a longer text, another base name, or a hyphen among the six characters.
        const QStringList kept{u"preferences.ini.bak"_s,         u"preferences.ini.Ab12C"_s,
                               u"preferences.ini.Ab12Cde"_s,     u"preferences.ini.unreadable-20260101-0000"_s,
                               u"other.ini.Ab12Cd"_s,            u"preferences.ini.Ab-2Cd"_s};
        QString folder;
        // The callback runs while the TestApp is being built, before the model starts, so the
        // files are in place for that start. It fills folder through the reference, and the checks
        // below use it.
        TestApp app([&](PreferenceStore &p) {
            p.setValue(u"tovi.projectRoot"_s, QString());
            // Writes preferences.ini itself to disk, so that it lies beside the copies when the
            // start cleans up.
            p.sync();
            folder = QFileInfo(p.filePath()).absolutePath();
            for (const QString &name : leftovers + kept)
                writeTestFile(folder + u'/' + name, "[General]\n");
            // A link is never removed, nor what it points to.
            QVERIFY(QFile::link(folder + u"/other.ini.Ab12Cd"_s, folder + u"/preferences.ini.Li12nk"_s));
        });
        for (const QString &name : leftovers)
            QVERIFY2(!QFileInfo::exists(folder + u'/' + name), qPrintable(name));
        // Li12nk has six letters and digits, so being a link is all that keeps it.
        // QFileInfo::exists() follows links, so this check also fails if the target is gone.
        for (const QString &name : kept + QStringList{u"preferences.ini.Li12nk"_s, u"preferences.ini"_s})
            QVERIFY2(QFileInfo::exists(folder + u'/' + name), qPrintable(name));
    }

    // While a save holds the preferences' lock, its new copy is not a leftover.
    void aCopyOfASaveUnderWayStays()
    {
        QTemporaryDir dir;
        PreferenceStore store(dir.filePath(u"p.ini"_s));
        writeTestFile(dir.filePath(u"p.ini.Ab12Cd"_s), "[General]\n");
        {
            // Takes the lock that a save of p.ini would hold. The destructor of QLockFile releases
            // it at the closing brace, and from then on the same copy counts as a leftover.
            QLockFile saving(dir.filePath(u"p.ini.lock"_s));
            QVERIFY(saving.lock());
            // The result is the number of files removed: 0 while the lock is held and 1 after it.
            QCOMPARE(store.removeLeftoverSaveCopies(), 0);
            QVERIFY(QFileInfo::exists(dir.filePath(u"p.ini.Ab12Cd"_s)));
        }
        QCOMPARE(store.removeLeftoverSaveCopies(), 1);
        QVERIFY(!QFileInfo::exists(dir.filePath(u"p.ini.Ab12Cd"_s)));
    }

    void nothingStoredGivesDefaultBookSettings()
    {
        QTemporaryDir dir;
        PreferenceStore store(dir.filePath(u"p.ini"_s));
        // Pins the loader by itself. At a fresh start of the app the reading copy's settings are
        // laid over this result, so the defaults cannot be seen there.
        QCOMPARE(loadTypstBookSettings(store), TypstBookSettings::defaults());
    }

    void saveWritesEverythingAndARestartReadsItBack()
    {
        // These three keys are stored only so that the save has something to delete; they are
        // checked for absence below.
        TestApp app(storing({{u"tovi.editor.typstCompilerLocation"_s, u"/opt/typst"_s},
                             {u"tovi.editor.typstCustomCompilerPath"_s, u"/x"_s},
                             {u"tovi.editor.typstFontPathsText"_s, u"/fonts"_s}}));
        PreferencesTopic &p = app->preferences();
        p.appearanceMode = NORVELLEAppearanceMode::dark;
        p.accentTheme = NORVELLEAccentTheme::teal;
        p.defaultAIChatScope = AIChatScope::projectSettings;
        p.selectedGenreProfile = NORVELLEGenreProfile::ancientPolitics;
        p.preserveAIBackups = false;
        p.richFontSize = 17.5;
        p.richTextAlignment = RichTextAlignment::center;
        p.betaOnboardingCompleted = true;
        app->editor().isFocusModeEnabled = true;
        // Settings of its own and a template the writer wrote: "自定义".
        app->typst().typstBookPreset = TypstBookPreset::custom;
        TypstBookSettings book = presetSettings(TypstBookPreset::printA5);
        book.bodyFontSizePT = 99; // normalized on save
        app->typst().typstBookSettings = book;
        // The template and the preset 自定义 belong together: with another preset stored, the next
        // start would turn it into 自定义 because of this text.
        app->typst().typstTemplateCode = u"// 自定义模板"_s;

        p.savePreferences();
        QCOMPARE(app->shell().statusText(), u"设置已保存"_s);
        // A save hands the chosen default scope to the running chat too, with no restart needed.
        QCOMPARE(app->chat().aiChatScope(), AIChatScope::projectSettings);
        for (const QString &retired : {u"tovi.editor.typstCompilerLocation"_s, u"tovi.editor.typstCustomCompilerPath"_s,
                                       u"tovi.editor.typstFontPathsText"_s})
            QVERIFY2(!app.preferences().contains(retired), qPrintable(retired));

        // Read back from the file, as the next start does.
        PreferenceStore reopened(app.preferences().filePath());
        // The model gets the store, the prompt and the keychain by address, so they are declared
        // before it and destroyed after it.
        ScriptedUserPrompt prompt;
        MemoryKeychain keychain;
        AppModel later(AppModel::Services{&reopened, &prompt, &keychain});
        QCOMPARE(later.preferences().appearanceMode(), NORVELLEAppearanceMode::dark);
        QCOMPARE(later.preferences().accentTheme(), NORVELLEAccentTheme::teal);
        QCOMPARE(later.preferences().defaultAIChatScope(), AIChatScope::projectSettings);
        QCOMPARE(later.preferences().selectedGenreProfile(), NORVELLEGenreProfile::ancientPolitics);
        QVERIFY(!later.preferences().preserveAIBackups());
        QCOMPARE(later.preferences().richFontSize(), 17.5);
        QCOMPARE(later.preferences().richTextAlignment(), RichTextAlignment::center);
        QVERIFY(later.preferences().betaOnboardingCompleted());
        QVERIFY(later.editor().isFocusModeEnabled());
        QCOMPARE(later.typst().typstBookPreset(), TypstBookPreset::custom);
        // The 99 set above comes back as 18, the upper limit for the body size, while the paper of
        // the print preset is kept.
        QCOMPARE(later.typst().typstBookSettings().bodyFontSizePT, 18.0);
        QCOMPARE(later.typst().typstBookSettings().paper, TypstPaperSize::a5);
        QCOMPARE(later.typst().typstTemplateCode(), u"// 自定义模板"_s);
    }

    void aSaveThatChangedNothingLeavesTheFile_data()
    {
        QTest::addColumn<QString>("onDisk");
        QTest::newRow("untouched") << u"untouched"_s;
        QTest::newRow("removed") << u"removed"_s;
        QTest::newRow("replaced by another writer") << u"replaced"_s;
    }

    void aSaveThatChangedNothingLeavesTheFile()
    {
        QFETCH(QString, onDisk);
        TestApp app;
        PreferencesTopic &p = app->preferences();
        // Teal is not the initial accent, so the first save has a change to write.
        p.accentTheme = NORVELLEAccentTheme::teal;
        p.savePreferences();
        const QString path = app.preferences().filePath();
        QVERIFY(QFileInfo::exists(path));
        // The change time is used because a write or a replaced file gives a new one, and programs
        // cannot set it back as they can the modification time.
        const auto changedAt = [](const QString &file) {
            return QFileInfo(file).fileTime(QFileDevice::FileMetadataChangeTime);
        };
        const QDateTime written = changedAt(path);

        if (onDisk == u"removed") {
            QVERIFY(QFile::remove(path));
        } else if (onDisk == u"replaced") {
            // A second store on the same path plays the other writer. The sync() puts its value on
            // disk before the model saves again.
            PreferenceStore other(path);
            other.setValue(u"tovi.accentTheme"_s, u"purple"_s);
            QVERIFY(other.sync());
        }
        // Lets the clock move on, so that a file written again would carry a different change
        // time.
        QTest::qSleep(5);
        // The model has not changed since its first save. In the untouched row there is nothing to
        // write, but in the other two the save has to notice that the file itself is gone or holds
        // something else.
        p.savePreferences();
        QCOMPARE(app->shell().statusText(), u"设置已保存"_s);

        // A new store reads from disk, so the checks do not rest on values that the app's own
        // store still has in memory.
        PreferenceStore reread(path);
        if (onDisk == u"untouched")
            QCOMPARE(changedAt(path), written); // not written again
        // Whatever happened on disk, the file holds what the model saved.
        QCOMPARE(reread.string(u"tovi.accentTheme"_s), rawValue(NORVELLEAccentTheme::teal));
        QCOMPARE(reread.boolean(u"tovi.openLastFileOnLaunch"_s), p.openLastFileOnLaunch());
    }

    void rightPanelToggleIsRemembered()
    {
        TestApp app;
        PreferencesTopic &p = app->preferences();
        p.expandRightPanel();
        QCOMPARE(app->shell().statusText(), u"就绪"_s); // already expanded: nothing happens
        QVERIFY(!app.preferences().contains(u"tovi.ui.rightPanelCollapsed"_s));
        p.toggleRightPanel();
        QVERIFY(app->shell().isRightPanelCollapsed());
        QCOMPARE(app->shell().statusText(), u"AI / 写作已收起"_s);
        // The toggle stores the new state at once; savePreferences() is not called in this test.
        QCOMPARE(app.preferences().boolean(u"tovi.ui.rightPanelCollapsed"_s), true);
        p.expandRightPanel();
        QVERIFY(!app->shell().isRightPanelCollapsed());
        QCOMPARE(app->shell().statusText(), u"AI / 写作已展开"_s);
        QCOMPARE(app.preferences().boolean(u"tovi.ui.rightPanelCollapsed"_s), false);
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
