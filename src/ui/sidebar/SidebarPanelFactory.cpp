// The one table from a rail item to its panel and the panel's appear and
// disappear actions.

#include <chrono>

#include "app/AppModel.h"
#include "intelligence/views/SearchPanel.h"
#include "research/ResearchTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "ui/DesignComponents.h"
#include "ui/sidebar/SettingsSidebarPanel.h"
#include "ui/sidebar/SidebarPanelSwitch.h"
#include "ui/sidebar/SidebarRail.h"
#include "ui/sidebar/StorygraphSidebarPanel.h"
#include "vault/views/FileTreeSidebar.h"

using namespace std::chrono_literals;
using RailItem = SidebarView::RailItem;

QWidget *sidebarPanelStandIn(const QString &title, const QString &symbol, QWidget *parent)
{
    auto *standIn =
        new NORVELLEEmptyState(title, QStringLiteral("尚未接入"), symbol, toneColor(ToneColor::accent), parent);
    standIn->setObjectName(QStringLiteral("sidebarPanelStandIn"));
    return standIn;
}

namespace {

QWidget *standInFor(RailItem item, QWidget *parent)
{
    const RailItemPresentation look = railItemPresentation(item);
    return sidebarPanelStandIn(look.title, look.symbol, parent);
}

} // namespace

SidebarPanelContent buildSidebarPanel(RailItem item, SidebarView &sidebar, QWidget *parent)
{
    AppModel &model = sidebar.model();
    SidebarView *view = &sidebar;
    SidebarPanelContent content;
    switch (item) {
    case RailItem::project:
        content.widget = new FileTreeSidebar(model, parent);
        content.fillsHeight = true;
        break;
    case RailItem::templates:
        content.widget = standInFor(item, parent);
        content.appear = [view] {
            view->scheduleRailAction(RailItem::templates, 80ms, [view] { view->refreshes().loadNovelTemplates(); });
        };
        break;
    case RailItem::storygraph:
        content.widget = new StorygraphSidebarPanel(model, parent);
        content.appear = [&model] { model.storygraph().openStorygraphWorkspace(); };
        break;
    case RailItem::search:
        content.widget = new SearchPanel(model, parent);
        break;
    case RailItem::library:
        content.widget = standInFor(item, parent);
        content.appear = [view] {
            view->scheduleRailAction(RailItem::library, 80ms, [view] { view->refreshes().loadResearchLibrary(); });
        };
        // Edits of the selected research card are kept when the writer moves on.
        content.disappear = [&model] {
            if (model.research().hasUnsavedResearchDraftChanges())
                model.research().saveResearchDraft();
        };
        break;
    case RailItem::skills:
        content.widget = standInFor(item, parent);
        content.appear = [view] {
            view->scheduleRailAction(RailItem::skills, 80ms, [view] { view->refreshSkillsIfStale(); });
        };
        break;
    case RailItem::cloud:
        content.widget = standInFor(item, parent);
        break;
    case RailItem::settings:
        content.widget = new SettingsSidebarPanel(model, parent);
        break;
    }
    return content;
}
