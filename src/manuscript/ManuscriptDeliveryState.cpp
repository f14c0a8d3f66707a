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
    // `verdict`: the input can change the freshness and the hint; the others
    // (the open file, its unsaved flag, the refresh's status line) only the
    // live notes, so the receipt is not read again for them.
    const auto on = [this](Topic &topic, QList<const PublishedBase *> inputs, bool verdict) {
        m_deliveryStateInputs.append(connect(
            &topic, &Topic::changed, this, [this, inputs = std::move(inputs), verdict](const PublishedBase *property) {
                if (inputs.contains(property))
                    scheduleDeliveryState(verdict);
            }));
    };
    on(*this, {&manuscriptBuildPreview, &manuscriptBuildOptions, &deliveryCheckRevision}, true);
    on(*this, {&manuscriptBuildPreviewStatus}, false);
    AIRunsTopic &runs = app.aiRuns();
    on(runs, {&runs.aiWorkflowRun, &runs.aiWorkflowRuns}, true);
    TypstTopic &typst = app.typst();
    on(typst, {&typst.typstBookPreset, &typst.typstBookSettings, &typst.typstTemplateCode}, true);
    EditorTopic &editor = app.editor();
    on(editor, {&editor.selectedURL, &editor.isDirty}, false);
    VaultTopic &vault = app.vault();
    on(vault, {&vault.projectRoot}, true);
    m_deliveryVerdictPending = true;
    publishDeliveryState();
}

void ManuscriptTopic::stopFollowingDeliveryStateInputs()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_deliveryStateInputs))
        disconnect(connection);
    m_deliveryStateInputs.clear();
    m_deliveryStatePending = false;
    m_deliveryVerdictPending = false;
}

void ManuscriptTopic::scheduleDeliveryState(bool verdict)
{
    m_deliveryVerdictPending = m_deliveryVerdictPending || verdict;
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
    ManuscriptDeliveryState state = manuscriptDeliveryState();
    if (m_deliveryVerdictPending) {
        m_deliveryVerdictPending = false;
        state.manifest = manuscriptBuildPreview().assemblyManifest;
        state.freshness = currentManuscriptDeliveryFreshness(state.manifest);
        state.templateChanged = pdfTemplateDiffersFromManifest(state.manifest);
        state.hint = ::manuscriptDeliveryActionHint(state.manifest, state.freshness, state.templateChanged);
        state.items = manuscriptBuildPreview().items;
        state.receiptLines.clear();
        for (ManuscriptExportFormat format :
             {ManuscriptExportFormat::markdown, ManuscriptExportFormat::docx, ManuscriptExportFormat::pdf})
            state.receiptLines.append(latestManuscriptReceiptLine(format));
    }
    state.previewStatus = manuscriptBuildPreviewStatus();
    state.liveNotes = manuscriptDeliveryLiveNotes();
    if (state != manuscriptDeliveryState())
        manuscriptDeliveryState = std::move(state);
}
