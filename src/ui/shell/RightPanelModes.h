#pragma once

#include <QList>
#include <QString>

#include "settings/WorkspaceModes.h"

class AppModel;

// What the right panel's modes are called and drawn with, in one table.
struct RightPanelModeInfo {
    RightPanelMode mode;
    QString title;
    QString icon;
    QString description;
};

const RightPanelModeInfo &rightPanelModeInfo(RightPanelMode mode);
// All eight, in declaration order.
const QList<RightPanelModeInfo> &rightPanelModes();
QString rightPanelModeTitle(RightPanelMode mode);
// The line under the header's title: the description, but the review's
// state for the proposal review (as rightPanelHeaderLine gives it) and the
// count of local findings for the review.
QString rightPanelSubtitle(const AppModel &model, RightPanelMode mode);
// A status text as one header line: a JSON object in it that carries a
// "summary" (a model's verdict, fenced or not) stands as that summary, code
// fences are dropped, and every run of white space and line breaks is one space.
QString rightPanelHeaderLine(const QString &text);
