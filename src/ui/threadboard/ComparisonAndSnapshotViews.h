#pragma once

#include <functional>

#include <QDialog>
#include <QWidget>

#include "vault/SnapshotRecords.h"

class AppModel;
class ElidedLabel;
class LazySectionColumn;
class PublishedBase;
class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolButton;

// "人工版本对比": the writer's own version beside a chapter of the book. The
// texts, status lines and target live in the AI review topic; every button
// calls one of its comparison operations, and nothing reaches a chapter
// except through a pending review. `dismiss` closes the presenting sheet.
class ComparisonView final : public QWidget
{
    Q_OBJECT

public:
    ComparisonView(AppModel &model, std::function<void()> dismiss, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(ComparisonView)

    // The sheet comes on screen: the target is prepared once.
    void prepare();

    QPlainTextEdit *userVersion() const { return m_user; }
    QPlainTextEdit *result() const { return m_result; }
    QPushButton *compareButton() const { return m_compare; }
    QPushButton *optimizeButton() const { return m_optimize; }
    QPushButton *polishButton() const { return m_polish; }
    QPushButton *sampleButton() const { return m_sample; }
    QToolButton *proposeMenuButton() const { return m_propose; }
    QAction *proposeVersionAction() const { return m_proposeVersion; }
    QAction *proposeResultAction() const { return m_proposeResult; }
    QPushButton *currentChapterButton() const { return m_current; }
    QToolButton *chapterMenuButton() const { return m_chapters; }
    // The chapter menu as its next opening builds it.
    QMenu *chapterMenu();
    QPushButton *closeButton() const { return m_close; }
    QLabel *statusLine() const { return m_status; }
    ElidedLabel *targetLabel() const { return m_targetLabel; }
    ElidedLabel *targetStatusLine() const { return m_targetStatus; }
    QProgressBar *busySpinner() const { return m_busy; }
    QWidget *workArea() const { return m_work; }
    QSplitter *panes() const { return m_split; }
    bool isStacked() const;

private:
    void onReviewChanged(const PublishedBase *property);
    void fillChapterMenu();
    void showTarget();
    void refreshGate();
    void refreshProposalItems();

    AppModel &m_model;
    std::function<void()> m_dismiss;
    QPushButton *m_close = nullptr;
    ElidedLabel *m_targetLabel = nullptr;
    ElidedLabel *m_targetStatus = nullptr;
    QPushButton *m_current = nullptr;
    QToolButton *m_chapters = nullptr;
    QMenu *m_chapterMenu = nullptr;
    QWidget *m_work = nullptr;
    QSplitter *m_split = nullptr;
    QWidget *m_left = nullptr;
    QWidget *m_right = nullptr;
    QPlainTextEdit *m_user = nullptr;
    QPlainTextEdit *m_result = nullptr;
    QPushButton *m_compare = nullptr;
    QPushButton *m_optimize = nullptr;
    QPushButton *m_polish = nullptr;
    QPushButton *m_sample = nullptr;
    QToolButton *m_propose = nullptr;
    QAction *m_proposeVersion = nullptr;
    QAction *m_proposeResult = nullptr;
    QProgressBar *m_busy = nullptr;
    QLabel *m_status = nullptr;
    QTimer *m_gateTimer = nullptr;
};

// "当前文件快照": the open file's snapshots, each brought back as a pending
// review ("恢复到审阅"); nothing is written. Only rows of the open file are
// shown. The first listing runs 80 ms after the sheet comes on screen,
// unless a workspace transition came first or the sheet has gone.
class SnapshotRestoreView final : public QDialog
{
    Q_OBJECT

public:
    // `file`: a vault file the editor cannot open (too large): the sheet
    // lists its snapshots and a row writes its snapshot back into the file
    // ("恢复到文件"). Empty: the open file's, each restored for review.
    explicit SnapshotRestoreView(AppModel &model, QWidget *parent = nullptr, const QString &file = QString());
    Q_DISABLE_COPY_MOVE(SnapshotRestoreView)

    QLabel *statusLine() const { return m_status; }
    QPushButton *refreshButton() const { return m_refresh; }
    QPushButton *closeButton() const { return m_close; }
    // The empty state ("暂无快照") or the list.
    bool showsEmptyState() const;
    QWidget *emptyState() const { return m_empty; }
    LazySectionColumn *list() const { return m_list; }
    // The rows shown: the snapshots of the open file, in the listed order.
    const QList<FileSnapshot> &rows() const;
    // The built row widget of a row (its "恢复到审阅" button is "snapshotRow.restore").
    QWidget *rowWidget(int row) const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showRows();
    QWidget *buildRow(int row, QWidget *parent);
    // The file road: lists `m_file`'s snapshots, with its own status line.
    void listFileSnapshots();

    AppModel &m_model;
    QString m_file;
    QList<FileSnapshot> m_fileSnapshots;
    QLabel *m_status = nullptr;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_close = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_empty = nullptr;
    LazySectionColumn *m_list = nullptr;
    QList<FileSnapshot> m_rows;
    bool m_isVisible = false;
};
