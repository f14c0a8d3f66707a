/*
 * Lists the system skill modules as rows that can be ticked, in two category groups, with one
 * button that loads a set of modules and one that clears the ticks. The ticks live in the skills
 * topic's selectedSystemSkillModuleIDs, not in the rows. A click only asks the topic to toggle a
 * module; when the topic reports that the set has changed, refresh() redraws the rows from it. A
 * row therefore never changes its own tick.
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "skills/SkillRecords.h"
#include "skills/SkillsTopic.h"
#include "skills/views/SkillPanelCards.h"

namespace {

// A module's row: the whole row is the click target; its tick, title and
// wrapped summary are drawn by the child labels on the row's surface.
class ModuleRow final : public QPushButton
{
public:
    ModuleRow(SystemSkillModule module, QWidget *parent)
        : QPushButton(parent)
        , m_surface(new SurfaceFrame(this))
    {
        setObjectName(QStringLiteral("moduleRow_") + rawValue(module));
        setFlat(true);
        // In a dialog, Qt may let Enter press a push button with autoDefault on; the rows are kept
        // out of that.
        setAutoDefault(false);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(m_surface);
        auto *row = new QHBoxLayout(m_surface);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
        m_tick = new QLabel(m_surface);
        m_tick->setContentsMargins(0, 2, 0, 0);
        row->addWidget(m_tick, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *title = toneLabel(systemSkillModuleTitle(module), ToneColor::primary, 1, false, m_surface,
                                  QStringLiteral("moduleTitle"));
        QFont medium = title->font();
        medium.setWeight(QFont::Medium);
        title->setFont(medium);
        texts->addWidget(title);
        texts->addWidget(
            skillpanel::caption(systemSkillModuleDetail(module), m_surface, QStringLiteral("moduleSummary")));
        row->addLayout(texts, 1);
        // The surface covers the whole button, so it and the labels on it let mouse events through
        // and presses reach the button itself. The search runs after the labels are built; a label
        // added later would need the attribute set too.
        for (QLabel *label : m_surface->findChildren<QLabel *>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_surface->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Draws a state handed in by the card and neither reads nor writes the topic, so repeated
    // calls with the same value do no harm. The tick has no picture until the first call, which
    // comes from the refresh() at the end of the card's constructor.
    void setTicked(bool ticked)
    {
        setProperty("ticked", ticked);
        const QString symbol = ticked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
        m_tick->setProperty("symbol", symbol);
        m_tick->setPixmap(
            symbolIcon(symbol, toneColor(ticked ? ToneColor::accent : ToneColor::secondary)).pixmap(16, 16));
        // A ticked row differs in its border as well as its symbol: the accent at 35 % opacity
        // instead of the hairline colour.
        m_surface->setSurface(NORVELLEDesignTokens::sectionBackground(), NORVELLEDesignTokens::sectionRadius,
                              ticked ? withOpacity(toneColor(ToneColor::accent), 0.35)
                                     : NORVELLEDesignTokens::hairline(),
                              1, std::nullopt);
    }
    // The button has no text or icon of its own to measure, so the size queries are answered by
    // its layout. The last two matter for the summary: a narrower row wraps it onto more lines and
    // needs more height.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }
    bool hasHeightForWidth() const override { return layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

protected:
    // Left empty so that the button draws no bevel or text of its own. The child widgets still
    // paint themselves.
    void paintEvent(QPaintEvent *) override {}

private:
    SurfaceFrame *m_surface;
    QLabel *m_tick = nullptr;
};

} // namespace

ModuleLibraryCard::ModuleLibraryCard(AppModel &model, QWidget *parent)
    : SurfaceFrame(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("moduleLibraryCard"));
    auto *column = new QVBoxLayout(this);
    column->setSpacing(12);
    skillpanel::addStatusHeader(column, this, QStringLiteral("高级：通用模块库"), QStringLiteral("square.grid.2x2"),
                                QStringLiteral("moduleLibraryHeader"), QStringLiteral("moduleLibraryNote"))
        ->setFullText(QStringLiteral("勾选后可装入当前规则包，也可用于自定义规则模板"));

    // Each pass walks the whole enum and keeps the modules of one category, so rows stand in enum
    // order within their group. A module in neither of these two categories would get no row.
    for (SystemSkillModuleCategory category : {SystemSkillModuleCategory::structure, SystemSkillModuleCategory::prompt}) {
        auto *group = new QVBoxLayout;
        group->setSpacing(8);
        group->addWidget(skillpanel::heading(rawValue(category), this));
        for (const auto &entry : json::EnumTraits<SystemSkillModule>::cases) {
            const SystemSkillModule module = entry.value;
            if (systemSkillModuleCategory(module) != category)
                continue;
            auto *row = new ModuleRow(module, this);
            // The module is captured by value, because the loop variable is gone by the time of a
            // click.
            connect(row, &QPushButton::clicked, this, [this, module] { m_model.skills().toggleSystemSkillModule(module); });
            // refresh() reads this property back to look the row up in the set, so it has to be
            // the same raw value that the set uses as its id.
            row->setProperty("moduleID", rawValue(module));
            group->addWidget(row);
            m_rows.append(row);
        }
        column->addLayout(group);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    QPushButton *recommended = skillpanel::button(QStringLiteral("载入推荐"), QStringLiteral("checklist"), this,
                                                  QStringLiteral("loadRecommendedModules"));
    connect(recommended, &QPushButton::clicked, this, [this] { m_model.skills().loadSystemInitialModules(); });
    QPushButton *clear = skillpanel::button(QStringLiteral("清空勾选"), QStringLiteral("xmark.circle"), this,
                                            QStringLiteral("clearModules"));
    connect(clear, &QPushButton::clicked, this, [this] {
        SkillsTopic &skills = m_model.skills();
        // Assigning the empty set is what unticks the rows, by way of the changed handler below.
        // The status text is not displayed in this card but in the header of RulePackTemplateCard.
        skills.selectedSystemSkillModuleIDs = QSet<QString>();
        skills.skillScaffoldStatus = QStringLiteral("已清空系统模块勾选");
    });
    buttons->addWidget(recommended);
    buttons->addWidget(clear);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // The topic has one signal for its properties and identifies the changed one by address, hence
    // the pointer comparison.
    connect(&m_model.skills(), &Topic::changed, this, [this](const PublishedBase *property) {
        if (property == &m_model.skills().selectedSystemSkillModuleIDs)
            refresh();
    });
    // The signal only reports later changes, so the starting state is drawn here, once the rows
    // exist.
    refresh();
}

void ModuleLibraryCard::refresh()
{
    const QSet<QString> &ticked = m_model.skills().selectedSystemSkillModuleIDs();
    // The cast holds because the constructor puts only ModuleRow objects into m_rows. Every row is
    // set on each call: with an empty set all of them are unticked, and an id that has no row is
    // ignored.
    for (QPushButton *row : std::as_const(m_rows))
        static_cast<ModuleRow *>(row)->setTicked(ticked.contains(row->property("moduleID").toString()));
}
