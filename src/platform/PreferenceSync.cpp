#include "platform/PreferenceSync.h"

#include <QSettings>

#include "platform/PreferenceStore.h"

bool syncPreferences(PreferenceStore &store)
{
    store.sync();
    // A QSettings object keeps the first error it met for its whole life, so
    // the store's own object cannot say how this write went. A second object
    // on the same file shares its pending changes and tries to write them as
    // it opens: only a write that failed leaves any, and fails again.
    const QSettings check(store.filePath(), QSettings::IniFormat);
    return check.status() == QSettings::NoError;
}
