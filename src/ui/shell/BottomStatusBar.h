#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class AppModel;
class ElidedLabel;
class QLabel;
class QToolButton;
struct NORVELLETaskCenterStore;

// The counts the status bar shows of the task center.
struct StatusBarTaskCounts {
    int running = 0;     // queued or running
    int failed = 0;      // failed, AI generation, director and research AI excepted
    int checkpoints = 0; // over every record

    static StatusBarTaskCounts of(const NORVELLETaskCenterStore &store);
};

// The work item at the right of the bar (chapter, Storygraph or file) and its badge.
QString statusBarWorkItemText(const AppModel &model);
QString statusBarWorkItemBadge(const AppModel &model);

// The one-line bar along the window's bottom: the AI runtime, the task
// counts (buttons to the task center), the status line, the AI connection,
// the work item and its badge. Of three prepared rows it shows the widest
// that fits: full, reduced, minimal.
class NORVELLEBottomStatusBar final : public QWidget
{
    Q_OBJECT

public:
    enum class Row { full, reduced, minimal };

    explicit NORVELLEBottomStatusBar(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(NORVELLEBottomStatusBar)

    Row currentRow() const { return m_row; }
    QWidget *rowWidget(Row row) const { return m_rows.at(int(row)); }
    // Reads everything again and picks the row (the model's changes call it).
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct RowWidgets {
        QLabel *runtimeIcon = nullptr;
        QLabel *runtimeText = nullptr;
        QToolButton *runtimeButton = nullptr; // minimal row
        QToolButton *running = nullptr;
        QToolButton *failed = nullptr;
        QToolButton *checkpoints = nullptr;
        ElidedLabel *status = nullptr;
        QLabel *connection = nullptr;
        ElidedLabel *workItem = nullptr;
        QLabel *badge = nullptr;
    };
    QWidget *buildRow(Row row, RowWidgets &parts);
    QToolButton *taskButton(QWidget *parent, const QString &identifier);
    void chooseRow();

    AppModel &m_model;
    QList<QWidget *> m_rows;
    RowWidgets m_parts[3];
    Row m_row = Row::full;
};
