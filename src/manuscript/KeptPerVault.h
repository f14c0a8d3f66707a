#pragma once

#include <optional>

#include <QList>
#include <QMutex>
#include <QString>

// What a build keeps for the next build of the same vault, for the last few
// vaults built (most recent last). A build takes its vault's entry out, so
// that a build running beside it finds none and works everything out itself,
// and puts back what it made. `T` has a `root` member naming its vault.
template <typename T, qsizetype Vaults = 4>
class KeptPerVault
{
public:
    std::optional<T> take(const QString &root)
    {
        QMutexLocker lock(&m_mutex);
        for (qsizetype i = 0; i < m_kept.size(); ++i) {
            if (m_kept.at(i).root == root) {
                std::optional<T> taken = std::move(m_kept[i]);
                m_kept.removeAt(i);
                return taken;
            }
        }
        return std::nullopt;
    }

    void keep(T made)
    {
        QMutexLocker lock(&m_mutex);
        m_kept.removeIf([&made](const T &entry) { return entry.root == made.root; });
        if (m_kept.size() >= Vaults)
            m_kept.removeFirst();
        m_kept.append(std::move(made));
    }

private:
    QMutex m_mutex;
    QList<T> m_kept;
};
