#include <sys/stat.h>

#include <charconv>
#include <cmath>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include "app/TextUnits.h"
#include "intelligence/ProjectSemanticIndexService.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;
namespace Service = ProjectSemanticIndexService;

namespace {

QStringList sourceIDs(const ProjectSemanticIndex &index)
{
    QStringList ids;
    for (const ProjectSemanticIndexEntry &entry : index.entries)
        ids.append(entry.sourceID);
    return ids;
}

double squaredLength(const SparseTermVector &vector)
{
    double sum = 0;
    for (const SparseTermVector::TermView term : vector)
        sum += term.weight * term.weight;
    return sum;
}

// The index without what differs between two builds of the same vault.
ProjectSemanticIndex withoutBuildStamps(ProjectSemanticIndex index)
{
    index.generatedAt.clear();
    for (ProjectSemanticIndexEntry &entry : index.entries)
        entry.id.clear();
    return index;
}

NovelSettingItem setting(const QString &title, const QString &summary)
{
    NovelSettingItem item;
    item.id = u"setting-"_s + title;
    item.kind = NovelSettingKind::characters;
    item.title = title;
    item.status.clear();
    item.summary = summary;
    return item;
}

ProjectSemanticIndexEntry entry(const QString &title, QList<SparseTermVector::Term> terms,
                                const QString &snippet = u"无关的片段"_s)
{
    ProjectSemanticIndexEntry e;
    e.id = u"E-"_s + title;
    e.sourceID = u"notes/"_s + title + u".md"_s;
    e.title = title;
    e.subtitle = e.sourceID;
    e.snippet = snippet;
    e.vector = SparseTermVector::fromTerms(std::move(terms));
    return e;
}

ProjectSemanticIndex indexOf(QList<ProjectSemanticIndexEntry> entries)
{
    ProjectSemanticIndex index;
    index.entries = std::move(entries);
    index.entryCount = int(index.entries.size());
    return index;
}

// What a build should give each document, worked out from the tokenizer:
// the document's terms by weight, heaviest first, equal weights in
// code-point order; its value in tenths; and the vocabulary's size.
struct ExpectedVectors {
    QList<QList<std::pair<double, QString>>> weighted;
    QList<qint64> tenths;
    int vocabularyCount = 0;
};

ExpectedVectors expectedVectors(const QList<Service::SemanticDocument> &documents)
{
    QList<QHash<QString, double>> values;
    QHash<QString, int> frequency;
    for (const Service::SemanticDocument &document : documents) {
        QHash<QString, double> value;
        for (const QString &term : Service::tokenize(document.title))
            value[term] += Service::kTitleWeight;
        for (const QString &term : Service::tokenize(document.subtitle))
            value[term] += Service::kSubtitleWeight;
        for (const QString &term : Service::tokenize(document.body))
            value[term] += Service::kBodyWeight;
        for (auto it = value.cbegin(); it != value.cend(); ++it)
            ++frequency[it.key()];
        values.append(value);
    }
    ExpectedVectors expected;
    expected.vocabularyCount = int(frequency.size());
    for (qsizetype d = 0; d < documents.size(); ++d) {
        QList<std::pair<double, QString>> weighted;
        qint64 tenths = 0;
        for (auto it = values[d].cbegin(); it != values[d].cend(); ++it) {
            tenths += std::llround(it.value() * 10);
            weighted.append({Service::termWeight(std::round(it.value() * 10) / 10, int(documents.size()),
                                                 frequency.value(it.key())),
                             it.key()});
        }
        std::sort(weighted.begin(), weighted.end(), [](const auto &a, const auto &b) {
            return a.first != b.first ? a.first > b.first : TextUnits::codePointLess(a.second, b.second);
        });
        expected.weighted.append(weighted);
        expected.tenths.append(tenths);
    }
    return expected;
}

QStringList titlesOf(const QList<ProjectContextSearchResult> &hits)
{
    QStringList titles;
    for (const ProjectContextSearchResult &hit : hits)
        titles.append(hit.title);
    return titles;
}

} // namespace

// The sparse semantic index: its tokenizer, its build over a vault and its query.
class TestSemanticIndex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tokenizer_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("terms");
        QTest::newRow("chapter and scene")
            << u"第一章 雨夜"_s
            << QStringList{u"第一章"_s, u"雨夜"_s, u"第一章"_s, u"第一"_s, u"一章"_s, u"第一章"_s, u"雨夜"_s, u"雨夜"_s};
        QTest::newRow("stop word only as a whole piece")
            << u"一个人"_s << QStringList{u"一个人"_s, u"一个人"_s, u"一个"_s, u"个人"_s, u"一个人"_s};
        QTest::newRow("English words") << u"The cat, a dog"_s << QStringList{u"cat"_s, u"dog"_s};
        QTest::newRow("letter case and stop words") << u"ABOUT Lin THIS"_s << QStringList{u"lin"_s};
        QTest::newRow("a lone ideograph") << u"“雨。”"_s << QStringList{};
        QStringList nine{u"一二三四五六七八九"_s};
        for (int i = 0; i < 8; ++i)
            nine.append(u"一二三四五六七八九"_s.mid(i, 2));
        for (int i = 0; i < 7; ++i)
            nine.append(u"一二三四五六七八九"_s.mid(i, 3));
        QTest::newRow("a run of nine ideographs") << u"一二三四五六七八九"_s << nine;
        // U+20000, U+20001, U+20002: ideographs of two UTF-16 units each.
        const QString extB = u"\U00020000\U00020001\U00020002"_s;
        QTest::newRow("an Extension B run")
            << extB << QStringList{extB, extB, extB.left(4), extB.mid(2, 4), extB};
        QTest::newRow("an emoji between ideographs") << u"雨\U0001F327夜"_s << QStringList{};
        // A run of BMP ideographs that goes on into a wide one, and one that
        // starts with it: the wide ideograph is one scalar of the run.
        const QString wide = u"\U00020000"_s;
        QTest::newRow("BMP ideographs into an Extension B one")
            << u"雨夜"_s + wide
            << QStringList{u"雨夜"_s + wide, u"雨夜"_s + wide, u"雨夜"_s, u"夜"_s + wide, u"雨夜"_s + wide};
        QTest::newRow("an Extension B ideograph into BMP ones")
            << wide + u"雨夜"_s
            << QStringList{wide + u"雨夜"_s, wide + u"雨夜"_s, wide + u"雨"_s, u"雨夜"_s, wide + u"雨夜"_s};
        // A lone surrogate is no character of a word or a run.
        QTest::newRow("a lone surrogate between runs")
            << u"雨夜"_s + QChar(char16_t(0xD840)) + u"春风"_s
            << QStringList{u"雨夜"_s, u"春风"_s, u"雨夜"_s, u"雨夜"_s, u"春风"_s, u"春风"_s};
        QTest::newRow("a combining mark stays in its word")
            << u"cafe\u0301 noir"_s << QStringList{u"cafe\u0301"_s, u"noir"_s};
    }
    void tokenizer()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, terms);
        QCOMPARE(Service::tokenize(text), terms);
    }

    void buildOverAVault()
    {
        VaultFixture vault;
        vault.writeText(u"Notes.MD"_s, u"# 雨夜\n\n林舟在雨夜回到旧城。"_s);
        vault.writeText(u"notes.markdown"_s, u"雨夜"_s);
        QByteArray exact = "# " + QByteArray(40000, 'y') + '\n';
        exact += QByteArray(VaultSearchSources::kMaxFileBytes - exact.size(), 'x');
        vault.write(u"big/exact.txt"_s, exact);
        vault.write(u"big/over.txt"_s, QByteArray(VaultSearchSources::kMaxFileBytes + 1, 'x'));
        vault.writeText(u"Build/章.md"_s, u"旧城的钟楼"_s);
        vault.writeText(u"build/章.md"_s, u"旧城的钟楼"_s);
        vault.writeText(u"node_modules/说明.md"_s, u"旧城"_s);
        vault.writeText(u".hidden/秘密.md"_s, u"旧城"_s);
        vault.writeText(u".norvelle/记录.md"_s, u"旧城"_s);
        vault.writeText(u"xy.md"_s, u"# Alpha\nbravo charlie"_s);
        vault.writeText(u"01_正文卷/第03章_候选版.md"_s, u"旧城"_s);
        vault.writeText(u"draft-Candidate.md"_s, u"旧城"_s);
        vault.writeText(u"候选人物.md"_s, u"# 候选人物\n林舟"_s);
        vault.writeText(u"空白.md"_s, u" \n\u3000\n"_s);
        vault.write(u"旧稿.txt"_s, QByteArray("\xbe\xc9\xb3\xc7")); // 旧城 in GBK
        // Beside the vault folder: reached by a link and by a research path "../".
        const QString outside = QDir::cleanPath(vault.path(u"../外面.md"_s));
        writeTestFile(outside, QStringLiteral("外面的秘密").toUtf8());
        QVERIFY(QFile::link(outside, vault.path(u"外链.md"_s)));
        QCOMPARE(::mkfifo(QFile::encodeName(vault.path(u"管道.md"_s)).constData(), 0600), 0);

        NovelSettingItem untitled = setting(QString(), u"林舟的妹妹"_s);
        NovelSettingItem blank = setting(QString(), QString());
        ResearchItem outsideText;
        outsideText.id = u"research-outside"_s;
        outsideText.title = u"旧城资料"_s;
        outsideText.oneLineSummary = u"旧城的雨季"_s;
        outsideText.extractedTextRelativePath = u"../外面.md"_s;
        ResearchItem empty;
        empty.id = u"research-empty"_s;
        empty.title = u"空资料"_s;
        const ResearchLibraryStore research{2, {outsideText, empty}};
        const NovelSettingsStore settings{2, {untitled, blank}};

        const ProjectSemanticIndex index = Service::buildIndex(vault.root(), research, settings);
        QCOMPARE(sourceIDs(index), (QStringList{u"Build/章.md"_s, u"Notes.MD"_s, u"big/exact.txt"_s, u"xy.md"_s,
                                                u"候选人物.md"_s, untitled.id, outsideText.id}));
        QCOMPARE(index.entryCount, 7);
        QCOMPARE(index.projectName, u"书稿"_s);
        QCOMPARE(index.schemaVersion, 1);
        QVERIFY(parseDisplayTimestamp(index.generatedAt));

        const ProjectSemanticIndexEntry &chapter = index.entries.at(0);
        QCOMPARE(chapter.title, u"章"_s);
        QCOMPARE(chapter.subtitle, u"Build/章.md"_s);
        const ProjectSemanticIndexEntry &notes = index.entries.at(1);
        QCOMPARE(notes.title, u"雨夜"_s);
        QCOMPARE(notes.snippet, u"# 雨夜  林舟在雨夜回到旧城。"_s);
        QVERIFY(!notes.settingKind);
        QCOMPARE(index.entries.at(2).title, QString(40000, u'y'));
        QCOMPARE(TextUnits::graphemeCount(index.entries.at(2).snippet), 180);
        QCOMPARE(index.entries.at(4).title, u"候选人物"_s);
        const ProjectSemanticIndexEntry &person = index.entries.at(5);
        QCOMPARE(person.source, ProjectContextSearchSource::storyBible);
        QCOMPARE(person.title, u"人物"_s);
        QCOMPARE(person.subtitle, u"人物"_s);
        QCOMPARE(person.settingKind, NovelSettingKind::characters);
        const ProjectSemanticIndexEntry &card = index.entries.at(6);
        QCOMPARE(card.source, ProjectContextSearchSource::research);
        QCOMPARE(card.subtitle, u"文本 · 待整理"_s);
        QCOMPARE(card.snippet, u"旧城的雨季"_s);
        for (const ProjectSemanticIndexEntry &e : index.entries)
            QVERIFY(!e.vector.contains(u"秘密"));

        // A title term once, two path terms once, three body terms once (the
        // heading line is part of the body): 4.5 + 2 × 2.4 + 3 × 1.0 = 12.3.
        const ProjectSemanticIndexEntry &xy = index.entries.at(3);
        QCOMPARE(xy.tokenCount, 12);
        QCOMPARE(xy.vector.size(), 5);
        // Seven documents; alpha (4.5 + 1.0) only here, md in the four .md paths.
        const double alpha = (std::log(5.5) + 1) * (std::log(8.0 / 2.0) + 1);
        const double md = (std::log(2.4) + 1) * (std::log(8.0 / 5.0) + 1);
        const double xyWeight = (std::log(2.4) + 1) * (std::log(8.0 / 2.0) + 1);
        const double single = std::log(8.0 / 2.0) + 1;
        const double length = std::sqrt(alpha * alpha + md * md + xyWeight * xyWeight + 2 * single * single);
        // Kept as single-precision floats.
        QCOMPARE(float(xy.vector.value(u"alpha")), float(alpha / length));
        QCOMPARE(float(xy.vector.value(u"md")), float(md / length));

        for (const ProjectSemanticIndexEntry &e : index.entries) {
            QVERIFY(e.vector.size() <= 180);
            QVERIFY2(std::abs(squaredLength(e.vector) - 1) < 1e-6, qPrintable(e.sourceID));
            // Each weight is the value of the shortest digits of its float:
            // the file spells it in at most nine.
            for (const SparseTermVector::TermView term : e.vector) {
                char shortest[32];
                const QByteArray digits(shortest, std::to_chars(shortest, shortest + 32, float(term.weight)).ptr - shortest);
                QCOMPARE(term.weight, digits.toDouble());
                QCOMPARE(QByteArray::number(term.weight, 'g', QLocale::FloatingPointShortest), digits);
            }
            QCOMPARE(e.id.size(), 36);
        }

        const ProjectSemanticIndex again = Service::buildIndex(vault.root(), research, settings);
        QVERIFY(again.entries.at(0).id != index.entries.at(0).id);
        QCOMPARE(withoutBuildStamps(again), withoutBuildStamps(index));
    }

    void theCutKeepsTheHeaviestTermsAndCountsTheRest()
    {
        VaultFixture vault;
        QStringList words;
        for (int i = 1; i <= 200; ++i)
            words.append(u"w%1"_s.arg(i, 3, 10, QChar(u'0')));
        vault.writeText(u"words.md"_s, words.join(u' '));
        const ProjectSemanticIndex index = Service::buildIndex(vault.root(), {}, {});
        QCOMPARE(index.entryCount, 1);
        // 200 words, "words" (title and path) and "md" (path).
        QCOMPARE(index.vocabularyCount, 202);
        const SparseTermVector &vector = index.entries.at(0).vector;
        QCOMPARE(vector.size(), 180);
        QVERIFY(vector.contains(u"words") && vector.contains(u"md"));
        // The body words all weigh 1: the first 178 in code-point order stay.
        QVERIFY(vector.contains(u"w178"));
        QVERIFY(!vector.contains(u"w179"));
        QVERIFY(std::abs(squaredLength(vector) - 1) < 1e-6);
    }

    // The rare words of four characters, or half of them of three (the
    // build files terms of up to three units apart from longer ones); more
    // documents than the build counts in one block, each with hundreds of
    // words once that other documents hold too (the weighing goes through
    // all of them); rare words each in one document (it stops early).
    void eachVectorHoldsItsHeaviestTerms_data()
    {
        QTest::addColumn<bool>("shortRareWords");
        QTest::addColumn<int>("documentCount");
        QTest::addColumn<int>("wordCount");
        QTest::addColumn<int>("pairedCharacters"); // ideographs of a 300-character set after the words
        QTest::newRow("longer words") << false << 8 << 500 << 0;
        QTest::newRow("short rare words") << true << 8 << 500 << 0;
        QTest::newRow("many documents sharing rare words") << true << 150 << 2000 << 0;
        QTest::newRow("rare words in one document") << false << 8 << 20000 << 0;
        // Blocks of documents with more pairs and triples than the term
        // table has room for, once it holds the terms of earlier blocks.
        QTest::newRow("blocks of many pairs and triples") << true << 70 << 500 << 2000;
    }

    // Documents of many terms that share them in every measure: each vector
    // holds the 180 terms of the highest weight over all of the document's
    // terms (equal weights in code-point order), each at its weight.
    void eachVectorHoldsItsHeaviestTerms()
    {
        QFETCH(bool, shortRareWords);
        QFETCH(int, documentCount);
        QFETCH(int, wordCount);
        QFETCH(int, pairedCharacters);
        VaultFixture vault;
        QRandomGenerator random(87);
        QStringList words;
        for (int i = 0; i < wordCount; ++i) {
            words.append(shortRareWords && i >= 250 ? u"v%1"_s.arg(i - 250, 2, 36, QChar(u'0'))
                                                    : u"w%1"_s.arg(i, 3, 10, QChar(u'0')));
        }
        const QString han = u"林舟雨夜旧城钟楼灯塔潮汐信封河风"_s;
        for (int d = 0; d < documentCount; ++d) {
            QString text = u"# w%1 雨夜\n"_s.arg(random.bounded(40), 3, 10, QChar(u'0'));
            for (int n = 0; n < 700; ++n) {
                // Common words repeat in most documents, rare ones in few.
                const int pick = random.bounded(2) ? random.bounded(60) : random.bounded(int(words.size()));
                text += words[pick] + (random.bounded(8) ? u' ' : u'\n');
                if (random.bounded(10) == 0)
                    text += han.mid(random.bounded(int(han.size()) - 3), 2 + random.bounded(3)) + u' ';
            }
            // Values past a hundred in some documents.
            if (d % 3 == 0)
                text += u"w007 林舟 "_s.repeated(110 + d);
            for (int n = 0; n < pairedCharacters; ++n) {
                text += QChar(char16_t(0x4E00 + random.bounded(300)));
                if (random.bounded(8) == 0)
                    text += u' ';
            }
            vault.writeText(u"卷/第%1章.md"_s.arg(d + 1), text);
        }
        const QList<Service::SemanticDocument> documents = Service::collectDocuments(vault.root(), {}, {});
        const ProjectSemanticIndex index = Service::buildIndex(vault.root(), documents);
        QCOMPARE(index.entries.size(), documents.size());

        const ExpectedVectors expected = expectedVectors(documents);
        QCOMPARE(index.vocabularyCount, expected.vocabularyCount);
        for (qsizetype d = 0; d < documents.size(); ++d) {
            QList<std::pair<double, QString>> weighted = expected.weighted[d];
            QVERIFY(weighted.size() > 180);
            weighted.resize(180);
            double squares = 0;
            for (const auto &term : std::as_const(weighted))
                squares += term.first * term.first;
            const SparseTermVector &vector = index.entries.at(d).vector;
            QCOMPARE(vector.size(), 180);
            for (const auto &term : std::as_const(weighted)) {
                QVERIFY2(vector.contains(term.second), qPrintable(term.second));
                QCOMPARE(float(vector.value(term.second)), float(term.first / std::sqrt(squares)));
            }
        }
    }

    // A document's own counts past the room its term tables start with: a
    // term's value past 16 bits of tenths; more distinct pairs and triples,
    // or more longer terms (a clause word and its ideograph run), than the
    // first room, the text's start once more after them (its terms counted
    // again once the table grew). The vector holds the heaviest terms at
    // their weights and the token count is the whole part of the
    // document's value, as the tokenizer's terms give them.
    void aDocumentsCountsPastItsTablesRoom_data()
    {
        QTest::addColumn<QString>("body");
        QRandomGenerator random(5);
        const auto ideograph = [&random] { return QChar(char16_t(0x4E00 + random.bounded(3000))); };
        QTest::newRow("a value past 16 bits") << u"林舟"_s.repeated(7000) + u" 雨夜 灯塔"_s;
        // More distinct pairs alone than the room (of 20,000 ideographs,
        // nearly every pair once), so the start's pairs are counted again
        // after the table grew.
        QString run;
        for (int i = 0; i < 380000; ++i)
            run += QChar(char16_t(0x4E00 + random.bounded(20000)));
        QTest::newRow("more pairs and triples than the first room") << run + run.left(10000);
        QString words;
        while (words.size() < 10000) {
            words += QChar(char16_t(u'a' + random.bounded(26)));
            for (int i = 0; i < 4; ++i)
                words += ideograph();
            words += u' ';
        }
        QTest::newRow("more longer terms than the first room") << words + words.left(600);
    }
    void aDocumentsCountsPastItsTablesRoom()
    {
        QFETCH(QString, body);
        QList<Service::SemanticDocument> documents(2);
        documents[0].sourceID = u"卷/第1章.md"_s;
        documents[0].body = body;
        documents[1].sourceID = u"卷/第2章.md"_s;
        documents[1].body = u"雨夜 河风 林舟"_s;
        const ProjectSemanticIndex index = Service::buildIndex(u"/vault"_s, documents);
        const ExpectedVectors expected = expectedVectors(documents);
        QCOMPARE(index.vocabularyCount, expected.vocabularyCount);
        for (qsizetype d = 0; d < documents.size(); ++d) {
            QCOMPARE(index.entries.at(d).tokenCount, int(expected.tenths[d] / 10));
            QList<std::pair<double, QString>> weighted = expected.weighted[d];
            weighted.resize(std::min<qsizetype>(weighted.size(), 180));
            double squares = 0;
            for (const auto &term : std::as_const(weighted))
                squares += term.first * term.first;
            const SparseTermVector &vector = index.entries.at(d).vector;
            QCOMPARE(vector.size(), weighted.size());
            for (const auto &term : std::as_const(weighted)) {
                QVERIFY2(vector.contains(term.second), qPrintable(term.second));
                QCOMPARE(float(vector.value(term.second)), float(term.first / std::sqrt(squares)));
            }
        }
    }

    // Terms in more documents than a count beside a term holds: each weighs
    // with its exact document frequency (one more or less moves its weight).
    void aTermOfManyDocumentsKeepsItsExactCount()
    {
        // 雨夜 in every document, 林舟 in the first 32,768, 钟楼 in the first
        // 65,535 and 灯塔 in the first 65,536.
        constexpr int kDocuments = 66000;
        QList<Service::SemanticDocument> documents;
        documents.reserve(kDocuments);
        for (int d = 0; d < kDocuments; ++d) {
            Service::SemanticDocument document;
            document.sourceID = u"卷/第%1章.md"_s.arg(d + 1);
            document.body = u"雨夜"_s;
            if (d < 32768)
                document.body += u" 林舟"_s;
            if (d < 65535)
                document.body += u" 钟楼"_s;
            if (d < 65536)
                document.body += u" 灯塔"_s;
            documents.append(document);
        }
        const ProjectSemanticIndex index = Service::buildIndex(u"/vault"_s, documents);
        QCOMPARE(index.entries.size(), qsizetype(kDocuments));
        QCOMPARE(index.vocabularyCount, 4);
        const QList<std::pair<QString, int>> frequencies{
            {u"雨夜"_s, kDocuments}, {u"林舟"_s, 32768}, {u"钟楼"_s, 65535}, {u"灯塔"_s, 65536}};
        double squares = 0;
        for (const auto &[term, frequency] : frequencies)
            squares += std::pow(Service::termWeight(1.0, kDocuments, frequency), 2);
        const SparseTermVector &first = index.entries.at(0).vector;
        QCOMPARE(first.size(), 4);
        for (const auto &[term, frequency] : frequencies) {
            QVERIFY2(first.contains(term), qPrintable(term));
            QCOMPARE(float(first.value(term)),
                     float(Service::termWeight(1.0, kDocuments, frequency) / std::sqrt(squares)));
        }
        const SparseTermVector &last = index.entries.at(kDocuments - 1).vector;
        QCOMPARE(last.size(), 1);
        QCOMPARE(last.value(u"雨夜"_s), 1.0);
    }

    void aSnippetIsTheBodysFirstCharacters_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("snippet");
        // A letter with six marks: seven units a character.
        const QString marked = u"a\u0301\u0302\u0303\u0304\u0306\u0307"_s;
        QTest::newRow("breaks at both ends") << u"\n\n\u3000雨夜\n旧城\n \n"_s << u"雨夜 旧城"_s;
        QTest::newRow("characters past the first thousand units")
            << marked.repeated(300) << marked.repeated(180);
        // A mark after a line break joins the space the break becomes.
        QTest::newRow("a mark after a break, past the first thousand units")
            << marked.repeated(150) + u"\n\u0301"_s + marked.repeated(100)
            << marked.repeated(150) + u" \u0301"_s + marked.repeated(29);
        QTest::newRow("a long body of short characters")
            << QString(2000, u'林') + u"\n"_s << QString(180, u'林');
    }

    void aSnippetIsTheBodysFirstCharacters()
    {
        QFETCH(QString, body);
        QFETCH(QString, snippet);
        VaultFixture vault;
        Service::SemanticDocument document;
        document.sourceID = u"卷/第1章.md"_s;
        document.body = body;
        const ProjectSemanticIndex index = Service::buildIndex(vault.root(), QList<Service::SemanticDocument>{document});
        QCOMPARE(index.entries.size(), 1);
        QCOMPARE(index.entries.at(0).snippet, snippet);
    }

    void anEmptyVaultGivesAnEmptyIndex()
    {
        VaultFixture vault;
        const ProjectSemanticIndex index = Service::buildIndex(vault.root(), {}, {});
        QCOMPARE(index.entryCount, 0);
        QCOMPARE(index.vocabularyCount, 0);
        QVERIFY(index.entries.isEmpty());
        QVERIFY(Service::buildIndex(vault.path(u"不存在"_s), {}, {}).entries.isEmpty());
    }

    void queriesWithoutTermsFindNothing_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("blank") << u" \n\u3000"_s;
        QTest::newRow("a single ideograph") << u"夜"_s;
        QTest::newRow("a letter and a stop word") << u"a the"_s;
    }
    void queriesWithoutTermsFindNothing()
    {
        QFETCH(QString, query);
        const ProjectSemanticIndex index =
            indexOf({entry(u"夜 a the"_s, {{u"夜"_s, 1.0}}, u"夜 a the"_s), entry(u"雨夜"_s, {{u"雨夜"_s, 1.0}})});
        QVERIFY(Service::search(query, index, 30).isEmpty());
    }

    void aTwoIdeographQueryIsOneTerm()
    {
        const SparseTermVector vector = Service::queryVector(u"雨夜"_s);
        QCOMPARE(vector.size(), 1);
        QCOMPARE(vector.value(u"雨夜"), 1.0);
    }

    void aSnippetAloneCanMakeAHit()
    {
        const ProjectSemanticIndex index =
            indexOf({entry(u"长篇"_s, {{u"旧城"_s, 1.0}}, u"那年雨夜，钟楼停了。"_s)});
        const QList<ProjectContextSearchResult> hits = Service::search(u"雨夜"_s, index, 30);
        QCOMPARE(hits.size(), 1);
        const ProjectContextSearchResult &hit = hits.first();
        QCOMPARE(hit.score, 9.5);
        QCOMPARE(hit.matchReason, u"本地检索召回：标题/摘要补强 雨夜；相似度 0.00；关键词补分 9.5。"_s);
        QCOMPARE(hit.matchedTerms, QStringList{u"雨夜"_s});
        QCOMPARE(hit.retrievalRoute, AIContextRetrievalRoute::localSemantic);
        QCOMPARE(hit.sourceID, u"notes/长篇.md"_s);
        QCOMPARE(hit.id.size(), 36);
    }

    void theReasonNamesVectorTermsAndBonus()
    {
        const ProjectSemanticIndex index =
            indexOf({entry(u"雨夜旧城"_s, {{u"雨夜"_s, 0.6}, {u"旧城"_s, 0.8}, {u"钟楼"_s, 0.1}})});
        const QList<ProjectContextSearchResult> hits = Service::search(u"雨夜 旧城"_s, index, 30);
        QCOMPARE(hits.size(), 1);
        // Both terms weigh 1/√2 in the query; 旧城 contributes more.
        QCOMPARE(hits.first().matchReason,
                 u"本地检索召回：语义向量重叠 旧城、雨夜；标题/摘要补强 旧城、雨夜；相似度 0.99；关键词补分 3.0。"_s);
        QCOMPARE(hits.first().matchedTerms, (QStringList{u"旧城"_s, u"雨夜"_s}));
    }

    void theHitThreshold_data()
    {
        QTest::addColumn<double>("similarity");
        QTest::addColumn<bool>("hit");
        QTest::newRow("0.0004 scores 0.04") << 0.0004 << false;
        QTest::newRow("0.0006 scores 0.06") << 0.0006 << true;
    }
    void theHitThreshold()
    {
        QFETCH(double, similarity);
        QFETCH(bool, hit);
        const ProjectSemanticIndex index = indexOf({entry(u"长篇"_s, {{u"雨夜"_s, similarity}})});
        const QList<ProjectContextSearchResult> hits = Service::search(u"雨夜"_s, index, 30);
        QCOMPARE(hits.size(), hit ? 1 : 0);
        if (hit)
            QVERIFY(std::abs(hits.first().score - 0.06) < 1e-9);
    }

    void scoresCloserThanTheToleranceGoByTitle_data()
    {
        QTest::addColumn<double>("higher");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("50.0004 and 50.0: by title") << 0.500004 << QStringList{u"第2章"_s, u"第10章"_s};
        QTest::newRow("50.002 and 50.0: by score") << 0.50002 << QStringList{u"第10章"_s, u"第2章"_s};
    }
    void scoresCloserThanTheToleranceGoByTitle()
    {
        QFETCH(double, higher);
        QFETCH(QStringList, titles);
        const ProjectSemanticIndex index =
            indexOf({entry(u"第10章"_s, {{u"雨夜"_s, higher}}), entry(u"第2章"_s, {{u"雨夜"_s, 0.5}})});
        QCOMPARE(titlesOf(Service::search(u"雨夜"_s, index, 30)), titles);
        QVERIFY(Service::search(u"雨夜"_s, index, 0).isEmpty());
        QCOMPARE(titlesOf(Service::search(u"雨夜"_s, index, 1)), titles.mid(0, 1));
    }

    void aQueryWordMatchesInAnyCaseAndIsNamedOnce_data()
    {
        QTest::addColumn<bool>("inVector");
        QTest::addColumn<QStringList>("terms");
        QTest::newRow("the vector holds lin") << true << QStringList{u"lin"_s};
        QTest::newRow("only the title holds it") << false << QStringList{u"Lin"_s};
    }
    void aQueryWordMatchesInAnyCaseAndIsNamedOnce()
    {
        QFETCH(bool, inVector);
        QFETCH(QStringList, terms);
        ProjectSemanticIndexEntry e = entry(u"LIN 的信"_s, {{u"信"_s, 1.0}});
        if (inVector)
            e.vector = SparseTermVector::fromTerms({{u"lin"_s, 0.5}, {u"信"_s, 0.5}});
        const QList<ProjectContextSearchResult> hits = Service::search(u"Lin"_s, indexOf({e}), 30);
        QCOMPARE(hits.size(), 1);
        QVERIFY(hits.first().matchReason.contains(u"标题/摘要补强 Lin；"_s));
        QCOMPARE(hits.first().matchedTerms, terms);
    }
};

QTEST_GUILESS_MAIN(TestSemanticIndex)
#include "tst_semantic_index.moc"
