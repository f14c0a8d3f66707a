// The codecs of AIWorkflowReplay.h, compiled once for the whole program.

#include "ai/runs/AIWorkflowReplay.h"

#include "app/JsonWriter.h"

NV_JSON_CODEC_INSTANCE(AIWorkflowTimelineItem);
