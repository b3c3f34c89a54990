# SPDX-License-Identifier: GPL-3.0-or-later
# The releases of a changelog with two revisions of one upstream version, an
# epoch, a wrapped item and markup characters:
#   cmake -DMODULE=cmake/ChangelogReleases.cmake -DWORK=DIR -P metainfo-releases.cmake
cmake_minimum_required(VERSION 3.20)
include(${MODULE})
file(WRITE ${WORK}/changelog [=[
vestrel-admin (1:0.3-2) unstable; urgency=medium

  * Mail & tags: <VSX_> names
    checked at once.
  * Second item.

 -- A Maintainer <a@example.org>  Tue, 02 Mar 2027 10:00:00 +0000

vestrel-admin (1:0.3-1) unstable; urgency=medium

  * Packaging only.

 -- A Maintainer <a@example.org>  Mon, 1 Feb 2027 10:00:00 +0000

vestrel-admin (0.1-1) unstable; urgency=medium

  * First release.

 -- A Maintainer <a@example.org>  Wed, 2 Dec 2026 09:00:00 +0000
]=])
vestrel_releases_from_changelog(${WORK}/changelog releases)
set(expected [=[
    <release version="0.3" date="2027-03-02">
      <description>
        <ul>
          <li>Mail &amp; tags: &lt;VSX_&gt; names checked at once.</li>
          <li>Second item.</li>
        </ul>
      </description>
    </release>
    <release version="0.1" date="2026-12-02">
      <description>
        <ul>
          <li>First release.</li>
        </ul>
      </description>
    </release>]=])
string(REGEX REPLACE "^\n" "" expected "${expected}")
if(NOT releases STREQUAL expected)
  message(FATAL_ERROR "releases:\n${releases}")
endif()
