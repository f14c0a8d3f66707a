#pragma once

#include <QList>
#include <QStringList>

#include "ai/gateway/ModelResponses.h"

// The source list of a web search, one entry per citation in order, numbered
// from 1: "1. " and the title (the URL when the title is blank), then a line
// of three blanks and the URL.
QStringList formatWebSearchSources(const QList<WebSearchCitation> &citations);
