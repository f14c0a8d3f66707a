#pragma once

#include <QWidget>

class AppModel;
class QBoxLayout;
class QLabel;
class QPushButton;

// The line under the editing surface: length, disk state, location, format
// and save state, and "重载磁盘版本" while the file on disk differs. Keeps no
// state of its own; it follows the editor's published properties.
class EditorStatusRow final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSpacing = 10;
    static constexpr int kStackedSpacing = 4;

    explicit EditorStatusRow(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(EditorStatusRow)

    // One line when both groups and the gap between them fit the width.
    static bool fitsOneLine(int leadingWidth, int trailingWidth, int availableWidth);
    bool isStacked() const { return m_stacked; }

    QLabel *lengthLabel() const { return m_length; }
    QLabel *diskStatusLabel() const { return m_diskStatus; }
    QLabel *locationLabel() const { return m_location; }
    QLabel *formatLabel() const { return m_format; }
    QPushButton *reloadButton() const { return m_reload; }
    QLabel *saveStateLabel() const { return m_saveState; }

    // The texts and visibility from the model as it stands.
    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange(int width);

    AppModel &m_model;
    QWidget *m_leading = nullptr;
    QWidget *m_trailing = nullptr;
    QLabel *m_length = nullptr;
    QLabel *m_diskStatus = nullptr;
    QWidget *m_diskStatusItem = nullptr;
    QLabel *m_location = nullptr;
    QWidget *m_locationItem = nullptr;
    QLabel *m_format = nullptr;
    QPushButton *m_reload = nullptr;
    QLabel *m_saveState = nullptr;
    bool m_stacked = false;
    QBoxLayout *m_outer = nullptr;
    QBoxLayout *m_inner = nullptr;
};
