#pragma once

// The worklists the boards hand to the assistant: one numbered line per
// chapter card and the files authorised with them. Pure functions.

#include <QList>
#include <QString>
#include <QStringList>

class ChapterMemoryStatusResolver;
struct ContainerCard;

// "<n>. <title>｜<path>｜<words> 字｜细纲有/缺 / 正文有/缺 / 交接有/缺 /
// AI <review state> / Memory <status>｜<status detail>".
QString worklistCardLine(int position, const ContainerCard &card, const ChapterMemoryStatusResolver &resolver);

// The cards' outline, draft, handoff and primary files, each file once, as
// the cards name them; the list stops after the card that brings it to 24
// or more. A file outside the vault `vaultRoot` (a link out of it too) is
// never authorised.
QStringList worklistAuthorizedFileURLs(const QList<ContainerCard> &targets, const QString &vaultRoot);

// The prompt of a filtered worklist and of a batch Memory hand-off, ending
// without a line feed.
QString filteredWorklistPrompt(const QString &filterLabel, const QStringList &lines);
QString batchMemoryPrompt(const QStringList &lines);
