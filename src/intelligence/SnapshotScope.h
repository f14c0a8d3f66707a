#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include "intelligence/IntelligenceRecords.h"

// The project snapshot narrowed to a hard-canon path set `canon` (not empty):
// the files isRuleOrStyleFilePath accepts, their tags and references (a
// reference whose tag went becomes unresolved), the warnings without a path
// or about a kept file, and the counts over the kept files. Name, time,
// research and setting counts stay. Pure.
ProjectIntelligenceSnapshot scopeSnapshotToHardCanon(const ProjectIntelligenceSnapshot &snapshot,
                                                     const QSet<QString> &canon);

// Sets the nine file counts from `files`: all of them, those of the roles
// 正文, 细纲 and 交接记录, and the words and characters of the 正文 files.
void recountSnapshotFiles(ProjectIntelligenceSnapshot &snapshot);

// One warning per signal, in order: a fresh id, the signal's level, detail
// and path, the title "<kind>：<title>".
QList<ProjectHealthWarning> healthWarningsFromSignals(const QList<NORVELLEProjectHealthSignal> &healthSignals);
