#pragma once

// The container workspace's loading state and the Storygraph focus banner.

#include <QWidget>

class AppModel;
class QLabel;
class QToolButton;
struct StorygraphMatrixFocus;

// Fills the content area while the first card load of a container runs.
class ContainerLoadingState final : public QWidget
{
    Q_OBJECT

public:
    explicit ContainerLoadingState(QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(ContainerLoadingState)
};

// "Storygraph 聚焦：node × chapter", back to the chapter matrix, or clear the focus.
class StorygraphThreadboardFocusBanner final : public QWidget
{
    Q_OBJECT

public:
    StorygraphThreadboardFocusBanner(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(StorygraphThreadboardFocusBanner)

    void setFocusValue(const StorygraphMatrixFocus &focus);
    QString labelText() const;
    QToolButton *returnButton() const { return m_return; }
    QToolButton *clearButton() const { return m_clear; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppModel &m_model;
    class MiddleElidedLabel *m_label = nullptr;
    QToolButton *m_return = nullptr;
    QToolButton *m_clear = nullptr;
};

// The banner's text: "Storygraph 聚焦：" + node + " × " + chapter.
QString storygraphFocusBannerText(const StorygraphMatrixFocus &focus);
