#pragma once

// What a stored projection keeps: the normalisation every store gets before
// it is written, and the hard-canon whitelist filter that narrows a store to
// what the declared hard-canon files and the rule and style files support.
// Pure; any thread.

#include <optional>

#include <QList>
#include <QSet>
#include <QString>

#include "storygraph/StorygraphRecords.h"

class StorygraphSourceSelection;

// A hotspot or a signal stays when it links no node (blank `nodeID`) or a node still kept.
QList<StorygraphWorldMapHotspot> keptHotspots(const QList<StorygraphWorldMapHotspot> &hotspots,
                                              const QSet<QString> &keptNodeIDs);
QList<StorygraphSignal> keptSignals(const QList<StorygraphSignal> &signalList, const QSet<QString> &keptNodeIDs);

// Whether the store has a node, an edge or a world map (signals alone are no content).
bool storygraphStoreHasContent(const StorygraphStore &store);

// The store as it is written: data layer "投影", the six default sources when
// it has none, the boundary statement when its boundary is blank.
StorygraphStore storygraphStoreForSaving(StorygraphStore store);

// Whether a piece of evidence points at a file the whitelist admits.
bool isHardCanonEvidence(const StorygraphEvidenceRef &evidence, const QSet<QString> &hardCanonPaths);

// While the project declares hard-canon paths in the whitelist mode, the
// store keeps only nodes whose own file or evidence the whitelist admits
// (and the project node), edges between kept nodes with admitted evidence
// (or, without evidence, of a structural kind), the hotspots and signals of
// kept nodes, and the sources of the selection. Otherwise unchanged.
StorygraphStore applyStorygraphHardCanonWhitelist(const StorygraphStore &store,
                                                  const StorygraphSourceSelection &sources);
