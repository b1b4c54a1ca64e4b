# The upstream part of the Debian versions a maintainer uses: each row is
# a Debian version and the upstream version it names.
include(${CMAKE_CURRENT_LIST_DIR}/../../../packaging/UpstreamVersion.cmake)
set(rows
  "2.0.0-1=2.0.0"
  "1:2.0.0-1=2.0.0"
  "2.0.0+dfsg-1=2.0.0"
  "2.0.0+ds1-2=2.0.0"
  "1:2.0.0+dfsg-3=2.0.0"
  "2.0.0-1~bpo12+1=2.0.0"
  "2.0.0-1+deb12u1=2.0.0"
  "2.0.0=2.0.0"
  "2.0.1-1=2.0.1"
  "2.0.0~rc1-1=2.0.0~rc1"
  "2.0.0+git20261222-1=2.0.0+git20261222")
foreach(row IN LISTS rows)
  string(REPLACE "=" ";" row "${row}")
  list(GET row 0 debian)
  list(GET row 1 expected)
  voltrun_upstream_version(upstream "${debian}")
  if(NOT upstream STREQUAL expected)
    message(SEND_ERROR "${debian}: upstream version ${upstream}, expected ${expected}")
  endif()
endforeach()
