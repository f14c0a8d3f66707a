#pragma once

#include <QDateTime>
#include <QString>

#include "ai/runs/AIRunsTopic.h"
#include "app/Clock.h"
#include "support/VaultFixture.h"
#include "tasks/TaskRecords.h"

// A vault with a model whose clock the test moves (starting at 2025-05-01
// 12:00:30 local time), and the model runtime's steps a case needs.
//
//     RuntimeFixture runtime;
//     const QString id = runtime.prepare(AIModelRuntimePurpose::quickChat, u"AI 对话"_s);
//     runtime.advance(91);
class RuntimeFixture
{
public:
    static QDateTime start();
    static double startEpoch();

    QDateTime now = start();

    AIRunsTopic &runs() { return vault.model().aiRuns(); }
    const AIModelRuntimeState &state() { return runs().aiModelRuntimeState(); }
    void advance(double seconds);
    // Admits and prepares a request; its id, or empty when it was refused.
    QString prepare(AIModelRuntimePurpose purpose, const QString &title = {});
    // The record of `id` in the recent list; null when it has none.
    const AIModelRuntimeRequestRecord *recent(const QString &id);
    QString beginTask(const QString &title);
    const NORVELLETaskRecord &task(const QString &id);

private:
    Clock::Override m_clock{[this] { return now; }};

public:
    VaultFixture vault;
};
