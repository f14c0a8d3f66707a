/*
 * Reads skill files through a per-thread cache that exists while a Scope is open, and goes to the
 * disk directly when none is. Texts and raw bytes are cached in two tables under the same
 * standardized path, and either table can answer for the other by decoding or encoding. An entry
 * counts only while the file's present stamp equals the stored one, so each lookup takes the stamp
 * first. Reads whose stamp is not yet settled are returned but not kept.
 */
#include "skills/SkillFileReads.h"

#include "app/TextExcerpt.h"
#include "app/TextFile.h"
#include "app/VaultRelativePath.h"

namespace {

// One pointer per thread, so the cache needs no lock. It owns nothing: the Scope that created the
// object deletes it.
thread_local SkillFileReads *currentScope = nullptr;

} // namespace

SkillFileReads::Scope::Scope()
{
    // Only the outermost scope creates a cache. A nested one leaves m_owned null, so its
    // destructor changes nothing and the texts survive until the outer scope ends. Scopes
    // therefore have to close in reverse order of opening, as local variables do.
    if (!currentScope) {
        m_owned = new SkillFileReads;
        currentScope = m_owned;
    }
}

SkillFileReads::Scope::~Scope()
{
    if (m_owned) {
        currentScope = nullptr;
        delete m_owned;
    }
}

int SkillFileReads::diskReadsOfCurrentScope()
{
    return currentScope ? currentScope->m_diskReads : 0;
}

// A file without a stamp skips both lookups, is read from disk, and any entry left under its key
// is dropped.
Result<QString> readSkillFile(const QString &path)
{
    SkillFileReads *reads = currentScope;
    if (!reads)
        return TextFile::readUtf8(path);
    const QString key = standardizedPath(path);
    const std::optional<FileStamp> stamp = fileStampOf(path);
    if (stamp) {
        if (const auto found = reads->m_texts.constFind(key);
            found != reads->m_texts.constEnd() && found->stamp == *stamp)
            return found->text;
        // Checked bytes read earlier in the scope decode to the same text.
        if (const auto found = reads->m_bytes.constFind(key);
            found != reads->m_bytes.constEnd() && found->stamp == *stamp) {
            // The decoded text is stored as well, so the next call finds it in the first lookup
            // and does not decode again.
            QString text = TextUnits::textOfUtf8(found->bytes);
            reads->m_texts.insert(key, SkillFileReads::Entry{*stamp, text});
            return text;
        }
    }
    // Counted before the read, so a failed attempt counts too.
    ++reads->m_diskReads;
    auto text = TextFile::readUtf8(path);
    // The stamp was taken before the read: a change in between gives the
    // file another stamp, so the next look reads it again.
    if (text && stamp && stamp->isSettled())
        reads->m_texts.insert(key, SkillFileReads::Entry{*stamp, *text});
    else
        reads->m_texts.remove(key);
    return text;
}

// False means the file already held this text and nothing was written. The cache is not updated
// here; a later read notices the write by the changed stamp.
Result<bool> writeSkillFileIfChanged(const QString &text, const QString &path)
{
    if (auto current = readSkillFile(path); current && *current == text)
        return false;
    // The file is missing, unreadable or different: write it whatever its bytes are.
    return TextFile::writeUtf8Atomically(path, text, TextFile::WriteOptions{true, false});
}

Result<QByteArray> readSkillFileUtf8Bytes(const QString &path)
{
    SkillFileReads *reads = currentScope;
    const QString key = standardizedPath(path);
    // Outside a scope there is nothing to compare a stamp with, so none is taken.
    const std::optional<FileStamp> stamp = reads ? fileStampOf(path) : std::nullopt;
    if (stamp) {
        if (const auto found = reads->m_bytes.constFind(key);
            found != reads->m_bytes.constEnd() && found->stamp == *stamp)
            return found->bytes;
        // A text read earlier in the scope was valid UTF-8; its bytes are these.
        if (const auto found = reads->m_texts.constFind(key);
            found != reads->m_texts.constEnd() && found->stamp == *stamp)
            return found->text.toUtf8();
    }
    if (reads)
        ++reads->m_diskReads;
    auto bytes = TextFile::readBytes(path);
    if (!bytes)
        return failure(bytes.error());
    if (!TextFile::isValidUtf8(*bytes))
        return failure(AppError::Code::NotUtf8,
                       QStringLiteral("“%1”不是 UTF-8 文本，未读取").arg(lastPathComponent(path)));
    // Removed after the UTF-8 check and before caching, so the cached bytes never start with the
    // mark.
    if (bytes->startsWith("\xEF\xBB\xBF"))
        bytes->remove(0, 3);
    if (reads && stamp && stamp->isSettled())
        reads->m_bytes.insert(key, SkillFileReads::BytesEntry{*stamp, *bytes});
    else if (reads)
        reads->m_bytes.remove(key);
    return std::move(bytes).value();
}

// The size test settles most differences without opening the file. It uses the size on disk, so a
// file with a byte-order mark is three bytes longer than the same text without one and does not
// match. A missing or unreadable file gives false rather than an error.
bool skillFileHoldsUtf8Bytes(const QString &path, const QByteArray &utf8)
{
    SkillFileReads *reads = currentScope;
    const std::optional<FileStamp> stamp = fileStampOf(path);
    if (!stamp || stamp->size != utf8.size())
        return false;
    const QString key = standardizedPath(path);
    if (reads) {
        if (const auto found = reads->m_bytes.constFind(key);
            found != reads->m_bytes.constEnd() && found->stamp == *stamp)
            return found->bytes == utf8;
        if (const auto found = reads->m_texts.constFind(key);
            found != reads->m_texts.constEnd() && found->stamp == *stamp)
            return found->text.toUtf8() == utf8;
        ++reads->m_diskReads;
    }
    const auto bytes = TextFile::readBytes(path);
    if (!bytes || *bytes != utf8)
        return false;
    // Equal to checked bytes, so checked themselves.
    if (reads && stamp->isSettled())
        reads->m_bytes.insert(key, SkillFileReads::BytesEntry{*stamp, *bytes});
    return true;
}
