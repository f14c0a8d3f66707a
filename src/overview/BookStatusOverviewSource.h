#pragma once

#include <QString>

#include "overview/BookStatusRecords.h"

class AppModel;

// The book status overview of the overview panel: the signature of its
// inputs and the overview itself. Main thread.

// Seventeen parts joined by "|": the vault, the project index's file,
// chapter and word counts and time, the numbers of chapter cards and
// collections, the build preview's included count and items, its manifest's
// sections and words, the preview status, whether a review is open and the
// kind of its editing session ("none" without one), whether a Storygraph
// delta waits, the pending setting extractions and the selected file. Only
// these: a new file snapshot, commit, backup or memory record alone changes
// nothing.
QString bookStatusOverviewSignature(AppModel &model);
// Stand-in until the book status overview is computed: the cached overview
// as it is.
BookStatusOverview makeBookStatusOverview(AppModel &model);

// Recomputes cachedBookStatusOverview when the signature differs from the
// one it was computed for.
void refreshBookStatusOverview(AppModel &model);
