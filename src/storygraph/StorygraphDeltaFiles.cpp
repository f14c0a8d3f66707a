// The three review files of the Storygraph. Every failure goes to the
// Storygraph status line with its fixed prefix; the operations say whether
// they succeeded, so a sequence can stop where a step failed.

#include "storygraph/StorygraphDeltaFiles.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <tuple>
#include <vector>

#include <QFileInfo>
#include <QHash>

#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "app/JsonWriter.h"
#include "app/NaturalOrder.h"
#include "app/Sha256Stream.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "prompts/PromptHistoryFile.h"
#include "storygraph/StorygraphDeltaDiff.h"
#include "storygraph/StorygraphFilters.h"
#include "storygraph/StorygraphTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"
#include "vault/VaultTopic.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The stores' JSON string (a surrogate without its partner escaped, as a
// store file writes it, not replaced), with "/" written as "\/": "/" is
// never part of another character's bytes or of an escape.
void appendJsonString(QByteArray &out, const QString &text)
{
    QByteArray string;
    json::appendString(string, text);
    out += string.replace('/', "\\/");
}

// Keys from the record's own field list, so the line follows its order.
template <typename Record>
QByteArray compactInFieldOrder(const Record &record)
{
    const QJsonObject object = json::toJsonObject(record).valueOr(QJsonObject());
    QByteArray out("{");
    bool first = true;
    std::apply(
        [&](const auto &...fields) {
            const auto one = [&](const auto &field) {
                const QJsonValue value = object.value(QLatin1StringView(field.key));
                if (value.isUndefined())
                    return;
                if (!first)
                    out.append(',');
                first = false;
                appendJsonString(out, QString::fromLatin1(field.key));
                out.append(':');
                if (value.isString())
                    appendJsonString(out, value.toString());
                else
                    out.append(QByteArray::number(value.toInteger()));
            };
            (one(fields), ...);
        },
        Record::jsonFields());
    out.append('}');
    return out;
}

// The ids' sort keys of the last signature worked out on this thread, nodes
// and edges each in the store's order. A sync signs every projection it
// builds, whose ids are mostly the last one's and mostly in the same places,
// and a collation key costs many times a comparison of two ids. A key depends
// on the id alone, so it holds in any vault.
struct KeptIdKeys {
    std::vector<NaturalOrder::SortKey> nodes;
    std::vector<NaturalOrder::SortKey> edges;
};

KeptIdKeys &keptIdKeysOfThisThread()
{
    thread_local KeptIdKeys kept;
    return kept;
}

// The key of an id: the kept one of the id in the same place, else of the id
// anywhere (looked up by text once an id is not in its place), else worked out.
class IdKeys
{
public:
    explicit IdKeys(const KeptIdKeys &kept) : m_kept(kept) {}

    NaturalOrder::SortKey keyOf(const QString &id, const std::vector<NaturalOrder::SortKey> &keptInPlace, size_t place)
    {
        if (place < keptInPlace.size() && keptInPlace[place].text == id)
            return keptInPlace[place];
        if (m_kept.nodes.empty() && m_kept.edges.empty())
            return NaturalOrder::sortKey(id);
        if (!m_byID) {
            m_byID.emplace();
            m_byID->reserve(qsizetype(m_kept.nodes.size() + m_kept.edges.size()));
            for (const auto *list : {&m_kept.nodes, &m_kept.edges}) {
                for (const NaturalOrder::SortKey &key : *list)
                    m_byID->insert(key.text, &key);
            }
        }
        if (const auto found = m_byID->constFind(QStringView(id)); found != m_byID->cend())
            return **found;
        return NaturalOrder::sortKey(id);
    }

private:
    const KeptIdKeys &m_kept;
    std::optional<QHash<QStringView, const NaturalOrder::SortKey *>> m_byID;
};

} // namespace

bool isPendingStorygraphReview(const StorygraphDeltaProposalStore &proposal)
{
    return proposal.status == StorygraphDeltaProposalStatus::pendingReview && !proposal.operations.isEmpty();
}

StorygraphDeltaLogEntry storygraphDeltaLogEntry(const StorygraphDeltaProposalStore &proposal)
{
    StorygraphDeltaLogEntry entry;
    entry.proposalID = proposal.id;
    entry.workflowRunID = proposal.workflowRunID;
    entry.artifactID = proposal.artifactID;
    entry.decision = proposal.status;
    entry.summary = proposal.summary;
    entry.operationCount = proposal.operations.size();
    entry.source = proposal.source;
    return entry;
}

QByteArray storygraphDeltaLogLine(const StorygraphDeltaLogEntry &entry)
{
    return compactInFieldOrder(entry);
}

QString storygraphCandidateSignature(const StorygraphStore &store)
{
    KeptIdKeys &kept = keptIdKeysOfThisThread();
    IdKeys idKeys(kept);

    // Each line goes as UTF-8 straight into the hash: the bytes are those of
    // the whole text at once, which is never built.
    Hashing::Sha256Stream hash;
    hash.addText(store.projectName);
    const auto appendInOrder = [&](const auto &items, const std::vector<NaturalOrder::SortKey> &keptInPlace) {
        const auto lineOf = [](const auto &item) {
            QString line;
            appendStorygraphSignatureLine(line, item);
            return line;
        };
        std::vector<NaturalOrder::SortKey> keys;
        keys.reserve(size_t(items.size()));
        for (qsizetype i = 0; i < items.size(); ++i)
            keys.push_back(idKeys.keyOf(items[i].id, keptInPlace, size_t(i)));
        std::vector<qsizetype> order(keys.size());
        std::iota(order.begin(), order.end(), qsizetype(0));
        // The collation keys decide almost always; where they tie, keyLess
        // breaks it by the ids' text, and one id more than once goes by its lines.
        std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            const NaturalOrder::SortKey &x = keys[size_t(a)];
            const NaturalOrder::SortKey &y = keys[size_t(b)];
            if (const int primary = x.key.compare(y.key); primary != 0)
                return primary < 0;
            if (x.text != y.text)
                return NaturalOrder::keyLess(x, y);
            return TextUnits::codePointLess(lineOf(items[a]), lineOf(items[b]));
        });
        for (const qsizetype i : order) {
            hash.addAscii('\n');
            appendStorygraphSignatureLine(hash, items[i]);
        }
        return keys;
    };
    std::vector<NaturalOrder::SortKey> nodeKeys = appendInOrder(store.nodes, kept.nodes);
    std::vector<NaturalOrder::SortKey> edgeKeys = appendInOrder(store.edges, kept.edges);
    kept.nodes = std::move(nodeKeys);
    kept.edges = std::move(edgeKeys);
    return hash.finishHex();
}

// ---------------------------------------------------------------- the topic's file operations

QString StorygraphTopic::storygraphPendingDeltaFileSignature() const
{
    return Hashing::fileSetFingerprint({ProjectVaultPaths(model().vault().projectRoot()).storygraphPendingDeltaFile()});
}

bool StorygraphTopic::hasPendingStorygraphReview() const
{
    return isPendingStorygraphReview(storygraphDeltaProposal());
}

void StorygraphTopic::loadPendingStorygraphDelta()
{
    if (hasPendingStorygraphReview() || !model().vault().hasProjectRootConfigured())
        return;
    const QString signature = storygraphPendingDeltaFileSignature();
    if (signature == storygraphPendingDeltaLoadSignature)
        return;
    storygraphPendingDeltaLoadSignature = signature;
    const QString path = ProjectVaultPaths(model().vault().projectRoot()).storygraphPendingDeltaFile();
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return;
    StoreRead<StorygraphDeltaProposalStore> read = readJsonStore<StorygraphDeltaProposalStore>(path);
    if (read.unreadable()) {
        // Out of the review, but kept beside it: a damaged proposal is not deleted.
        auto kept = setAsideUnreadableFile(path);
        if (!kept) {
            storygraphStatus = u"Storygraph Delta 待审文件清理失败："_s + kept.error().message;
            return;
        }
        storygraphPendingDeltaLoadSignature = storygraphPendingDeltaFileSignature();
        storygraphStatus = u"Storygraph Delta 待审文件无法读取："_s + read.error.message +
                           u"；已保留无法读取的原文件："_s + QFileInfo(*kept).fileName();
        return;
    }
    if (!read.loaded() || !isPendingStorygraphReview(read.value)) {
        clearPendingStorygraphDelta();
        return;
    }
    const qsizetype count = read.value.operations.size();
    storygraphDeltaProposal = std::move(read.value);
    // The graph in force is what storygraph.json holds; its signature is kept
    // by the read, so the cache is not loaded over it again.
    CacheRead graph = readStorygraphCacheWhenChanged();
    if (graph.outcome == CacheRead::Outcome::loaded)
        storygraph = std::move(graph.store);
    storygraphStatus = u"Storygraph Delta 待审："_s + QString::number(count) + u" 项变更"_s;
}

bool StorygraphTopic::savePendingStorygraphDelta()
{
    StorygraphDeltaProposalStore proposal = storygraphDeltaProposal();
    if (!isPendingStorygraphReview(proposal))
        return clearPendingStorygraphDelta();
    if (TextUnits::isBlank(proposal.writeBoundary))
        proposal.writeBoundary = storygraphProjectionBoundaryText;
    proposal.dataLayer = StorySystemDataLayer::proposal;
    proposal.targetLayer = StorySystemDataLayer::projection;
    if (proposal.candidateStore)
        proposal.candidateStore = storygraphStoreForSaving(std::move(*proposal.candidateStore));
    storygraphDeltaProposal = proposal;
    const QString path = ProjectVaultPaths(model().vault().projectRoot()).storygraphPendingDeltaFile();
    const Result<QByteArray> encoded = storygraphProposalBytes(proposal);
    if (!encoded) {
        storygraphStatus = u"Storygraph Delta 待审文件保存失败："_s + encoded.error().message;
        return false;
    }
    if (auto written = writeFormattedJson(*encoded, path); !written) {
        storygraphStatus = u"Storygraph Delta 待审文件保存失败："_s + written.error().message;
        return false;
    }
    storygraphPendingDeltaLoadSignature = storygraphPendingDeltaFileSignature();
    return true;
}

bool StorygraphTopic::clearPendingStorygraphDelta()
{
    const QString path = ProjectVaultPaths(model().vault().projectRoot()).storygraphPendingDeltaFile();
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink()) {
        QFile file(path);
        if (!file.remove()) {
            storygraphStatus =
                u"Storygraph Delta 待审文件清理失败："_s + AppError::fromFile(file, u"删除"_s, errno).message;
            return false;
        }
        forgetUnreadableStore(path);
    }
    storygraphPendingDeltaLoadSignature = storygraphPendingDeltaFileSignature();
    return true;
}

bool StorygraphTopic::ensureStorygraphDeltaLog()
{
    const QString root = model().vault().projectRoot();
    const QString path = ProjectVaultPaths(root).storygraphDeltaLogFile();
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        return true;
    if (auto written = VaultFiles::writeAtomically(root, path, QByteArray(), TextFile::WriteOptions{true, false});
        !written) {
        storygraphStatus = u"Storygraph Delta 日志初始化失败："_s + written.error().message;
        return false;
    }
    return true;
}

bool StorygraphTopic::appendStorygraphDeltaLog(const StorygraphDeltaProposalStore &proposal)
{
    const QString root = model().vault().projectRoot();
    const Result<QString> log = VaultFiles::resolveForWriting(root, ProjectVaultPaths(root).storygraphDeltaLogFile());
    if (!log) {
        storygraphStatus = u"Storygraph Delta 日志写入失败："_s + log.error().message;
        return false;
    }
    const QByteArray line = storygraphDeltaLogLine(storygraphDeltaLogEntry(proposal));
    if (Status appended = PromptHistoryFile::appendLine(*log, line); !appended) {
        storygraphStatus = u"Storygraph Delta 日志写入失败："_s + appended.error().message;
        return false;
    }
    return true;
}

bool StorygraphTopic::saveStorygraphSyncState(const StorygraphSyncState &state)
{
    const QString path = ProjectVaultPaths(model().vault().projectRoot()).storygraphStateFile();
    if (auto written = writeJSONFile(state, path); !written) {
        storygraphStatus = u"Storygraph 同步状态保存失败："_s + written.error().message;
        return false;
    }
    return true;
}

StorygraphSyncState StorygraphTopic::loadStorygraphSyncState()
{
    StoreRead<StorygraphSyncState> read =
        readJsonStore<StorygraphSyncState>(ProjectVaultPaths(model().vault().projectRoot()).storygraphStateFile());
    return read.loaded() ? read.value : StorygraphSyncState{};
}
