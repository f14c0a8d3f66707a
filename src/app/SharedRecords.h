#pragma once

// Records many subsystems exchange through AppModel: rule packs found on
// disk, file tree nodes, de-AI quality reports and local check hits.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "app/Clock.h"
#include "app/Json.h"
#include "app/Uuid.h"

// One rule or style pack found on disk. `id` and `url` are the full path of
// the pack's SKILL.md (not of its folder).
struct SkillProfile {
    QString id;
    QString name;
    QString displayTitle;
    QString description;
    QString url;
    QString body;

    friend bool operator==(const SkillProfile &, const SkillProfile &) = default;
};

// The title shown wherever a pack is named: the declared title when it is not
// blank, else the name as is, else the name of the folder holding SKILL.md.
QString skillDisplayTitle(const SkillProfile &profile);

// One node of the vault file tree; `id` is the item's full path. Equality
// covers the whole subtree; views identify nodes by `id`.
struct FileNode {
    QString id;
    QString name;
    QString url;
    bool isDirectory = false;
    QList<FileNode> children;

    friend bool operator==(const FileNode &, const FileNode &) = default;
};

struct DeAIIssueReport {
    QString id = newUuidString();
    QString code;
    QString label;
    int count = 0;
    int penalty = 0;
    QStringList examples;
    QString advice;

    friend bool operator==(const DeAIIssueReport &, const DeAIIssueReport &) = default;

    template <typename R = DeAIIssueReport>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),           json::field("code", &R::code),
                          json::field("label", &R::label),     json::field("count", &R::count),
                          json::field("penalty", &R::penalty), json::field("examples", &R::examples),
                          json::field("advice", &R::advice)};
    }
};

// Before/after quality report of a de-AI rewrite; travels inside stored AI records.
struct DeAIQualityReport {
    int beforeScore = 100;
    int afterScore = 100;
    int delta = 0;
    QString summary;
    QList<DeAIIssueReport> topIssuesBefore;
    QList<DeAIIssueReport> fixedIssues;
    QList<DeAIIssueReport> remainingIssues;
    QStringList riskNotes;
    QString checkedAt = displayTimestampNow();

    friend bool operator==(const DeAIQualityReport &, const DeAIQualityReport &) = default;

    template <typename R = DeAIQualityReport>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("beforeScore", &R::beforeScore),
                          json::field("afterScore", &R::afterScore),
                          json::field("delta", &R::delta),
                          json::field("summary", &R::summary),
                          json::field("topIssuesBefore", &R::topIssuesBefore),
                          json::field("fixedIssues", &R::fixedIssues),
                          json::field("remainingIssues", &R::remainingIssues),
                          json::field("riskNotes", &R::riskNotes),
                          json::field("checkedAt", &R::checkedAt)};
    }
};

// One hit of the local alarm check on the editor text (memory only).
struct CheckIssue {
    QUuid id = QUuid::createUuid();
    QString level;
    QString title;
    int line = 1;
    QString match;
    QString advice;

    friend bool operator==(const CheckIssue &, const CheckIssue &) = default;
};

// Codecs compiled once, in SharedRecords.cpp.
NV_JSON_CODEC(DeAIQualityReport);
