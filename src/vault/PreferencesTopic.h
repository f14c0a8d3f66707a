#pragma once

#include "ai/chat/AIChatScope.h"
#include "app/Published.h"
#include "app/SessionRecords.h"
#include "settings/WorkspaceModes.h"

class PreferenceStore;

// What a preference save says when it succeeds: "设置已保存" in the status
// line, or nothing (a save on the way, at a pause in typing). A failed write
// is reported either way.
enum class PreferenceSaveReport { announce, failuresOnly };

// Application-wide software preferences mirrored from the tovi. keys.
class PreferencesTopic final : public Topic
{
    Q_OBJECT

public:
    explicit PreferencesTopic(AppModel &model);
    Q_DISABLE_COPY_MOVE(PreferencesTopic)

    // Application preferences (the tovi. keys): read once at start-up, written
    // whole. Loading never fails: a missing key or a raw value that names no
    // case keeps the initial value; switches apply only when their key exists.
    // The retired glass appearance, the accent change and the editor layout
    // reset migrate once and leave their markers.
    void loadPreferences();
    // Writes every saved key, removes retired ones, then the backup policy.
    // The file is written on the background writer's thread; its outcome
    // sets the line: the failure always, the success line (`announced`
    // unless given) only while no other line came after the save.
    void savePreferences(PreferenceSaveReport report = PreferenceSaveReport::announce,
                         const QString &announced = QString());

    // The rich-text family a stored one stands for here: the default CJK
    // serif the set-up installs ("Noto Serif CJK SC") for the macOS default
    // "Songti SC", any other family as it is.
    static QString richFontFamilyFromStored(const QString &stored);

    // The right panel's collapsed state, remembered under tovi.ui.rightPanelCollapsed.
    void toggleRightPanel();
    void expandRightPanel();

    NV_PUBLISHED(bool, requireAIAcceptanceBeforeApply, true);
    NV_PUBLISHED(NewDocumentFormat, defaultNewDocumentFormat, NewDocumentFormat::markdown);
    NV_PUBLISHED(MarkdownPreviewMode, markdownPreviewMode, MarkdownPreviewMode::realtime);
    NV_PUBLISHED(TypstCompileTrigger, typstCompileTrigger, TypstCompileTrigger::realtime);
    NV_PUBLISHED(TypstFailurePreviewPolicy, typstFailurePreviewPolicy, TypstFailurePreviewPolicy::keepLast);
    NV_PUBLISHED(QString, richFontFamily, QStringLiteral("Noto Serif CJK SC"));
    NV_PUBLISHED(double, richFontSize, 14.0);
    NV_PUBLISHED(double, richLineSpacing, 1.5);
    NV_PUBLISHED(double, richFirstLineIndent);
    NV_PUBLISHED(RichTextAlignment, richTextAlignment, RichTextAlignment::justified);
    NV_PUBLISHED(NORVELLEGenreProfile, selectedGenreProfile, NORVELLEGenreProfile::neutral);
    NV_PUBLISHED(NORVELLEAppearanceMode, appearanceMode, NORVELLEAppearanceMode::light);
    NV_PUBLISHED(NORVELLEAccentTheme, accentTheme, NORVELLEAccentTheme::orange);
    NV_PUBLISHED(AIChatScope, defaultAIChatScope, AIChatScope::currentChapter);
    NV_PUBLISHED(bool, openLastFileOnLaunch, true);
    NV_PUBLISHED(bool, preserveAIBackups, true);
    NV_PUBLISHED(bool, preserveFullAIHistory);
    NV_PUBLISHED(bool, simplifiedBetaToolbar, true);
    NV_PUBLISHED(bool, betaOnboardingCompleted);

private:
    // The rich-text layout keys with the current layout version.
    void writeEditorLayout(PreferenceStore &store) const;
};
