// SPDX-License-Identifier: GPL-3.0-or-later
// The registry error's texts and the common registry message.
#include "config/CRegistryException.h"
#include "config/RegistryMessage.h"

#include <gtest/gtest.h>

namespace {

// Checks the texts built from a registry error code in two shapes: the description carried by the
// exception, and the message that joins a code with a sentence about the consequence. Expected
// strings are put together from a fixed frame and the code, so the tests pin the wording around
// the number as well as the number itself.
const std::string kFrame = "A problem was encountered trying to access the system registry. Error number ";

TEST(CRegistryException, DescriptionPerCode) {
    struct Case { long code; std::string expected; };
    const Case cases[] = {
        {2, kFrame + "2 occurred."},
        {234, kFrame + "234 occurred."},
        {1722, kFrame + "1722 occurred."},
        {-7, kFrame + "-7 occurred."},
        {5, kFrame + "5 occurred - Access denied to registry key (probably due to security constraints)."},
    };
    // what() has to give the same text as GetDescription(). Of these codes only 5 adds a reason
    // after "occurred".
    for (const Case& c : cases) {
        CRegistryException e(c.code);
        EXPECT_EQ(e.Code(), c.code);
        EXPECT_EQ(e.GetDescription(), c.expected);
        EXPECT_STREQ(e.what(), c.expected.c_str());
    }
}

TEST(RegistryMessage, NumberThenSentence) {
    const std::string frame = " was encountered while attempting to access the Registry. ";
    for (const char* sentence : {kConsequenceConversion, kConsequenceTagList, kConsequenceTagRename,
                                 kConsequenceTagDelete}) {
        EXPECT_EQ(RegistryMessage(5, sentence), "Error number 5" + frame + sentence);
        EXPECT_EQ(RegistryMessage(-2, sentence), "Error number -2" + frame + sentence);
    }
    // Spelled out in full because the loop above compares with the constant itself and would not
    // notice a changed sentence.
    EXPECT_EQ(RegistryMessage(5, kConsequenceTagDelete),
              "Error number 5 was encountered while attempting to access the Registry. The tag was not deleted.");
}

}  // namespace
