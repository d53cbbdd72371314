# The pages: built with Vite into the build folder, then embedded by assetgen
# as a compressed table with the scripts' SHA-256 hashes. The About page's
# licence data is generated first, from what the executable links.
find_package(OpenSSL REQUIRED)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)

set(KAVO_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(KAVO_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
file(GLOB_RECURSE KAVO_UI_INPUTS CONFIGURE_DEPENDS
  ${KAVO_UI_DIR}/src/*.ts ${KAVO_UI_DIR}/src/*.tsx ${KAVO_UI_DIR}/src/*.css ${KAVO_UI_DIR}/src/*.json ${KAVO_UI_DIR}/public/*)
list(FILTER KAVO_UI_INPUTS EXCLUDE REGEX "\\.test\\.tsx?$")

# Files Kavo runs or loads besides what kavo-linkprobe (the executable without
# its pages) links: the PDF helper, the web engine's process and Qt's plugins.
set(KAVO_QT_PLUGINS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS})
set(KAVO_LICENCE_ELF_FILES
  $<TARGET_FILE:kavo-linkprobe> $<TARGET_FILE:kavo-pdf-text>
  ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_LIBEXECS}/QtWebEngineProcess
  ${KAVO_QT_PLUGINS}/platforms/libqxcb.so
  ${KAVO_QT_PLUGINS}/xcbglintegrations/libqxcb-glx-integration.so
  ${KAVO_QT_PLUGINS}/xcbglintegrations/libqxcb-egl-integration.so
  ${KAVO_QT_PLUGINS}/tls/libqopensslbackend.so
  ${KAVO_QT_PLUGINS}/platforminputcontexts/libcomposeplatforminputcontextplugin.so
  ${KAVO_QT_PLUGINS}/iconengines/libqsvgicon.so)
# Qt's file dialogs load every image format; PortAudio's ALSA reads its modules
# when it lists the microphones.
file(GLOB KAVO_LOADED_MODULES ${KAVO_QT_PLUGINS}/imageformats/*.so
  /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/alsa-lib/libasound_module_*.so)
list(APPEND KAVO_LICENCE_ELF_FILES ${KAVO_LOADED_MODULES})
# What Xlib, GLX and the web engine load on their own on a machine without a
# graphics card (seen in the maps of the running app).
foreach(lib dri/swrast_dri.so libGLX_mesa.so.0 libudev.so.1 libXcursor.so.1)
  if(EXISTS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/${lib})
    list(APPEND KAVO_LICENCE_ELF_FILES /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/${lib})
  endif()
endforeach()
set(KAVO_LICENCES ${CMAKE_BINARY_DIR}/generated/licences.json)
list(TRANSFORM KAVO_LICENCE_ELF_FILES PREPEND "--elf;" OUTPUT_VARIABLE KAVO_LICENCE_ELF_ARGS)
add_custom_command(
  OUTPUT ${KAVO_LICENCES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND node ${CMAKE_SOURCE_DIR}/tools/licences.mjs --root ${CMAKE_SOURCE_DIR} --out ${KAVO_LICENCES}
          --version ${PROJECT_VERSION} ${KAVO_LICENCE_ELF_ARGS}
  DEPENDS kavo-linkprobe kavo-pdf-text ${CMAKE_SOURCE_DIR}/tools/licences.mjs ${CMAKE_SOURCE_DIR}/tools/licences_known.mjs
          ${CMAKE_SOURCE_DIR}/tools/licences_spdx.mjs ${CMAKE_SOURCE_DIR}/tools/licences_prose.mjs
          ${KAVO_UI_DIR}/package-lock.json
          ${CMAKE_SOURCE_DIR}/src/models/catalog_data.cpp ${CMAKE_SOURCE_DIR}/native-deps/package.json
  COMMAND_EXPAND_LISTS
  COMMENT "Listing the licences of what Kavo ships and links")

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/ui-dist.stamp
  COMMAND npx tsc --noEmit -p .
  COMMAND ${CMAKE_COMMAND} -E env KAVO_LICENCES=${KAVO_LICENCES}
          npx vite build --logLevel warn --outDir ${KAVO_UI_DIST} --emptyOutDir
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/ui-dist.stamp
  WORKING_DIRECTORY ${KAVO_UI_DIR}
  DEPENDS ${KAVO_UI_INPUTS} ${KAVO_UI_DIR}/index.html ${KAVO_UI_DIR}/package.json ${KAVO_LICENCES}
          ${KAVO_UI_DIR}/vite.config.ts ${KAVO_UI_DIR}/tsconfig.json
  COMMENT "Building the pages")

add_executable(kavo_assetgen ${CMAKE_SOURCE_DIR}/tools/assetgen.cpp)
target_link_libraries(kavo_assetgen PRIVATE PkgConfig::BROTLIENC OpenSSL::Crypto)

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/generated/assets.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND kavo_assetgen ${KAVO_UI_DIST} ${CMAKE_BINARY_DIR}/generated/assets.cpp
  DEPENDS kavo_assetgen ${CMAKE_BINARY_DIR}/ui-dist.stamp
  COMMENT "Embedding the pages")

# Object files, so the table links wherever the start-up code asks for it.
add_library(kavo_pages OBJECT ${CMAKE_BINARY_DIR}/generated/assets.cpp)
target_include_directories(kavo_pages PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(kavo_pages PUBLIC kavo_hostcore)

# The same table from an empty folder, for kavo-linkprobe.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/generated/no_pages.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/no-pages
  COMMAND kavo_assetgen ${CMAKE_BINARY_DIR}/generated/no-pages ${CMAKE_BINARY_DIR}/generated/no_pages.cpp
  DEPENDS kavo_assetgen
  COMMENT "An empty page table")
add_library(kavo_no_pages OBJECT ${CMAKE_BINARY_DIR}/generated/no_pages.cpp)
target_include_directories(kavo_no_pages PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(kavo_no_pages PUBLIC kavo_hostcore)
