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

    NV_PUBLISHED(TypstBookPreset, typstBookPreset, TypstBookPreset::readingCopy);
    NV_PUBLISHED(TypstBookSettings, typstBookSettings, presetSettings(TypstBookPreset::readingCopy));
    NV_PUBLISHED(QString, typstTemplateCode, makeTypstTemplateCode(typstBookSettings()));
    NV_PUBLISHED(QString, typstCompileStatus, QStringLiteral("书籍预览未生成"));
    NV_PUBLISHED(QString, typstCompilerStatus, QStringLiteral("未检查内置排版引擎"));
    NV_PUBLISHED(QString, typstPreviewURL);
    NV_PUBLISHED(int, typstCompileRevision);
    NV_PUBLISHED(bool, currentTypstDocumentUsesManagedTemplate);

    // Plain working state: caches, signatures, counters and task handles.
    bool isApplyingTypstBookPreset{};
    TaskHandle typstCompileTask{};
};
