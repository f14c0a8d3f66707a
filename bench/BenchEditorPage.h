#pragma once

#include <QTest>
#include <QVariant>

#include "platform/widgets/SafeWebView.h"

// How many UTF-16 units the writing editor's page holds (-1 before its
// script runs); waits for the answer.
inline qint64 pageTextLength(SafeWebView &view)
{
    qint64 length = -1;
    bool answered = false;
    view.runScript(QStringLiteral("window.norvelleGetContent ? window.norvelleGetContent().length : -1"),
                   [&](const QVariant &value) {
                       length = value.toLongLong();
                       answered = true;
                   });
    if (!QTest::qWaitFor([&] { return answered; }, 60000))
        return -1;
    return length;
}
