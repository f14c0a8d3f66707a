#pragma once

#include <QByteArray>

#include "settings/NovelSettingRecords.h"

// The bytes json::format gives the store's JSON form, written straight from
// the records (the record writer of app/JsonWriter.h): the store of a long
// book is several megabytes, and building its QJsonObjects first costs most
// of a save. A test keeps the two equal.
QByteArray formatNovelSettingsStore(const NovelSettingsStore &store);
