#pragma once

#include <QWidget>

class NORVELLECommandTextLabel;
class PublishedBase;
class ProjectEntrySection;
class ProjectNavigation;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SidebarView;

// The book home's cover: the picture scaled to fill 64 × 92, or the book
// symbol over "未设置"; read as one element, "当前书封面预览" or "当前书未设置封面".
class BookCoverPreview final : public QWidget
{
    Q_OBJECT

public:
    explicit BookCoverPreview(QWidget *parent = nullptr);
    void setImage(const QImage &image);
    bool hasImage() const { return !m_image.isNull(); }
    const QImage &image() const { return m_image; }
    QSize sizeHint() const override { return {64, 92}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};

// The 项目 panel: with a book, the book home ("当前书": cover, 书名, 作者,
// 书籍简介, the statistics line, 工程信息, the save button, 成书导出 and the
// book actions 章节, 设定, 工程化) over the file filter and the navigation;
// without one, the entry section. It switches as the vault comes and goes.
class ProjectPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit ProjectPanel(SidebarView &sidebar, QWidget *parent = nullptr);
    ~ProjectPanel() override;
    Q_DISABLE_COPY_MOVE(ProjectPanel)

    // Each time the panel is shown: the overview warm-up while the cache is empty.
    void appeared();
    // Leaving: the book fields are saved when the writer changed them.
    void disappeared();

    bool showsBook() const { return m_bookHome != nullptr; }
    QWidget *bookHome() const { return m_bookHome; }
    ProjectNavigation *navigation() const { return m_navigation; }
    ProjectEntrySection *entrySection() const { return m_entry; }
    BookCoverPreview *coverPreview() const { return m_cover; }
    QLineEdit *titleField() const { return m_title; }
    QLineEdit *authorField() const { return m_author; }
    QPlainTextEdit *synopsisField() const { return m_synopsis; }
    QString statisticsLine() const;
    QString statisticsHelp() const;
    QPushButton *coverClearButton() const { return m_clearCover; }
    QPushButton *coverChooseButton() const { return m_chooseCover; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void buildBookHome(QVBoxLayout *layout);
    void showMetadata();
    void showProjectInfo();
    void showStatistics();
    void showCover();
    void saveIfEdited();
    void saveBookInfo();

    SidebarView &m_sidebar;
    QWidget *m_content = nullptr;
    QWidget *m_bookHome = nullptr;
    ProjectNavigation *m_navigation = nullptr;
    ProjectEntrySection *m_entry = nullptr;
    BookCoverPreview *m_cover = nullptr;
    QLabel *m_coverTitle = nullptr;
    QLabel *m_coverNote = nullptr;
    QPushButton *m_chooseCover = nullptr;
    QPushButton *m_clearCover = nullptr;
    QLineEdit *m_title = nullptr;
    QLineEdit *m_author = nullptr;
    QPlainTextEdit *m_synopsis = nullptr;
    QWidget *m_statisticsRow = nullptr;
    NORVELLECommandTextLabel *m_statistics = nullptr;
    QLabel *m_location = nullptr;
    QLabel *m_outline = nullptr;
    QLabel *m_rules = nullptr;
    bool m_edited = false;
    bool m_showsBook = false;
    bool m_statisticsDue = false;
};
