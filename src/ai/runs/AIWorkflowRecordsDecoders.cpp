// The decoders of AIWorkflowRecords.h, compiled once for the whole program.

#include "ai/runs/AIWorkflowRecords.h"

// Each line here gives one record type its decoder code, so other sources can link to it without
// building it again. A type belongs in this list once, because a second definition of the same
// instantiation would clash.
NV_JSON_DECODER_INSTANCE(AISupervisorContractCheck);
NV_JSON_DECODER_INSTANCE(AIWorkflowActionContract);
NV_JSON_DECODER_INSTANCE(AIWorkflowActionOutcome);
NV_JSON_DECODER_INSTANCE(AIWorkflowSubtaskRecord);
NV_JSON_DECODER_INSTANCE(AIWorkflowActionExecution);
NV_JSON_DECODER_INSTANCE(AIWorkflowActionRecord);
NV_JSON_DECODER_INSTANCE(AIWorkflowEvent);
NV_JSON_DECODER_INSTANCE(AIWorkflowArtifact);
NV_JSON_DECODER_INSTANCE(AIWorkflowRunManifest);
NV_JSON_DECODER_INSTANCE(AIWorkflowRun);
NV_JSON_DECODER_INSTANCE(AIWorkflowRunStore);
NV_JSON_DECODER_INSTANCE(AIInteractionEvent);
NV_JSON_DECODER_INSTANCE(AIInteractionKernelState);
