#pragma once

#include <QDialog>

class AppModel;
class NovelSettingsPanel;
class PublishedBase;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSplitter;
class QVBoxLayout;

// "小说设定台": the Story Bible page beside a read-only preview of the item
// being edited. Window-modal, opened with open(); it owns no data and changes
// nothing itself: every change is the embedded page's. From a body width of
// 720 the two sit side by side in a splitter, below it one above the other.
class NovelSettingsWorkbenchDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit NovelSettingsWorkbenchDialog(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(NovelSettingsWorkbenchDialog)

    static constexpr int splitWidth = 720;

    NovelSettingsPanel *panel() const { return m_panel; }
    QWidget *preview() const { return m_preview; }
    QPushButton *closeButton() const { return m_close; }
    QProgressBar *busyIndicator() const { return m_busy; }
    bool isSplit() const;
    // The dialog width from which the header's wide row (mark, title-2
    // title, one-line subtitle) fits; below it the compact row.
    int wideHeaderWidth() const;
    bool hasWideHeader() const;
    QSize sizeHint() const override { return {980, 740}; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();
    void refreshHeader();
    void refreshPreview();

    AppModel &m_model;
    QLabel *m_mark = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    int m_wideTitlesWidth = 0;
    QProgressBar *m_busy = nullptr;
    QPushButton *m_close = nullptr;
    QSplitter *m_body = nullptr;
    QScrollArea *m_panelScroll = nullptr;
    QScrollArea *m_previewScroll = nullptr;
    NovelSettingsPanel *m_panel = nullptr;
    QWidget *m_preview = nullptr;
    QVBoxLayout *m_previewLayout = nullptr;
    QWidget *m_previewContent = nullptr;
};
