#pragma once

#include <QString>

#include "settings/WorkspaceModes.h"

class AppModel;
class QWidget;

// The right panel's page for each mode, from one table: built when the mode
// is shown, deleted when it is left.
using RightPanelPageFactory = QWidget *(*)(AppModel &model, QWidget *parent);
RightPanelPageFactory rightPanelPageFactory(RightPanelMode mode);
QWidget *makeRightPanelPage(AppModel &model, RightPanelMode mode, QWidget *parent);
