#pragma once

// What the assistant panel hands its composer and status card: its detail
// flags (read), the toggles that change them and the conditions it decides.
// Every member may be left empty: an empty getter reads false, an empty
// action does nothing.

#include <functional>

struct AssistantPanelHooks {
    std::function<bool()> isPlanShown;
    std::function<bool()> isChapterFlowShown;
    std::function<bool()> isContextShown;
    std::function<bool()> isRuntimeShown;
    std::function<bool()> isConfigShown;
    std::function<void(bool)> setConfigShown;
    // Writes through the panel's flags that do not scroll (a disclosure's own control).
    std::function<void(bool)> setPlanShown;
    std::function<void(bool)> setContextShown;
    std::function<void(bool)> setRuntimeShown;
    std::function<void()> togglePlan;
    std::function<void()> toggleChapterFlow;
    std::function<void()> toggleContext;
    std::function<void()> toggleRuntime;
    // Told the new connection-diagnostics flag after the command menu flipped it.
    std::function<void(bool)> scrollToOutputTopWhenOpening;
    std::function<bool()> offerContextOverview;
    std::function<bool()> hasRuntimeDiagnostics;
    std::function<bool()> showConfigurationDiagnostics;
    // Whether the conversation shows no message.
    std::function<bool()> conversationEmpty;

    static bool read(const std::function<bool()> &getter) { return getter && getter(); }
    static void run(const std::function<void()> &action)
    {
        if (action)
            action();
    }
};
