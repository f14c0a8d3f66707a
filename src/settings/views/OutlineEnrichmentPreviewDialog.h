#pragma once

#include <QDialog>

class AppModel;
class PublishedBase;
class QLabel;
class QPushButton;
class QVBoxLayout;

// "主纲要工程化预览": what building the project from the master outline
// would do — the source, title and rule pack, the files it would create,
// overwrite after a backup or leave alone, and the Story Bible candidates the
// outline yielded. It keeps nothing of its own: every change of the vault
// topic's preview redraws it. Confirming runs the build, which closes the
// sheet on success; cancelling writes nothing. Window-modal, opened with
// open() while the vault topic's showingOutlineEnrichmentPreview is set.
class OutlineEnrichmentPreviewDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit OutlineEnrichmentPreviewDialog(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(OutlineEnrichmentPreviewDialog)

    QPushButton *closeButton() const { return m_close; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }
    QSize sizeHint() const override { return {980, 760}; }

private:
    void refresh();
    QWidget *scopeSection(QWidget *parent);
    QWidget *filesSection(QWidget *parent);
    QWidget *settingsSection(QWidget *parent);

    AppModel &m_model;
    QPushButton *m_close = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    QWidget *m_sections = nullptr;
};
