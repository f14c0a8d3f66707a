#pragma once

#include <QWidget>

class AppModel;
class PublishedBase;
class QLabel;

// The 图谱 panel: what the Storygraph is and where its limits lie, the size
// of the current projection and the Storygraph status line. It writes nothing.
class StorygraphSidebarPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit StorygraphSidebarPanel(AppModel &model, QWidget *parent = nullptr);
    QString nodeCountText() const;
    QString edgeCountText() const;
    QString statusText() const;

private:
    void update(const PublishedBase *property);

    AppModel &m_model;
    QLabel *m_nodes = nullptr;
    QLabel *m_edges = nullptr;
    QLabel *m_status = nullptr;
};
