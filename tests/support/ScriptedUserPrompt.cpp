/*
 * Answers panels and alerts from queues filled beforehand. Each question is recorded first and
 * then takes the front of its queue; an empty queue is counted as unexpected and yields no choice
 * or the last button.
 */
#include "support/ScriptedUserPrompt.h"

#include <QUrl>

#include "platform/DocumentOpener.h"

std::optional<QStringList> ScriptedUserPrompt::chooseToOpen(const OpenPanel &panel)
{
    m_asked.append({Asked::Kind::Open, panel.title, panel.message, {}});
    m_openPanels.append(panel);
    if (m_open.empty()) {
        ++m_unexpected;
        return std::nullopt;
    }
    const auto answer = std::move(m_open.front());
    // Removed before the call, so an answer that leads to another open panel meets the next entry.
    m_open.pop_front();
    return answer(panel);
}

std::optional<QString> ScriptedUserPrompt::chooseToSave(const SavePanel &panel)
{
    m_asked.append({Asked::Kind::Save, panel.title, panel.message, {}});
    m_savePanels.append(panel);
    if (m_save.empty()) {
        ++m_unexpected;
        return std::nullopt;
    }
    std::optional<QString> answer;
    answer.swap(m_save.front());
    m_save.pop_front();
    return answer;
}

int ScriptedUserPrompt::alert(const Alert &alert)
{
    m_asked.append({Asked::Kind::Alert, alert.title, alert.message, alert.buttons});
    // Titles go before the indexes in `m_alerts` while there are some, and a title that matches no
    // button is used up too.
    if (!m_alertsByTitle.empty()) {
        const QString title = m_alertsByTitle.front();
        m_alertsByTitle.pop_front();
        const qsizetype index = alert.buttons.indexOf(title);
        if (index >= 0)
            return int(index);
        ++m_unexpected;
        // The last button: index 2 of three, and 0 when there are none.
        return int(qMax<qsizetype>(alert.buttons.size(), 1) - 1);
    }
    if (m_alerts.empty()) {
        ++m_unexpected;
        return int(qMax<qsizetype>(alert.buttons.size(), 1) - 1);
    }
    const int answer = m_alerts.front();
    m_alerts.pop_front();
    // A dismissal picks the escape button if its index is in range, else the last one.
    if (answer == kDismissed) {
        const int count = int(qMax<qsizetype>(alert.buttons.size(), 1));
        return alert.escapeButton >= 0 && alert.escapeButton < count ? alert.escapeButton : count - 1;
    }
    return answer;
}

UserPrompt::TextFieldAnswer ScriptedUserPrompt::askText(const TextFieldAlert &alert)
{
    m_asked.append({Asked::Kind::Text, alert.title, alert.message, alert.buttons});
    if (m_texts.empty()) {
        ++m_unexpected;
        return TextFieldAnswer{int(qMax<qsizetype>(alert.buttons.size(), 1) - 1), {}};
    }
    auto answer = m_texts.front();
    m_texts.pop_front();
    return answer;
}

// Records the address instead of opening it; a refused one leaves no record.
bool ScriptedUserPrompt::openWebAddress(const QUrl &address)
{
    if (!isOpenableWebAddress(address))
        return false;
    m_openedWeb.append(address.toString());
    return true;
}
