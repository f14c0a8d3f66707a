#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "app/Clock.h"
#include "app/Json.h"

enum class AISupervisorMode { ask, edit, agent, plan };

template <>
struct json::EnumTraits<AISupervisorMode> {
    static constexpr std::array cases{EnumCase{AISupervisorMode::ask, u"问"}, EnumCase{AISupervisorMode::edit, u"改"},
                                      EnumCase{AISupervisorMode::agent, u"主管"},
                                      EnumCase{AISupervisorMode::plan, u"规划"}};
};

// The supervisor's plan for one request; the empty plan is the initial one.
struct AISupervisorActionPlan {
    QString title;
    QString summary;
    QString actionName;
    QString source;
    QStringList steps;
    QString createdAt = displayTimestampNow();
    friend bool operator==(const AISupervisorActionPlan &, const AISupervisorActionPlan &) = default;

    static AISupervisorActionPlan empty() { return AISupervisorActionPlan{}; }
};
