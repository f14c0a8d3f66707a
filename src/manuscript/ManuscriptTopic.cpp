#include "manuscript/ManuscriptTopic.h"

#include "app/AppModel.h"
#include "app/Hashing.h"
#include "typst/TypstBookSettings.h"
#include "typst/TypstTopic.h"

ManuscriptTopic::ManuscriptTopic(AppModel &model)
    : Topic(model)
{
    // Once the session has a build of its own, the manifest file read before
    // it answers nothing any more (megabytes for a long book): it is let go,
    // and read again should the preview hold no build.
    manuscriptBuildPreview.setObserver([this] {
        if (holdsBuild(manuscriptBuildPreview())) {
            m_assemblyFileManifest.reset();
            m_assemblyFileSignature.clear();
        }
    });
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
