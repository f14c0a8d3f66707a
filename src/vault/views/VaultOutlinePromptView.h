#pragma once

#include <QDialog>

class NORVELLEAdaptiveButtonGroup;
class AppModel;
class PublishedBase;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The main-outline sheet of a vault switch: the prompt as the vault topic
// holds it (title, message, the detected path and its detail), the five
// rules of a vault, and "稍后再说", the choice of another file and "确认这是
// 主纲要" or "新建官方主纲要模板". It keeps nothing of its own and closes
// after any button, once its action ran. Window-modal, opened with open()
// while showingVaultOutlinePrompt is set; "新建官方主纲要模板" never builds
// the project.
class VaultOutlinePromptView final : public QDialog
{
    Q_OBJECT

public:
    explicit VaultOutlinePromptView(AppModel &model, QWidget *parent = nullptr);

    QPushButton *laterButton() const { return m_later; }
    QPushButton *chooseButton() const { return m_choose; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *createButton() const { return m_create; }
    NORVELLEAdaptiveButtonGroup *buttonGroup() const { return m_buttons; }
    QSize sizeHint() const override { return {620, 420}; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // At most the width the buttons need in one row, so they sit at the
    // trailing edge; without that room, the whole width for their column.
    void fitButtons();
    void refresh();
    void later();
    void choose();
    void confirm();
    void create();

    AppModel &m_model;
    QLabel *m_headerSymbol = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_judgement = nullptr;
    QLabel *m_path = nullptr;
    QLabel *m_detail = nullptr;
    QWidget *m_footer = nullptr;
    NORVELLEAdaptiveButtonGroup *m_buttons = nullptr;
    QPushButton *m_later = nullptr;
    QPushButton *m_choose = nullptr;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_create = nullptr;
};
