#pragma once

// The named colours of the views, by role. Pure judgements (a verdict's
// tint) name them without reaching for the widgets; the views turn them
// into colours (toneColor, ui/DesignComponents.h).
enum class ToneColor { primary, secondary, orange, green, red, blue, purple, yellow, accent };
