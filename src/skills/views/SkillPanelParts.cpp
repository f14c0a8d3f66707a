/*
 * Builds the labels, buttons, pickers and boxes the cards are put together from, and keeps an AI
 * block reason current with a timer. The add functions also place what they build in the caller's
 * column, while an inset box is handed back for the caller to place. Widgets belong to their Qt
 * parent and the builders keep no state. CooldownWatch does keep some: the end it last armed a
 * timer for and a generation number, by which a late timer learns that it was replaced.
 */
#include "skills/views/SkillPanelParts.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ai/runs/AIRunsTopic.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "editor/views/EditorToolbarLabel.h"

namespace skillpanel {

QPushButton *button(const QString &title, const QString &symbol, QWidget *parent, const QString &name)
{
    auto *pushButton = new QPushButton(parent);
    pushButton->setObjectName(name);
    // Qt makes a push button inside a dialog auto-default, so without this Enter could press it.
    pushButton->setAutoDefault(false);
    setToolbarLabel(pushButton, title, symbol, true);
    return pushButton;
}

QLabel *caption(const QString &text, QWidget *parent, const QString &name)
{
    auto *label = new WrappedLabel(parent, WrappedLabel::Hints::fromWidth);
    label->setObjectName(name);
    label->setText(text);
    styleText(label, ToneColor::secondary, 0, false);
    return label;
}

QLabel *heading(const QString &text, QWidget *parent)
{
    return toneLabel(text, ToneColor::primary, 1, true, parent);
}

MiddleElidedLabel *addStatusHeader(QVBoxLayout *column, QWidget *card, const QString &title, const QString &symbol,
                                   const QString &headerName, const QString &statusName)
{
    auto *header = new AdaptiveHeader(title, symbol, card);
    header->setObjectName(headerName);
    auto *status = new MiddleElidedLabel(header);
    status->setObjectName(statusName);
    styleText(status, ToneColor::secondary, 0);
    header->setTrailing(status);
    column->addWidget(header);
    return status;
}

QComboBox *addPicker(QVBoxLayout *column, QWidget *card, const QString &label, const QString &name)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new QLabel(label, card));
    auto *picker = new QComboBox(card);
    picker->setObjectName(name);
    // The width hint comes from 8 characters instead of the longest item, so a long name cannot
    // push the card wide; the expanding policy and stretch 1 then give the picker the rest of the
    // row.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker->setMinimumContentsLength(8);
    picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(picker, 1);
    column->addLayout(row);
    return picker;
}

void setLitSurface(SurfaceFrame *frame, bool lit, double fill, double border)
{
    const QColor accent = toneColor(ToneColor::accent);
    if (lit)
        frame->setSurface(withOpacity(accent, fill), NORVELLEDesignTokens::controlRadius, withOpacity(accent, border),
                          1, std::nullopt);
    else
        frame->setSurface(NORVELLEDesignTokens::rowBackground(), NORVELLEDesignTokens::controlRadius,
                          NORVELLEDesignTokens::hairline(), 1, std::nullopt);
}

namespace {

// Parented to its label and installed on that label alone, so it goes when the label goes and the
// cast in the filter holds.
class HoverSelection final : public QObject
{
public:
    explicit HoverSelection(QLabel *label)
        : QObject(label)
    {
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *label = static_cast<QLabel *>(watched);
        // Leaving drops the flags only when nothing is selected and the label has no focus;
        // otherwise they stay until a later leave finds it idle.
        if (event->type() == QEvent::Enter)
            label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        else if (event->type() == QEvent::Leave && !label->hasSelectedText() && !label->hasFocus())
            label->setTextInteractionFlags(Qt::NoTextInteraction);
        return false;
    }
};

} // namespace

void selectableOnHover(QLabel *label)
{
    new HoverSelection(label);
}

// `box` is written without a check, so it must point to a variable of the caller.
QLabel *insetTextBox(QWidget *parent, const QString &name, QWidget **box)
{
    auto *frame = new SurfaceFrame(parent);
    frame->setSurface(NORVELLEDesignTokens::paper(), NORVELLEDesignTokens::fieldRadius,
                      NORVELLEDesignTokens::hairline(), 1, std::nullopt);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(10, 10, 10, 10);
    QLabel *label = caption(QString(), frame, name);
    selectableOnHover(label);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(label);
    *box = frame;
    return label;
}

// The model and the delayed call are kept by reference, so both must outlive the watch.
CooldownWatch::CooldownWatch(AppModel &model, AIModelRuntimePurpose purpose, const DelayedCall &delayedCall,
                             QObject *owner, std::function<void()> refresh)
    : m_model(model)
    , m_purpose(purpose)
    , m_delayedCall(delayedCall)
    , m_owner(owner)
    , m_refresh(std::move(refresh))
{
}

QString CooldownWatch::blockReason()
{
    // One clock reading serves both questions, so the reason and the end describe the same moment.
    const QDateTime now = Clock::now();
    const AIRunsTopic &runs = m_model.aiRuns();
    const QString reason = runs.aiRequestBlockReason(m_purpose, now);
    const std::optional<QDateTime> end = runs.aiRequestCooldownEnd(m_purpose, now);
    // Refreshing again during the same cooldown arms nothing new.
    if (!end || end == m_armedEnd)
        return reason;
    m_armedEnd = end;
    // The timer of a former end cannot be cancelled; it still fires, but finds its number behind
    // and does nothing.
    const int generation = ++m_generation;
    // An end 5250 ms ahead waits 5250 ms; one already reached is raised to 1 ms.
    const auto delay = std::chrono::milliseconds(qMax<qint64>(1, now.msecsTo(*end)));
    m_delayedCall(delay, [this, owner = QPointer<QObject>(m_owner), generation] {
        // The callback uses `this`, so the owner must not outlive the watch it stands for.
        if (!owner || generation != m_generation)
            return;
        // Forgotten before the refresh: if that asks again and the same end still blocks, it must
        // count as new to get another timer.
        m_armedEnd.reset();
        m_refresh();
    });
    return reason;
}

} // namespace skillpanel
