/*
 * Leads collected writing evidence through AI refinement to its place in the Skills, using a step
 * strip, collect buttons, a picker for pending items and three actions on the selected one. The
 * growth topic owns the queue and the selection; the buttons call it, and the card redraws when it
 * reports a change. The refresh methods form a chain: fillPicker() ends in refreshSelection(),
 * which ends in refreshRefine(). A change enters the chain at the step it concerns, and the later
 * steps follow by themselves.
 */
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "editor/views/EditorToolbarLabel.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/views/SkillPanelCards.h"
#include "ui/AdaptiveGridLayout.h"

namespace {

// A step of the strip: its symbol and title, in the accent colour when lit.
class StepChip final : public SurfaceFrame
{
public:
    StepChip(const QString &title, const QString &symbol, QWidget *parent)
        : SurfaceFrame(parent)
        , m_symbol(symbol)
    {
        setObjectName(QStringLiteral("growthStep"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(9, 7, 9, 7);
        row->setSpacing(6);
        // This stretch and the one after the title keep the symbol and the title centred in the
        // chip.
        row->addStretch(1);
        m_icon = new QLabel(this);
        m_icon->setProperty("symbol", symbol);
        row->addWidget(m_icon);
        m_title = toneLabel(title, ToneColor::secondary, 0, true, this, QStringLiteral("growthStepTitle"));
        row->addWidget(m_title);
        row->addStretch(1);
        // Also sets the "lit" property for the first time, so the strip has a real value to
        // compare with later.
        setLit(false);
    }
    void setLit(bool lit)
    {
        // The strip keeps no list of its own: setStatus() and litSteps() read this property back
        // as the record of what the chip shows.
        setProperty("lit", lit);
        const QColor color = toneColor(lit ? ToneColor::accent : ToneColor::secondary);
        // The colour is part of the picture, so the icon is rendered again on each change;
        // m_symbol is kept for that purpose.
        m_icon->setPixmap(symbolIcon(m_symbol, color).pixmap(14, 14));
        styleText(m_title, lit ? ToneColor::accent : ToneColor::secondary, 0, true);
        skillpanel::setLitSurface(this, lit, 0.1, 0.3);
    }

private:
    QString m_symbol;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
};

} // namespace

SkillGrowthProgressStrip::SkillGrowthProgressStrip(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("growthProgressStrip"));
    m_grid = new AdaptiveGridLayout(108, 8, this);
    struct Step {
        const char16_t *title;
        const char16_t *symbol;
    };
    for (const Step &step : {Step{u"证据", u"doc.text.magnifyingglass"}, Step{u"AI 提炼", u"sparkles"},
                             Step{u"候选", u"checklist"}, Step{u"加入成长", u"checkmark.seal"}}) {
        // The order of the chips has to match the order of the values in setStatus(), which are
        // assigned by position.
        auto *chip = new StepChip(QString::fromUtf16(step.title), QString::fromUtf16(step.symbol), this);
        m_grid->addWidget(chip);
        m_chips.append(chip);
    }
}

// Turns the selected item's status into lit steps. Without an item only the first is lit;
// pendingAI lights the first and second, candidate only the third, and another status lights none.
// Comparing an empty optional with a status gives false, so the later tests need no check of their
// own.
void SkillGrowthProgressStrip::setStatus(std::optional<SkillGrowthStatus> status)
{
    // A published item is no longer pending, so the last step is never the selected item's.
    const QList<bool> lit{!status || *status == SkillGrowthStatus::pendingAI,
                          status == SkillGrowthStatus::pendingAI, status == SkillGrowthStatus::candidate, false};
    // Only chips whose state differs are redrawn: going from pendingAI to candidate changes the
    // first three and leaves the fourth alone. The list must hold a value for each chip, so a step
    // added in the constructor needs one above as well.
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        if (m_chips.at(i)->property("lit").toBool() != lit.at(i))
            static_cast<StepChip *>(m_chips.at(i))->setLit(lit.at(i));
    }
}

// Reports what the chips really show, first step first, rather than what was last asked for.
QList<bool> SkillGrowthProgressStrip::litSteps() const
{
    QList<bool> lit;
    for (const QWidget *chip : m_chips)
        lit.append(chip->property("lit").toBool());
    return lit;
}

// The cooldown's callback leads to refreshRefine(), which uses m_refine, so it must not be run
// before that button exists.
SkillGrowthCard::SkillGrowthCard(AppModel &model, const skillpanel::DelayedCall &delayedCall, QWidget *parent)
    : SurfaceFrame(parent)
    , m_model(model)
    , m_cooldown(model, AIModelRuntimePurpose::skillGrowth, delayedCall, this, [this] { refreshRefine(); })
{
    setObjectName(QStringLiteral("skillGrowthCard"));
    SkillGrowthTopic &growth = m_model.skillGrowth();
    auto *column = new QVBoxLayout(this);
    column->setSpacing(12);
    m_status = skillpanel::addStatusHeader(column, this, QStringLiteral("Skills 成长"),
                                           QStringLiteral("leaf.arrow.triangle.circlepath"),
                                           QStringLiteral("skillGrowthHeader"), QStringLiteral("skillGrowthStatus"));
    column->addWidget(skillpanel::caption(QStringLiteral("定稿后建议按顺序处理：收集证据 → AI 提炼 → 候选 → 加入 Skills "
                                                         "成长。成长记录会保留证据、权重和回滚版本。"),
                                          this));
    m_strip = new SkillGrowthProgressStrip(this);
    column->addWidget(m_strip);

    auto *collect = new NORVELLEAdaptiveButtonGroup(8, this);
    collect->setObjectName(QStringLiteral("collectButtons"));
    struct Collect {
        const char16_t *title;
        const char16_t *symbol;
        SkillGrowthDestination destination;
        const char16_t *name;
    };
    for (const Collect &entry : {Collect{u"收集通用规则", u"square.stack.3d.up", SkillGrowthDestination::commonSkill, u"collect_commonSkill"},
                                 Collect{u"收集本书风格", u"person.crop.square", SkillGrowthDestination::personalStyle, u"collect_personalStyle"},
                                 Collect{u"收集去 AI 规则", u"wand.and.stars.inverse", SkillGrowthDestination::deAIRules, u"collect_deAIRules"},
                                 Collect{u"收集本书规则", u"book.closed", SkillGrowthDestination::projectSkill, u"collect_projectSkill"},
                                 Collect{u"收集本书记忆", u"brain", SkillGrowthDestination::projectMemory, u"collect_projectMemory"}}) {
        QPushButton *button = skillpanel::button(QString::fromUtf16(entry.title), QString::fromUtf16(entry.symbol),
                                                 collect, QString::fromUtf16(entry.name));
        // The buttons differ only in where the collected text is meant to go. The destination is
        // copied into the lambda because the table entry does not outlive the loop.
        connect(button, &QPushButton::clicked, this, [this, destination = entry.destination] {
            m_model.skillGrowth().collectSkillGrowthFromEditor(destination);
        });
        collect->addButton(button);
    }
    column->addWidget(collect);

    m_picker = skillpanel::addPicker(column, this, QStringLiteral("待整理素材"), QStringLiteral("growthPicker"));
    // activated is emitted when the user picks an entry but not for setCurrentIndex(), so moving
    // the picker from code does not write a selection back to the topic.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        SkillGrowthTopic &topic = m_model.skillGrowth();
        const QString id = m_picker->itemData(index).toString();
        // activated also comes when the entry that is already current is picked again; nothing is
        // written in that case.
        if (id == topic.selectedSkillGrowthItemID())
            return;
        // The new id is stored first, so the status refresh that follows runs with the new
        // selection in place. The card's own widgets follow through the changed signal and
        // refreshSelection().
        topic.selectedSkillGrowthItemID = id;
        topic.refreshSkillGrowthStatus();
    });

    auto *actions = new NORVELLEAdaptiveButtonGroup(8, this);
    actions->setObjectName(QStringLiteral("growthActionButtons"));
    m_refine = skillpanel::button(QStringLiteral("AI 提炼选中项"), QStringLiteral("sparkles"), actions,
                                  QStringLiteral("refineGrowth"));
    connect(m_refine, &QPushButton::clicked, this, [this] { m_model.skillGrowth().refineSkillGrowthCandidates(); });
    m_publish = skillpanel::button(QStringLiteral("加入 Skills 成长"), QStringLiteral("checkmark.seal"), actions,
                                   QStringLiteral("publishGrowth"));
    connect(m_publish, &QPushButton::clicked, this, [this] { m_model.skillGrowth().publishSkillGrowthCandidate(); });
    m_archive = skillpanel::button(QStringLiteral("归档选中项"), QStringLiteral("archivebox"), actions,
                                   QStringLiteral("archiveGrowth"));
    connect(m_archive, &QPushButton::clicked, this, [this] { m_model.skillGrowth().archiveSkillGrowthItem(); });
    for (QPushButton *button : {m_refine, m_publish, m_archive})
        actions->addButton(button);
    column->addWidget(actions);

    m_candidateStatus = skillpanel::caption(QString(), this, QStringLiteral("skillGrowthCandidateStatus"));
    column->addWidget(m_candidateStatus);
    // What the review feedback has taught the rule layers so far.
    m_optimizerStatus = skillpanel::caption(QString(), this, QStringLiteral("skillOptimizerStatus"));
    column->addWidget(m_optimizerStatus);
    QWidget *box = nullptr;
    // The returned widget receives the detail text in refreshSelection(); box is the one that goes
    // into the column.
    m_detail = skillpanel::insetTextBox(this, QStringLiteral("growthDetail"), &box);
    column->addWidget(box);

    // A changed queue rebuilds the picker's entries, while a changed selection only moves within
    // them. The three status texts go straight to their labels and touch neither the picker nor
    // the buttons.
    connect(&growth, &Topic::changed, this, [this](const PublishedBase *property) {
        const SkillGrowthTopic &topic = m_model.skillGrowth();
        if (property == &topic.skillGrowthQueue)
            fillPicker();
        else if (property == &topic.selectedSkillGrowthItemID)
            refreshSelection();
        else if (property == &topic.skillGrowthStatus)
            m_status->setFullText(topic.skillGrowthStatus());
        else if (property == &topic.skillGrowthCandidateStatus)
            m_candidateStatus->setText(topic.skillGrowthCandidateStatus());
        else if (property == &topic.skillOptimizerStatus)
            m_optimizerStatus->setText(topic.skillOptimizerStatus());
    });
    // The runtime state affects only the refine button here; publishing and archiving do not
    // depend on it.
    connect(&m_model.aiRuns(), &Topic::changed, this, [this](const PublishedBase *property) {
        const AIRunsTopic &runs = m_model.aiRuns();
        if (property == &runs.aiModelRuntimeState || property == &runs.isGenerating)
            refreshRefine();
    });
    m_status->setFullText(growth.skillGrowthStatus());
    m_candidateStatus->setText(growth.skillGrowthCandidateStatus());
    m_optimizerStatus->setText(growth.skillOptimizerStatus());
    // Has to come after all widgets are created. This one call is enough for the rest of the card,
    // because its chain also sets the strip, the detail text and the three action buttons.
    fillPicker();
}

void SkillGrowthCard::fillPicker()
{
    const QList<SkillGrowthItem> pending = m_model.skillGrowth().pendingSkillGrowthItems();
    {
        // Clearing and refilling the box moves its current index several times, and the blocker
        // keeps these passing values from being signalled. It ends with the inner scope, before
        // refreshSelection() runs.
        const QSignalBlocker blocker(m_picker);
        m_picker->clear();
        // With nothing pending, a single placeholder entry takes the place of the items, so index
        // 0 exists in either case.
        if (pending.isEmpty())
            m_picker->addItem(QStringLiteral("暂无待处理"), QString());
        for (const SkillGrowthItem &item : pending)
            m_picker->addItem(SkillGrowthTopic::skillGrowthItemLabel(item), item.id);
    }
    refreshSelection();
}

// Brings everything that depends on the selected item in line with the topic. It reads the
// selection and never changes it.
void SkillGrowthCard::refreshSelection()
{
    SkillGrowthTopic &growth = m_model.skillGrowth();
    const std::optional<SkillGrowthItem> selected = growth.selectedSkillGrowthItem();
    {
        const QSignalBlocker blocker(m_picker);
        // findData() returns -1 for an id that is not in the box, and qMax() turns that into the
        // first entry. With the items a, b and c, a selected c gives index 2, while an unlisted id
        // gives 0.
        m_picker->setCurrentIndex(qMax(0, m_picker->findData(selected ? selected->id : QString())));
    }
    m_strip->setStatus(selected ? std::optional(selected->status) : std::nullopt);
    // Stored because refreshRefine() also runs on runtime changes and from the cooldown's
    // callback, without looking the item up again. It has to be set before the call at the end of
    // this method.
    m_hasSelection = selected.has_value();
    // Only a candidate can be published, so an item still in pendingAI has to be refined first.
    // Archiving is open to a selected item in either state.
    m_publish->setEnabled(selected && selected->status == SkillGrowthStatus::candidate);
    m_archive->setEnabled(m_hasSelection);
    m_detail->setText(growth.skillGrowthItemDetailText());
    refreshRefine();
}

// Needs both a selected item and an empty block reason. Without a selection the cooldown is not
// asked at all, because && stops at the first false value.
void SkillGrowthCard::refreshRefine()
{
    // The item's status is not asked: a candidate may be refined again.
    m_refine->setEnabled(m_hasSelection && m_cooldown.blockReason().isEmpty());
}
