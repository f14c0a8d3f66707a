#pragma once

#include <optional>

#include <QAbstractListModel>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>

#include "ai/review/AIReviewRecords.h"
#include "ui/DesignComponents.h"

class AppModel;
class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

// The paragraph diff rows of the pending proposal. Rows are kept by
// position: a new diff (whose row ids are new on every call) updates the
// rows in place, so the list keeps its scroll position.
class AIReviewDiffListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { RowRole = Qt::UserRole + 1, SelectableRole, SelectedRole, KindLabelRole, PositionRole };
    using QAbstractListModel::QAbstractListModel;

    void setRows(const QList<AIParagraphDiffRow> &rows, const QList<int> &selectedIndexes);
    // New ticks for the same rows: only the rows whose mark flips change.
    void setSelectedIndexes(const QList<int> &selectedIndexes);
    const QList<AIParagraphDiffRow> &rows() const { return m_rows; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Added or changed, with a paragraph of the candidate.
    static bool isSelectable(const AIParagraphDiffRow &row);
    bool isSelected(const AIParagraphDiffRow &row) const;

    // The widths of a row's two texts, line by line, at the body font: a
    // row's height at any width follows from them without shaping again.
    struct TextWidths {
        QList<int> left;
        QList<int> right;
    };
    const TextWidths &textWidths(int row) const { return m_widths.at(row); }

private:
    QList<AIParagraphDiffRow> m_rows;
    QList<TextWidths> m_widths;
    QSet<int> m_selected;
};

// Paints one diff row: the selection mark, the kind, the position tag, and
// the current and proposed paragraph side by side when they fit, else one
// above the other.
class AIReviewDiffDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Below this width the two columns stack.
    static constexpr int kColumnsSideBySideWidth = 360;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // The selection button's area inside a row's rectangle.
    static QRect buttonRect(const QRect &rowRect);

Q_SIGNALS:
    void toggleRequested(int row);
};

// The list itself: as tall as its rows (the panel scrolls, not the list).
class AIReviewDiffListView final : public QListView
{
    Q_OBJECT

public:
    explicit AIReviewDiffListView(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void fitToRows();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int m_fittedWidth = -1;
};

// The collapsible "段落级合并" section: the paragraph diff of the chosen
// candidate against the proposal's base, with ticks for the changed
// paragraphs and the merge that replaces the file's text from them.
class AIReviewMergeSection final : public SurfaceFrame
{
    Q_OBJECT

public:
    explicit AIReviewMergeSection(AppModel &model, QWidget *parent = nullptr);

    bool isExpanded() const;
    void setExpanded(bool expanded);
    bool showsOnlyChangedParagraphs() const { return m_onlyChanged; }
    // Follows the pending proposal: the rows are asked for again only when
    // the base text, the chosen candidate's text or the filter changed; a
    // tick updates the marks of the rows already listed.
    void refresh();

    AIReviewDiffListModel *listModel() const { return m_listModel; }
    AIReviewDiffListView *listView() const { return m_list; }
    QCheckBox *filterToggle() const { return m_filter; }
    QPushButton *mergeButton() const { return m_merge; }

    // The list never holds more rows.
    static constexpr int kRowLimit = 320;

private:
    // What the listed rows were made from.
    struct DiffSource {
        QString baseText;
        std::optional<QString> candidateText; // none: no candidate chosen
        bool onlyChanged = true;
        friend bool operator==(const DiffSource &, const DiffSource &) = default;
    };

    AppModel &m_model;
    bool m_onlyChanged = true;
    std::optional<DiffSource> m_listed;
    QToolButton *m_disclosure = nullptr;
    QLabel *m_headerCount = nullptr;
    QWidget *m_content = nullptr;
    QCheckBox *m_filter = nullptr;
    QLabel *m_filterCount = nullptr;
    QPushButton *m_merge = nullptr;
    AIReviewDiffListModel *m_listModel = nullptr;
    AIReviewDiffListView *m_list = nullptr;
    AIReviewDiffDelegate *m_delegate = nullptr;
    QLabel *m_empty = nullptr;
    QLabel *m_candidate = nullptr;
};

// Clears the ticked paragraphs of the pending proposal and says so, also
// when nothing was ticked.
void clearAIReviewParagraphSelection(AppModel &model);
