#pragma once

// Shared by the assistant benches: a conversation message and a short wait
// for the posted refreshes to run.

#include <QCoreApplication>

#include "app/SessionRecords.h"

// Even numbers are the writer's questions, odd ones the answers.
inline AIChatMessage benchChatMessage(int i, const QString &text)
{
    AIChatMessage m;
    m.role = i % 2 == 0 ? QStringLiteral("user") : QStringLiteral("assistant");
    m.text = text;
    return m;
}

inline void settleBenchEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
