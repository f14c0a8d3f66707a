#pragma once

// Waiting on the writing editor's page in widget tests: running a script for
// its answer, reading the page's text and giving the page the keyboard.

#include <QApplication>
#include <QTest>
#include <QVariant>

#include "editor/SourceEditorBridge.h"
#include "editor/views/SourceTextEditorView.h"
#include "platform/widgets/SafeWebView.h"

// The editor page needs a while on a loaded machine: the waits are generous.
inline constexpr int kPageWait = 60000;

inline QVariant evaluate(SafeWebView &view, const QString &script)
{
    QVariant answer;
    bool answered = false;
    view.runScript(script, [&](const QVariant &value) {
        answer = value;
        answered = true;
    });
    if (!QTest::qWaitFor([&] { return answered; }, kPageWait))
        return QStringLiteral("<no answer>");
    return answer;
}

inline QString pageText(SourceTextEditorView &view)
{
    return evaluate(*view.webView(),
                    QStringLiteral("window.norvelleGetContent ? window.norvelleGetContent() : '<none>'"))
        .toString();
}

inline QWidget *typingTarget(SourceTextEditorView &view)
{
    return view.webView()->focusProxy() ? view.webView()->focusProxy() : view.webView();
}

// Keys reach the page only while its window is active and the view has the focus.
inline bool focusPage(SourceTextEditorView &view)
{
    QApplication::setActiveWindow(view.window());
    view.webView()->setFocus();
    return QTest::qWaitFor(
        [&] {
            return evaluate(*view.webView(),
                            QStringLiteral("document.hasFocus() && !!document.querySelector('.cm-focused')"))
                .toBool();
        },
        kPageWait);
}

// Shows the view, waits until its page holds `text`, and gives it the keyboard.
inline bool showPage(SourceTextEditorView &view, const QString &text)
{
    view.resize(700, 500);
    view.show();
    return QTest::qWaitForWindowExposed(&view) &&
           QTest::qWaitFor([&] { return view.bridge().isReady(); }, kPageWait) &&
           QTest::qWaitFor([&] { return pageText(view) == text; }, kPageWait) && focusPage(view);
}
