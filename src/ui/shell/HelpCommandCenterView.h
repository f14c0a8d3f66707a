#pragma once

#include <functional>

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class AppModel;
class NORVELLEEmptyState;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

// One command of the palette.
struct HelpCenterCommandItem {
    QString id;
    QString title;
    QString detail;
    QString shortcut; // as the menu writes it ("Ctrl+Shift+O"), "无" when no menu item has one
    QString icon;
    QString category;
    std::function<void()> action;

    // title, detail, shortcut and category, lower-cased: what a query is matched against.
    QString searchText() const;
};

// The key text of a command's menu item, by the command's id; empty when none.
using CommandShortcutLookup = std::function<QString(const QString &commandId)>;

// The command palette's catalogue, its sections and its filter.
namespace HelpCenter {
const QStringList &categoryOrder();
QList<HelpCenterCommandItem> commandCatalog(AppModel &model, const CommandShortcutLookup &shortcuts);
// Trimmed of white space and line breaks, lower-cased; empty means no filter.
QString normalizedQuery(const QString &query);
bool matchesQuery(const HelpCenterCommandItem &item, const QString &normalized);
} // namespace HelpCenter

// A row of the palette: the command's symbol, title and detail, its shortcut text.
class HelpCommandRow final : public QAbstractButton
{
    Q_OBJECT

public:
    HelpCommandRow(const HelpCenterCommandItem &item, QWidget *parent);
    void setTitle(const QString &title);
    QString title() const;
    QString shortcutText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The row Return runs from the search field, drawn as the hovered one.
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // Return or Enter runs a focused row, as Space does.
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *m_title = nullptr;
    QLabel *m_shortcut = nullptr;
    bool m_selected = false;
};

// The command center: a search field over the commands grouped by category;
// choosing one closes the sheet and runs it. One row shown is the selected
// one, the first after every change of the query: ↑ and ↓ in the search
// field move it through the rows shown, and Return there runs it.
class HelpCommandCenterView final : public QWidget
{
    Q_OBJECT

public:
    HelpCommandCenterView(AppModel &model, QWidget *parent = nullptr,
                          CommandShortcutLookup shortcuts = CommandShortcutLookup());
    Q_DISABLE_COPY_MOVE(HelpCommandCenterView)

    // Every showing starts from an empty query and the whole list.
    void reset();
    void setQuery(const QString &query);
    QLineEdit *searchField() const { return m_search; }
    QString countText() const;
    // The rows shown now, by section (category name first, then the ids).
    QList<QStringList> visibleSections() const;
    int visibleRowCount() const;
    bool showsEmptyState() const;
    HelpCommandRow *row(const QString &id) const;
    void activate(const QString &id);
    // The id of the row Return runs; empty when none is shown.
    QString selectedCommandID() const;
    // Moves the selection by `step` rows among those shown, in their order,
    // stopping at the first and the last.
    void moveSelection(int step);

Q_SIGNALS:
    void dismissRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildRows();
    void applyFilter();
    // The ids of the rows shown, in the order they are shown.
    QStringList visibleCommandIDs() const;
    void select(const QString &id);

    AppModel &m_model;
    CommandShortcutLookup m_shortcuts;
    QList<HelpCenterCommandItem> m_items;
    QList<QString> m_searchTexts;
    QList<HelpCommandRow *> m_rows;
    QList<QLabel *> m_sectionHeaders;
    QLineEdit *m_search = nullptr;
    QScrollArea *m_scroll = nullptr;
    QString m_selected;
    QLabel *m_count = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QVBoxLayout *m_resultsLayout = nullptr;
    NORVELLEEmptyState *m_empty = nullptr;
};
