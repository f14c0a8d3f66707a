#pragma once

#include <QWidget>

class AppModel;
class QLabel;

// A folder open as a container workspace, in place of the whole editor
// column. For now it names the folder and says that its chapter board is
// not available here yet; the board, outline and continuous-reading views
// come with the Threadboard.
class ContainerWorkspaceView final : public QWidget
{
    Q_OBJECT

public:
    ContainerWorkspaceView(AppModel &model, const QString &containerURL, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(ContainerWorkspaceView)

    const QString &containerURL() const { return m_containerURL; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QLabel *placeholderLabel() const { return m_placeholder; }

private:
    QString m_containerURL;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QLabel *m_placeholder = nullptr;
};
