#include "manuscript/ManuscriptTopic.h"

#include "app/AppModel.h"
#include "app/Hashing.h"
#include "typst/TypstBookSettings.h"
#include "typst/TypstTopic.h"

ManuscriptTopic::ManuscriptTopic(AppModel &model)
    : Topic(model)
{}

ManuscriptExportTemplateSnapshot ManuscriptTopic::currentManuscriptTemplateSnapshot(ManuscriptExportFormat format) const
{
    if (format != ManuscriptExportFormat::pdf)
        return {};
    const TypstTopic &typst = model().typst();
    const TypstBookPreset preset = typst.typstBookPreset();
    return {rawValue(preset), typstBookPresetUseCase(preset), typstBookPresetSummary(preset),
            typstBookPresetSummaryLine(preset), Hashing::sha256Hex(typst.typstTemplateCode())};
}
