#pragma once

// The store a change of the manual chapter order writes, made from the
// store it replaces. Pure: an order change makes it on the pool.

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "chapters/BinderOrder.h"
#include "chapters/BoardRecords.h"

// The entry of `card` in a vault at `root`, placed at `sortIndex`.
BinderOrderEntry binderOrderEntryFor(const QString &root, const ContainerCard &card, qint64 sortIndex);

// The eligible `cards` as entries 10, 20, 30 … over `old` (the stored ones
// kept beside them with `preserveOtherEntries`), the change logged as an
// operation made at `now`.
BinderOrderStore binderOrderStoreOver(const BinderOrderStore &old, const QString &root,
                                      const QList<ContainerCard> &cards, const QString &source,
                                      bool preserveOtherEntries, const QString &kind, const QString &summary,
                                      const std::optional<ContainerCard> &movedCard,
                                      const std::optional<ContainerCard> &targetCard, const QString &direction,
                                      const QDateTime &now);
