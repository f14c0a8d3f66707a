#pragma once

#include <memory>
#include <optional>

#include "app/Published.h"
#include "app/TaskHandle.h"
#include "typst/TypstBookSettings.h"
#include "typst/TypstTemplate.h"

#include <chrono>

class TypstCompileQueue;
class TypstResidentCompiler;
enum class EditorDocumentKind;
enum class EditorPreviewRenderer;
enum class PreferenceSaveReport;

// The source toolbar's menu entry that previews a document of `kind` as a book.
QString typstPreviewEntryTitle(EditorDocumentKind kind);

// Typst book settings, template and compile state. The book preview (its
// triggers, compile and engine check) is in TypstBookPreview.cpp.
class TypstTopic final : public Topic
{
    Q_OBJECT

public:
    explicit TypstTopic(AppModel &model);
    ~TypstTopic() override;
    Q_DISABLE_COPY_MOVE(TypstTopic)

    struct NormalizedDocument {
        QString text;
        bool usesManagedTemplate = false;
        bool changed = false;
    };
    // A Typst document as the editor loads it: a blank text becomes the
    // default chapter draft of `title`; a source with a managed block gets the
    // block of the current template; a main document without one is unchanged.
    NormalizedDocument normalizeTypstDocument(const QString &text, const QString &title) const;
    // A new chapter draft: the current block, the escaped title as heading and a short sample.
    QString defaultTypstDocument(const QString &title) const;
    // The full source of a managed chapter draft from its body.
    QString managedChapterSource(const QString &body) const;
    // The open document after the template changed: a managed chapter draft
    // gets the new block (dirty until saved), a book preview is refreshed or
    // marked stale; a Typst main document is left as it is.
    void applyTypstTemplateToCurrentDocument();
    // The settings and generated template of a named preset, stored and
    // applied to the open document; `custom` does nothing. A hand-edited
    // template it replaces is kept under tovi.typst.templateCode.previousCustom.
    void applyTypstBookPreset(TypstBookPreset preset);
    // Back to the reading-copy preset and its generated template.
    void resetTypstBookSettings();
    // Stores the template as it stands (a hand edit marks the preset custom)
    // with the preferences, which say so in the status line unless `report`
    // asks for failures only, and applies it to the open document.
    void commitTypstTemplateCode();
    void commitTypstTemplateCode(PreferenceSaveReport report);
    void saveTypstTemplateCode();
    // The names the settings page calls them by: back to the novel default
    // (the reading copy), a finished edit of the template source, and the
    // template pushed into the open document.
    void restoreNovelDefaultTypstTemplate() { resetTypstBookSettings(); }
    void typstTemplateCodeDidChange() { commitTypstTemplateCode(); }
    void typstTemplateCodeDidChange(PreferenceSaveReport report) { commitTypstTemplateCode(report); }
    void syncTypstTemplateToCurrentDraft() { applyTypstTemplateToCurrentDocument(); }

    // The chosen preset and what it is for: "阅读本：A5、舒适行距、…".
    QString typstBookPresetDescription() const;
    // The template code when the writer wrote it; none while it is the one
    // the settings generate, so a book takes its pages from the settings (an
    // unnumbered title page or full-page cover, numbers from the page after).
    std::optional<QString> writersTypstTemplateCode() const;

    // --- the book preview

    static constexpr std::chrono::milliseconds kRealtimeCompileDelay{900};
    // The source toolbar's renderer menu: a new override for the open document.
    void setEditorPreviewRenderer(EditorPreviewRenderer renderer);
    // After a document was loaded or the renderer changed: the pending wait or
    // compile is cancelled, the status and the PDF set for the renderer.
    void resetTypstPreviewForCurrentFile(bool compileIfRealtime);
    // One compile of the open document (the preview buttons, a save under the
    // on-save trigger, the end of the real-time wait).
    void compileBookPreview(bool saveFirst);
    // The writer's "生成书籍预览": the compile, or a status line saying why
    // none starts (no open file, a file that does not preview as a book).
    void requestBookPreview();
    // The real-time trigger: a compile 0.9 s after the last call.
    void scheduleRealtimeTypstCompile();
    // Probes the built-in typesetting engine; only typstCompilerStatus changes.
    void checkTypstEngine();
    // .norvelle/typst-preview/<name>_<12 hex of the path's SHA-256>.pdf; empty for no document.
    QString typstPreviewOutputURL(const QString &sourceURL) const;
    // The Typst source to compile for the open document's `text`.
    QString typstPreviewSourceText(const QString &text, const QString &title) const;
    TypstCompileQueue &compileQueue() { return *m_compileQueue; }
    // The book preview's compiler, kept running between compiles; stopped
    // when the vault changes and with the topic.
    TypstResidentCompiler &residentCompiler() { return *m_residentCompiler; }

    NV_PUBLISHED(TypstBookPreset, typstBookPreset, TypstBookPreset::readingCopy);
    NV_PUBLISHED(TypstBookSettings, typstBookSettings, presetSettings(TypstBookPreset::readingCopy));
    NV_PUBLISHED(QString, typstTemplateCode, managedTypstTemplate(typstBookSettings()));
    NV_PUBLISHED(QString, typstCompileStatus, QStringLiteral("书籍预览未生成"));
    NV_PUBLISHED(QString, typstCompilerStatus, QStringLiteral("未检查内置排版引擎"));
    NV_PUBLISHED(QString, typstPreviewURL);
    NV_PUBLISHED(int, typstCompileRevision);
    NV_PUBLISHED(bool, currentTypstDocumentUsesManagedTemplate);

    // Plain working state: caches, signatures, counters and task handles.
    bool isApplyingTypstBookPreset{};
    TaskHandle typstCompileTask{};

private:
    std::unique_ptr<TypstCompileQueue> m_compileQueue;
    // Shared with the compile running on the pool, which may outlive a stop.
    std::shared_ptr<TypstResidentCompiler> m_residentCompiler;
    QString m_residentVault;
};
