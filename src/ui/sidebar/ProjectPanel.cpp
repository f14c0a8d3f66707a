/*
 * Shows the current book's home and file navigation in the sidebar, or the entry section while no
 * project root is available. rebuild() swaps between the two, and the show functions then fill the
 * widgets from the model whenever a topic reports a change. Typing goes straight into the vault's
 * metadata and sets m_edited; the save to the vault comes later, on Return, focus loss, a button,
 * a rebuild or disappeared(). Null in m_bookHome or m_cover tells the handlers that there is no
 * book home to update.
 */
#include "ui/sidebar/ProjectPanel.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "bootstrap/MainOutlineEngineering.h"
#include "chapters/ChaptersTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "manuscript/ManuscriptTopic.h"
#include "overview/BookStatistics.h"
#include "skills/SkillsTopic.h"
#include "ui/DesignComponents.h"
#include "ui/SymbolIcons.h"
#include "ui/WrappedLabel.h"
#include "ui/sidebar/ProjectEntrySection.h"
#include "ui/sidebar/ProjectNavigation.h"
#include "ui/sidebar/SidebarRows.h"
#include "ui/sidebar/SidebarView.h"
#include "vault/VaultTopic.h"

using namespace std::chrono_literals;

namespace {

// In device-independent pixels. Callers multiply it by the device pixel ratio when asking for the
// image, so at a ratio of 2 they request 128 by 184.
constexpr QSize kCoverSize(64, 92);

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    return toneLabel(text, ToneColor::secondary, -1, true, parent);
}

// The sidebar's padding around its panels.
constexpr int kPanelPadding = 12;

// The object name is passed apart from the label, because a label can change later, as the cover
// button's does. The accessible name starts as the label and may be replaced by the caller.
QPushButton *bookButton(const QString &label, const QString &help, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    button->setObjectName(name);
    button->setToolTip(help);
    button->setAccessibleName(label);
    button->setAutoDefault(false);
    return button;
}

// A row of buttons while they fit, else a column of full-width ones.
NORVELLEAdaptiveButtonGroup *buttonGroup(QWidget *parent)
{
    return new NORVELLEAdaptiveButtonGroup(6, parent);
}

} // namespace

BookCoverPreview::BookCoverPreview(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("project.cover.preview"));
    setFixedSize(kCoverSize);
    setAccessibleName(QStringLiteral("当前书未设置封面"));
}

// A null image is a valid argument and brings back the placeholder; the accessible name has to
// change along with the picture.
void BookCoverPreview::setImage(const QImage &image)
{
    m_image = image;
    setAccessibleName(m_image.isNull() ? QStringLiteral("当前书未设置封面") : QStringLiteral("当前书封面预览"));
    update();
}

void BookCoverPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Half a pixel in on each side, so that the 1 wide border drawn last is not cut off at the
    // widget's edge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, 8, 8);
    const QColor accent = toneColor(ToneColor::accent);
    painter.fillPath(shape, withOpacity(accent, 0.08));
    QLinearGradient wash(frame.topLeft(), frame.bottomRight());
    wash.setColorAt(0, withOpacity(accent, 0.08));
    wash.setColorAt(1, withOpacity(NORVELLEDesignTokens::floatingCardBackground(), 0.48));
    painter.fillPath(shape, wash);
    painter.save();
    // Keeps the square corners of the image inside the rounded shape. The clip is lifted again
    // before the border is drawn, or it would cut away the outer half of that line.
    painter.setClipPath(shape);
    if (!m_image.isNull()) {
        // Scaled to fill, the middle kept.
        const QSizeF source = m_image.size();
        // The larger ratio wins, so both sides are covered. The frame is 63 by 91: an image of 630
        // by 1820 gives ratios of 0.1 and 0.05, so the scale is 0.1. The part shown is then 630 by
        // 910, starting 455 down, and equal strips are lost at the top and bottom. A null image
        // does not get here, so no side is zero.
        const qreal scale = std::max(frame.width() / source.width(), frame.height() / source.height());
        const QSizeF shown(frame.width() / scale, frame.height() / scale);
        const QRectF cut((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2, shown.width(),
                         shown.height());
        painter.drawImage(frame, m_image, cut);
    } else {
        const QIcon icon = symbolIcon(QStringLiteral("book.closed.fill"), accent);
        // Icon and word are placed around the middle. With the centre at 32, 46 the icon fills 20,
        // 24 to 44, 48 and the text box starts at 52.
        icon.paint(&painter, QRect(int(frame.center().x()) - 12, int(frame.center().y()) - 22, 24, 24));
        QFont font = this->font();
        // Two points below the widget's font but at least 6. A font set in pixels reports -1 as
        // its point size and so ends up at 6 as well.
        font.setPointSizeF(std::max<qreal>(6, font.pointSizeF() - 2));
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(accent);
        painter.drawText(QRectF(frame.left(), frame.center().y() + 6, frame.width(), 18), Qt::AlignCenter,
                         QStringLiteral("未设置"));
    }
    painter.restore();
    painter.setPen(QPen(withOpacity(accent, 0.2), 1));
    painter.drawPath(shape);
}

ProjectPanel::ProjectPanel(SidebarView &sidebar, QWidget *parent)
    : QWidget(parent)
    , m_sidebar(sidebar)
{
    setObjectName(QStringLiteral("projectPanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    AppModel &model = sidebar.model();
    connect(&model.vault(), &Topic::changed, this, [this, &model](const PublishedBase *property) {
        VaultTopic &vault = model.vault();
        // The tree counts too, since the root's availability may have changed without the path
        // doing so. A rebuild happens only if the answer differs from what is on show, so an
        // ordinary tree change leaves the fields and the scroll position alone.
        if (property == &vault.projectRoot || property == &vault.hasProjectRootConfigured || property == &vault.tree) {
            if (vault.isProjectRootAvailable() != m_showsBook)
                rebuild();
        }
        // Tested after the rebuild above, which can create or remove the book home. Without one,
        // the labels and fields used below do not exist.
        if (!m_bookHome)
            return;
        // The panel's own typing goes into this same property, which is why showMetadata() leaves
        // the focused field out.
        if (property == &vault.projectMetadata) {
            showMetadata();
            showCover();
        } else if (property == &vault.projectRoot || property == &vault.mainOutlineRelativePath) {
            // Another vault's fields are not this one's edits.
            if (property == &vault.projectRoot)
                m_edited = false;
            showProjectInfo();
        }
    });
    connect(&model.skills(), &Topic::changed, this, [this, &model](const PublishedBase *property) {
        // The rules row is drawn from the skill list and from the selected id, so a change of
        // either may alter it.
        if (m_bookHome && (property == &model.skills().skills || property == &model.skills().selectedSkillID))
            showProjectInfo();
    });
    // The statistics follow their four sources, once per turn of the loop.
    const auto statisticsChanged = [this] {
        // If the chapter cards, the index and the project intelligence change one after another in
        // one turn, the first queues a call and the other two stop here, so the statistics are
        // worked out once.
        if (!m_bookHome || m_statisticsDue)
            return;
        m_statisticsDue = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the work, so that a change arriving from now on queues a fresh
                // call and is not lost.
                m_statisticsDue = false;
                showStatistics();
            },
            Qt::QueuedConnection);
    };
    connect(&model.manuscript(), &Topic::changed, this, [&model, statisticsChanged](const PublishedBase *property) {
        if (property == &model.manuscript().manuscriptBuildPreview)
            statisticsChanged();
    });
    connect(&model.chapters(), &Topic::changed, this, [&model, statisticsChanged](const PublishedBase *property) {
        if (property == &model.chapters().chapterCards || property == &model.chapters().chapterIndex)
            statisticsChanged();
    });
    connect(&model.intelligence(), &Topic::changed, this, [&model, statisticsChanged](const PublishedBase *property) {
        if (property == &model.intelligence().projectIntelligence)
            statisticsChanged();
    });
    // showCover() shows what is cached when it runs; this brings it back when the sidebar's image
    // changes afterwards.
    connect(&sidebar, &SidebarView::coverImageChanged, this, [this] {
        if (m_cover)
            showCover();
    });
    // On this first run m_content is null, so there is nothing to save or remove.
    rebuild();
}

ProjectPanel::~ProjectPanel() = default;

// Replaces the whole content and does not patch it. Pending edits are saved first, because
// m_edited is reset further down.
void ProjectPanel::rebuild()
{
    AppModel &model = m_sidebar.model();
    if (m_content) {
        saveIfEdited();
        // The old content lives until control is back in the event loop, so it is hidden now to
        // keep it from showing beside the new one. Deleting it at once would be wrong when the
        // change was set off by one of its own buttons or menus, whose handler is still running.
        m_content->hide();
        m_content->deleteLater();
    }
    // The old widgets are on their way out, and the handlers go by these pointers, so they must
    // not keep pointing at them.
    m_bookHome = nullptr;
    m_navigation = nullptr;
    m_entry = nullptr;
    m_cover = nullptr;
    m_title = m_author = nullptr;
    m_synopsis = nullptr;
    m_edited = false;
    // Remembered for the vault handler, which compares it with the current state to decide on the
    // next rebuild.
    m_showsBook = model.vault().isProjectRootAvailable();

    m_content = new QWidget(this);
    auto *layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    if (m_showsBook) {
        // The book home and the filter scroll with the tree's section, which takes the room left.
        auto *scroll = new QScrollArea(m_content);
        scroll->setObjectName(QStringLiteral("projectPanelScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Created without a parent, because setWidget() below hands it over to the scroll area.
        auto *page = new QWidget;
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        pageLayout->setSpacing(10);
        buildBookHome(pageLayout);
        m_navigation = new ProjectNavigation(m_sidebar, page);
        pageLayout->addWidget(m_navigation, 1);
        scroll->setWidget(page);
        layout->addWidget(scroll, 1);
        // The panel's right padding, taken by the scroll bar while it shows, so
        // that the page keeps its width at the narrowest sidebar.
        QScrollBar *bar = scroll->verticalScrollBar();
        // With a bar 8 wide the margin drops from 12 to 4, so bar and margin together still take
        // 12. A bar wider than 12 gives 0 and not a negative margin. A maximum of 0 means there is
        // nothing to scroll, and the full 12 comes back.
        const auto pad = [pageLayout, bar] {
            const int right = bar->maximum() > 0 ? std::max(0, kPanelPadding - bar->width()) : kPanelPadding;
            // Runs on range changes, which a new layout can itself cause; setting the margin only
            // when it differs keeps that from feeding itself.
            if (pageLayout->contentsMargins().right() != right)
                pageLayout->setContentsMargins(0, 0, right, 0);
        };
        // The starting value, as rangeChanged comes only once the range moves.
        pageLayout->setContentsMargins(0, 0, kPanelPadding, 0);
        connect(bar, &QScrollBar::rangeChanged, page, pad);
        // These four write into widgets that buildBookHome() has created, so they have to come
        // after it.
        showMetadata();
        showProjectInfo();
        showStatistics();
        showCover();
    } else {
        layout->setContentsMargins(0, 0, kPanelPadding, 0);
        m_entry = new ProjectEntrySection(m_sidebar, m_content);
        layout->addWidget(m_entry);
        layout->addStretch(1);
    }
    // The local variable named layout hides the method, hence this->layout(). The cast holds
    // because the constructor gave the panel a QVBoxLayout.
    static_cast<QVBoxLayout *>(this->layout())->addWidget(m_content, 1);
    m_content->show();
}

// Creates and connects the widgets but leaves the book's values empty for the show functions. The
// layout passed in must already belong to a widget, since parentWidget() becomes the card's
// parent.
void ProjectPanel::buildBookHome(QVBoxLayout *pageLayout)
{
    AppModel &model = m_sidebar.model();
    AppModel *m = &model;
    QVBoxLayout *layout = nullptr;
    SurfaceFrame *home = sidebarPanelCard(QStringLiteral("text.book.closed"), QStringLiteral("当前书"),
                                          pageLayout->parentWidget(), &layout);
    home->setObjectName(QStringLiteral("projectBookHome"));
    m_bookHome = home;
    pageLayout->addWidget(home);

    // Cover row.
    auto *coverRow = new SurfaceFrame(home);
    coverRow->setStaticSurface(NORVELLEDesignTokens::rowBackground(), NORVELLEDesignTokens::controlRadius,
                               NORVELLEDesignTokens::hairline(), 1, std::nullopt);
    auto *coverLayout = new QHBoxLayout(coverRow);
    coverLayout->setContentsMargins(8, 8, 8, 8);
    coverLayout->setSpacing(10);
    m_cover = new BookCoverPreview(coverRow);
    coverLayout->addWidget(m_cover, 0, Qt::AlignVCenter);
    auto *coverInfo = new QVBoxLayout;
    coverInfo->setSpacing(6);
    m_coverTitle = toneLabel(QString(), ToneColor::primary, 0, true, coverRow);
    coverInfo->addWidget(m_coverTitle);
    m_coverNote = new WrappedLabel(QString(), coverRow);
    m_coverNote->setWordWrap(true);
    styleText(m_coverNote, ToneColor::secondary, -1);
    coverInfo->addWidget(m_coverNote);
    NORVELLEAdaptiveButtonGroup *coverButtons = buttonGroup(coverRow);
    m_chooseCover = bookButton(QStringLiteral("选择封面"), QString(), QStringLiteral("project.cover.choose"), coverRow);
    m_chooseCover->setIcon(symbolIcon(QStringLiteral("photo")));
    m_chooseCover->setAccessibleDescription(
        QStringLiteral("选择一张封面图片并复制到当前 vault 的 Norvelle 资源目录。"));
    m_clearCover =
        bookButton(QStringLiteral("清除"), QStringLiteral("清除封面"), QStringLiteral("project.cover.clear"), coverRow);
    m_clearCover->setIcon(symbolIcon(QStringLiteral("trash")));
    m_clearCover->setAccessibleName(QStringLiteral("清除当前书封面"));
    m_clearCover->setAccessibleDescription(QStringLiteral("从当前项目元数据里移除封面引用。"));
    coverButtons->addButton(m_chooseCover);
    coverButtons->addButton(m_clearCover);
    coverInfo->addWidget(coverButtons);
    coverLayout->addLayout(coverInfo, 1);
    layout->addWidget(coverRow);
    // Typed text is saved before the vault goes on to the cover. The image is then requested at
    // screen resolution, and the coverImageChanged connection redraws the preview if it changed.
    connect(m_chooseCover, &QPushButton::clicked, this, [this, m] {
        saveIfEdited();
        m->vault().chooseBookCover();
        m_sidebar.loadCoverImage(kCoverSize * devicePixelRatioF());
    });
    connect(m_clearCover, &QPushButton::clicked, this, [this, m] {
        m->vault().clearBookCover();
        m_edited = false;
    });

    // Book information.
    auto *fields = new QVBoxLayout;
    fields->setSpacing(7);
    // Stacks a caption over its editor, so that a long caption does not take width from the field.
    const auto addField = [&](const QString &label, QWidget *editor) {
        auto *field = new QVBoxLayout;
        field->setSpacing(3);
        field->addWidget(fieldLabel(label, home));
        field->addWidget(editor);
        fields->addLayout(field);
    };
    m_title = new QLineEdit(home);
    m_title->setObjectName(QStringLiteral("project.book.title"));
    m_title->setPlaceholderText(QStringLiteral("输入书名"));
    addField(QStringLiteral("书名"), m_title);
    m_author = new QLineEdit(home);
    m_author->setObjectName(QStringLiteral("project.book.author"));
    m_author->setPlaceholderText(QStringLiteral("输入作者名"));
    addField(QStringLiteral("作者"), m_author);
    m_synopsis = new QPlainTextEdit(home);
    m_synopsis->setObjectName(QStringLiteral("project.book.synopsis"));
    // Tab leaves the field and does not type a tab; the focus loss then saves like in the two
    // fields above.
    m_synopsis->setTabChangesFocus(true);
    m_synopsis->setMinimumHeight(64);
    m_synopsis->setMaximumHeight(92);
    addField(QStringLiteral("书籍简介"), m_synopsis);
    layout->addLayout(fields);
    // Typing writes into the metadata; Return, leaving the field, a button or leaving the panel saves.
    connect(m_title, &QLineEdit::textEdited, this, [this, m](const QString &text) {
        // textEdited comes only from the user's typing, so the setText() calls in showMetadata()
        // do not count as edits.
        m_edited = true;
        m->vault().projectMetadata.modify([&](NORVELLEProjectMetadata &metadata) { metadata.projectName = text; });
    });
    connect(m_author, &QLineEdit::textEdited, this, [this, m](const QString &text) {
        m_edited = true;
        m->vault().projectMetadata.modify([&](NORVELLEProjectMetadata &metadata) { metadata.authorName = text; });
    });
    connect(m_synopsis, &QPlainTextEdit::textChanged, this, [this, m] {
        // A plain text edit has just textChanged, which setPlainText() fires as well. Comparing
        // with the stored synopsis sorts out the changes that came from the metadata. A missing
        // synopsis counts as empty, so an empty field over an unset value is no edit.
        if (m_synopsis->toPlainText() == m->vault().projectMetadata().bookSynopsis.value_or(QString()))
            return;
        m_edited = true;
        const QString text = m_synopsis->toPlainText();
        m->vault().projectMetadata.modify([&](NORVELLEProjectMetadata &metadata) { metadata.bookSynopsis = text; });
    });
    // Only the two single-line fields save on Return; in the synopsis it starts a new line.
    connect(m_title, &QLineEdit::returnPressed, this, &ProjectPanel::saveBookInfo);
    connect(m_author, &QLineEdit::returnPressed, this, &ProjectPanel::saveBookInfo);
    // The casts give the list one common element type. eventFilter() relies on these three fields
    // being what it is installed on.
    for (QWidget *field :
         {static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_author), static_cast<QWidget *>(m_synopsis)})
        field->installEventFilter(this);

    // Statistics line.
    auto *statistics = new SurfaceFrame(home);
    m_statisticsRow = statistics;
    statistics->setObjectName(QStringLiteral("projectStatistics"));
    statistics->setStaticSurface(NORVELLEDesignTokens::rowBackground(), NORVELLEDesignTokens::controlRadius,
                                 NORVELLEDesignTokens::hairline(), 1, std::nullopt);
    auto *statisticsLayout = new QHBoxLayout(statistics);
    statisticsLayout->setContentsMargins(8, 6, 8, 6);
    statisticsLayout->setSpacing(8);
    statisticsLayout->addWidget(
        symbolLabel(QStringLiteral("chart.bar.doc.horizontal"), ToneColor::secondary, 14, statistics));
    statisticsLayout->addWidget(fieldLabel(QStringLiteral("统计信息"), statistics));
    m_statistics = new NORVELLECommandTextLabel(QString(), std::nullopt, Qt::AlignRight | Qt::AlignVCenter, statistics);
    m_statistics->setObjectName(QStringLiteral("projectStatisticsLine"));
    m_statistics->setMinimumScale(0.82);
    styleText(m_statistics, ToneColor::secondary, -1);
    // The line's own width hint is ignored, so long statistics cannot force the panel wider.
    m_statistics->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Right-aligned in all the room left: the spacer of the row.
    statisticsLayout->addWidget(m_statistics, 1);
    layout->addWidget(statistics);

    // Project information, folded at first.
    auto *infoToggle = new QToolButton(home);
    infoToggle->setObjectName(QStringLiteral("projectInfoToggle"));
    infoToggle->setText(QStringLiteral("工程信息"));
    infoToggle->setIcon(symbolIcon(QStringLiteral("folder.badge.gearshape")));
    infoToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    infoToggle->setCheckable(true);
    infoToggle->setAutoRaise(true);
    layout->addWidget(infoToggle);
    auto *info = new QWidget(home);
    info->setObjectName(QStringLiteral("projectInfo"));
    auto *infoLayout = new QVBoxLayout(info);
    infoLayout->setContentsMargins(0, 4, 0, 0);
    infoLayout->setSpacing(5);
    // The fixed caption width lines the values up under each other. Each value is a
    // MiddleElidedLabel, and showProjectInfo() depends on that when it casts the stored QLabel
    // pointers back.
    const auto infoRow = [&](const QString &label) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        QLabel *name = fieldLabel(label, info);
        name->setFixedWidth(40);
        row->addWidget(name);
        auto *value = new MiddleElidedLabel(info);
        styleText(value, ToneColor::secondary, -1);
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(value, 1);
        infoLayout->addLayout(row);
        return value;
    };
    m_location = infoRow(QStringLiteral("位置"));
    m_location->setObjectName(QStringLiteral("projectInfoLocation"));
    m_outline = infoRow(QStringLiteral("主纲要"));
    m_outline->setObjectName(QStringLiteral("projectInfoOutline"));
    m_rules = infoRow(QStringLiteral("规则包"));
    m_rules->setObjectName(QStringLiteral("projectInfoRules"));
    // Matches the toggle's unchecked start, since toggled is not sent for the initial state. The
    // rows are still filled while folded, so unfolding needs no refresh.
    info->hide();
    layout->addWidget(info);
    connect(infoToggle, &QToolButton::toggled, info, &QWidget::setVisible);

    auto *save = bookButton(QStringLiteral("保存书籍信息"), QString(), QStringLiteral("project.book.save"), home);
    layout->addWidget(save);
    connect(save, &QPushButton::clicked, this, &ProjectPanel::saveBookInfo);

    auto *compile =
        bookButton(QStringLiteral("成书导出"),
                   QStringLiteral("打开项目总览的成书导出区，先查看 Binder / Compile readiness，再决定检查或导出。"),
                   QStringLiteral("project.compile.open"), home);
    compile->setIcon(symbolIcon(QStringLiteral("square.and.arrow.up")));
    layout->addWidget(compile);
    // Saving comes first, so that a title typed just now is stored before the preview and the
    // project data are asked to refresh. It is done whether or not m_edited is set.
    connect(compile, &QPushButton::clicked, this, [this, m] {
        saveBookInfo();
        m->shell().showRightPanel(RightPanelMode::overview, QStringLiteral("已打开项目总览"));
        m->manuscript().refreshManuscriptBuildPreview(true, false);
        m->intelligence().refreshProjectIntelligenceInBackground(true);
    });

    NORVELLEAdaptiveButtonGroup *actions = buttonGroup(home);
    auto *chapters =
        bookButton(QStringLiteral("章节"),
                   QStringLiteral("进入当前书章节工程板。只切换视图和组织中心，不改正文、章节顺序或 canon。"),
                   QStringLiteral("sidebar.action.章节"), home);
    auto *settings = bookButton(QStringLiteral("设定"),
                                QStringLiteral("打开 Story Bible / 设定工作台。写入仍通过待审候选，不静默改 canon。"),
                                QStringLiteral("sidebar.action.设定"), home);
    // A button with a menu: its width takes the menu's arrow in as well.
    auto *engineering =
        bookButton(QStringLiteral("工程化"),
                   QStringLiteral("收纳主纲要、旧稿导入和工程化入口。导入结果先进入预览和候选，不直接污染正文。"),
                   QStringLiteral("sidebar.action.工程化"), home);
    // The button is the menu's parent and so its owner, as setMenu() does not take it over.
    auto *menu = new QMenu(engineering);
    menu->addAction(QStringLiteral("新建主纲要"), m, [m] { m->vault().createMainOutline(); });
    menu->addAction(QStringLiteral("选择主纲要"), m, [m] { m->vault().chooseMainOutline(); });
    menu->addAction(QStringLiteral("导入 / 工程化"), m, [m] { previewMainOutlineEngineering(*m); });
    engineering->setMenu(menu);
    actions->addButton(chapters);
    actions->addButton(settings);
    actions->addButton(engineering);
    layout->addWidget(actions);
    connect(chapters, &QPushButton::clicked, this, [m] { m->chapters().openManuscriptFolder(); });
    // Goes through the sidebar and not the model, unlike the chapter button above.
    connect(settings, &QPushButton::clicked, this, [this] { m_sidebar.openNovelSettingsWorkbench(); });
}

// Each field is compared before it is set, because setting equal text would still move the caret
// and drop the undo history. Missing optional values show as empty.
void ProjectPanel::showMetadata()
{
    const NORVELLEProjectMetadata &metadata = m_sidebar.model().vault().projectMetadata();
    // The writer's own typing is never replaced under the caret.
    if (!m_title->hasFocus() && m_title->text() != metadata.projectName)
        m_title->setText(metadata.projectName);
    const QString author = metadata.authorName.value_or(QString());
    if (!m_author->hasFocus() && m_author->text() != author)
        m_author->setText(author);
    const QString synopsis = metadata.bookSynopsis.value_or(QString());
    // setPlainText() sets off textChanged, but by then the field equals the metadata, so the
    // handler returns without marking an edit.
    if (!m_synopsis->hasFocus() && m_synopsis->toPlainText() != synopsis)
        m_synopsis->setPlainText(synopsis);
}

// The rules row takes the book's own rules pack if there is one, else the skill whose id is
// selected. If neither gives a title, say because the selected id is not in the list, the row says
// that no rules have been generated yet.
void ProjectPanel::showProjectInfo()
{
    AppModel &model = m_sidebar.model();
    // The cast is valid because infoRow() created this label and the two below as
    // MiddleElidedLabel.
    static_cast<MiddleElidedLabel *>(m_location)->setFullText(model.vault().projectRoot());
    const QString outline = model.vault().mainOutlineRelativePath();
    static_cast<MiddleElidedLabel *>(m_outline)->setFullText(outline.isEmpty() ? QStringLiteral("未选择") : outline);
    QString rules;
    if (const std::optional<SkillProfile> pack = model.skills().bookRulesSkillProfile()) {
        rules = skillDisplayTitle(*pack);
    } else {
        for (const SkillProfile &skill : model.skills().skills()) {
            if (skill.id == model.skills().selectedSkillID()) {
                rules = skillDisplayTitle(skill);
                break;
            }
        }
    }
    static_cast<MiddleElidedLabel *>(m_rules)->setFullText(rules.isEmpty() ? QStringLiteral("尚未生成项目规则")
                                                                           : rules);
}

void ProjectPanel::showStatistics()
{
    // Checked again here, since the call may have been queued while a book home existed and run
    // after a rebuild removed it.
    if (!m_bookHome)
        return;
    AppModel &model = m_sidebar.model();
    const BookStatistics statistics =
        bookStatistics(model.manuscript().manuscriptBuildPreview().assemblyManifest, model.chapters().chapterCards(),
                       model.chapters().chapterIndex(), model.intelligence().projectIntelligence());
    m_statistics->setText(statistics.line);
    // Set on the row as well, so that the help also appears over the icon and the caption;
    // statisticsHelp() reads it from there.
    m_statisticsRow->setToolTip(statistics.help);
    m_statistics->setToolTip(statistics.help);
}

QString ProjectPanel::statisticsLine() const
{
    return m_statistics ? m_statistics->text() : QString();
}

QString ProjectPanel::statisticsHelp() const
{
    return m_statisticsRow ? m_statisticsRow->toolTip() : QString();
}

// Asks for the image first and then reads the cache, so one pass shows whatever is there by then.
// A null image leads to the placeholder, the wording for choosing a first cover and a hidden clear
// button.
void ProjectPanel::showCover()
{
    if (!m_cover)
        return;
    m_sidebar.loadCoverImage(kCoverSize * devicePixelRatioF());
    const QImage &image = m_sidebar.cachedCoverImage();
    m_cover->setImage(image);
    const bool has = !image.isNull();
    m_coverTitle->setText(has ? QStringLiteral("当前封面") : QStringLiteral("书籍封面"));
    m_coverNote->setText(has ? QStringLiteral("用于项目识别和导出成书。")
                             : QStringLiteral("未设置封面；可选择图片用于项目识别和导出。"));
    // Text, tooltip and accessible name change together, so the button does not offer to choose a
    // cover while a screen reader is told it replaces one.
    m_chooseCover->setText(has ? QStringLiteral("更换封面") : QStringLiteral("选择封面"));
    m_chooseCover->setToolTip(has ? QStringLiteral("选择新图片替换当前书封面")
                                  : QStringLiteral("选择一张图片作为当前书封面"));
    m_chooseCover->setAccessibleName(has ? QStringLiteral("更换当前书封面") : QStringLiteral("选择当前书封面"));
    m_clearCover->setVisible(has);
}

void ProjectPanel::saveBookInfo()
{
    // Cleared before the save, so that a focus loss during it finds nothing pending in
    // saveIfEdited() and does not start a second save.
    m_edited = false;
    m_sidebar.model().vault().saveCurrentBookInfo();
}

// The guard behind focus loss, rebuild and disappearing: passing through the fields without typing
// writes nothing.
void ProjectPanel::saveIfEdited()
{
    if (m_edited)
        saveBookInfo();
}

// No check of the watched object is needed, as the filter sits on the three book fields alone. The
// event goes on to the base class, so the field still handles its focus loss.
bool ProjectPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut)
        saveIfEdited();
    return QWidget::eventFilter(watched, event);
}

void ProjectPanel::appeared()
{
    AppModel &model = m_sidebar.model();
    // A count of zero is taken to mean that nothing has been loaded yet; with any other count the
    // present data stay and no load is scheduled.
    if (model.intelligence().projectIntelligence().totalFiles != 0)
        return;
    AppModel *m = &model;
    // Put off by 30 ms and tied to the project rail item, so the panel can come up before the
    // cache is read.
    m_sidebar.scheduleRailAction(SidebarView::RailItem::project, 30ms,
                                 [m] { m->intelligence().loadProjectIntelligenceCache(false); });
}

void ProjectPanel::disappeared()
{
    // The last chance to save on leaving: text typed without a focus loss since would otherwise
    // remain only in the metadata in memory.
    saveIfEdited();
}
