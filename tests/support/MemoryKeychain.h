#pragma once

#include <QMap>
#include <QPair>

#include "platform/Keychain.h"

// A keyring kept in memory, for tests that are not about the real one. A
// scripted failure makes every call fail like a locked keyring would.
class MemoryKeychain final : public Keychain
{
public:
    using ItemKey = QPair<QString, QString>; // service, account

    std::optional<QString> item(const QString &service, const QString &account) const
    {
        const auto it = m_items.constFind(ItemKey{service, account});
        return it == m_items.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    void setItem(const QString &service, const QString &account, const QString &secret)
    {
        m_items.insert(ItemKey{service, account}, secret);
    }
    // Every following call fails with `error` until cleared with std::nullopt.
    void failWith(std::optional<AppError> error) { m_failure = std::move(error); }
    int calls() const { return m_calls; }

protected:
    Status writeItem(const QString &service, const QString &account, const QString &secret) override
    {
        ++m_calls;
        if (m_failure)
            return failure(*m_failure);
        m_items.insert(ItemKey{service, account}, secret);
        return {};
    }
    Status deleteItem(const QString &service, const QString &account) override
    {
        ++m_calls;
        if (m_failure)
            return failure(*m_failure);
        m_items.remove(ItemKey{service, account});
        return {};
    }
    Result<std::optional<QString>> readItem(const QString &service, const QString &account) override
    {
        ++m_calls;
        if (m_failure)
            return failure(*m_failure);
        return item(service, account);
    }

private:
    QMap<ItemKey, QString> m_items;
    std::optional<AppError> m_failure;
    int m_calls = 0;
};
