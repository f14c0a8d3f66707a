#include "app/SessionRecords.h"

#include "app/JsonWriter.h"

QList<NORVELLEAppearanceMode> offeredAppearanceModes()
{
    return {NORVELLEAppearanceMode::light, NORVELLEAppearanceMode::dark, NORVELLEAppearanceMode::system};
}

RgbColor accentColor(NORVELLEAccentTheme theme)
{
    switch (theme) {
    case NORVELLEAccentTheme::blue:
        return {0.20, 0.61, 1.0};
    case NORVELLEAccentTheme::teal:
        return {0.05, 0.65, 0.64};
    case NORVELLEAccentTheme::orange:
        return {0.961, 0.306, 0.0};
    case NORVELLEAccentTheme::purple:
        return {0.55, 0.36, 0.96};
    case NORVELLEAccentTheme::graphite:
        return {0.149, 0.145, 0.118};
    }
    return {};
}

EditorSessionState EditorSessionState::empty()
{
    EditorSessionState state;
    state.schemaVersion = 2;
    state.updatedAt = displayTimestampNow();
    return state;
}

EditorSessionState EditorSessionState::jsonDecodingBase()
{
    EditorSessionState state;
    state.schemaVersion = 1;
    state.updatedAt = displayTimestampNow();
    return state;
}

NV_JSON_CODEC_INSTANCE(EditorSessionState);
NV_JSON_CODEC_INSTANCE(EditorPerformanceReport);
NV_JSON_CODEC_INSTANCE(AIChatMessage);
