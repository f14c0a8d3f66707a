#pragma once

// The assistant's surfaces, in the shell's design tokens.

#include <QColor>
#include <QLabel>

#include "ai/chat/AssistantPresentation.h"
#include "ui/DesignComponents.h"

namespace AssistantStyle {
constexpr int surfaceMaxWidth = 720;
constexpr int surfaceHorizontalInset = 10;
constexpr int compactRadius = DesignTokens::smallRadius;
constexpr int cardRadius = DesignTokens::cardRadius;
constexpr int panelRadius = DesignTokens::cardRadius;
// subtle: controls and the status card; muted: answers; card: the pending card; panel: the run details.
inline QColor subtleSurface() { return DesignTokens::controlFill(); }
inline QColor mutedSurface() { return DesignTokens::surfaceFill(); }
inline QColor cardSurface() { return DesignTokens::panelSurfaceColor(); }
inline QColor panelSurface() { return DesignTokens::panelBackdropTint(); }
inline QColor hairline() { return DesignTokens::hairline(); }

inline ToneColor tone(AssistantTint tint)
{
    switch (tint) {
    case AssistantTint::accent:
        return ToneColor::accent;
    case AssistantTint::red:
        return ToneColor::red;
    case AssistantTint::orange:
        return ToneColor::orange;
    case AssistantTint::secondary:
        break;
    }
    return ToneColor::secondary;
}

// Model and status texts are data: never rich text, never links.
inline QLabel *plainLabel(QWidget *parent, const QString &name = QString())
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}
} // namespace AssistantStyle
