#pragma once

#include <functional>

#include <QDateTime>

#include "app/AppError.h"
#include "vault/ProjectVaultPaths.h"

// The research library's own files in the vault: each item's extracted text
// and AI summary under .norvelle/research/items/<id>/, and the writing-material
// digest. Plain value; any thread may use it.
class ResearchLibraryFileStore
{
public:
    explicit ResearchLibraryFileStore(ProjectVaultPaths paths)
        : m_paths(std::move(paths))
    {}

    const ProjectVaultPaths &paths() const { return m_paths; }

    // Whether a stored item id names one folder of the library: not empty,
    // not "." or "..", no "/" and no NUL.
    static bool isPlainItemID(const QString &itemID);

    // Anything at .norvelle/research/index.json, a folder included, asked at call time.
    bool researchLibraryIndexExists() const;

    // Writes the item's extracted.txt (the text exactly as given) and returns
    // its vault-relative path; the file's entry in the shared research text
    // cache is removed so the next read sees the new text.
    Result<QString> writeResearchExtractedText(const QString &text, const QString &itemID) const;
    // The same, for work that computes vault-relative paths its own way.
    Result<QString> writeResearchExtractedText(const QString &text, const QString &itemID,
                                               const std::function<QString(const QString &)> &relativePathOf) const;
    // Writes `text` as the file `fileName` of the item's folder (UTF-8,
    // atomically; the folder made when missing) and returns its vault-relative path.
    Result<QString> writeResearchItemFile(const QString &text, const QString &itemID, const QString &fileName) const;
    Status writeResearchAISummary(const QString &text, const QString &itemID) const;
    // Deletes the item's folder with everything in it; a missing folder is an error.
    Status removeResearchItemFolder(const QString &itemID) const;
    // Writes the digest (trimmed, one final newline) and returns its path.
    // The SHA-256 of the bytes written is kept beside it (写作资料总汇.written);
    // a digest whose bytes differ from that record (the writer edited it, or
    // there is no record) is first copied to 写作资料总汇.<yyyyMMdd-HHmm>.md
    // (`stamp`), so a rebuild never loses hand edits. A failed copy stops the write.
    // The visible copy 00_大纲与设定/写作资料总汇.md, when there is one, gets
    // the same bytes by the same rule (its own record; a hand-edited one is
    // copied to 写作资料总汇.设定目录-<yyyyMMdd-HHmm>.md beside the digest).
    Result<QString> writeResearchDigest(const QString &text, const QDateTime &stamp) const;

private:
    Result<QString> itemFolder(const QString &itemID) const;

    ProjectVaultPaths m_paths;
};
