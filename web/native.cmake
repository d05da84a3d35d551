# The web page inside a native build: when emscripten is there, the page is
# built in a tree of its own (<build>/web, by scripts/build-web.sh) and
# installed under share/cinaro/web; without emscripten the native build goes
# on without it.
find_program(EMCMAKE_PROGRAM emcmake)
if(EMCMAKE_PROGRAM AND NOT BUILD_FUZZERS)
  set(web_page_default ON)
else()
  set(web_page_default OFF)
endif()
option(BUILD_WEB_PAGE "Build the web page (web/) with emscripten" ${web_page_default})

if(BUILD_WEB_PAGE)
  set(WEB_PAGE_BUILD_DIR ${CMAKE_BINARY_DIR}/web)
  # The page's own build knows what is out of date; this only hands over.
  add_custom_target(web_page ALL
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/build-web.sh ${WEB_PAGE_BUILD_DIR}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Building the web page with emscripten"
    VERBATIM USES_TERMINAL)
  install(DIRECTORY ${WEB_PAGE_BUILD_DIR}/page/ DESTINATION ${CMAKE_INSTALL_DATADIR}/cinaro/web
    FILES_MATCHING PATTERN "*.html" PATTERN "*.js" PATTERN "*.css")
endif()
