/*
 * Puts a file-name filter above the vault's file tree, with the chapter index status and a refresh
 * button between them. The field's text runs through applyFilter(), which passes it to the
 * sidebar, the clear button and the tree together. The sidebar keeps the text, and a newly built
 * instance starts from it. The status line follows the chapters topic, and the refresh button only
 * asks the intelligence topic for a new scan.
 */
#include "ui/sidebar/ProjectNavigation.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "chapters/ChaptersTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"
#include "ui/WrappedLabel.h"
#include "ui/sidebar/SidebarRows.h"
#include "ui/sidebar/SidebarView.h"
#include "vault/views/FileTreeSidebar.h"

ProjectNavigation::ProjectNavigation(SidebarView &sidebar, QWidget *parent)
    : QWidget(parent)
    , m_sidebar(sidebar)
{
    setObjectName(QStringLiteral("projectNavigation"));
    AppModel &model = sidebar.model();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto *filter = new SurfaceFrame(this);
    filter->setObjectName(QStringLiteral("projectFilterBlock"));
    filter->setStaticSurface(NORVELLEDesignTokens::raisedControlBackground(), NORVELLEDesignTokens::controlRadius,
                             NORVELLEDesignTokens::hairline(), 1, std::nullopt);
    auto *filterLayout = new QVBoxLayout(filter);
    filterLayout->setContentsMargins(8, 8, 8, 8);
    filterLayout->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(symbolLabel(QStringLiteral("magnifyingglass"), ToneColor::secondary, 16, filter));
    m_field = new QLineEdit(filter);
    m_field->setObjectName(QStringLiteral("projectFileFilter"));
    m_field->setPlaceholderText(QStringLiteral("搜索文件名、章节名、设定文件"));
    m_field->setFrame(false);
    // Set before textChanged is connected and before the tree exists. The applyFilter() call at
    // the end of the constructor brings the tree and the clear button in line with it.
    m_field->setText(sidebar.filterText());
    row->addWidget(m_field, 1);
    m_clear = new QToolButton(filter);
    m_clear->setObjectName(QStringLiteral("projectFileFilterClear"));
    m_clear->setIcon(symbolIcon(QStringLiteral("xmark.circle.fill"), toneColor(ToneColor::secondary)));
    m_clear->setAutoRaise(true);
    m_clear->setToolTip(QStringLiteral("清除筛选"));
    row->addWidget(m_clear);
    filterLayout->addLayout(row);
    auto *note = new WrappedLabel(QStringLiteral("只筛文件名。全文内容检索请用左侧“搜索”。"), filter);
    note->setWordWrap(true);
    styleText(note, ToneColor::secondary, -1);
    filterLayout->addWidget(note);
    layout->addWidget(filter);

    auto *navigation = new SurfaceFrame(this);
    navigation->setObjectName(QStringLiteral("projectNavigationSection"));
    navigation->setStaticSurface(NORVELLEDesignTokens::sectionBackground(), NORVELLEDesignTokens::sectionRadius,
                                 NORVELLEDesignTokens::hairline(), 1, std::nullopt);
    auto *navigationLayout = new QVBoxLayout(navigation);
    navigationLayout->setContentsMargins(10, 10, 10, 10);
    navigationLayout->setSpacing(9);
    addSidebarSection(navigationLayout, QStringLiteral("doc.on.doc"), QStringLiteral("章节与文件导航"));
    auto *status = new QHBoxLayout;
    status->setSpacing(8);
    status->addWidget(symbolLabel(QStringLiteral("list.bullet.rectangle"), ToneColor::secondary, 14, navigation));
    m_status = new MiddleElidedLabel(navigation);
    m_status->setObjectName(QStringLiteral("projectIndexStatus"));
    styleText(m_status, ToneColor::secondary, -1);
    // With its width hint ignored, a long status is shortened in the middle and cannot push the
    // sidebar wider.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status->addWidget(m_status, 1);
    m_refresh =
        new QPushButton(symbolIcon(QStringLiteral("arrow.triangle.2.circlepath")), QStringLiteral("刷新"), navigation);
    m_refresh->setObjectName(QStringLiteral("projectRefresh"));
    m_refresh->setToolTip(QStringLiteral("从磁盘重新扫描章节、文件树和检索索引"));
    m_refresh->setAutoDefault(false);
    status->addWidget(m_refresh);
    navigationLayout->addLayout(status);
    m_tree = new FileTreeSidebar(model, navigation);
    m_tree->setMinimumHeight(220);
    navigationLayout->addWidget(m_tree, 1);
    layout->addWidget(navigation, 1);

    // m_status is declared as a QLabel but was created above as a MiddleElidedLabel, which is what
    // makes the cast valid. The text has to go in through setFullText(), so that the label holds
    // the whole string and can shorten it itself.
    const auto showStatus = [this, &model] {
        static_cast<MiddleElidedLabel *>(m_status)->setFullText(model.chapters().chapterIndexStatus());
    };
    // Shows the present status once; the connection below brings only later changes.
    showStatus();
    connect(&model.chapters(), &Topic::changed, this, [this, &model, showStatus](const PublishedBase *property) {
        if (property == &model.chapters().chapterIndexStatus)
            showStatus();
    });
    connect(m_refresh, &QPushButton::clicked, this, [&model] { model.intelligence().refreshProjectFiles(); });
    connect(m_field, &QLineEdit::textChanged, this, &ProjectNavigation::applyFilter);
    // QLineEdit has no signal for gaining focus, so eventFilter() watches for it.
    m_field->installEventFilter(this);
    // clear() emits textChanged, so applyFilter() empties the sidebar's text and the tree's filter
    // and hides the button, with no extra code here.
    connect(m_clear, &QToolButton::clicked, this, [this] { m_field->clear(); });
    applyFilter(m_field->text());
}

// The single place where the three holders of the filter are set. Text set on the tree alone would
// be out of step with the field and lost at the next rebuild.
void ProjectNavigation::applyFilter(const QString &text)
{
    m_sidebar.setFilterText(text);
    // Shown while the field holds anything, spaces too.
    m_clear->setVisible(!text.isEmpty());
    m_tree->setFilterText(text);
}

// Calls warmKeys() when the field gains focus, ahead of the first typed letter. The event is
// passed on to the base class and not swallowed, so the field still takes the focus as usual.
bool ProjectNavigation::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::FocusIn)
        m_tree->filterModel()->warmKeys();
    return QWidget::eventFilter(watched, event);
}
