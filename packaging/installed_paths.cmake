# The man page and the README of FROM, given the prefix they are installed
# under (GLINTO_PREFIX), the name of the licence file beside the README
# (GLINTO_LICENSE) and the man page's suffix (GLINTO_MAN_SUFFIX), written to
# TO. Run as a script when the Debian package's
# documents are built, and included by `cmake --install`, whose prefix may
# be another than the configured one (--prefix).
foreach(file glinto.1 README)
  configure_file(${FROM}/${file} ${TO}/${file} @ONLY)
endforeach()
