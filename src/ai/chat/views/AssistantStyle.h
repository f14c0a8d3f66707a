#pragma once

// The assistant's surfaces, in the shell's design tokens.

#include <QColor>
#include <QLabel>

#include "ai/chat/AssistantPresentation.h"
#include "ui/DesignComponents.h"

namespace AssistantStyle {
constexpr int surfaceMaxWidth = 720;
constexpr int surfaceHorizontalInset = 10;
constexpr int compactRadius = NORVELLEDesignTokens::controlRadius;
constexpr int cardRadius = NORVELLEDesignTokens::sectionRadius;
constexpr int panelRadius = NORVELLEDesignTokens::sectionRadius;
// subtle: controls and the status card; muted: answers; card: the pending card; panel: the run details.
inline QColor subtleSurface() { return NORVELLEDesignTokens::raisedControlBackground(); }
inline QColor mutedSurface() { return NORVELLEDesignTokens::controlBackground(); }
inline QColor cardSurface() { return NORVELLEDesignTokens::sectionBackground(); }
inline QColor panelSurface() { return NORVELLEDesignTokens::floatingCardBackground(); }
inline QColor hairline() { return NORVELLEDesignTokens::hairline(); }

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
