#pragma once

#include <QWidget>

class AppModel;
class QLabel;
class QSplitter;
class QStackedWidget;
class PublishedBase;

// The main window's root view: the sidebar on the left, the editor area in
// the middle, the right panel, and the status line below. Features hand the
// shell their widgets through the three areas; the shell does not know them.
class ContentView final : public QWidget
{
    Q_OBJECT

public:
    explicit ContentView(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(ContentView)

    AppModel &model() const { return m_model; }

    void setSidebar(QWidget *sidebar);
    void setCenter(QWidget *center);
    void setRightPanel(QWidget *panel);

    QString statusLineText() const;

private:
    void applyAccent();
    void onShellChanged(const PublishedBase *property);

    AppModel &m_model;
    QSplitter *m_split = nullptr;
    QStackedWidget *m_sidebarArea = nullptr;
    QStackedWidget *m_centerArea = nullptr;
    QStackedWidget *m_rightArea = nullptr;
    QLabel *m_statusLine = nullptr;
};
