#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class AppModel;
class PublishedBase;
class QLabel;
class QVBoxLayout;
class SidebarMoreMenu;
struct ResearchItem;

// One of the recent research cards: the title over the one-line summary (or
// the source's word), highlighted while its item is selected. A click opens
// the item in the research page; the context menu offers "打开资料面板" and
// "删除资料". Object name "research.card." + the item's id.
class RecentResearchCard final : public QAbstractButton
{
    Q_OBJECT

public:
    RecentResearchCard(AppModel &model, const ResearchItem &item, QWidget *parent = nullptr);
    QString itemID() const { return m_id; }
    QString summaryText() const;
    void setSelectedCard(bool selected);
    bool isSelectedCard() const { return m_selected; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The context menu's entries, in order (a divider between them).
    static QStringList contextMenuTitles();
    void runContextEntry(const QString &title);

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    AppModel &m_model;
    QString m_id;
    QLabel *m_title = nullptr;
    QLabel *m_summary = nullptr;
    bool m_selected = false;
};

// The 资料 panel: "资料库" (the status line, the workbench, the import menu,
// the digest) and "最近资料" (the first eight cards of the library in
// stored order). Plain text throughout; it keeps nothing of its own.
class LibrarySidebarPanel final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kRecentCards = 8;

    explicit LibrarySidebarPanel(AppModel &model, QWidget *parent = nullptr);
    QLabel *statusLine() const { return m_status; }
    SidebarMoreMenu *importMenu() const { return m_import; }
    QList<RecentResearchCard *> cards() const { return m_cards; }
    // The empty library's text, or null while cards are shown.
    QLabel *emptyText() const { return m_empty; }

private:
    void onResearchChanged(const PublishedBase *property);
    void rebuildCards();
    void refreshSelection();

    AppModel &m_model;
    QLabel *m_status = nullptr;
    SidebarMoreMenu *m_import = nullptr;
    QVBoxLayout *m_recent = nullptr;
    QLabel *m_empty = nullptr;
    QList<RecentResearchCard *> m_cards;
};
