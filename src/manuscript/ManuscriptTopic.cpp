#include "manuscript/ManuscriptTopic.h"

#include "app/AppModel.h"
#include "app/Hashing.h"
#include "typst/TypstBookSettings.h"
#include "typst/TypstTopic.h"

ManuscriptTopic::ManuscriptTopic(AppModel &model)
    : Topic(model)
{}

void ManuscriptTopic::refreshManuscriptBuildPreview(bool force, bool refreshTaskPanel, std::function<void()> completion)
{
    Q_UNUSED(force);
    Q_UNUSED(refreshTaskPanel);
    Q_UNUSED(completion);
}

ManuscriptExportTemplateSnapshot ManuscriptTopic::currentManuscriptTemplateSnapshot(ManuscriptExportFormat format) const
{
    if (format != ManuscriptExportFormat::pdf)
        return {};
    const TypstTopic &typst = model().typst();
    const TypstBookPreset preset = typst.typstBookPreset();
    return {rawValue(preset), typstBookPresetUseCase(preset), typstBookPresetSummary(preset),
            typstBookPresetSummaryLine(preset), Hashing::sha256Hex(typst.typstTemplateCode())};
}
