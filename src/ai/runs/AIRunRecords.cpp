// The codecs of AIRunRecords.h, compiled once for the whole program.

#include "ai/runs/AIRunRecords.h"

#include "app/JsonWriter.h"

NV_JSON_CODEC_INSTANCE(AIWorkflowArtifactReverseIndexEntry);
NV_JSON_CODEC_INSTANCE(AIWorkflowArtifactReverseIndexStore);
