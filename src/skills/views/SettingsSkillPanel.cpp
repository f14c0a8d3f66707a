/*
 * Stacks the cards in one column and hands each of them the same AppModel. The page does not
 * connect the cards with one another; it only creates them and supplies the delayed call that
 * three of them receive.
 */
#include "skills/views/SettingsSkillPanel.h"

#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "skills/SkillsTopic.h"
#include "skills/views/SkillPanelCards.h"

SettingsSkillPanel::SettingsSkillPanel(AppModel &model, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsSkillPanel"));
    // The skills topic outlives the page, so a refresh started just before
    // the page closes still ends (and gives its status line back).
    QObject *timerContext = &model.skills();
    // This is set before the cards are built because they receive it in their constructors. The
    // lambda captures the topic and not the page, so it stays usable after the page is gone; if
    // the topic is destroyed first, Qt drops the pending call.
    m_delayedCall = [timerContext](std::chrono::milliseconds delay, std::function<void()> action) {
        QTimer::singleShot(delay, timerContext, std::move(action));
    };

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsSkillScroll"));
    // Lets the content follow the width of the viewport, as there is no horizontal scroll bar to
    // reach anything beyond it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("settingsSkillCards"));
    auto *cards = new QVBoxLayout(content);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(16);
    cards->addWidget(new RuleLayersCard(model, content));
    cards->addWidget(new CurrentRulePackCard(model, m_delayedCall, content));
    cards->addWidget(new SkillGrowthCard(model, m_delayedCall, content));
    cards->addWidget(new ModuleLibraryCard(model, content));
    cards->addWidget(new RulePackTemplateCard(model, m_delayedCall, content));
    cards->addWidget(new TemplateCheckResultCard(model, content));
    // Takes up spare height, so that on a tall page the cards stay together at the top.
    cards->addStretch(1);
    scroll->setWidget(content);
}
