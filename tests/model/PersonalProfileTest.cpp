// The personal profile as it is stored: the seven keys every save and every older backup's
// profile are reduced to, and the sentences for what cannot be kept.
#include "model/PersonalProfile.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace quillmere;

TEST(PersonalProfile, NormalisesToTheSevenKeys)
{
    // An unknown key is dropped and missing keys are filled in, so even this input yields the full
    // set, with "x" and "news" as the default sources.
    const QJsonObject empty = personal_profile::normalized({{"other", 1}});
    EXPECT_EQ(empty.keys().size(), 7);
    EXPECT_EQ(empty.value("researchSources"), (QJsonArray{"x", "news"}));
    // Hashtags lose their blanks and "#", are lowercased and then deduplicated, so three spellings
    // leave one "ai". Sources are deduplicated too and put in a fixed order, "x" before
    // "linkedin", whatever order they came in.
    const QJsonObject full = personal_profile::normalized(
        {{"voice", "  Dry  "}, {"hashtags", QJsonArray{" #AI ", "ai", "Ai"}}, {"researchSources", QJsonArray{"linkedin", "x", "x"}}});
    EXPECT_EQ(full.value("voice"), "Dry");
    EXPECT_EQ(full.value("hashtags"), QJsonArray{"ai"});
    EXPECT_EQ(full.value("researchSources"), (QJsonArray{"x", "linkedin"}));
}

TEST(PersonalProfile, RefusesWhatBreaksItsLimits)
{
    const QString sources = "Choose supported sources and up to 30 hashtags.";
    const QString hashtag = "Use 1–32 letters, numbers or underscores per hashtag.";
    // Limits apply to the input before it is tidied: 2000 letters and a trailing space are refused
    // although trimming would make them fit, and 31 equal hashtags are refused although they would
    // fold into one. Source names are case-sensitive, so "X" fails.
    const struct {
        QJsonObject profile;
        QString error;
    } cases[] = {
        {{{"voice", QString(2000, 'a')}}, ""},
        {{{"voice", QString(QString(2000, 'a') + " ")}}, "Profile field voice must use up to 2000 characters."},
        {{{"samples", 3}}, "Profile field samples must use up to 16000 characters."},
        {{{"researchSources", QJsonArray{"X"}}}, sources},
        {{{"researchSources", 1}}, sources},
        {{{"hashtags", [] { QJsonArray a; for (int i = 0; i < 31; ++i) a.append("same"); return a; }()}}, sources},
        {{{"hashtags", QJsonArray{"#"}}}, hashtag},
        {{{"hashtags", QJsonArray{QString(33, 'a')}}}, hashtag},
        {{{"hashtags", QJsonArray{QString(32, 'a')}}}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::errorOf([&] { personal_profile::normalized(c.profile); }), c.error);
}
