#pragma once

#include <QString>

class AppModel;

// Whether anything the AI produced waits to be written, as one badge and two
// lines; derived on demand, never stored.
struct AIWriteStatePresentation {
    QString label;
    QString statusLine;
    QString detailLine;
    QString systemImage;
    bool needsAttention = false;

    friend bool operator==(const AIWriteStatePresentation &, const AIWriteStatePresentation &) = default;
};

// The first that holds: a pending review ("待审提案"), a running request
// ("只读回答", running), else idle ("只读回答"). The Storygraph delta, chapter
// commit and applied-write states join when their stores are built.
AIWriteStatePresentation aiWriteStatePresentation(const AppModel &model);
