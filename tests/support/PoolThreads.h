#pragma once

#include <algorithm>

#include <QThreadPool>

// Gives a pool at least `threads` threads while it lives, and its own count
// back afterwards. A test that holds n jobs of one pool at once needs n
// threads whatever the machine has: on two cores the background pool has
// one, and a second held job would never start.
//
//     const PoolThreads threads(backgroundThreadPool(), 2);
class PoolThreads
{
public:
    PoolThreads(QThreadPool &pool, int threads)
        : m_pool(pool)
        , m_saved(pool.maxThreadCount())
    {
        m_pool.setMaxThreadCount(std::max(m_saved, threads));
    }
    ~PoolThreads() { m_pool.setMaxThreadCount(m_saved); }
    PoolThreads(const PoolThreads &) = delete;
    PoolThreads &operator=(const PoolThreads &) = delete;

private:
    QThreadPool &m_pool;
    int m_saved;
};
