/*
 * Builds the right panel's page for a mode through a table of plain functions indexed by the
 * mode's numeric value. makeRightPanelPage looks up the function, calls it and tags the new widget
 * with its mode. Seven of the eight pages are a content panel that scrolled wraps in a named
 * scroll area; the assistant's view is returned bare. Nothing here keeps a page between calls, so
 * a repeated call builds a new one.
 */
#include "ui/shell/RightPanelPages.h"

#include <array>

#include <QScrollArea>
#include <QVBoxLayout>

#include "ai/chat/views/AssistantTakeoverView.h"
#include "ai/review/views/AIReviewPanel.h"
#include "ai/review/views/ReviewResultsPanelView.h"
#include "app/AppModel.h"
#include "intelligence/IntelligenceTopic.h"
#include "overview/views/ProjectOverviewPanel.h"
#include "prompts/views/PromptDraftPanel.h"
#include "research/views/ResearchMiniPanel.h"
#include "settings/views/NovelSettingsPanel.h"
#include "tasks/views/TaskCenterPanel.h"
#include "ui/DesignComponents.h"
#include "ui/shell/RightPanelModes.h"

namespace {

// A vertical scroll view holding `content`, padded by `padding` on every side.
QScrollArea *scrolled(const QString &name, QWidget *parent, int padding, QWidget *(*make)(AppModel &, QWidget *),
                      AppModel &model)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always shown keeps the viewport's width the same for short and long content,
    // so content that grows is not laid out again at a narrower width.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget(scroll);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(padding, padding, padding, padding);
    // Taken while empty: taking the content, the scroll view would size it
    // once at no width of its own before it is laid out where it shows.
    scroll->setWidget(holder);
    // The panel is made here and not by the caller because it needs the holder as its parent. make
    // is a plain function pointer, so the lambdas passed in capture nothing and get the model as
    // an argument.
    layout->addWidget(make(model, holder));
    // Takes up the spare height, so content shorter than the viewport stays at the top.
    layout->addStretch(1);
    return scroll;
}

QWidget *assistantPage(AppModel &model, QWidget *parent)
{
    // Not put through scrolled, so no padding or outer scroll area is added round this view.
    return new AssistantTakeoverView(model, parent);
}

QWidget *overviewPage(AppModel &model, QWidget *parent)
{
    return scrolled(
        QStringLiteral("projectOverviewScroll"), parent, 14,
        [](AppModel &m, QWidget *p) -> QWidget * {
            return new ProjectOverviewPanel(m, p, ProjectOverviewPanel::Build::inSteps);
        },
        model);
}

QWidget *taskCenterPage(AppModel &model, QWidget *parent)
{
    return scrolled(
        QStringLiteral("taskCenterScroll"), parent, 14,
        [](AppModel &m, QWidget *p) -> QWidget * { return new TaskCenterPanel(m, p); }, model);
}

QWidget *promptsPage(AppModel &model, QWidget *parent)
{
    return scrolled(
        QStringLiteral("promptsScroll"), parent, 12,
        [](AppModel &m, QWidget *p) -> QWidget * { return new PromptDraftPanel(m, p); }, model);
}

QWidget *aiReviewPage(AppModel &model, QWidget *parent)
{
    return scrolled(
        QStringLiteral("aiReviewScroll"), parent, 14,
        [](AppModel &m, QWidget *p) -> QWidget * { return new AIReviewPanel(m, p); }, model);
}

QWidget *novelSettingsPage(AppModel &model, QWidget *parent)
{
    return scrolled(
        QStringLiteral("novelSettingsScroll"), parent, 14,
        [](AppModel &m, QWidget *p) -> QWidget * { return new NovelSettingsPanel(m, p); }, model);
}

QWidget *researchPage(AppModel &model, QWidget *parent)
{
    return scrolled(
        QStringLiteral("researchPanelScroll"), parent, 12,
        [](AppModel &m, QWidget *p) -> QWidget * { return new ResearchMiniPanel(m, p); }, model);
}

QWidget *reviewResultsPage(AppModel &model, QWidget *parent)
{
    return scrolled(
        QStringLiteral("reviewResultsScroll"), parent, 12,
        [](AppModel &m, QWidget *p) -> QWidget * { return new ReviewResultsPanelView(m, p); }, model);
}

// In the order of the modes' declaration.
constexpr std::array<RightPanelPageFactory, 8> kFactories{
    &overviewPage,   &assistantPage,     &promptsPage,  &aiReviewPage,
    &taskCenterPage, &novelSettingsPage, &researchPage, &reviewResultsPage,
};

} // namespace

RightPanelPageFactory rightPanelPageFactory(RightPanelMode mode)
{
    // The enum value picks the slot, so kFactories must follow the same order as the table in
    // rightPanelModes: takeover is entry 1 in both. A value past the eight entries makes at throw
    // std::out_of_range.
    return kFactories.at(std::size_t(mode));
}

QWidget *makeRightPanelPage(AppModel &model, RightPanelMode mode, QWidget *parent)
{
    QWidget *page = rightPanelPageFactory(mode)(model, parent);
    // Stored as an int, the mode can be read back from a plain QWidget pointer without knowing the
    // page's class.
    page->setProperty("rightPanelMode", int(mode));
    return page;
}
