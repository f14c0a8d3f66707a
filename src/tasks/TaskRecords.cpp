// The codecs of TaskRecords.h, compiled once for the whole program.

#include "tasks/TaskRecords.h"

#include "app/JsonWriter.h"

NV_JSON_CODEC_INSTANCE(NORVELLETaskLogEntry);
NV_JSON_CODEC_INSTANCE(NORVELLETaskRecord);
NV_JSON_CODEC_INSTANCE(NORVELLETaskCenterStore);
