/*
 * Moves the user's preferences between the PreferenceStore and the topics that hold them at run
 * time. loadPreferences fills this topic and the chat, AI provider, editor, shell and Typst
 * topics, converting old stored values on the way; savePreferences gathers the same state, writes
 * it back and syncs the file in the background. Loading has to come before the first save, because
 * a save writes every current value and would replace stored choices with the built-in defaults.
 * The right-panel methods change one switch and store its key directly, without a full save.
 */
#include "vault/PreferencesTopic.h"

#include <algorithm>

#include "ai/chat/ChatTopic.h"
#include "ai/provider/AIProviderTopic.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "backup/BackupTopic.h"
#include "editor/EditorTopic.h"
#include "platform/PreferenceStore.h"
#include "typst/TypstBookPreferences.h"
#include "typst/TypstTopic.h"

namespace {

namespace Keys {
// These strings identify values already stored on users' machines. Changing one makes the old
// value invisible, and the setting falls back to its default.
const QString appearanceMode = QStringLiteral("tovi.appearanceMode");
const QString accentTheme = QStringLiteral("tovi.accentTheme");
const QString accentPaletteMigration = QStringLiteral("tovi.ui.accentPaletteMigration");
const QString defaultAIChatScope = QStringLiteral("tovi.defaultAIChatScope");
const QString genreProfile = QStringLiteral("tovi.genreProfile");
const QString openLastFileOnLaunch = QStringLiteral("tovi.openLastFileOnLaunch");
const QString preserveAIBackups = QStringLiteral("tovi.preserveAIBackups");
const QString preserveFullAIHistory = QStringLiteral("tovi.preserveFullAIHistory");
const QString requireAIAcceptanceBeforeApply = QStringLiteral("tovi.requireAIAcceptanceBeforeApply");
const QString onlineAIEnabled = QStringLiteral("tovi.ai.onlineAIEnabled");
const QString focusModeEnabled = QStringLiteral("tovi.focusModeEnabled");
const QString simplifiedBetaToolbar = QStringLiteral("tovi.simplifiedBetaToolbar");
const QString rightPanelCollapsed = QStringLiteral("tovi.ui.rightPanelCollapsed");
const QString defaultNewDocumentFormat = QStringLiteral("tovi.editor.defaultNewDocumentFormat");
const QString markdownPreviewMode = QStringLiteral("tovi.editor.markdownPreviewMode");
const QString typstCompileTrigger = QStringLiteral("tovi.editor.typstCompileTrigger");
const QString typstFailurePreviewPolicy = QStringLiteral("tovi.editor.typstFailurePreviewPolicy");
const QString typstBookPreset = QStringLiteral("tovi.typst.bookPreset");
const QString typstTemplateCode = QStringLiteral("tovi.typst.templateCode");
const QString betaOnboardingCompleted = QStringLiteral("tovi.betaOnboardingCompleted");
const QString fontFamily = QStringLiteral("tovi.editor.fontFamily");
const QString fontSize = QStringLiteral("tovi.editor.fontSize");
const QString lineSpacing = QStringLiteral("tovi.editor.lineSpacing");
const QString firstLineIndent = QStringLiteral("tovi.editor.firstLineIndent");
const QString alignment = QStringLiteral("tovi.editor.alignment");
// Tells loadPreferences whether the stored editor layout may be used: above 2 it is read, while a
// lower or absent version triggers the reset.
const QString defaultLayoutVersion = QStringLiteral("tovi.editor.defaultLayoutVersion");
// Keys of features that no longer exist; every save removes them.
const QStringList retired{QStringLiteral("tovi.editor.typstCompilerLocation"),
                          QStringLiteral("tovi.editor.typstCustomCompilerPath"),
                          QStringLiteral("tovi.editor.typstFontPathsText")};
} // namespace Keys

// The rich-text layout the editor layout reset (version 3) establishes.
constexpr int kCurrentLayoutVersion = 3;
// The CJK serif the set-up installs; the macOS default it stands for is read as it.
const QString kDefaultFontFamily = QStringLiteral("Noto Serif CJK SC");
const QString kMacDefaultFontFamily = QStringLiteral("Songti SC");
constexpr double kDefaultFontSize = 14;
constexpr double kDefaultLineSpacing = 1.5;
constexpr double kDefaultFirstLineIndent = 0;

// Leaves the target alone when the key is absent or its text names no known case, so the value set
// beforehand acts as the default. Target is a separate parameter so that both published members
// and plain locals, such as the Typst preset, can be filled.
template <typename E, typename Target>
void assignStoredCase(const PreferenceStore &store, const QString &key, Target &target)
{
    if (auto raw = store.string(key)) {
        if (auto value = enumFromRawValue<E>(*raw))
            target = *value;
    }
}

// An absent key keeps the current value, so each switch's own default applies, whether that is on
// or off.
void assignSwitch(const PreferenceStore &store, const QString &key, Published<bool> &target)
{
    if (auto value = store.boolean(key))
        target = *value;
}

} // namespace

PreferencesTopic::PreferencesTopic(AppModel &model)
    : Topic(model)
{}

// Only the exact macOS default name is replaced; other families pass through unchanged. The
// replacement reaches the store with the next save.
QString PreferencesTopic::richFontFamilyFromStored(const QString &stored)
{
    return stored == kMacDefaultFontFamily ? kDefaultFontFamily : stored;
}

// Besides reading, this writes to the store: the replaced glass mode, the accent migration, the
// document format and a reset layout. Unreadable or missing values mostly leave the members as
// they were.
void PreferencesTopic::loadPreferences()
{
    PreferenceStore &store = model().preferenceStore();

    if (auto raw = store.string(Keys::appearanceMode)) {
        if (auto mode = enumFromRawValue<NORVELLEAppearanceMode>(*raw)) {
            // The glass mode is turned into light and written back, so later loads find light
            // directly.
            if (*mode == NORVELLEAppearanceMode::glass) {
                appearanceMode = NORVELLEAppearanceMode::light;
                store.setValue(Keys::appearanceMode, rawValue(NORVELLEAppearanceMode::light));
            } else {
                appearanceMode = *mode;
            }
        }
    }

    // The accent default changed from blue to orange once; an account that
    // never chose anything else moves with it.
    const std::optional<QString> accentText = store.string(Keys::accentTheme);
    const bool accentMigrated = store.boolean(Keys::accentPaletteMigration).value_or(false);
    const std::optional<NORVELLEAccentTheme> storedAccent =
        accentText ? enumFromRawValue<NORVELLEAccentTheme>(*accentText) : std::nullopt;
    // An absent or blue accent becomes orange, but only before the migration flag is set. Green,
    // say, is kept by the second branch, and a text that names no known accent changes nothing.
    if (!accentMigrated && (!accentText || storedAccent == NORVELLEAccentTheme::blue)) {
        accentTheme = NORVELLEAccentTheme::orange;
        store.setValue(Keys::accentTheme, rawValue(NORVELLEAccentTheme::orange));
    } else if (storedAccent) {
        accentTheme = *storedAccent;
    }
    // Set on every load, after the test above. Without it, a user who picks blue later would be
    // moved to orange at the next start.
    store.setValue(Keys::accentPaletteMigration, true);

    if (auto raw = store.string(Keys::defaultAIChatScope)) {
        if (auto scope = enumFromRawValue<AIChatScope>(*raw)) {
            defaultAIChatScope = *scope;
            // The chat holds its own scope, so it has to be given the stored default as well.
            model().chat().aiChatScope = *scope;
        }
    }
    assignStoredCase<NORVELLEGenreProfile>(store, Keys::genreProfile, selectedGenreProfile);

    assignSwitch(store, Keys::openLastFileOnLaunch, openLastFileOnLaunch);
    assignSwitch(store, Keys::preserveAIBackups, preserveAIBackups);
    assignSwitch(store, Keys::preserveFullAIHistory, preserveFullAIHistory);
    assignSwitch(store, Keys::requireAIAcceptanceBeforeApply, requireAIAcceptanceBeforeApply);
    assignSwitch(store, Keys::onlineAIEnabled, model().aiProvider().onlineAIEnabled);
    // Not done with assignSwitch, because the status line must change together with the switch.
    if (auto focus = store.boolean(Keys::focusModeEnabled)) {
        model().editor().isFocusModeEnabled = *focus;
        model().editor().focusModeStatus =
            *focus ? QStringLiteral("专注模式已开启") : QStringLiteral("未开启专注模式");
    }
    assignSwitch(store, Keys::simplifiedBetaToolbar, simplifiedBetaToolbar);
    assignSwitch(store, Keys::rightPanelCollapsed, model().shell().isRightPanelCollapsed);

    // New documents are Markdown; a stored Typst choice is from a retired option.
    defaultNewDocumentFormat = NewDocumentFormat::markdown;
    // Overwrites any older choice in the store too, so member and stored value agree even if no
    // save follows.
    store.setValue(Keys::defaultNewDocumentFormat, rawValue(NewDocumentFormat::markdown));
    assignStoredCase<MarkdownPreviewMode>(store, Keys::markdownPreviewMode, markdownPreviewMode);
    assignStoredCase<TypstCompileTrigger>(store, Keys::typstCompileTrigger, typstCompileTrigger);
    assignStoredCase<TypstFailurePreviewPolicy>(store, Keys::typstFailurePreviewPolicy, typstFailurePreviewPolicy);

    // The preset shown is the layout compiled: a named preset brings its own
    // settings (a fresh install's 阅读本 included), whatever older settings
    // were stored beside it.
    TypstTopic &typst = model().typst();
    // Starts from the topic's current preset, which stays in force when the store has none or
    // holds an unknown one.
    TypstBookPreset preset = typst.typstBookPreset();
    assignStoredCase<TypstBookPreset>(store, Keys::typstBookPreset, preset);
    const TypstBookChoice choice =
        typstBookChoice(preset, loadTypstBookSettings(store), store.string(Keys::typstTemplateCode));
    // All three values come from the same choice. Taking one from the store instead could show a
    // preset that differs from the layout being compiled.
    typst.typstBookPreset = choice.preset;
    typst.typstBookSettings = choice.settings;
    typst.typstTemplateCode = choice.templateCode;

    // Unlike the switches above, an absent key sets this to false whatever the member held before.
    betaOnboardingCompleted = store.boolean(Keys::betaOnboardingCompleted).value_or(false);

    const qint64 layoutVersion = store.integer(Keys::defaultLayoutVersion).value_or(0);
    if (layoutVersion > 2) {
        if (auto family = store.string(Keys::fontFamily))
            richFontFamily = richFontFamilyFromStored(*family);
        // Zero and negative sizes are ignored and the current size stays.
        if (auto size = store.real(Keys::fontSize); size && *size > 0)
            richFontSize = *size;
        // Positive values are limited to 1.0 to 3.0: a stored 0.5 becomes 1.0 and 5.0 becomes 3.0.
        // Zero or less is ignored rather than clamped.
        if (auto spacing = store.real(Keys::lineSpacing); spacing && *spacing > 0)
            richLineSpacing = std::clamp(*spacing, 1.0, 3.0);
        // Zero is accepted here, unlike for size and spacing, because no indent is a real choice
        // and also the default.
        if (auto indent = store.real(Keys::firstLineIndent); indent && *indent >= 0)
            richFirstLineIndent = *indent;
        assignStoredCase<RichTextAlignment>(store, Keys::alignment, richTextAlignment);
    } else {
        richFontFamily = kDefaultFontFamily;
        richFontSize = kDefaultFontSize;
        richLineSpacing = kDefaultLineSpacing;
        richFirstLineIndent = kDefaultFirstLineIndent;
        richTextAlignment = RichTextAlignment::justified;
        // The window frame is to be reset along with the old layout; this only raises the flag for
        // the shell.
        model().shell().shouldResetWindowFrameForLayoutMigration = true;
        // Stores the defaults together with version 3, so the next load takes the other branch and
        // the reset happens once.
        writeEditorLayout(store);
    }
}

// Writes the version along with the values, so whatever it stores counts as current at the next
// load. The members must therefore hold the intended layout before the call.
void PreferencesTopic::writeEditorLayout(PreferenceStore &store) const
{
    store.setValue(Keys::fontFamily, richFontFamily());
    store.setValue(Keys::fontSize, richFontSize());
    store.setValue(Keys::lineSpacing, richLineSpacing());
    store.setValue(Keys::firstLineIndent, richFirstLineIndent());
    store.setValue(Keys::alignment, rawValue(richTextAlignment()));
    store.setValue(Keys::defaultLayoutVersion, kCurrentLayoutVersion);
}

// `report` decides whether a successful write is announced; a failed one is shown either way.
// `announced` replaces the general success line when it is not empty.
void PreferencesTopic::savePreferences(PreferenceSaveReport report, const QString &announced)
{
    PreferenceStore &store = model().preferenceStore();
    store.setValue(Keys::appearanceMode, rawValue(appearanceMode()));
    store.setValue(Keys::accentTheme, rawValue(accentTheme()));
    store.setValue(Keys::defaultAIChatScope, rawValue(defaultAIChatScope()));
    store.setValue(Keys::genreProfile, rawValue(selectedGenreProfile()));
    store.setValue(Keys::openLastFileOnLaunch, openLastFileOnLaunch());
    store.setValue(Keys::preserveAIBackups, preserveAIBackups());
    store.setValue(Keys::preserveFullAIHistory, preserveFullAIHistory());
    store.setValue(Keys::requireAIAcceptanceBeforeApply, requireAIAcceptanceBeforeApply());
    store.setValue(Keys::onlineAIEnabled, model().aiProvider().onlineAIEnabled());
    store.setValue(Keys::focusModeEnabled, model().editor().isFocusModeEnabled());
    store.setValue(Keys::simplifiedBetaToolbar, simplifiedBetaToolbar());
    store.setValue(Keys::rightPanelCollapsed, model().shell().isRightPanelCollapsed());
    store.setValue(Keys::defaultNewDocumentFormat, rawValue(defaultNewDocumentFormat()));
    store.setValue(Keys::markdownPreviewMode, rawValue(markdownPreviewMode()));
    store.setValue(Keys::typstCompileTrigger, rawValue(typstCompileTrigger()));
    store.setValue(Keys::typstFailurePreviewPolicy, rawValue(typstFailurePreviewPolicy()));
    for (const QString &key : Keys::retired)
        store.remove(key);

    // The Typst values live in their own topic, so they are read from there, and preset, settings
    // and template code are stored together to match what loadPreferences combines.
    const TypstTopic &typst = model().typst();
    store.setValue(Keys::typstBookPreset, rawValue(typst.typstBookPreset()));
    saveTypstBookSettings(store, typst.typstBookSettings());
    store.setValue(Keys::typstTemplateCode, typst.typstTemplateCode());

    store.setValue(Keys::betaOnboardingCompleted, betaOnboardingCompleted());
    writeEditorLayout(store);

    model().backup().saveBackupSettings();
    // Each save puts the chat back on the default scope, replacing another scope it may have been
    // using.
    model().chat().aiChatScope = defaultAIChatScope();
    // The file is written on the background writer's thread, so a page
    // switch or a toggle waits for no disk. A preference file that cannot be
    // written is named, never passed over: the values stay in the model and
    // the next save writes them. The success line gives way to a line that
    // came after the save (the caller's own, which says more).
    const QString before = model().shell().statusText();
    const QString line = announced.isEmpty() ? QStringLiteral("设置已保存") : announced;
    // Runs once the write has finished. If the status read A at the save and reads B by then, B
    // stays and the success line is dropped; a failure replaces it regardless. The path is copied
    // now, so the message names the file this save was meant for.
    store.syncInBackground(this, [this, path = store.filePath(), report, before, line](bool written) {
        if (!written)
            model().shell().statusText = QStringLiteral("设置保存失败：偏好文件无法写入 ") + path;
        else if (report == PreferenceSaveReport::announce && model().shell().statusText() == before)
            model().shell().statusText = line;
    });
}

// Flips the state first, so the stored value and the status line both describe the new state.
void PreferencesTopic::toggleRightPanel()
{
    ShellTopic &shell = model().shell();
    shell.isRightPanelCollapsed = !shell.isRightPanelCollapsed();
    model().preferenceStore().setValue(Keys::rightPanelCollapsed, shell.isRightPanelCollapsed());
    shell.statusText =
        shell.isRightPanelCollapsed() ? QStringLiteral("AI / 写作已收起") : QStringLiteral("AI / 写作已展开");
}

// Does nothing when the panel is already open, so repeated calls neither write to the store nor
// replace the current status line.
void PreferencesTopic::expandRightPanel()
{
    ShellTopic &shell = model().shell();
    if (!shell.isRightPanelCollapsed())
        return;
    shell.isRightPanelCollapsed = false;
    model().preferenceStore().setValue(Keys::rightPanelCollapsed, false);
    shell.statusText = QStringLiteral("AI / 写作已展开");
}
