#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "editor/EditorTopic.h"
#include "manuscript/ManuscriptHints.h"
#include "manuscript/ManuscriptTopic.h"
#include "typst/TypstTopic.h"
#include "vault/VaultTopic.h"

void ManuscriptTopic::followDeliveryStateInputs()
{
    AppModel &app = model();
    const auto on = [this](Topic &topic, QList<const PublishedBase *> inputs) {
        m_deliveryStateInputs.append(
            connect(&topic, &Topic::changed, this, [this, inputs = std::move(inputs)](const PublishedBase *property) {
                if (inputs.contains(property))
                    scheduleDeliveryState();
            }));
    };
    on(*this,
       {&manuscriptBuildPreview, &manuscriptBuildPreviewStatus, &manuscriptBuildOptions, &deliveryCheckRevision});
    AIRunsTopic &runs = app.aiRuns();
    on(runs, {&runs.aiWorkflowRun, &runs.aiWorkflowRuns});
    TypstTopic &typst = app.typst();
    on(typst, {&typst.typstBookPreset, &typst.typstBookSettings, &typst.typstTemplateCode});
    EditorTopic &editor = app.editor();
    on(editor, {&editor.selectedURL, &editor.isDirty});
    VaultTopic &vault = app.vault();
    on(vault, {&vault.projectRoot});
    publishDeliveryState();
}

void ManuscriptTopic::stopFollowingDeliveryStateInputs()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_deliveryStateInputs))
        disconnect(connection);
    m_deliveryStateInputs.clear();
    m_deliveryStatePending = false;
}

void ManuscriptTopic::scheduleDeliveryState()
{
    if (m_deliveryStatePending)
        return;
    m_deliveryStatePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_deliveryStatePending)
                publishDeliveryState();
        },
        Qt::QueuedConnection);
}

const ManuscriptDeliveryState &ManuscriptTopic::currentDeliveryState()
{
    if (m_deliveryStatePending)
        publishDeliveryState();
    return manuscriptDeliveryState();
}

void ManuscriptTopic::publishDeliveryState()
{
    m_deliveryStatePending = false;
    ++deliveryStateEvaluations;
    ManuscriptDeliveryState state;
    state.manifest = manuscriptBuildPreview().assemblyManifest;
    state.freshness = currentManuscriptDeliveryFreshness(state.manifest);
    state.templateChanged = pdfTemplateDiffersFromManifest(state.manifest);
    state.hint = ::manuscriptDeliveryActionHint(state.manifest, state.freshness, state.templateChanged);
    state.liveNotes = manuscriptDeliveryLiveNotes();
    if (state != manuscriptDeliveryState())
        manuscriptDeliveryState = std::move(state);
}
