// The codecs of AIChatRecords.h, compiled once for the whole program.

#include "ai/chat/AIChatRecords.h"

#include "app/JsonWriter.h"

NV_JSON_CODEC_INSTANCE(AISupervisorActionPlan);
