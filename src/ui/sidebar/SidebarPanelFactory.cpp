// The one table from a rail item to its panel and the panel's appear and
// disappear actions.

#include <chrono>

#include <QPointer>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "intelligence/views/SearchPanel.h"
#include "research/ResearchTopic.h"
#include "storygraph/StorygraphTopic.h"
#include "ui/DesignComponents.h"
#include "ui/sidebar/CloudSidebarPanel.h"
#include "ui/sidebar/LibrarySidebarPanel.h"
#include "ui/sidebar/ProjectPanel.h"
#include "ui/sidebar/SettingsSidebarPanel.h"
#include "ui/sidebar/SidebarPanelSwitch.h"
#include "ui/sidebar/SidebarRail.h"
#include "ui/sidebar/SkillsSidebarPanel.h"
#include "ui/sidebar/StorygraphSidebarPanel.h"
#include "ui/sidebar/TemplatesSidebarPanel.h"

using namespace std::chrono_literals;
using RailItem = SidebarView::RailItem;

SidebarPanelContent buildSidebarPanel(RailItem item, SidebarView &sidebar, QWidget *parent)
{
    AppModel &model = sidebar.model();
    SidebarView *view = &sidebar;
    SidebarPanelContent content;
    switch (item) {
    case RailItem::project: {
        auto *panel = new ProjectPanel(sidebar, parent);
        QPointer<ProjectPanel> guard(panel);
        content.widget = panel;
        content.fillsHeight = true;
        content.appear = [guard] {
            if (guard)
                guard->appeared();
        };
        content.disappear = [guard] {
            if (guard)
                guard->disappeared();
        };
        break;
    }
    case RailItem::templates:
        content.widget = new TemplatesSidebarPanel(model, parent);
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
        content.widget = new LibrarySidebarPanel(model, parent);
        content.appear = [view] {
            view->scheduleRailAction(RailItem::library, 80ms, [view] { view->refreshes().loadResearchLibrary(); });
        };
        // Edits of the selected research card are kept when the writer moves
        // on; a save that fails says so in the main status line too.
        content.disappear = [&model] {
            ResearchTopic &research = model.research();
            if (research.hasUnsavedResearchDraftChanges() && !research.saveResearchDraft())
                model.shell().statusText = research.researchStatus();
        };
        break;
    case RailItem::skills:
        // Its refresh is the rail selection's (`SidebarView::selectRailItem`),
        // the only way 规则 opens: one refresh per opening.
        content.widget = new SkillsSidebarPanel(sidebar, parent);
        break;
    case RailItem::cloud:
        content.widget = new CloudSidebarPanel(model, parent);
        break;
    case RailItem::settings:
        content.widget = new SettingsSidebarPanel(model, parent);
        break;
    }
    return content;
}
