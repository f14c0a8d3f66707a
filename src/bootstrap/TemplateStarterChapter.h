#pragma once

// What a vault made from a novel template knows of its starter chapter: the
// SHA-256 of each of its files' bytes as the template wrote them, kept in
// .norvelle/template_starter_chapter.json. The old-manuscript import takes
// the chapter's place only while every one of those files still holds its
// bytes; a vault without the record (made before it was kept, or not from a
// template) keeps its chapter.

#include <optional>
#include <tuple>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/AppError.h"
#include "app/Json.h"

struct TemplateStarterFile {
    QString path; // vault-relative
    QString sha256;
    friend bool operator==(const TemplateStarterFile &, const TemplateStarterFile &) = default;

    template <typename R = TemplateStarterFile>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("path", &R::path), json::field("sha256", &R::sha256)};
    }
};

struct TemplateStarterChapter {
    qint64 schemaVersion = 1;
    qint64 chapterNumber = 1;
    QList<TemplateStarterFile> files;
    friend bool operator==(const TemplateStarterChapter &, const TemplateStarterChapter &) = default;

    template <typename R = TemplateStarterChapter>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("chapterNumber", &R::chapterNumber), json::field("files", &R::files)};
    }
};

NV_JSON_CODEC(TemplateStarterChapter);

// Records the files at `relativePaths` (the chapter's, just written) with the
// digests of the bytes they hold now, through the one JSON writer.
Status recordTemplateStarterChapter(const QString &root, const QStringList &relativePaths);
// The vault's record; none when it is missing or does not read.
std::optional<TemplateStarterChapter> templateStarterChapter(const QString &root);
