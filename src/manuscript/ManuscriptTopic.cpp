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
    // The line names the settings the PDF is compiled with: a named preset's
    // own; for "自定义" without a template of the writer's, the ones in force.
    const TypstBookPreset preset = typst.typstBookPreset();
    const bool ownSettings = preset == TypstBookPreset::custom && !typst.writersTypstTemplateCode();
    return {rawValue(preset), typstBookPresetUseCase(preset), typstBookPresetSummary(preset),
            ownSettings ? typstBookSettingsSummaryLine(typst.typstBookSettings()) : typstBookPresetSummaryLine(preset),
            Hashing::sha256Hex(typst.typstTemplateCode())};
}
