#include "research/views/ResearchMiniPanel.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/ShellTopic.h"
#include "chapters/ChaptersTopic.h"
#include "research/ResearchEvidenceTrace.h"
#include "research/ResearchTopic.h"
#include "research/views/ResearchBoundaryStrip.h"
#include "research/views/ResearchRow.h"
#include "settings/NovelSettingsTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kLinkedSubtitle = u"这些资料已关联当前章。"_s;
const QString kRecentSubtitle = u"还没有资料明确关联当前章，先显示最近资料。"_s;
// Without a linked card the panel shows this many of the research list.
constexpr qsizetype kRecentCount = 6;

// A card's row: the whole face is the click target, the labels only draw.
class RowButton final : public QPushButton
{
public:
    RowButton(const ResearchItem &item, QWidget *parent)
        : QPushButton(parent)
        , m_surface(new SurfaceFrame(this))
        , m_row(new ResearchRow(item, researchEvidenceBoundaryLine(item), m_surface))
    {
        setObjectName(u"researchRowButton"_s);
        setFlat(true);
        setAutoDefault(false);
        setCursor(Qt::PointingHandCursor);
        setContextMenuPolicy(Qt::CustomContextMenu);
        // A button keeps its natural width by default; a row follows the
        // panel's, its long texts shortened.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(m_surface);
        auto *inner = new QVBoxLayout(m_surface);
        inner->setContentsMargins(8, 8, 8, 8);
        inner->addWidget(m_row);
        m_surface->setAttribute(Qt::WA_TransparentForMouseEvents);
        setSelected(false);
    }
    ResearchRow *row() const { return m_row; }
    void setSelected(bool selected)
    {
        if (m_styled && selected == m_selected)
            return;
        m_styled = true;
        m_selected = selected;
        setProperty("selected", selected);
        const QColor accent = toneColor(ToneColor::accent);
        if (selected)
            m_surface->setSurface(withOpacity(accent, 0.1), NORVELLEDesignTokens::sectionRadius,
                                  withOpacity(accent, 0.22), 1, std::nullopt);
        else
            m_surface->setSurface(NORVELLEDesignTokens::rowBackground(), NORVELLEDesignTokens::sectionRadius,
                                  NORVELLEDesignTokens::hairline(), 1, std::nullopt);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    bool hasHeightForWidth() const override { return layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

protected:
    void paintEvent(QPaintEvent *) override {}

private:
    SurfaceFrame *m_surface;
    ResearchRow *m_row;
    bool m_selected = false;
    bool m_styled = false;
};

} // namespace

ResearchMiniPanel::ResearchMiniPanel(AppModel &model, QWidget *parent)
    : SurfaceFrame(parent)
    , m_model(model)
{
    setObjectName(u"researchMiniPanel"_s);
    setSurface(NORVELLEDesignTokens::sectionBackground(), 9, NORVELLEDesignTokens::hairline(), 1, std::nullopt);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);

    m_header = new NORVELLESectionHeader(u"当前章资料"_s, kRecentSubtitle, u"books.vertical"_s, this);
    m_header->setObjectName(u"researchMiniPanel.header"_s);
    column->addWidget(m_header);

    m_strip = new ResearchBoundaryStrip({}, this);
    column->addWidget(m_strip);

    m_rowsHolder = new QWidget(this);
    m_rowsHolder->setObjectName(u"researchMiniPanel.rows"_s);
    m_rowsLayout = new QVBoxLayout(m_rowsHolder);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(8);
    column->addWidget(m_rowsHolder);

    m_empty = new NORVELLEEmptyState(u"暂无写作资料"_s, QString(), u"books.vertical"_s, toneColor(ToneColor::secondary),
                                     this);
    m_empty->setMinimumHeight(160);
    if (auto *message = m_empty->findChild<QLabel *>(u"emptyState.message"_s))
        message->hide();
    column->addWidget(m_empty);

    auto *commands = new NORVELLEAdaptiveButtonGroup(8, this);
    commands->setObjectName(u"researchMiniPanel.commands"_s);
    m_link = new QPushButton(u"关联当前章"_s, commands);
    m_link->setObjectName(u"researchMiniPanel.link"_s);
    m_analyze = new QPushButton(symbolIcon(u"sparkles"_s), u"AI 理解"_s, commands);
    m_analyze->setObjectName(u"researchMiniPanel.analyze"_s);
    m_analyze->setProperty("symbol", u"sparkles"_s);
    commands->addButton(m_link);
    commands->addButton(m_analyze);
    column->addWidget(commands);

    QLabel *footnote = toneLabel(u"完整导入、网页读取、转候选设定从左侧“资料库”进入。"_s, ToneColor::secondary, 0,
                                 false, this, u"researchMiniPanel.footnote"_s);
    footnote->setWordWrap(true);
    column->addWidget(footnote);

    ResearchTopic &research = model.research();
    connect(m_link, &QPushButton::clicked, this, [&research] { research.linkSelectedResearchItemToCurrentChapter(); });
    connect(m_analyze, &QPushButton::clicked, this, [&research] { research.analyzeSelectedResearch(); });

    // A cooldown ends without any change being announced: while blocked the
    // button looks again each second.
    m_blockTimer = new QTimer(this);
    m_blockTimer->setInterval(1000);
    connect(m_blockTimer, &QTimer::timeout, this, &ResearchMiniPanel::refreshAnalyzeButton);

    // The topic drops its kept chapter evidence on the same announcements the
    // panel follows; asking once first connects it ahead of the panel, so the
    // panel never reads a list about to be dropped.
    research.currentChapterResearchEvidence();
    connect(&research, &Topic::changed, this, &ResearchMiniPanel::onResearchChanged);
    ChaptersTopic &chapters = model.chapters();
    connect(&chapters, &Topic::changed, this, [this, &chapters](const PublishedBase *property) {
        if (property == &chapters.currentChapterContext)
            rebuild();
    });
    NovelSettingsTopic &settings = model.novelSettings();
    connect(&settings, &Topic::changed, this, [this, &settings](const PublishedBase *property) {
        if (property == &settings.novelSettings)
            rebuild();
    });
    connect(&model.aiRuns(), &Topic::changed, this, &ResearchMiniPanel::refreshAnalyzeButton);

    rebuild();
    refreshAnalyzeButton();
}

ResearchMiniPanel::~ResearchMiniPanel() = default;

void ResearchMiniPanel::onResearchChanged(const PublishedBase *property)
{
    ResearchTopic &research = m_model.research();
    if (property == &research.researchLibrary || property == &research.researchFilterText) {
        rebuild();
    } else if (property == &research.selectedResearchID) {
        refreshSelection();
        refreshLines();
    } else if (property == &research.markItDownJobCount) {
        refreshLines();
    }
}

void ResearchMiniPanel::rebuild()
{
    ++m_rebuilds;
    ResearchTopic &research = m_model.research();
    const QList<ResearchItem> evidence = research.currentChapterResearchEvidence();
    const bool linked = !evidence.isEmpty();
    const QList<ResearchItem> cards = linked ? evidence : research.visibleResearchItems().mid(0, kRecentCount);

    if (auto *subtitle = m_header->findChild<QLabel *>(u"sectionSubtitle"_s)) {
        const QString &text = linked ? kLinkedSubtitle : kRecentSubtitle;
        if (subtitle->text() != text)
            subtitle->setText(text);
    }

    // New rows are made in a hidden holder and shown with it once: shown
    // one at a time, each would be polished and laid out on its own.
    const bool holderShown = m_rowsHolder->isVisible();
    qsizetype made = 0;
    for (const ResearchItem &card : cards)
        made += m_rows.contains(card.id) ? 0 : 1;
    if (holderShown && made > 1)
        m_rowsHolder->hide();

    QStringList order;
    order.reserve(cards.size());
    QHash<QString, QPushButton *> kept;
    kept.reserve(cards.size());
    for (const ResearchItem &card : cards) {
        // A card listed twice under one id keeps its first row.
        if (kept.contains(card.id))
            continue;
        auto *button = static_cast<RowButton *>(m_rows.take(card.id));
        if (button) {
            button->row()->setItem(card, researchEvidenceBoundaryLine(card));
        } else {
            button = new RowButton(card, m_rowsHolder);
            const QString id = card.id;
            connect(button, &QPushButton::clicked, this, [this, id] {
                if (const ResearchItem *stored = m_model.research().researchCard(id))
                    m_model.research().selectResearchItem(*stored);
            });
            connect(button, &QWidget::customContextMenuRequested, this, [this, id, button](const QPoint &at) {
                if (QMenu *menu = makeRowMenu(id)) {
                    menu->setAttribute(Qt::WA_DeleteOnClose);
                    menu->popup(button->mapToGlobal(at));
                }
            });
        }
        kept.insert(card.id, button);
        order.append(card.id);
    }
    // Rows of cards no longer listed go once control is back in the event
    // loop: one of them may be running the handler that changed the library.
    for (QPushButton *gone : std::as_const(m_rows)) {
        gone->hide();
        m_rowsLayout->removeWidget(gone);
        gone->deleteLater();
    }
    m_rows = std::move(kept);
    if (order != m_order) {
        while (QLayoutItem *item = m_rowsLayout->takeAt(0))
            delete item;
        for (const QString &id : std::as_const(order))
            m_rowsLayout->addWidget(m_rows.value(id));
        m_order = order;
    }
    m_rowsHolder->setHidden(order.isEmpty());
    m_empty->setHidden(!order.isEmpty());
    refreshSelection();
    refreshLines();
}

void ResearchMiniPanel::refreshSelection()
{
    const std::optional<QString> &selected = m_model.research().selectedResearchID();
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        static_cast<RowButton *>(it.value())->setSelected(selected && *selected == it.key());
}

void ResearchMiniPanel::refreshLines()
{
    const ResearchTopic &research = m_model.research();
    m_strip->setLines({researchEvidenceBoundaryText(), research.researchLocalReadRouteLine(), research.researchAIReadRouteLine(),
                       research.researchMarkItDownRouteLine()});
}

void ResearchMiniPanel::refreshAnalyzeButton()
{
    const QString reason = m_model.aiRuns().aiRequestBlockReason(AIModelRuntimePurpose::researchAnalysis, Clock::now());
    const bool free = reason.isEmpty();
    if (m_analyze->isEnabled() != free)
        m_analyze->setEnabled(free);
    if (m_analyze->toolTip() != reason)
        m_analyze->setToolTip(reason);
    if (free)
        m_blockTimer->stop();
    else if (!m_blockTimer->isActive())
        m_blockTimer->start();
}

QStringList ResearchMiniPanel::rowIDs() const
{
    return m_order;
}

QString ResearchMiniPanel::subtitle() const
{
    const auto *label = m_header->findChild<QLabel *>(u"sectionSubtitle"_s);
    return label ? label->text() : QString();
}

QPushButton *ResearchMiniPanel::rowButton(const QString &id) const
{
    return m_rows.value(id);
}

QMenu *ResearchMiniPanel::makeRowMenu(const QString &id)
{
    QPushButton *button = m_rows.value(id);
    if (!button)
        return nullptr;
    auto *menu = new QMenu(button);
    menu->setObjectName(u"researchRowMenu"_s);
    AppModel &model = m_model;
    // Each entry looks the card up again when chosen: the library may have
    // changed while the menu was open.
    const auto card = [&model, id]() -> std::optional<ResearchItem> {
        if (const ResearchItem *stored = model.research().researchCard(id))
            return *stored;
        return std::nullopt;
    };
    QAction *open = menu->addAction(symbolIcon(u"sidebar.right"_s), u"打开资料详情"_s);
    connect(open, &QAction::triggered, menu, [&model, card] {
        const std::optional<ResearchItem> item = card();
        if (!item)
            return;
        model.research().selectResearchItem(*item);
        model.shell().showRightPanel(RightPanelMode::research, u"已打开资料面板"_s);
    });
    addResearchRowLinkAndDeleteActions(menu, model, id);
    return menu;
}
