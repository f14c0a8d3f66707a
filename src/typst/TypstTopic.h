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
