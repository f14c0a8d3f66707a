#pragma once

#include <optional>

#include <QWidget>

class AppModel;
class PublishedBase;
class QComboBox;
class QLabel;
class SidebarMoreMenu;
class SidebarView;

// The 规则 panel: "Skills 管理" (the rule pack picker, its status, the
// refresh, the 规则库 sheet, the book's rules and style synced, more
// actions) and "成长候选" (the candidate picker and the growth steps). The
// pickers change the selection only when the writer chooses an entry: a
// refill from the model selects nothing.
class SkillsSidebarPanel final : public QWidget
{
    Q_OBJECT

public:
    static constexpr auto kRefreshingLine = u"正在刷新 Skills...";

    SkillsSidebarPanel(SidebarView &sidebar, QWidget *parent = nullptr);
    ~SkillsSidebarPanel() override;

    QComboBox *rulePackPicker() const { return m_packs; }
    QComboBox *candidatePicker() const { return m_candidates; }
    QLabel *statusLine() const { return m_status; }
    SidebarMoreMenu *moreMenu() const { return m_more; }

private:
    void refillPacks();
    void refillCandidates();
    void onSkillsChanged(const PublishedBase *property);
    // "刷新 Skills": the line at once, the reload after 80 ms behind the
    // workspace generation and the rail guard; a dropped reload puts back
    // the line it replaced.
    void refreshSkillsLater();
    void restoreDroppedRefreshLine();

    SidebarView &m_sidebar;
    AppModel &m_model;
    QComboBox *m_packs = nullptr;
    QComboBox *m_candidates = nullptr;
    QLabel *m_status = nullptr;
    SidebarMoreMenu *m_more = nullptr;
    // The line "刷新 Skills" replaced, while its reload is pending.
    std::optional<QString> m_lineBeforeRefresh;
};
