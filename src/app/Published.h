#pragma once

#include <functional>
#include <utility>

#include <QObject>

class AppModel;
class PublishedBase;

// A topic component of the application state: one subject (the vault, the
// editor, the task center, ...) with its state and operations, owned by
// AppModel and reached through it. Published state announces every
// assignment — equal values included — through `changed`, which views observe;
// plain working state (caches, signatures, counters, task handles) is kept in
// ordinary members and announces nothing.
class Topic : public QObject
{
    Q_OBJECT

public:
    explicit Topic(AppModel &model)
        : m_model(model)
    {}
    ~Topic() override = default;
    Q_DISABLE_COPY_MOVE(Topic)

    AppModel &model() const { return m_model; }

Q_SIGNALS:
    // `property` is the published member that was assigned; compare its address
    // (`&topic.statusText`) or its name.
    void changed(const PublishedBase *property);

private:
    friend class PublishedBase;
    AppModel &m_model;
};

class PublishedBase
{
public:
    PublishedBase(Topic *owner, const char *name)
        : m_owner(owner)
        , m_name(name)
    {}
    PublishedBase(const PublishedBase &) = delete;
    PublishedBase &operator=(const PublishedBase &) = delete;

    const char *name() const { return m_name; }
    Topic *owner() const { return m_owner; }

protected:
    ~PublishedBase() = default;
    void announce() const { Q_EMIT m_owner->changed(this); }

private:
    Topic *m_owner;
    const char *m_name;
};

// One published property. Reading: `topic.statusText()` or `.get()`.
// Writing: `topic.statusText = value;`, `.set(value)` or `.modify(fn)` for an
// in-place change. Each stores the value, runs the property's observer (if it
// has one) and then announces once, so a view reading on the announcement sees
// what the observer keeps in step already updated.
template <typename T>
class Published final : public PublishedBase
{
public:
    Published(Topic *owner, const char *name, T initial = T{})
        : PublishedBase(owner, name)
        , m_value(std::move(initial))
    {}

    const T &get() const { return m_value; }
    const T &operator()() const { return m_value; }
    operator const T &() const { return m_value; }
    const T *operator->() const { return &m_value; }

    void set(T value)
    {
        m_value = std::move(value);
        changedNow();
    }
    Published &operator=(T value)
    {
        set(std::move(value));
        return *this;
    }

    template <typename F>
    void modify(F &&change)
    {
        std::forward<F>(change)(m_value);
        changedNow();
    }

    // Runs after every assignment and in-place change, before the announcement
    // (derived values kept in step).
    void setObserver(std::function<void()> observer) { m_observer = std::move(observer); }

private:
    void changedNow()
    {
        if (m_observer)
            m_observer();
        announce();
    }

    T m_value;
    std::function<void()> m_observer;
};

// Declares a published member whose announced name is the member's own name.
#define NV_PUBLISHED(Type, name, ...)                                                                                  \
    Published<Type> name                                                                                               \
    {                                                                                                                  \
        this, #name __VA_OPT__(, ) __VA_ARGS__                                                                         \
    }
