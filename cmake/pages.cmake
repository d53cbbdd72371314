# The pages: built with Vite into the build folder, then embedded by assetgen
# as a compressed table with the scripts' SHA-256 hashes.
find_package(OpenSSL REQUIRED)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)

set(KAVO_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(KAVO_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
file(GLOB_RECURSE KAVO_UI_INPUTS CONFIGURE_DEPENDS
  ${KAVO_UI_DIR}/src/*.ts ${KAVO_UI_DIR}/src/*.tsx ${KAVO_UI_DIR}/src/*.css ${KAVO_UI_DIR}/public/*)
list(FILTER KAVO_UI_INPUTS EXCLUDE REGEX "\\.test\\.tsx?$")

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/ui-dist.stamp
  COMMAND npx tsc --noEmit -p .
  COMMAND npx vite build --logLevel warn --outDir ${KAVO_UI_DIST} --emptyOutDir
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/ui-dist.stamp
  WORKING_DIRECTORY ${KAVO_UI_DIR}
  DEPENDS ${KAVO_UI_INPUTS} ${KAVO_UI_DIR}/index.html ${KAVO_UI_DIR}/package.json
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

add_library(kavo_pages STATIC ${CMAKE_BINARY_DIR}/generated/assets.cpp)
target_include_directories(kavo_pages PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(kavo_pages PUBLIC kavo_hostcore)
