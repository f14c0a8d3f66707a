#pragma once

#include <QString>

namespace ProjectStore {

// The vault root to open at start-up: the remembered tovi.projectRoot, or the
// default projects folder (not configured) when none is remembered.
struct RootSelection {
    QString root;
    bool isConfigured = false;
    friend bool operator==(const RootSelection &, const RootSelection &) = default;
};

} // namespace ProjectStore
