#pragma once

#include <cstdio>

#include <QCoreApplication>

#include "ai/provider/AIProviderTopic.h"
#include "support/ScriptedHttpServer.h"

// Points the model's provider at the bench's scripted server (a local
// compatible endpoint under /v1) and runs the connection test, so that the
// measured requests go out at once. False, with a line on stderr, when the
// test did not confirm the connection.
inline bool confirmBenchConnection(AIProviderTopic &ai, const ScriptedHttpServer &server, const QString &key,
                                   const QString &modelName = QStringLiteral("bench-model"))
{
    ai.baseURL = server.url(QStringLiteral("/v1")).toString();
    ai.modelName = modelName;
    ai.apiKey = key;
    ai.selectedAIProviderPreset = AIProviderPreset::localCompatible;
    ai.testAIConnection();
    while (ai.isTestingAIConnection())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!ai.isAIConnectionConfirmed()) {
        std::fprintf(stderr, "the connection test did not confirm the connection\n");
        return false;
    }
    return true;
}
