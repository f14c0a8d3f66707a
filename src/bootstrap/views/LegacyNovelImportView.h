#pragma once

#include <functional>

#include <QList>
#include <QString>
#include <QWidget>

class AppModel;
class BackupTopic;
class LegacyChapterRow;
class PublishedBase;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class NORVELLEAdaptiveButtonGroup;
struct LegacyImportChapterCandidate;

// "旧稿导入向导": the old manuscript's source, its chapter candidates to
// tick, rename and mend, and the import's outcome. Everything it shows lives
// in BackupTopic (the import session, its status and report); every action
// is an operation there. The first `visibleChapterPreviewLimit` candidates
// are drawn as rows, each bound to its candidate's id: an edit goes to that
// candidate alone (one publication) and is dropped when the candidate is no
// longer in the session.
class LegacyNovelImportView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int defaultChapterPreviewLimit = 120;
    // Bodies longer than this many characters are shown read-only (their
    // first longBodyPreview characters) instead of in an editor.
    static constexpr qsizetype longBodyLimit = 200000;
    static constexpr qsizetype longBodyPreview = 2000;

    LegacyNovelImportView(AppModel &model, std::function<void()> dismiss, QWidget *parent = nullptr,
                          int visibleChapterPreviewLimit = defaultChapterPreviewLimit);
    ~LegacyNovelImportView() override;

    int visibleChapterPreviewLimit() const { return m_limit; }
    // Ticks or unticks every candidate, those beyond the drawn rows too.
    void setAllChaptersIncluded(bool included);
    // The rows drawn now, in list order.
    QList<LegacyChapterRow *> rows() const { return m_rows; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void followBackup(const PublishedBase *property);
    // Shows the session as published now (its candidates rebound to the rows).
    void showSession();
    void showStatus();
    void showReport();
    // Which vault the import writes into and where its numbering starts.
    void showPlan();
    void updateCount();
    void updateButtons();
    // The index of the row's candidate, or -1 when the session no longer holds it there.
    qsizetype candidateIndex(const LegacyChapterRow *row) const;
    // Changes the row's candidate in place (one publication); dropped when it is gone.
    void editCandidate(LegacyChapterRow *row, const std::function<void(LegacyImportChapterCandidate &)> &change);
    QWidget *header();
    QWidget *sourceSection(QWidget *parent);
    QWidget *chaptersSection(QWidget *parent);
    QWidget *resultSection(QWidget *parent);
    QWidget *footer();

    AppModel &m_model;
    BackupTopic &m_backup;
    std::function<void()> m_dismiss;
    const int m_limit;
    // Set while this view writes the session, so its own edits do not redraw the rows.
    bool m_writing = false;
    qsizetype m_ticked = 0;

    QPushButton *m_close = nullptr;
    QPushButton *m_choose = nullptr;
    QPushButton *m_resplit = nullptr;
    QPushButton *m_tickAll = nullptr;
    QPushButton *m_untickAll = nullptr;
    QPushButton *m_import = nullptr;
    QPushButton *m_finish = nullptr;
    QLineEdit *m_pattern = nullptr;
    QLabel *m_sourceName = nullptr;
    QLabel *m_sourceType = nullptr;
    QLabel *m_noSource = nullptr;
    QLabel *m_count = nullptr;
    NORVELLEAdaptiveButtonGroup *m_tickButtons = nullptr;
    QWidget *m_notice = nullptr;
    QLabel *m_noticeText = nullptr;
    QLabel *m_noChapters = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QWidget *m_rowsHolder = nullptr;
    QList<LegacyChapterRow *> m_rows;
    QLabel *m_status = nullptr;
    QLabel *m_plan = nullptr;
    QWidget *m_reportFrame = nullptr;
    QLabel *m_report = nullptr;
    QWidget *m_warnings = nullptr;
    QVBoxLayout *m_warningsLayout = nullptr;
};

// One drawn candidate: its tick box and title, the source heading, the
// "体量" line and the body editor (read-only for a body over the limit).
class LegacyChapterRow final : public QWidget
{
    Q_OBJECT

public:
    explicit LegacyChapterRow(QWidget *parent);
    // Shows `candidate` (its id now the row's); nothing is written back.
    void bind(const LegacyImportChapterCandidate &candidate);
    // Shows the tick alone (after a change to every candidate).
    void showInclude(bool include);
    const QString &candidateId() const { return m_id; }
    bool isBodyReadOnly() const { return m_longBody; }
    // Recounts the "体量" line over `body`; its user-perceived characters.
    qsizetype recount(const QString &body);

    // The "体量" line's two counts: pieces between whitespace, and user-perceived characters.
    static qsizetype pieceCount(QStringView body);

Q_SIGNALS:
    void includeEdited(bool include);
    void titleEdited(const QString &title);
    void bodyEdited(const QString &body);

private:
    class QCheckBox *m_include = nullptr;
    QLineEdit *m_title = nullptr;
    QLabel *m_heading = nullptr;
    QLabel *m_volume = nullptr;
    class QPlainTextEdit *m_body = nullptr;
    QLabel *m_longNotice = nullptr;
    QString m_id;
    bool m_longBody = false;
    bool m_binding = false;
};
