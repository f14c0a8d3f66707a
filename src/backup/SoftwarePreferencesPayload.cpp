// The codecs of SoftwarePreferencesPayload.h, compiled once for the whole program.

#include "backup/SoftwarePreferencesPayload.h"

#include "app/JsonWriter.h"

NV_JSON_CODEC_INSTANCE(NORVELLESoftwarePreferencesPayload);
