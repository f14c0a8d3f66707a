#pragma once

#include <QWidget>

class SidebarView;
class QToolButton;

// The project panel without a book: "从模板新建" (to 星球, the templates read
// 80 ms later behind the rail guard), "更多入口" with the four ways in, and
// the note on what the panel becomes once a book is chosen.
class ProjectEntrySection final : public QWidget
{
    Q_OBJECT

public:
    explicit ProjectEntrySection(SidebarView &sidebar, QWidget *parent = nullptr);
    QToolButton *moreMenuButton() const { return m_more; }

private:
    QToolButton *m_more = nullptr;
};
