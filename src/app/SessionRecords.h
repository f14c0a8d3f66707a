#pragma once

// The editor session record, the editor performance baseline records, chat
// messages and the appearance / editor / preview / settings enumerations.
// Every enumeration's raw value is also the label the writer sees.

#include <QList>
#include <QString>

#include "ai/chat/AIChatScope.h"
#include "app/Clock.h"
#include "app/Json.h"
#include "app/Uuid.h"

enum class NORVELLEAppearanceMode { glass, system, light, dark };
enum class NORVELLEAccentTheme { blue, teal, orange, purple, graphite };
enum class RichTextAlignment { left, center, right, justified };
enum class RichEditorMode { edit, preview };
enum class MarkdownPreviewMode { realtime, manual };
enum class EditorPreviewRenderer { automatic, markdown, typst };
enum class NewDocumentFormat { markdown, typst };
enum class TypstCompileTrigger { realtime, onSave, manual };
enum class TypstFailurePreviewPolicy { keepLast, clear };
enum class SettingsPage { general, appearance, editor, ai, personalization, project, backup, logs };

template <>
struct json::EnumTraits<NORVELLEAppearanceMode> {
    static constexpr std::array cases{
        EnumCase{NORVELLEAppearanceMode::glass, u"浅色玻璃"},
        EnumCase{NORVELLEAppearanceMode::system, u"跟随系统"},
        EnumCase{NORVELLEAppearanceMode::light, u"浅色"},
        EnumCase{NORVELLEAppearanceMode::dark, u"深色"},
    };
};
// The choices offered in pickers: the retired glass mode is understood but never offered.
QList<NORVELLEAppearanceMode> offeredAppearanceModes();

template <>
struct json::EnumTraits<NORVELLEAccentTheme> {
    static constexpr std::array cases{
        EnumCase{NORVELLEAccentTheme::blue, u"蓝色"},     EnumCase{NORVELLEAccentTheme::teal, u"青绿"},
        EnumCase{NORVELLEAccentTheme::orange, u"暖橙"},   EnumCase{NORVELLEAccentTheme::purple, u"紫色"},
        EnumCase{NORVELLEAccentTheme::graphite, u"石墨"},
    };
};

// An opaque sRGB colour (components 0…1); the widgets layer turns it into a QColor.
struct RgbColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1.0;
    friend bool operator==(const RgbColor &, const RgbColor &) = default;
};
RgbColor accentColor(NORVELLEAccentTheme theme);

template <>
struct json::EnumTraits<RichTextAlignment> {
    static constexpr std::array cases{
        EnumCase{RichTextAlignment::left, u"左"},
        EnumCase{RichTextAlignment::center, u"中"},
        EnumCase{RichTextAlignment::right, u"右"},
        EnumCase{RichTextAlignment::justified, u"齐"},
    };
};

template <>
struct json::EnumTraits<RichEditorMode> {
    static constexpr std::array cases{EnumCase{RichEditorMode::edit, u"编辑"},
                                      EnumCase{RichEditorMode::preview, u"展示"}};
};

template <>
struct json::EnumTraits<MarkdownPreviewMode> {
    static constexpr std::array cases{EnumCase{MarkdownPreviewMode::realtime, u"实时"},
                                      EnumCase{MarkdownPreviewMode::manual, u"手动"}};
};

template <>
struct json::EnumTraits<EditorPreviewRenderer> {
    static constexpr std::array cases{EnumCase{EditorPreviewRenderer::automatic, u"自动"},
                                      EnumCase{EditorPreviewRenderer::markdown, u"Markdown"},
                                      EnumCase{EditorPreviewRenderer::typst, u"Typst"}};
};

template <>
struct json::EnumTraits<NewDocumentFormat> {
    static constexpr std::array cases{EnumCase{NewDocumentFormat::markdown, u"Markdown"},
                                      EnumCase{NewDocumentFormat::typst, u"Typst"}};
};

template <>
struct json::EnumTraits<TypstCompileTrigger> {
    static constexpr std::array cases{EnumCase{TypstCompileTrigger::realtime, u"实时"},
                                      EnumCase{TypstCompileTrigger::onSave, u"保存时"},
                                      EnumCase{TypstCompileTrigger::manual, u"手动"}};
};

template <>
struct json::EnumTraits<TypstFailurePreviewPolicy> {
    static constexpr std::array cases{EnumCase{TypstFailurePreviewPolicy::keepLast, u"保留上次成功预览"},
                                      EnumCase{TypstFailurePreviewPolicy::clear, u"清空预览"}};
};

// Page titles of the settings window (not persisted).
template <>
struct json::EnumTraits<SettingsPage> {
    static constexpr std::array cases{
        EnumCase{SettingsPage::general, u"通用"},
        EnumCase{SettingsPage::appearance, u"外观"},
        EnumCase{SettingsPage::editor, u"正文与预览"},
        EnumCase{SettingsPage::ai, u"AI 服务"},
        EnumCase{SettingsPage::personalization, u"本书规则与风格"},
        EnumCase{SettingsPage::project, u"项目与迁移"},
        EnumCase{SettingsPage::backup, u"备份与恢复"},
        EnumCase{SettingsPage::logs, u"记录与安全"},
    };
};

// The writing session of one vault (.norvelle/editor_session.json). Decoded
// tolerantly: every key may be missing and takes the default below; a present
// value of the wrong type fails the whole record.
struct EditorSessionState {
    int schemaVersion = 1;
    QString updatedAt;
    QString relativePath;
    QString referenceRelativePath;
    QString rightPanelMode = QStringLiteral("工作流");
    QString editorMode = QStringLiteral("编辑");
    bool focusModeEnabled = false;
    int selectionLocation = 0;
    int selectionLength = 0;
    double verticalScrollRatio = 0;
    bool hasWindowFrame = false;
    double windowFrameX = 0;
    double windowFrameY = 0;
    double windowFrameWidth = 0;
    double windowFrameHeight = 0;

    friend bool operator==(const EditorSessionState &, const EditorSessionState &) = default;

    // The value AppModel starts with: schema 2, stamped now.
    static EditorSessionState empty();

    static constexpr json::Decoding jsonDecoding = json::Decoding::Tolerant;
    // Absent keys: schema 1 (a missing version reads as 1), updatedAt = now.
    static EditorSessionState jsonDecodingBase();
    template <typename R = EditorSessionState>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("updatedAt", &R::updatedAt),
                          json::field("relativePath", &R::relativePath),
                          json::field("referenceRelativePath", &R::referenceRelativePath),
                          json::field("rightPanelMode", &R::rightPanelMode),
                          json::field("editorMode", &R::editorMode),
                          json::field("focusModeEnabled", &R::focusModeEnabled),
                          json::field("selectionLocation", &R::selectionLocation),
                          json::field("selectionLength", &R::selectionLength),
                          json::field("verticalScrollRatio", &R::verticalScrollRatio),
                          json::field("hasWindowFrame", &R::hasWindowFrame),
                          json::field("windowFrameX", &R::windowFrameX),
                          json::field("windowFrameY", &R::windowFrameY),
                          json::field("windowFrameWidth", &R::windowFrameWidth),
                          json::field("windowFrameHeight", &R::windowFrameHeight)};
    }
};

struct EditorPerformanceSample {
    QString id = newUuidString();
    QString name;
    double averageMS = 0;
    double p95MS = 0;
    double maxMS = 0;

    friend bool operator==(const EditorPerformanceSample &, const EditorPerformanceSample &) = default;
    template <typename R = EditorPerformanceSample>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id), json::field("name", &R::name),
                          json::field("averageMS", &R::averageMS), json::field("p95MS", &R::p95MS),
                          json::field("maxMS", &R::maxMS)};
    }
};

struct EditorPerformanceReport {
    QString generatedAt = displayTimestampNow();
    bool passed16msTarget = false;
    QString note;
    QList<EditorPerformanceSample> samples;

    friend bool operator==(const EditorPerformanceReport &, const EditorPerformanceReport &) = default;
    template <typename R = EditorPerformanceReport>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("generatedAt", &R::generatedAt),
                          json::field("passed16msTarget", &R::passed16msTarget), json::field("note", &R::note),
                          json::field("samples", &R::samples)};
    }
};

struct AIChatMessage {
    QString id = newUuidString();
    QString role;
    QString text;
    QString date = displayTimestampNow();
    AIChatScope scope = AIChatScope::currentChapter;

    friend bool operator==(const AIChatMessage &, const AIChatMessage &) = default;
    template <typename R = AIChatMessage>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id), json::field("role", &R::role), json::field("text", &R::text),
                          json::field("date", &R::date), json::field("scope", &R::scope)};
    }
};

// Codecs compiled once, in SessionRecords.cpp.
NV_JSON_CODEC(EditorSessionState);
NV_JSON_CODEC(EditorPerformanceReport);
NV_JSON_CODEC(AIChatMessage);
