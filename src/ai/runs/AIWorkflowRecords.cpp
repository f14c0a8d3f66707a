// The encoders of AIWorkflowRecords.h, compiled once for the whole program;
// the decoders are in AIWorkflowRecordsDecoders.cpp (one file for both would
// be the slowest to compile of the program).

#include "ai/runs/AIWorkflowRecords.h"

#include "app/JsonWriter.h"

NV_JSON_ENCODER_INSTANCE(AISupervisorContractCheck);
NV_JSON_ENCODER_INSTANCE(AIWorkflowActionContract);
NV_JSON_ENCODER_INSTANCE(AIWorkflowActionOutcome);
NV_JSON_ENCODER_INSTANCE(AIWorkflowSubtaskRecord);
NV_JSON_ENCODER_INSTANCE(AIWorkflowActionExecution);
NV_JSON_ENCODER_INSTANCE(AIWorkflowActionRecord);
NV_JSON_ENCODER_INSTANCE(AIWorkflowEvent);
NV_JSON_ENCODER_INSTANCE(AIWorkflowArtifact);
NV_JSON_ENCODER_INSTANCE(AIWorkflowRunManifest);
NV_JSON_ENCODER_INSTANCE(AIWorkflowRun);
NV_JSON_ENCODER_INSTANCE(AIWorkflowRunStore);
NV_JSON_ENCODER_INSTANCE(AIInteractionEvent);
NV_JSON_ENCODER_INSTANCE(AIInteractionKernelState);
