/*
 * Builds the header row of the project overview panel and carries out the commands behind its
 * buttons. overviewHeader puts the row together from the title block, the assistant button and the
 * maintenance menu; a click then runs a static function or lambda that works on the AppModel. No
 * state is kept here and nothing listens for model changes, so the row stays as built. The click
 * handlers hold the model by reference, so it has to outlive the widgets.
 */
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ai/chat/ChatTopic.h"
#include "ai/review/SelectionHandoff.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "overview/views/ProjectOverviewPanel.h"
#include "ui/DesignComponents.h"
#include "ui/NORVELLECommands.h"
#include "ui/SymbolIcons.h"

QWidget *ProjectOverviewPanel::overviewHeader(AppModel &model, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("projectOverview.header"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new NORVELLEGlassIconTile(QStringLiteral("chart.bar.doc.horizontal"), 28,
                                                toneColor(ToneColor::accent), true, 0.46, row));
    layout->addWidget(overviewTitle(row));
    layout->addStretch(1);
    // The stretch above can shrink to nothing in a narrow panel; this fixed 8 px still keeps the
    // title and the buttons apart.
    layout->addSpacing(8);
    auto *ask = new QPushButton(symbolIcon(QStringLiteral("sparkles"), toneColor(ToneColor::accent)),
                                QStringLiteral("问 AI"), row);
    ask->setObjectName(QStringLiteral("projectOverview.askAI"));
    ask->setDefault(true);
    ask->setToolTip(QStringLiteral("让 AI 根据当前项目状态判断下一步"));
    // With the row as context object, the connection ends when the row is destroyed.
    QObject::connect(ask, &QPushButton::clicked, row, [&model] { askAINextStep(model); });
    layout->addWidget(ask);
    layout->addWidget(maintenanceMenu(model, row));
    return row;
}

QWidget *ProjectOverviewPanel::overviewTitle(QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    QLabel *title = toneLabel(QStringLiteral("项目总览"), ToneColor::primary, 2, true, block,
                              QStringLiteral("projectOverview.root"));
    title->setAccessibleName(QStringLiteral("项目总览"));
    layout->addWidget(title);
    layout->addWidget(toneLabel(QStringLiteral("本书状态、风险和产物"), ToneColor::secondary, 0, false, block,
                                QStringLiteral("projectOverview.subtitle")));
    return block;
}

// Shows the takeover panel first, then sets plan mode and fills in the question. The limits on the
// answer are part of the prompt text itself: it asks for a target chapter, reasons, risks and
// suggested actions, and says to generate nothing and leave the manuscript alone.
void ProjectOverviewPanel::askAINextStep(AppModel &model)
{
    model.shell().showRightPanel(RightPanelMode::takeover, QStringLiteral("已打开写作中枢"));
    model.chat().aiSupervisorMode = AISupervisorMode::plan;
    prefillAIChat(model, QStringLiteral("下一步写什么"),
                  QStringLiteral("根据当前小说项目状态只读判断下一步最值得做什么：读取主纲、章节队列、最近交接、"
                                 "Storygraph 和 Memory 状态，给出目标章节、原因、风险和建议动作。"
                                 "只回答建议，不执行生成，不直接改正文。"),
                  AIChatScope::projectSettings);
    // Assigned last, so this message replaces any status text set by the steps above.
    model.shell().statusText = QStringLiteral("已把项目下一步问题放入 AI 输入框");
}

QWidget *ProjectOverviewPanel::maintenanceMenu(AppModel &model, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("projectOverview.menu"));
    button->setIcon(symbolIcon(QStringLiteral("ellipsis.circle"), toneColor(ToneColor::secondary)));
    button->setFixedSize(26, 26);
    button->setAutoRaise(true);
    // The button has no action of its own: pressing it opens the menu at once.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAccessibleName(QStringLiteral("项目总览命令"));
    button->setToolTip(QStringLiteral("项目总览维护命令"));
    // QToolButton::setMenu does not take ownership, so the button is made the menu's parent here
    // and deletes it with itself.
    auto *menu = new QMenu(button);
    // Adds one entry and hands its callback to the connection. The callback is moved into the
    // connection, so it stays valid after this local helper is gone.
    const auto item = [menu](const QString &text, const QString &symbol, std::function<void()> run) {
        QAction *action = menu->addAction(symbolIcon(symbol, toneColor(ToneColor::primary)), text);
        QObject::connect(action, &QAction::triggered, menu, std::move(run));
    };
    item(QStringLiteral("刷新总览"), QStringLiteral("arrow.clockwise"), [&model] { refreshOverviewNow(model); });
    item(QStringLiteral("刷新上下文索引"), QStringLiteral("point.3.connected.trianglepath.dotted"),
         [&model] { refreshContextIndexNow(model); });
    menu->addSeparator();
    item(QStringLiteral("打开总览明细"), QStringLiteral("curlybraces"),
         [&model] { model.intelligence().openProjectIntelligenceFile(); });
    item(QStringLiteral("打开上下文索引明细"), QStringLiteral("curlybraces.square"),
         [&model] { model.intelligence().openProjectSemanticIndexFile(); });
    button->setMenu(menu);
    return button;
}

void ProjectOverviewPanel::refreshOverviewNow(AppModel &model)
{
    rebuildProjectOverview(model);
}

void ProjectOverviewPanel::refreshContextIndexNow(AppModel &model)
{
    // The text passed along marks this refresh as one started by hand.
    model.intelligence().refreshProjectSemanticIndexInBackground(QStringLiteral("手动重建"));
}
