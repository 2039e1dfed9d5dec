#include "export/AheadRequests.h"

#include "export/ItemSource.h"
#include "sources/CredentialRing.h"
#include "sources/ItemList.h"
#include "sources/ProgramState.h"
#include "web/WebClient.h"

#include <gtest/gtest.h>

#include <map>

using namespace velmora;

namespace {

// A source that only records what is asked ahead, and with which pair.
class RecordingSource : public ItemSource
{
public:
    explicit RecordingSource(bool rotates) : m_rotates(rotates) {}

    void BeforeFirstPosition() override {}
    bool RotatesPairs() const override { return m_rotates; }
    std::unique_ptr<ItemReading> Open(const ItemEntry &, const ExportOptions &) override { return nullptr; }
    void AskAhead(const ItemEntry &entry, const CredentialPair &pair) override
    {
        asked.append({entry.position, pair});
        EXPECT_EQ(entry.itemNumber, QString::number(1000 + entry.position));
    }
    bool AskPicturesAhead(const ItemEntry &entry, const CredentialPair &pair, UploadLayout) override
    {
        picturesAsked.append({entry.position, pair});
        return picturesCame.contains(entry.position);
    }

    // The description each position's answer names, read with the run's
    // reading of descriptions.
    bool AskDescriptionPicturesAhead(const ItemEntry &entry, const CredentialPair &,
                                     const DescriptionDownloads &downloads) override
    {
        if (!descriptionsCame.contains(entry.position))
            return false;
        descriptionPicturesAsked.append(
            {entry.position, downloads(QStringLiteral("<img src=\"d%1.jpg\">").arg(entry.position))});
        return true;
    }

    QList<std::pair<int, CredentialPair>> asked;
    QList<std::pair<int, CredentialPair>> picturesAsked;
    QSet<int> picturesCame;
    QList<std::pair<int, QStringList>> descriptionPicturesAsked;
    QSet<int> descriptionsCame;

private:
    bool m_rotates;
};

class AheadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < 60; ++i)
            list.Append(ItemList::MakeEntry(QString::number(1000 + i), QStringLiteral("标题")));
        for (int k = 0; k < 5; ++k)
            state.Credentials.Working.append(CredentialPair{QStringLiteral("s%1").arg(k), QString::number(k)});
        state.Pairs.PutInForce(CredentialPair{QStringLiteral("start"), QStringLiteral("99")});
    }

    static QList<int> Positions(const QList<std::pair<int, CredentialPair>> &calls)
    {
        QList<int> positions;
        for (const auto &call : calls)
            positions << call.first;
        return positions;
    }

    ProgramState state{QString()};
    WebClient web{state.Web()};
    ItemList list;
};

} // namespace

// Every later item is asked for under the pair that is in force when the
// run gets to it, also where the pair rotates before then.
TEST_F(AheadTest, LaterItemsAreAskedUnderThePairTheyWillHave)
{
    RecordingSource source(true);
    std::map<int, CredentialPair> inForce;
    AheadRequests ahead(web, source, state.Pairs, list, 59);
    for (int i = 0; i <= 59; ++i) {
        const qsizetype before = source.asked.size();
        ahead.EnterPosition(i, i == 0);
        inForce[i] = state.Pairs.Active();
        ahead.AskFrom(i, UploadLayout::V5);
        QList<int> expected;
        for (int j = i; j <= std::min(59, i + AheadRequests::kItemsAhead); ++j)
            expected << j;
        EXPECT_EQ(Positions(source.asked.mid(before)), expected) << i;
    }
    for (const auto &[j, pair] : std::as_const(source.asked))
        EXPECT_EQ(pair, inForce.at(j)) << j;
    // A working pair from the first position on, drawn again only at every
    // seventh; the draws do not all come out the same.
    EXPECT_TRUE(state.Credentials.Working.contains(inForce.at(0)));
    QSet<QString> drawn;
    for (int i = 1; i <= 59; ++i) {
        if (i % AheadRequests::kPairRotation != 0) {
            EXPECT_EQ(inForce.at(i), inForce.at(i - 1)) << i;
        }
        drawn << inForce.at(i).key;
    }
    EXPECT_GT(drawn.size(), 1);
}

// A run that starts further on draws its pair where it starts.
TEST_F(AheadTest, AResumedRunDrawsWhereItStarts)
{
    RecordingSource source(true);
    AheadRequests ahead(web, source, state.Pairs, list, 59);
    ahead.EnterPosition(10, true);
    EXPECT_TRUE(state.Credentials.Working.contains(state.Pairs.Active()));
    const CredentialPair first = state.Pairs.Active();
    ahead.EnterPosition(11, false);
    EXPECT_EQ(state.Pairs.Active(), first);
}

TEST_F(AheadTest, ARouteWithoutRotationKeepsThePairInForce)
{
    RecordingSource source(false);
    const CredentialPair start = state.Pairs.Active();
    AheadRequests ahead(web, source, state.Pairs, list, 20);
    for (int i = 0; i <= 20; ++i) {
        ahead.EnterPosition(i, i == 0);
        ahead.AskFrom(i, UploadLayout::V4);
    }
    EXPECT_EQ(state.Pairs.Active(), start);
    ASSERT_FALSE(source.asked.isEmpty());
    for (const auto &[j, pair] : std::as_const(source.asked))
        EXPECT_EQ(pair, start) << j;
    // The last position bounds the walk.
    EXPECT_EQ(source.asked.last().first, 20);
}

// The pictures of the later items are asked for until their answers have
// come, then no more; positions passed are forgotten.
TEST_F(AheadTest, PicturesAreAskedUntilTheirAnswersHaveCome)
{
    RecordingSource source(true);
    AheadRequests ahead(web, source, state.Pairs, list, 59);
    source.picturesCame = {2};
    ahead.AskFrom(0, UploadLayout::V5);
    EXPECT_EQ(Positions(source.picturesAsked), (QList<int>{1, 2, 3}));

    source.picturesAsked.clear();
    source.picturesCame = {1, 2, 3};
    ahead.AskPicturesFrom(0, UploadLayout::V5);
    EXPECT_EQ(Positions(source.picturesAsked), (QList<int>{1, 3}));

    source.picturesAsked.clear();
    ahead.AskPicturesFrom(1, UploadLayout::V5);
    EXPECT_EQ(Positions(source.picturesAsked), (QList<int>{4}));
}

// The later items' description pictures are asked for once their answers
// have come, as the reading the run gives reads them, and only once; with no
// reading given, none are.
TEST_F(AheadTest, DescriptionPicturesAreAskedWithTheRunsReading)
{
    RecordingSource source(false);
    AheadRequests ahead(web, source, state.Pairs, list, 59);
    source.descriptionsCame = {1, 2, 3, 4};
    ahead.AskFrom(0, UploadLayout::V5);
    EXPECT_TRUE(source.descriptionPicturesAsked.isEmpty());

    QStringList read;
    ahead.DescribeWith([&read](const QString &description) {
        read << description;
        return QStringList{description.section(QLatin1Char('"'), 1, 1)};
    });
    source.descriptionsCame = {2};
    ahead.AskPicturesFrom(0, UploadLayout::V5);
    using Asked = QList<std::pair<int, QStringList>>;
    EXPECT_EQ(source.descriptionPicturesAsked, (Asked{{2, {QStringLiteral("d2.jpg")}}}));
    EXPECT_EQ(read, QStringList{QStringLiteral("<img src=\"d2.jpg\">")});

    source.descriptionPicturesAsked.clear();
    source.descriptionsCame = {1, 2, 3, 4};
    ahead.AskPicturesFrom(0, UploadLayout::V5);
    EXPECT_EQ(source.descriptionPicturesAsked,
              (Asked{{1, {QStringLiteral("d1.jpg")}}, {3, {QStringLiteral("d3.jpg")}}}));

    source.descriptionPicturesAsked.clear();
    ahead.AskPicturesFrom(1, UploadLayout::V5);
    EXPECT_EQ(source.descriptionPicturesAsked, (Asked{{4, {QStringLiteral("d4.jpg")}}}));
}
