#pragma once

#include <QWidget>

class AppModel;
class PublishedBase;
class QLabel;
class QStackedWidget;

// The settings workspace: the selected page in one card. Of the pages only
// "AI 服务" exists so far; the others say that they are not there yet and
// offer the way to it.
class SettingsView final : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsView(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(SettingsView)

    QWidget *currentPage() const;

private:
    void showSelectedPage();

    AppModel &m_model;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_aiPage = nullptr;
    QWidget *m_skillPage = nullptr;
    QWidget *m_missingPage = nullptr;
};
