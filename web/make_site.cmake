# cmake -DSOURCE=web/ -DEMULATORS=node_modules/emulators -DPROGRAM=GLINTO.COM
#       [-DLICENSE=LICENSE] -DSITE=out/ -P make_site.cmake
#
# Lays out the static site afresh in SITE: the page, the program of the
# build, and the emulator's files with its licence text. The page
# names the emulator's version and source as its package.json gives them.
foreach(var SOURCE EMULATORS PROGRAM SITE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_site.cmake: ${var} is not set")
  endif()
endforeach()

file(READ ${EMULATORS}/package.json package)
string(JSON EMULATORS_VERSION GET "${package}" version)
string(JSON EMULATORS_HOMEPAGE GET "${package}" homepage)
string(JSON EMULATORS_SOURCE GET "${package}" repository url)
string(REGEX REPLACE "^git\\+" "" EMULATORS_SOURCE "${EMULATORS_SOURCE}")
string(REGEX REPLACE "\\.git$" "" EMULATORS_SOURCE "${EMULATORS_SOURCE}")

file(REMOVE_RECURSE ${SITE})
file(MAKE_DIRECTORY ${SITE}/emulators)
file(COPY ${SOURCE}/glinto.js ${SOURCE}/glinto.css ${PROGRAM} DESTINATION ${SITE})
# DOSBox-X in two builds: with the browser's stack switching for
# WebAssembly (JSPI), and with its own for browsers without it.
file(COPY ${EMULATORS}/dist/emulators.js ${EMULATORS}/dist/wdosbox-x-jspi.js
          ${EMULATORS}/dist/wdosbox-x-jspi.wasm ${EMULATORS}/dist/wdosbox-x.js
          ${EMULATORS}/dist/wdosbox-x.wasm ${EMULATORS}/LICENSE
     DESTINATION ${SITE}/emulators)
set(GLINTO_LICENSE_TEXT "")
if(DEFINED LICENSE AND EXISTS "${LICENSE}")
  file(COPY_FILE ${LICENSE} ${SITE}/LICENSE.txt)
  set(GLINTO_LICENSE_TEXT ": its text is in <a href=\"LICENSE.txt\">LICENSE.txt</a>")
endif()
configure_file(${SOURCE}/index.html.in ${SITE}/index.html @ONLY)
