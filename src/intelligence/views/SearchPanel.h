#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QListView>
#include <QPixmap>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QWidget>

#include "intelligence/IntelligenceRecords.h"
#include "ui/DesignComponents.h"

class AppModel;
class PublishedBase;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

// The first hits of the search, at most kRowLimit; rows are kept and their
// data replaced when the next search publishes.
class SearchResultsModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr int kRowLimit = 12;
    enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, SnippetRole, SymbolRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    void setResults(const QList<ProjectContextSearchResult> &results);
    const ProjectContextSearchResult &result(int row) const { return m_rows.at(row); }

    // The row symbol of each source.
    static QString sourceSymbol(ProjectContextSearchSource source);
    // The subtitle a row shows for `hit`.
    static QString shownSubtitle(const ProjectContextSearchResult &hit);

private:
    QList<ProjectContextSearchResult> m_rows;
};

// One hit as a small card: symbol, title and the menu symbol; the subtitle
// shortened in the middle; the snippet in at most three lines.
class SearchResultDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int kPadding = 8;
    static constexpr int kSpacing = 9;
    static constexpr int kMenuSize = 16;

    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Where the menu symbol sits in a row.
    static QRect menuRect(const QRect &rowRect);
    void setRowWidth(int width);
    // Makes what every row needs, so that the first rows' paint finds it
    // made: each symbol a row may show rendered at `devicePixelRatio`, the
    // fonts of its texts loaded for Chinese.
    void prepare(qreal devicePixelRatio) const;
    // Draws `hit`'s row with `painter` (off screen), so that its texts are
    // laid out and their glyphs loaded before the row is first painted.
    void drawAhead(const ProjectContextSearchResult &hit, QPainter *painter) const;

    // A snippet in at most three lines of `width`, the last one ending in "…"
    // when text is left over; only as much of a long snippet is laid out as
    // the lines can show.
    static QStringList snippetLines(const QString &snippet, const QFont &font, int width);
    // The same lines from the whole snippet laid out.
    static QStringList wholeSnippetLines(const QString &snippet, const QFont &font, int width);

private:
    // What a row shows.
    struct RowTexts
    {
        QString symbol;
        QString title;
        QString subtitle;
        QString snippet;
    };
    QSize rowSize(const QString &snippet) const;
    void paintRow(QPainter *painter, const QRect &rowRect, bool hovered, const RowTexts &texts) const;
    // The snippet's lines at the current width, laid out once per text.
    const QList<QStaticText> &snippetLines(const QString &snippet) const;
    // A title or subtitle shortened to `width`, laid out once per text.
    const QStaticText &shortened(const QString &text, const QFont &font, Qt::TextElideMode mode, int width) const;
    // One icon per symbol, so its rendering is cached with it.
    const QIcon &icon(const QString &symbol, ToneColor tone) const;
    // A card's background of `size`, made once a size.
    const QPixmap &cardPicture(QSize size, bool hovered, qreal devicePixelRatio) const;

    int m_width = 0; // until the list, or the note it replaces, is laid out: no snippet is laid out before
    mutable QHash<QString, QList<QStaticText>> m_lines;
    mutable QHash<QString, QStaticText> m_shortened;
    mutable QHash<QString, QIcon> m_icons;
    mutable QHash<QString, QPixmap> m_cards;
};

// The list of hits: as tall as its rows, never scrolling itself.
class SearchResultsView final : public QListView
{
    Q_OBJECT

public:
    explicit SearchResultsView(QWidget *parent = nullptr);
    void fitToRows();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Where the last press on the rows was, in viewport coordinates.
    QPoint lastPressPosition() const { return m_pressed; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QPoint m_pressed;
};

// The sidebar's search panel: the query card ("全文与上下文检索": the field,
// "检索", the clear button, the status line) over the results card ("搜索
//结果": the first 12 hits, or a note while there are none). Only Return and
// "检索" search; typing edits the query alone. A click on a hit opens it; its
// menu (the row's menu symbol or a right click) has "打开" and "加入资料库".
class SearchPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit SearchPanel(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(SearchPanel)

    QLineEdit *queryField() const { return m_query; }
    QPushButton *searchButton() const { return m_search; }
    QToolButton *clearButton() const { return m_clear; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *emptyNote() const { return m_empty; }
    QLabel *indexBuildingNote() const { return m_building; }
    SearchResultsView *resultsView() const { return m_list; }
    SearchResultsModel *resultsModel() const { return m_results; }
    // A row's menu entries, "打开" and "加入资料库", parented to `menu`.
    QList<QAction *> contextActions(const QModelIndex &index, QMenu *menu);
    // Clears the query, the results and the status line ("未检索").
    void clearSearch();
    void focusQueryField();

private:
    void onIntelligenceChanged(const PublishedBase *property);
    void onClicked(const QModelIndex &index);
    void showRowMenu(const QModelIndex &index, const QPoint &globalPosition);
    void refreshResults();
    void showResultsWhenDrawn(quint64 generation);
    void showResults();
    void search();

    AppModel &m_model;
    QLineEdit *m_query = nullptr;
    QPushButton *m_search = nullptr;
    QToolButton *m_clear = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_building = nullptr;
    QLabel *m_empty = nullptr;
    SearchResultsModel *m_results = nullptr;
    SearchResultDelegate *m_delegate = nullptr;
    SearchResultsView *m_list = nullptr;
    bool m_symbolsPrepared = false;
    quint64 m_resultsGeneration = 0;
    qsizetype m_rowsDrawnAhead = 0;
};
