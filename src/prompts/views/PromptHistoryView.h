#pragma once

#include <chrono>

#include <QDialog>
#include <QString>

class AppModel;
class QLabel;
class QListWidget;
class QPushButton;
class QSplitter;
class QVBoxLayout;
class NORVELLEAdaptiveButtonGroup;
struct PromptHistoryEntry;

// The window of the project's AI run records: the list, newest first, and
// the whole of the selected record, with refresh, open, clear, "放到右侧" and
// "恢复为候选". It owns no data: it shows HistoryTopic's records and calls its
// operations.
class PromptHistoryView final : public QDialog
{
    Q_OBJECT

public:
    // Below this width the list stands above the detail.
    static constexpr int kSideBySideWidth = 680;
    // Shown, the records load after this pause (a workspace change first).
    static constexpr std::chrono::milliseconds kLoadPause{80};

    explicit PromptHistoryView(AppModel &model, QWidget *parent = nullptr);

    const QString &selectedID() const { return m_selectedID; }
    bool isPromptHistoryVisible() const { return m_visible; }
    // The refresh of the "刷新" button: reload with 80, keep or move the selection.
    void reloadHistory();
    QSplitter *splitter() const { return m_splitter; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildList();
    void refreshListSelection();
    void rebuildDetail();
    void refreshHeader();
    void select(const QString &id);
    void applySplitOrientation();
    QWidget *buildRow(const PromptHistoryEntry &entry);

    AppModel &m_model;
    QString m_selectedID;
    bool m_visible = false;
    QLabel *m_status = nullptr;
    QLabel *m_summary = nullptr;
    QWidget *m_titleBlock = nullptr;
    NORVELLEAdaptiveButtonGroup *m_headerButtons = nullptr;
    QSplitter *m_splitter = nullptr;
    QListWidget *m_list = nullptr;
    QWidget *m_detailHolder = nullptr;
    QVBoxLayout *m_detailLayout = nullptr;
    QWidget *m_detail = nullptr;
    bool m_rebuildingList = false;
};
