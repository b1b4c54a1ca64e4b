# The upstream part of a Debian package version: without the epoch, the
# Debian revision and a repack suffix such as +dfsg, so that 1:2.0.0-1,
# 2.0.0+dfsg-1 and 2.0.0-1~bpo12+1 all name 2.0.0.
function(voltrun_upstream_version out version)
  string(REGEX REPLACE "^[0-9]+:" "" upstream "${version}")
  string(REGEX REPLACE "-[^-]*$" "" upstream "${upstream}")
  string(REGEX REPLACE "[+~](dfsg|ds|repack)[0-9.]*$" "" upstream "${upstream}")
  set(${out} "${upstream}" PARENT_SCOPE)
endfunction()
