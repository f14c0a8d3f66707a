#pragma once

#include <QList>
#include <QWidget>

#include "storygraph/StorygraphWorkspaceData.h"

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class StorygraphWorkspaceView;

// The read-only column of the inspected node: its kind and title, its
// details, the evidence (six rows), the relations (six) and the chapters
// (five) with their whole counts, the standing note, "打开来源" and "问 AI".
// A relation or chapter row inspects that node, so the writer walks the
// graph one hop at a time; an evidence row opens its file. Built again from
// each frame that changes the inspected node or its lists; it never edits.
class StorygraphNodeInspector final : public QWidget
{
    Q_OBJECT

public:
    StorygraphNodeInspector(StorygraphWorkspaceView &shell, QWidget *parent = nullptr);

    // The inspected node of `frame` and its lists (the frame must have one).
    void showFrame(const StorygraphWorkspaceFrame &frame);

    QString titleText() const;
    QString kindLine() const;
    // The details block (null when subtitle, status and summary are empty).
    QWidget *detailsBlock() const { return m_details; }
    // Per section ("证据", "邻接关系", "关联章节"): the count, the rows (their
    // two lines joined with "\n") and the empty text when the list is empty.
    QString sectionCount(const QString &section) const;
    QList<QAbstractButton *> sectionRows(const QString &section) const;
    QString sectionEmptyText(const QString &section) const;
    QToolButton *openSourceButton() const { return m_openSource; }
    QToolButton *askButton() const { return m_ask; }
    QToolButton *closeButton() const { return m_close; }
    // Whether the two action buttons stand side by side.
    bool actionsInRow() const;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Section {
        QString title;
        QWidget *widget = nullptr;
        QLabel *count = nullptr;
        QLabel *empty = nullptr;
        QList<QAbstractButton *> rows;
    };
    Section *section(const QString &title);
    const Section *section(const QString &title) const;
    void rebuild();
    QWidget *sectionWidget(Section &section, const QString &symbol, int count, const QString &emptyText);
    void fitActionLabels();

    StorygraphWorkspaceView &m_shell;
    StorygraphWorkspaceFrame m_frame;
    QLabel *m_title = nullptr;
    QLabel *m_kind = nullptr;
    class NORVELLEGlassIconTile *m_tile = nullptr;
    QToolButton *m_close = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_details = nullptr;
    QList<Section> m_sections;
    class NORVELLEAdaptiveButtonGroup *m_actions = nullptr;
    QToolButton *m_openSource = nullptr;
    QToolButton *m_ask = nullptr;
};
