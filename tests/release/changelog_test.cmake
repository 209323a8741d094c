# cmake/changelog.cmake on changelogs of its own: the Debian changelog and
# the AppStream releases it makes, the days of the week, and the changelogs
# it refuses.
#   cmake -DTORV_SOURCE=<tree> -P changelog_test.cmake
# (works in a folder of its own under $TMPDIR, removed at the end)
cmake_minimum_required(VERSION 3.20)
set(tmp $ENV{TMPDIR})
if(NOT tmp)
  set(tmp /tmp)
endif()
string(RANDOM LENGTH 10 tag)
set(WORK ${tmp}/torv-changelog-test-${tag})
set(failures 0)
macro(expect_equal what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(SEND_ERROR "${what}:\n--- got ---\n${actual}\n--- expected ---\n${expected}")
    math(EXPR failures "${failures} + 1")
  endif()
endmacro()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/good)
file(WRITE ${WORK}/good/CHANGELOG.md [=[
# Changes

Text before the first release is no release.

## 2.0.0 (2024-02-29)

- An item with a semicolon; brackets [like these] and <markup> & more, long
  enough to be wrapped in the Debian changelog at its width of seventy-eight
  columns.
- Short.

## 1.9.0 (2000-01-01)

- First.
]=])
set(CMAKE_SOURCE_DIR ${WORK}/good)
set(PROJECT_VERSION 2.0.0)
include(${TORV_SOURCE}/cmake/changelog.cmake)
expect_equal("release date" "${TORV_RELEASE_DATE}" "2024-02-29")

torv_debian_changelog(pkg "Some One <one@example.invalid>" ${WORK}/changelog)
file(READ ${WORK}/changelog debian)
expect_equal("Debian changelog" "${debian}" [=[
pkg (2.0.0) unstable; urgency=medium

  * An item with a semicolon; brackets [like these] and <markup> & more, long
    enough to be wrapped in the Debian changelog at its width of seventy-eight
    columns.
  * Short.

 -- Some One <one@example.invalid>  Thu, 29 Feb 2024 00:00:00 +0000

pkg (1.9.0) unstable; urgency=medium

  * First.

 -- Some One <one@example.invalid>  Sat, 01 Jan 2000 00:00:00 +0000
]=])

torv_appstream_releases(xml)
expect_equal("AppStream releases" "${xml}" [=[<releases>
    <release version="2.0.0" date="2024-02-29">
      <description>
        <ul>
          <li>An item with a semicolon; brackets [like these] and &lt;markup&gt; &amp; more, long enough to be wrapped in the Debian changelog at its width of seventy-eight columns.</li>
          <li>Short.</li>
        </ul>
      </description>
    </release>
    <release version="1.9.0" date="2000-01-01">
      <description>
        <ul>
          <li>First.</li>
        </ul>
      </description>
    </release>
  </releases>]=])

foreach(day "1999-12-31|Fri, 31 Dec 1999" "2026-12-25|Fri, 25 Dec 2026" "2027-03-01|Mon, 01 Mar 2027"
            "2100-02-28|Sun, 28 Feb 2100" "2023-01-09|Mon, 09 Jan 2023")
  string(REPLACE "|" ";" parts "${day}")
  list(GET parts 0 date)
  list(GET parts 1 expected)
  _torv_rfc2822(${date} stamp)
  expect_equal("date ${date}" "${stamp}" "${expected} 00:00:00 +0000")
endforeach()

# Refused, each with its reason.
foreach(case
    "version|## 1.0.0 (2024-01-01)\n\n- x\n|the project's version 2.0.0"
    "heading|## 2.0.0 2024-01-01\n\n- x\n|a release heading is"
    "stray|## 2.0.0 (2024-01-01)\n\nprose\n|a line that is no"
    "empty|## 2.0.0 (2024-01-01)\n\n## 1.0.0 (2023-01-01)\n\n- x\n|lists no changes"
    "none|# Changes\n|lists no release")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 text)
  list(GET parts 2 reason)
  file(MAKE_DIRECTORY ${WORK}/${name})
  string(REPLACE "\\n" "\n" text "${text}")
  file(WRITE ${WORK}/${name}/CHANGELOG.md "${text}")
  file(WRITE ${WORK}/${name}/run.cmake
    "set(CMAKE_SOURCE_DIR ${WORK}/${name})\nset(PROJECT_VERSION 2.0.0)\ninclude(${TORV_SOURCE}/cmake/changelog.cmake)\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -P ${WORK}/${name}/run.cmake RESULT_VARIABLE rc ERROR_VARIABLE err)
  string(REPLACE "\n" " " err "${err}")
  string(REGEX REPLACE "  +" " " err "${err}")
  if(rc EQUAL 0)
    message(SEND_ERROR "changelog '${name}' was taken")
    math(EXPR failures "${failures} + 1")
  elseif(NOT err MATCHES "${reason}")
    message(SEND_ERROR "changelog '${name}' refused, but not for '${reason}': ${err}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} check(s) failed")
endif()
message(STATUS "changelog forms: all checks passed")
