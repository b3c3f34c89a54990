// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's settings file vestrel.conf and its defaults.
#include "config/SystemSettings.h"

#include <gtest/gtest.h>

#include "ScopedSystemDir.h"

namespace {

// Checks that the setting readers fall back to their defaults when vestrel.conf or a value is
// missing, and otherwise take the value from its [Settings] section.
TEST(SystemSettings, DefaultsWithoutTheFile) {
    ScopedSystemDir system;
    EXPECT_EQ(SystemSettingsPath(), (system.Path() / "vestrel.conf").string());
    EXPECT_EQ(ReadServiceUnit(), "vestrel.service");
    EXPECT_EQ(ReadDefaultUserOdbcIni(), "/etc/skel/.odbc.ini");
    EXPECT_EQ(ReadLogViewer(), "xdg-open");
    EXPECT_EQ(ReadSystemSetting("ScrambleKey", "none"), "none");
}

TEST(SystemSettings, ValuesFromTheSettingsSection) {
    ScopedSystemDir system;
    // Section and key names match in any case and blanks around the equals sign are dropped. The
    // ServiceUnit under [Other] comes first but must not be taken.
    system.WriteSettings(
        "# machine settings\n"
        "[Other]\nServiceUnit=wrong.service\n"
        "[settings]\n"
        "serviceunit = vestrel-test.service\n"
        "DefaultUserOdbcIni = /srv/skel/odbc.ini\n"
        "LogViewer=\n");
    EXPECT_EQ(ReadServiceUnit(), "vestrel-test.service");
    EXPECT_EQ(ReadDefaultUserOdbcIni(), "/srv/skel/odbc.ini");
    EXPECT_EQ(ReadLogViewer(), "xdg-open") << "an empty value counts as not set";
    // The caller's own default also replaces an empty value.
    EXPECT_EQ(ReadSystemSetting("LogViewer", "mousepad"), "mousepad");
}

}  // namespace
