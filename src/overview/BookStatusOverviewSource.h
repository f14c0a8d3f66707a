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
// A new overview of the state as loaded: the counts, the five metrics and
// the six lines. The binder order, the memory records and the growth store
// come from their stamp-keyed caches; the main outline's chapter plans as
// kept (read here when they are not).
BookStatusOverview makeBookStatusOverview(AppModel &model);

// When the signature differs from the one the cached overview was built
// for: stores it, builds the overview and publishes it. Without kept chapter
// plans of the main outline the plans are read on the pool first and the
// build follows their adoption (a newer refresh or another vault drops it).
void refreshBookStatusOverview(AppModel &model);
// The same without comparing: an explicit refresh always rebuilds.
void rebuildBookStatusOverview(AppModel &model);
