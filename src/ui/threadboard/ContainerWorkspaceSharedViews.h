#pragma once

// The small views the container boards share: the info chip, the empty
// state, the create-chapter footer and the invisible marker each board puts
// first.

#include <QColor>
#include <QLabel>
#include <QWidget>

class AppModel;
class QToolButton;

// A tinted capsule with a symbol and a short text on one line.
class ContainerInfoChip final : public QWidget
{
    Q_OBJECT

public:
    explicit ContainerInfoChip(QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(ContainerInfoChip)

    void setChip(const QString &text, const QString &icon, const QColor &tint);
    const QString &text() const { return m_text; }
    const QString &icon() const { return m_icon; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QString m_icon;
    QColor m_tint;
};

// What a board shows when it is given no cards.
class ContainerEmptyState final : public QWidget
{
    Q_OBJECT

public:
    explicit ContainerEmptyState(QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(ContainerEmptyState)
};

// An invisible element that names the board for accessibility tools and tests.
class ThreadboardAXMarker final : public QLabel
{
    Q_OBJECT

public:
    ThreadboardAXMarker(const QString &identifier, const QString &label, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(ThreadboardAXMarker)
};

// "新建一章" and, when the folder lacks its chapter 1, "补建第一章". Whether
// the second is offered is worked out with the board's card load (it walks
// the folder) and handed in.
class ContainerCreateChapterFooter final : public QWidget
{
    Q_OBJECT

public:
    ContainerCreateChapterFooter(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(ContainerCreateChapterFooter)

    void setContainer(const QString &containerURL, bool offersBackfill);
    QToolButton *newChapterButton() const { return m_create; }
    QToolButton *backfillButton() const { return m_backfill; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relabel();

    AppModel &m_model;
    QString m_containerURL;
    QToolButton *m_backfill = nullptr;
    QToolButton *m_create = nullptr;
};
