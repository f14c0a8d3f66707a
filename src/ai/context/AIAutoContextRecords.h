#pragma once

// The count texts an automatic context summary reports its items by.

#include <QStringList>

#include "ai/context/AIAutoContext.h"

// "<source raw value> <count>" for every source that occurs, in no fixed order.
QStringList aiAutoContextSourceCountTexts(const QList<AIAutoContextItem> &items);
// "<route raw value> <count>" for every route that occurs, in no fixed order.
QStringList aiAutoContextRouteCountTexts(const QList<AIAutoContextItem> &items);
