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
    // What an input can change: the receipts (the runs, the vault: the
    // receipt lines, and the freshness and the hint when the receipt
    // artifacts moved), the freshness and the hint (the preview, the Typst
    // template, the end of a delivered file's check), or only the live notes
    // (the open file, its unsaved flag, the refresh's status line).
    const auto on = [this](Topic &topic, QList<const PublishedBase *> inputs, DeliveryInputs moved) {
        m_deliveryStateInputs.append(connect(&topic, &Topic::changed, this,
                                             [this, inputs = std::move(inputs), moved](const PublishedBase *property) {
                                                 if (inputs.contains(property))
                                                     scheduleDeliveryState(moved);
                                             }));
    };
    on(*this, {&manuscriptBuildPreview, &deliveryCheckRevision}, DeliveryInputs::verdict);
    on(*this, {&manuscriptBuildPreviewStatus}, DeliveryInputs::liveNotes);
    AIRunsTopic &runs = app.aiRuns();
    on(runs, {&runs.aiWorkflowRun, &runs.aiWorkflowRuns}, DeliveryInputs::receipts);
    TypstTopic &typst = app.typst();
    on(typst, {&typst.typstBookPreset, &typst.typstBookSettings, &typst.typstTemplateCode}, DeliveryInputs::verdict);
    EditorTopic &editor = app.editor();
    on(editor, {&editor.selectedURL, &editor.isDirty}, DeliveryInputs::liveNotes);
    VaultTopic &vault = app.vault();
    on(vault, {&vault.projectRoot}, DeliveryInputs::receipts);
    m_deliveryReceiptsPending = true;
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
    m_deliveryReceiptsPending = false;
}

void ManuscriptTopic::scheduleDeliveryState(DeliveryInputs moved)
{
    m_deliveryVerdictPending = m_deliveryVerdictPending || moved == DeliveryInputs::verdict;
    m_deliveryReceiptsPending = m_deliveryReceiptsPending || moved == DeliveryInputs::receipts;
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
    // A run's other artifacts (an AI answer, a checkpoint) move the runs
    // often: the receipts are read again only when the receipt artifacts
    // (or the vault) are not those of the last judgement.
    bool receiptsMoved = state.receiptLines.isEmpty();
    if (m_deliveryReceiptsPending) {
        m_deliveryReceiptsPending = false;
        QString signature = receiptArtifactsSignature();
        receiptsMoved = receiptsMoved || signature != m_receiptLinesSignature;
        m_receiptLinesSignature = std::move(signature);
    }
    if (m_deliveryVerdictPending || receiptsMoved) {
        m_deliveryVerdictPending = false;
        state.manifest = manuscriptBuildPreview().assemblyManifest;
        state.freshness = currentManuscriptDeliveryFreshness(state.manifest);
        state.templateChanged = pdfTemplateDiffersFromManifest(state.manifest);
        state.hint = ::manuscriptDeliveryActionHint(state.manifest, state.freshness, state.templateChanged);
        state.items = manuscriptBuildPreview().items;
    }
    if (receiptsMoved) {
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
