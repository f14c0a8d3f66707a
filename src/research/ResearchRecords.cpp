// The codecs of ResearchRecords.h, compiled once for the whole program.

#include "research/ResearchRecords.h"

#include "app/JsonWriter.h"

NV_JSON_CODEC_INSTANCE(ResearchLibraryStore);
