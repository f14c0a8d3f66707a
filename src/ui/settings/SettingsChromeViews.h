#pragma once

#include <functional>

#include <QAbstractButton>
#include <QHash>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QWidget>

#include "app/SessionRecords.h"

class QToolButton;
enum class ToneColor;
class QVBoxLayout;
class SurfaceFrame;

// A secondary text label that wraps (toneLabel's style, WrappedLabel's measuring).
QLabel *settingsWrapLabel(const QString &text, ToneColor tone, int sizeStep, QWidget *parent,
                          const QString &name = QString());

// The status text of a card header (AdaptiveHeader's trailing part): its
// ideal width is the whole text on one line, so the header keeps the row
// form only while the status fits there on one line; stacked below the
// title it wraps at the width it gets. Plain text, secondary, caption size.
QLabel *settingsHeaderStatus(QWidget *parent, const QString &name = QString());

// The settings pages' titles, one-line descriptions and symbols.
QString settingsPageSubtitle(SettingsPage page);
QString settingsPageSystemImage(SettingsPage page);

// The page list of the wide layout: "回到应用", one row per page (object
// name "settings.page." + the page's title), the version line and the note.
class SettingsSidebar final : public QWidget
{
    Q_OBJECT

public:
    SettingsSidebar(const QList<SettingsPage> &pages, SettingsPage selected, std::function<void()> close,
                    std::function<void(SettingsPage)> navigate, QWidget *parent = nullptr);
    void setPages(const QList<SettingsPage> &pages, SettingsPage selected);
    void setSelectedPage(SettingsPage page);
    QList<QAbstractButton *> rows() const { return m_rows; }
    QPushButton *backButton() const { return m_back; }
    static QString versionLine();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_close;
    std::function<void(SettingsPage)> m_navigate;
    QVBoxLayout *m_rowsLayout = nullptr;
    QPushButton *m_back = nullptr;
    QList<QAbstractButton *> m_rows;
};

// The page's title above its description.
class SettingsTitleBlock final : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsTitleBlock(QWidget *parent = nullptr);
    void setTitle(const QString &title, const QString &subtitle);
    QString title() const;

private:
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
};

// "完成" (object name "settings.done").
class SettingsDoneButton final : public QPushButton
{
    Q_OBJECT

public:
    SettingsDoneButton(std::function<void()> close, QWidget *parent = nullptr);
};

// A stepper: its label ("字号 14") and the two step buttons. Showing a value
// never changes it, also one outside the range; a press moves it by one
// step and brings it into the range, then reports it.
class SettingsStepper final : public QWidget
{
    Q_OBJECT

public:
    SettingsStepper(const QString &symbol, double minimum, double maximum, double step,
                    std::function<QString(double)> label, QWidget *parent = nullptr);
    void setValue(double value);
    double value() const { return m_value; }
    QString labelText() const;
    QToolButton *decrementButton() const { return m_down; }
    QToolButton *incrementButton() const { return m_up; }

Q_SIGNALS:
    void valueStepped(double value);

private:
    void stepBy(int direction);
    void refresh();

    double m_minimum;
    double m_maximum;
    double m_step;
    double m_value = 0;
    std::function<QString(double)> m_label;
    QLabel *m_text = nullptr;
    QToolButton *m_down = nullptr;
    QToolButton *m_up = nullptr;
};

// The parts the pages are made of.
namespace SettingsParts {
// A page card (panel surface, hairline, radius 8, padding 14) and its column,
// returned in `layout`, its rows `spacing` apart.
SurfaceFrame *card(QWidget *parent, QVBoxLayout *&layout, int spacing);
// A card header: the symbol and the title in the headline size.
QWidget *cardHeader(const QString &title, const QString &symbol, QWidget *parent);
// A card header with a status text on its right.
QWidget *cardHeader(const QString &title, const QString &symbol, QLabel *status, QWidget *parent);
// Secondary caption text that wraps; spans between backquotes are set as code.
QLabel *caption(const QString &text, QWidget *parent, int sizeStep = 0);
// Text with a symbol in front (a label, not a control).
QWidget *symbolText(const QString &symbol, const QString &text, QWidget *parent, int sizeStep = 0);
// A bordered button with a symbol; prominent ones are filled with the accent.
QPushButton *button(const QString &title, const QString &symbol, QWidget *parent, bool prominent = false);
// The rich text of a caption with inline code.
QString inlineCodeHtml(const QString &text);
} // namespace SettingsParts

// A row of exclusive choices (a segmented picker).
class SettingsSegmentedPicker final : public QWidget
{
    Q_OBJECT

public:
    // `options`: titles, each optionally with a symbol (empty for none).
    SettingsSegmentedPicker(const QString &label, const QList<QPair<QString, QString>> &options,
                            QWidget *parent = nullptr);
    void setCurrentIndex(int index);
    int currentIndex() const;
    QAbstractButton *option(int index) const { return m_options.value(index); }

Q_SIGNALS:
    // Only a choice of the writer, never setCurrentIndex.
    void chosen(int index);

private:
    QList<QAbstractButton *> m_options;
    class QButtonGroup *m_group = nullptr;
};
