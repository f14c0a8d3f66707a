#pragma once

#include <functional>

#include <QAbstractTableModel>
#include <QWidget>

#include "storygraph/StorygraphWorkspaceMatrixData.h"

class QLabel;
class MiddleElidedLabel;
class QTableView;
class QToolButton;
class StorygraphTopic;
class SurfaceFrame;

// The element × chapter grid: row 0 the corner and the column titles,
// column 0 the row titles, every other cell an element's link to a chapter.
class StorygraphChapterMatrixModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Role { KindRole = Qt::UserRole + 1, HitRole, CellKindRole };
    enum class CellKind { corner, columnTitle, rowTitle, cell };

    using QAbstractTableModel::QAbstractTableModel;

    void setMatrix(const StorygraphMatrixData &data);
    const StorygraphMatrixData &matrix() const { return m_data; }
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    CellKind cellKind(const QModelIndex &index) const;
    bool isHit(const QModelIndex &index) const;

private:
    StorygraphMatrixData m_data;
};

// The chapter matrix (`chapterMatrixPanel`): title, description, the focus
// bar while a Threadboard focus is set, the grid and the notice. A hit cell
// hands the element and chapter to the Threadboard, a row title inspects the
// element, a column title opens the chapter.
class StorygraphChapterMatrixView final : public QWidget
{
    Q_OBJECT

public:
    StorygraphChapterMatrixView(StorygraphTopic &topic, std::function<void(const StorygraphNode &)> select,
                                QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(StorygraphChapterMatrixView)

    void setMatrix(const StorygraphMatrixData &data);

    QTableView *grid() const { return m_grid; }
    StorygraphChapterMatrixModel *model() const { return m_model; }
    QString focusText() const;
    bool isFocusBarShown() const;
    QToolButton *clearButton() const { return m_clear; }
    QString noticeText() const;
    bool isNoticeShown() const;
    // The grid index of an element row and a chapter column (both from 0).
    QModelIndex cellIndex(int elementRow, int chapterColumn) const;

private:
    void clicked(const QModelIndex &index);
    void showFocus();

    StorygraphTopic &m_topic;
    std::function<void(const StorygraphNode &)> m_select;
    StorygraphChapterMatrixModel *m_model = nullptr;
    QTableView *m_grid = nullptr;
    SurfaceFrame *m_focusBar = nullptr;
    MiddleElidedLabel *m_focusLabel = nullptr;
    QToolButton *m_clear = nullptr;
    QLabel *m_notice = nullptr;
};
