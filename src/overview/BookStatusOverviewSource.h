#pragma once

#include <QString>

#include "overview/BookStatusRecords.h"

class AppModel;

// The book status overview of the overview panel: the signature of its
// inputs (equal texts: no need to recompute) and the overview itself. Main
// thread.
QString bookStatusOverviewSignature(AppModel &model);
// Stand-in until the book status overview is computed: the cached overview
// as it is.
BookStatusOverview makeBookStatusOverview(AppModel &model);

// Recomputes cachedBookStatusOverview when the signature differs from the
// one it was computed for.
void refreshBookStatusOverview(AppModel &model);
