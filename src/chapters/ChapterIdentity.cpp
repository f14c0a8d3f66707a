#include "chapters/ChapterIdentity.h"

// Chapter identities are reconciled once the identity store is built; the
// index rebuild already calls this at its place.
void reconcileChapterIdentityStore(const QString &vaultRoot, const QList<ChapterIndexEntry> &entries,
                                   const QString &reason)
{
    Q_UNUSED(vaultRoot);
    Q_UNUSED(entries);
    Q_UNUSED(reason);
}
