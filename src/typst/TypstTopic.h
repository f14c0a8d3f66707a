#pragma once

#include "app/Published.h"
#include "app/TaskHandle.h"
#include "typst/TypstBookSettings.h"
#include "typst/TypstTemplate.h"

// Typst book settings, template and compile state.
class TypstTopic final : public Topic
{
    Q_OBJECT

public:
    explicit TypstTopic(AppModel &model);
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
    // and applies it to the open document.
    void commitTypstTemplateCode();
    void saveTypstTemplateCode();

    // The chosen preset and what it is for: "阅读本：A5、舒适行距、…".
    QString typstBookPresetDescription() const;

    // The book preview of the open document after it was loaded: the pending
    // compile is cancelled and the status set for its renderer.
    void refreshTypstPreviewState(bool initial);
    // Starts the book preview compile of the open document (after a save
    // under the on-save trigger, the preview button).
    void compileBookPreview(bool saveFirst);
    // The real-time trigger: a compile shortly after the last change.
    void scheduleTypstCompile();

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
};
