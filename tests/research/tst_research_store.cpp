/*
 * Checks the signature text by which a change of the research library on disk can be noticed. It
 * holds the vault root, the selected id and a line for the index file, with a fourth line when a
 * card's extracted text is given. The tests ask ResearchStore for it directly, then compare it
 * with what ResearchTopic builds from its loaded library and selection. The last test covers the
 * order of files in fileSetSignature().
 */
#include <QDir>
#include <QTest>

#include "app/Hashing.h"
#include "research/ResearchStore.h"
#include "research/ResearchTopic.h"
#include "support/FileTimes.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

// The research store's change signature.
class TestResearchStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aVaultWithoutAnIndexGivesThreeLines()
    {
        VaultFixture vault;
        const QString index = ProjectVaultPaths(vault.root()).researchIndexFile();
        // An index that does not exist still gets its line, with 0, -1 and -1.0 after the path. No
        // selected id leaves the second line empty, so the index stays on the third.
        QCOMPARE(ResearchStore{vault.root()}.librarySignature(std::nullopt, std::nullopt),
                 vault.root() + u"\n\n"_s + index + u"|0|-1|-1.0"_s);
        // The root is standardized; the id is taken as it is.
        QCOMPARE(ResearchStore{vault.root() + u"/./"_s}.librarySignature(u" A "_s, std::nullopt),
                 vault.root() + u"\n A \n"_s + index + u"|0|-1|-1.0"_s);
    }

    void aChangeOfTheIndexChangesTheThirdLine()
    {
        VaultFixture vault;
        const ResearchStore store{vault.root()};
        const QString relative = u".norvelle/research/index.json"_s;
        vault.write(relative, "{}");
        const QString first = store.librarySignature(std::nullopt, std::nullopt);
        QCOMPARE(store.librarySignature(std::nullopt, std::nullopt), first);
        timespec later = modifiedTimeOf(vault.path(relative));
        // The bytes stay the same here, so the date alone must change the signature, and just in
        // its third line.
        later.tv_sec += 5;
        QVERIFY(setModifiedTime(vault.path(relative), later));
        const QString touched = store.librarySignature(std::nullopt, std::nullopt);
        QVERIFY(touched != first);
        QCOMPARE(touched.section(u'\n', 0, 1), first.section(u'\n', 0, 1));
        // "{ }" has three bytes where "{}" has two. Writing it also changes the date, so the date
        // is put back to leave the size as the one difference.
        vault.write(relative, "{ }");
        QVERIFY(setModifiedTime(vault.path(relative), later));
        QVERIFY(store.librarySignature(std::nullopt, std::nullopt) != touched); // the size alone
    }

    void theSelectedTextAddsItsLine_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("line"); // the vault-relative path of the second file line, "" for none
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("blank") << u" \n "_s << QString();
        QTest::newRow("a path") << u"items/A/extracted.txt"_s << u"items/A/extracted.txt"_s;
        QTest::newRow("padded") << u"  items/A/extracted.txt\n"_s << u"items/A/extracted.txt"_s;
    }
    void theSelectedTextAddsItsLine()
    {
        QFETCH(QString, path);
        QFETCH(QString, line);
        VaultFixture vault;
        vault.write(u"items/A/extracted.txt"_s, "甲");
        const QStringList lines = ResearchStore{vault.root()}.librarySignature(u"A"_s, path).split(u'\n');
        // A null or blank path adds no line. A padded one is trimmed before the file is looked up.
        QCOMPARE(lines.size(), line.isEmpty() ? 3 : 4);
        if (!line.isEmpty())
            QVERIFY2(lines.contains(Hashing::fileSignatureLine(vault.path(line))), qPrintable(lines.join(u'\n')));
    }

    void theTopicSignsTheSelectedCardsText()
    {
        VaultFixture vault;
        // The index has to be in place before the topic loads it. The padded path in the card must
        // give the same signature as the plain "a.txt".
        vault.write(u".norvelle/research/index.json"_s,
                    R"({"schemaVersion": 2, "items": [{"id": "A", "extractedTextRelativePath": " a.txt "}]})");
        vault.write(u"a.txt"_s, "旧城");
        ResearchTopic &research = vault.model().research();
        research.selectedResearchID = u"A"_s;
        research.loadResearchLibrary(true);
        QCOMPARE(research.researchLibrarySignature(),
                 ResearchStore{vault.root()}.librarySignature(u"A"_s, u"a.txt"_s));
        // An id without a card is still written on the second line, but there is no path to add.
        research.selectedResearchID = u"gone"_s;
        QCOMPARE(research.researchLibrarySignature(),
                 ResearchStore{vault.root()}.librarySignature(u"gone"_s, std::nullopt));
    }

    void numberedFoldersGoByValue()
    {
        VaultFixture vault;
        vault.write(u"10/x.txt"_s, "a");
        vault.write(u"2/x.txt"_s, "b");
        // The folders are passed with 10 first, and plain text order would keep it there. By value
        // 2 comes before 10. Each file holds one byte, hence the "1|1" after its path; the date
        // that follows varies, so only the start is compared.
        const QStringList lines = fileSetSignature({vault.path(u"10/x.txt"_s), vault.path(u"2/x.txt"_s)}).split(u'\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).startsWith(vault.path(u"2/x.txt|1|1|"_s)));
        QVERIFY(lines.at(1).startsWith(vault.path(u"10/x.txt|1|1|"_s)));
    }
};

QTEST_GUILESS_MAIN(TestResearchStore)
#include "tst_research_store.moc"
