#pragma once

#include <QList>
#include <QString>

#include "app/SharedRecords.h"

// The local alarm: six fixed rules that flag phrases which often mark
// AI-sounding or weak prose, each hit with its line. Alarms, not verdicts.
// Pure; any thread.

struct LocalAlarmRule {
    QString pattern;
    QString level;
    QString title;
    QString advice;
};

const QList<LocalAlarmRule> &localAlarmRules();

// At most eight hits per rule, rule by rule, in text order. Lines count from
// 1; "\r\n", "\n" and "\r" each end a line.
QList<CheckIssue> localAlarmIssues(const QString &text);
