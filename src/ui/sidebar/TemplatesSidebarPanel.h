#pragma once

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QWidget>

class AppModel;
class PublishedBase;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
struct NovelTemplateManifest;

// One template of the gallery: the availability tile, the name with its
// badge ("可用" / "排期"), two lines of summary and the tag line; a click
// selects it. Object name "template.card." + the template's id.
class NovelTemplateCard final : public QAbstractButton
{
    Q_OBJECT

public:
    NovelTemplateCard(const NovelTemplateManifest &manifest, QWidget *parent = nullptr);
    QString templateID() const { return m_id; }
    QString badgeText() const { return m_badge; }
    QString tagLine() const { return m_tags; }
    void setSelectedCard(bool selected);
    bool isSelectedCard() const { return m_selected; }
    // Its height does not depend on its width (the summary keeps two lines'
    // room), so showing or hiding cards lays none of them out again.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QFont nameFont() const;
    QFont smallFont() const;
    // The height every layout pass asks for, measured once per font.
    int measuredHeight() const;

    QString m_id;
    QString m_name;
    QString m_summary;
    QString m_badge;
    QString m_tags;
    bool m_available = true;
    bool m_selected = false;
    mutable int m_height = -1;
};

// The first four tags joined with " · ".
QString novelTemplateTagLine(const NovelTemplateManifest &manifest);
// "个人模板保存在 <folder, the home as ~>，重装 App 后继续读取".
QString personalTemplatesFolderHelp();

// The 星球 panel: the gallery "小说星球" (its search field, the template
// cards, the status line, the personal folder and the vault from a
// template), then "Manifest" and "AI 推荐方式" of the selected template.
// The cards are made once per catalogue; a keystroke only shows and hides them.
class TemplatesSidebarPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit TemplatesSidebarPanel(AppModel &model, QWidget *parent = nullptr);
    QLineEdit *filterField() const { return m_filter; }
    // The cards shown now, in catalogue order.
    QList<NovelTemplateCard *> shownCards() const;
    QLabel *emptyText() const { return m_empty; }
    QLabel *statusLine() const { return m_status; }
    QPushButton *personalFolderButton() const { return m_folder; }
    QPushButton *createButton() const { return m_create; }
    // The manifest and AI hint cards, null while no template is selected.
    QWidget *manifestCard() const { return m_manifest; }
    QWidget *hintCard() const { return m_hint; }

private:
    void onSkillsChanged(const PublishedBase *property);
    void rebuildCards();
    void applyFilter();
    void refreshSelection();
    void rebuildSelectedCards();

    AppModel &m_model;
    QLineEdit *m_filter = nullptr;
    QVBoxLayout *m_cardsLayout = nullptr;
    QList<NovelTemplateCard *> m_cards;
    QLabel *m_empty = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_folder = nullptr;
    QPushButton *m_create = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_manifest = nullptr;
    QWidget *m_hint = nullptr;
    QString m_shownSelection;
};
