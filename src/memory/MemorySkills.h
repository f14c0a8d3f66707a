#pragma once

// The built-in memory skills: short fixed instructions for turning a
// finalized chapter into Memory Delta operations, chosen for a chapter by
// their trigger terms and rendered as the "### Memory Skill Controller"
// section of the memory-delta prompt. Pure; any thread.

#include <utility>

#include <QList>
#include <QString>
#include <QStringList>

struct ProjectMemorySkill {
    QString id;
    QString title;
    QString purpose;
    QString whenToUse;
    QString outputGuidance;
    QString constraints;
    QStringList triggerTerms;
    bool alwaysInclude = false;
    friend bool operator==(const ProjectMemorySkill &, const ProjectMemorySkill &) = default;
};
size_t qHash(const ProjectMemorySkill &skill, size_t seed = 0);

// The seven skills, in catalogue order.
const QList<ProjectMemorySkill> &projectMemorySkillCatalog();

// Every skill with its score for the lower-cased query: 3 when always
// included, +2 per trigger term found, +4 when its id or title is found.
QList<std::pair<ProjectMemorySkill, int>> scoreProjectMemorySkills(const QString &loweredQuery);
// The skills scoring 1 or more, best first (ties by title), at most `limit`.
QList<ProjectMemorySkill> selectProjectMemorySkills(const QString &first, const QString &second, int limit);
QString memorySkillPromptEntry(const ProjectMemorySkill &skill);
QString memorySkillControllerSection(const QString &first, const QString &second, int limit);
