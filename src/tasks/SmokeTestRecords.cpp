// The codecs of SmokeTestRecords.h, compiled once for the whole program.

#include "tasks/SmokeTestRecords.h"

#include "app/JsonWriter.h"

NV_JSON_CODEC_INSTANCE(NORVELLESmokeTestResult);
