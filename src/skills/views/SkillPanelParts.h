#pragma once

// What the cards of the rules and style page share: their timer, their
// controls and the wait for an AI cooldown to end.

#include <chrono>
#include <functional>
#include <optional>

#include <QDateTime>
#include <QString>

#include "ai/runtime/AIModelRuntimeRecords.h"
#include "ui/DesignComponents.h"
#include "ui/WrappedLabel.h"

class AppModel;
class QObject;
class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace skillpanel {

// Runs an action once after a delay on the main thread (a single-shot
// timer); tests hand in one they fire themselves.
using DelayedCall = std::function<void(std::chrono::milliseconds delay, std::function<void()> action)>;

// A bordered button showing its symbol and title.
QPushButton *button(const QString &title, const QString &symbol, QWidget *parent, const QString &name);
// A secondary caption wrapped over as many lines as it needs.
QLabel *caption(const QString &text, QWidget *parent, const QString &name = {});
// A row heading (subheadline, semibold).
QLabel *heading(const QString &text, QWidget *parent);
// A card's header with a status line (named `statusName`: one line, elided,
// the whole text as its tooltip) at its end, added to `column`.
MiddleElidedLabel *addStatusHeader(QVBoxLayout *column, QWidget *card, const QString &title, const QString &symbol,
                                   const QString &headerName, const QString &statusName);
// A labelled picker that never widens the card beyond the window, added to `column`.
QComboBox *addPicker(QVBoxLayout *column, QWidget *card, const QString &label, const QString &name);
// A tile or chip: a tint of the accent (`fill`, `border` opacities) when lit,
// else the tile background and card border; radius 8, no padding.
void setLitSurface(SurfaceFrame *frame, bool lit, double fill, double border);
// Makes `label`'s text selectable while the pointer is over it or a
// selection stands: a selectable label lays its text out as a document,
// several times dearer on every re-layout of the page.
void selectableOnHover(QLabel *label);
// A selectable wrapped text on the inset surface (10 padding, radius 8,
// card border); returns the label, whose parent is the box.
QLabel *insetTextBox(QWidget *parent, const QString &name, QWidget **box);

// The block reason of an AI purpose as a card's button shows it. A
// cooldown's end changes no state, so while one blocks, a single timer is
// armed for its end and `refresh` runs again then.
class CooldownWatch
{
public:
    CooldownWatch(AppModel &model, AIModelRuntimePurpose purpose, const DelayedCall &delayedCall, QObject *owner,
                  std::function<void()> refresh);
    // Empty when a request could start now.
    QString blockReason();

private:
    AppModel &m_model;
    AIModelRuntimePurpose m_purpose;
    const DelayedCall &m_delayedCall;
    QObject *m_owner;
    std::function<void()> m_refresh;
    std::optional<QDateTime> m_armedEnd;
    int m_generation = 0;
};

} // namespace skillpanel
