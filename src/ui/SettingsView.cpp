/*
 * Builds one scrolling card that holds a stack of pages and keeps the stack on the page named by
 * the shell's settingsWorkspacePage. The button on the placeholder page does not switch the stack
 * itself: it writes that property, and the shell's change signal leads back to showSelectedPage,
 * so a choice made elsewhere takes the same path.
 */
#include "ui/SettingsView.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ai/views/SettingsAIConfigPanel.h"
#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "skills/views/SettingsSkillPanel.h"
#include "ui/DesignComponents.h"

SettingsView::SettingsView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("settingsView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(24, 24, 24, 24);
    SurfaceFrame *card = makeCard(content);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(14);
    m_pages = new QStackedWidget(card);
    m_aiPage = new SettingsAIConfigPanel(model, m_pages);
    m_missingPage = new QWidget(m_pages);
    m_missingPage->setObjectName(QStringLiteral("settingsMissingPage"));
    auto *missingLayout = new QVBoxLayout(m_missingPage);
    auto *missingText = new QLabel(QStringLiteral("这个设置页还没有内容。"), m_missingPage);
    missingText->setAlignment(Qt::AlignCenter);
    missingLayout->addWidget(missingText);
    auto *openAI = new QPushButton(QStringLiteral("打开 AI 服务"), m_missingPage);
    openAI->setObjectName(QStringLiteral("settingsOpenAIService"));
    openAI->setAutoDefault(false);
    connect(openAI, &QPushButton::clicked, this, [this] { m_model.shell().settingsWorkspacePage = SettingsPage::ai; });
    missingLayout->addWidget(openAI, 0, Qt::AlignHCenter);
    m_pages->addWidget(m_aiPage);
    m_pages->addWidget(m_skillPage = new SettingsSkillPanel(model, m_pages));
    m_pages->addWidget(m_missingPage);
    cardLayout->addWidget(m_pages);
    contentLayout->addWidget(card);
    contentLayout->addStretch(1);
    scroll->setWidget(content);

    // The signal carries the address of the property that changed. Comparing it leaves the stack
    // alone when some other part of the shell's state changes.
    connect(&m_model.shell(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.shell().settingsWorkspacePage)
            showSelectedPage();
    });
    // The signal reports later changes only, so the value already set has to be shown once here,
    // after the pages have joined the stack.
    showSelectedPage();
}

QWidget *SettingsView::currentPage() const
{
    return m_pages->currentWidget();
}

void SettingsView::showSelectedPage()
{
    // Any value without a branch of its own falls through to the placeholder, so a new settings
    // page shows that until it is added here.
    const SettingsPage page = m_model.shell().settingsWorkspacePage();
    m_pages->setCurrentWidget(page == SettingsPage::ai                ? m_aiPage
                              : page == SettingsPage::personalization ? m_skillPage
                                                                      : m_missingPage);
}
