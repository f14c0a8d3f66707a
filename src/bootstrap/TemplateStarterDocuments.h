#pragma once

// The starter documents of a vault made from a novel template: the master
// outline, the template description, the open items, the Storygraph seed
// table and the three files of a first chapter. Pure functions of the
// template (and of the vault's folder name for the outline); any thread.

#include <QList>
#include <QString>
#include <QStringList>

#include "bootstrap/EngineeringDocuments.h"

struct NovelTemplateManifest;

// "- item" per trimmed, non-empty item; "- 待补充" when none is left.
QString novelTemplateBulletList(const QStringList &items);
// The same with "- [ ] "; "- [ ] 待补充" when none is left.
QString novelTemplateChecklist(const QStringList &items);
// The aliases joined with " / ", or "无".
QString novelTemplateAliasText(const NovelTemplateManifest &manifest);
// "- item" per item as it is, nothing dropped; no items give "".
QString novelTemplatePlainItemLines(const QStringList &items);

// 00_大纲与设定/Synopsis.md of the vault folder named `vaultName`.
QString novelTemplateMasterOutline(const QString &vaultName, const NovelTemplateManifest &manifest);
// The six other documents, in their fixed order.
QList<EngineeringDocument> novelTemplateStarterDocuments(const NovelTemplateManifest &manifest);
