#pragma once

// The takeover panel's five detail flags, in one object the panel owns and
// hands to its children as hooks. A toggle flips its flag and, when it opened
// the section, asks the panel's output to scroll to its top; a write (a
// disclosure's own control) never scrolls.

#include <functional>

#include <QObject>

#include "ai/chat/AssistantTakeoverPresentation.h"
#include "ai/chat/views/AssistantPanelHooks.h"

class AssistantTakeoverFlags final : public QObject
{
    Q_OBJECT

public:
    enum class Section { plan, chapterFlow, context, runtime, config };

    explicit AssistantTakeoverFlags(QObject *parent = nullptr);
    Q_DISABLE_COPY_MOVE(AssistantTakeoverFlags)

    const AssistantSectionFlags &values() const { return m_values; }
    bool isShown(Section section) const;
    // Emits changed() only when the value changes.
    void setShown(Section section, bool shown);
    // Flips the flag and returns its new value.
    bool toggle(Section section);

    // Hooks reading and writing these flags; `scrollToTopWhenOpening` is told
    // the new value after each toggle. The conditions are left to the panel.
    AssistantPanelHooks hooks(std::function<void(bool)> scrollToTopWhenOpening);

Q_SIGNALS:
    void changed(AssistantTakeoverFlags::Section section);

private:
    bool &flag(Section section);

    AssistantSectionFlags m_values;
};
