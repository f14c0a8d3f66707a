#pragma once

// The local smoke test's report: .norvelle/smoke_test_report.json holds the
// latest run. Every key of a result and of its steps is required when read.

#include <QList>
#include <QString>

#include "app/Json.h"

// One stage of a run: "通过" when it passed, "失败" for the failure entry.
struct NORVELLESmokeTestStep {
    QString id;
    QString name;
    QString status;
    QString detail;

    friend bool operator==(const NORVELLESmokeTestStep &, const NORVELLESmokeTestStep &) = default;

    template <typename R = NORVELLESmokeTestStep>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id), json::field("name", &R::name), json::field("status", &R::status),
                          json::field("detail", &R::detail)};
    }
};

// One run: passed only when every stage passed; the stages in run order.
struct NORVELLESmokeTestResult {
    QString id;
    QString date;
    bool passed = false;
    QString temporaryVaultPath;
    QString summary;
    QList<NORVELLESmokeTestStep> steps;

    friend bool operator==(const NORVELLESmokeTestResult &, const NORVELLESmokeTestResult &) = default;

    template <typename R = NORVELLESmokeTestResult>
    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::field("id", &R::id),           json::field("date", &R::date),
            json::field("passed", &R::passed),   json::field("temporaryVaultPath", &R::temporaryVaultPath),
            json::field("summary", &R::summary), json::field("steps", &R::steps)};
    }
};

// Codecs compiled once, in SmokeTestRecords.cpp.
NV_JSON_CODEC(NORVELLESmokeTestResult);
