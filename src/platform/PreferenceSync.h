#pragma once

class PreferenceStore;

// Writes the store's pending changes to its file. False when the file could
// not be written; the changes then stay pending, so the next write takes
// them along.
bool syncPreferences(PreferenceStore &store);
