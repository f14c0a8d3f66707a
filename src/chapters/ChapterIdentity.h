#pragma once

#include "chapters/ChapterRecords.h"

#include <QList>
#include <QString>

// Matches the chapter files present now to the stable chapter identities of
// .norvelle/chapter_identity.json and saves the store. Works on values only,
// so a background manuscript build may call it too; the later write wins.
// `reason` names the pass ("chapter_index" after an index rebuild).
void reconcileChapterIdentityStore(const QString &vaultRoot, const QList<ChapterIndexEntry> &entries,
                                   const QString &reason);
